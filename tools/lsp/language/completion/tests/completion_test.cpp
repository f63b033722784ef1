/*
 * Runs whole completion requests against documents opened in a fixture and compares the JSON
 * answers. The cursor is written as `^` in the source text, and the client's snippet support is
 * set through the initialization parameters before the request. The cases cover macros, key names,
 * import lists and path strings. A JSON null is a regular answer meaning "nothing to offer", as
 * opposed to a failed request.
 */
#include "lsp/language/completion/completion.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "compiler/loader/experimental_features.h"
#include "lsp/language/completion_request.h"
#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language::completion {
namespace {

namespace json = boost::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using language::testing::LanguageFixture;

// Replaces the whole `init_param`, so other capabilities set earlier are lost. It has to run
// before the request whose answer should depend on it.
void set_snippets(LanguageFixture& fixture, bool snippets) {
  fixture.context.init_param = json::parse(
      std::string(R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"snippetSupport":)") +
      (snippets ? "true" : "false") + "}}}}}");
}

// The JSON answer at the cursor of `marked`, opened as `name`.
std::string completed(LanguageFixture& fixture, std::string_view marked, std::string_view name = "a.tarno") {
  auto cursor = fixture.open(name, marked);
  auto answer = completion_request({fixture.uri(name), cursor.position}, fixture.context);
  EXPECT_TRUE(answer);
  // A failed request yields a word that equals none of the expected answers, so the comparison
  // fails as well and no empty result is dereferenced.
  return answer ? json::serialize(*answer) : "error";
}

// The adjacent literals join into one string. The `j` delimiter is needed because labels such as
// `tr(..)"` contain `)"`, which would end a plain raw string.
const std::string kMacrosWithSnippets =
    R"j([{"label":"tr(..)","detail":"","insertText":"tr(\"$1\")","insertTextFormat":2},)j"
    R"j({"label":"keys(..)","detail":"","insertText":"keys($1)","insertTextFormat":2},)j"
    R"j({"label":"markdown(..)","detail":"","insertText":"markdown(\"$1\")","insertTextFormat":2},)j"
    R"j({"label":"image-url(..)","detail":"","insertText":"image-url(\"$1\")","insertTextFormat":2},)j"
    R"j({"label":"linear-gradient(..)","detail":"","insertText":"linear-gradient($1)","insertTextFormat":2},)j"
    R"j({"label":"radial-gradient(..)","detail":"","insertText":"radial-gradient(${1|circle,ellipse|}, $2)",)j"
    R"j("insertTextFormat":2},)j"
    R"j({"label":"conic-gradient(..)","detail":"","insertText":"conic-gradient($1)","insertTextFormat":2}])j";
// The same seven macros in the same order, with neither insert text nor format.
const std::string kMacrosPlain =
    R"j([{"label":"tr(..)","detail":""},{"label":"keys(..)","detail":""},{"label":"markdown(..)","detail":""},)j"
    R"j({"label":"image-url(..)","detail":""},{"label":"linear-gradient(..)","detail":""},)j"
    R"j({"label":"radial-gradient(..)","detail":""},{"label":"conic-gradient(..)","detail":""}])j";

TEST(Completion, AnswersByThePlaceOfTheCursor) {
  struct Case {
    std::string marked;
    bool snippets;
    std::string answer;
  };
  // `@lin^` expects the full table: the server does not filter by the typed prefix.
  const Case cases[] = {
      {"component A { property <string> s: @^; }", true, kMacrosWithSnippets},
      {"component A { property <string> s: @lin^; }", true, kMacrosWithSnippets},
      // `@tr` is a macro call already written, not a place for another.
      {"component A { property <string> s: @tr^; }", true, "null"},
      {"component A { property <string> s: @^; }", false, kMacrosPlain},
      {"component A { init => { @^ } }", false, kMacrosPlain},
      // In an element body `@` starts the children placeholder.
      {"component A { Rectangle { @^ } }", true, R"([{"label":"children","detail":""}])"},
      {"component A { Rectangle { @chi^ } }", false, R"([{"label":"children","detail":""}])"},
      // A string that names no file.
      {"component A { property <string> s: \"ab^c\"; }", true, "null"},
      {"component A { Text { text: @tr(\"a^\"); } }", true, "null"},
      // Outside every rule.
      {"component A { property <int> x; changed^ }", true, "null"},
      {"export { A^ }", true, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    LanguageFixture fixture;
    set_snippets(fixture, c.snippets);
    EXPECT_EQ(completed(fixture, c.marked), c.answer);
  }
}

// Covers two ways of saying nothing about snippets: the fixture's default parameters, and a
// `completion` object without `completionItem`.
TEST(Completion, WithoutCompletionCapabilitiesOffersNoSnippets) {
  LanguageFixture fixture;
  EXPECT_EQ(completed(fixture, "component A { property <string> s: @^; }"), kMacrosPlain);
  fixture.context.init_param = json::parse(R"({"capabilities":{"textDocument":{"completion":{}}}})");
  EXPECT_EQ(completed(fixture, "component A { property <string> s: @^; }"), kMacrosPlain);
}

TEST(Completion, AnswersNullForAnUnknownDocumentOrPosition) {
  LanguageFixture fixture;
  set_snippets(fixture, true);
  auto unknown = completion_request({fixture.uri("missing.tarno"), {0, 0}}, fixture.context);
  // The request itself must succeed; only the value inside it is null.
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->is_null());
  fixture.open("a.tarno", "component A { property <string> s: @; }");
  auto past_end = completion_request({fixture.uri("a.tarno"), {5, 0}}, fixture.context);
  ASSERT_TRUE(past_end);
  EXPECT_TRUE(past_end->is_null());
  // A column past the line's end stands for the end.
  auto past_column = completion_request({fixture.uri("a.tarno"), {0, 400}}, fixture.context);
  auto at_end = completion_request({fixture.uri("a.tarno"), {0, 40}}, fixture.context);
  ASSERT_TRUE(past_column);
  ASSERT_TRUE(at_end);
  // Without this check, two null answers would satisfy the comparison below.
  EXPECT_FALSE(at_end->is_null());
  EXPECT_EQ(json::serialize(*past_column), json::serialize(*at_end));
}

TEST(Completion, KeysOffersKeyNamesThenTheModifierMarkers) {
  LanguageFixture fixture;
  auto cursor = fixture.open("a.tarno", "component A { property <keys> k: @keys(^); }");
  auto answer = completion_request({fixture.uri("a.tarno"), cursor.position}, fixture.context);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->is_array()) << json::serialize(*answer);
  const auto& items = answer->as_array();
  ASSERT_GT(items.size(), 100u);
  // Leaves out the last two items, which are the modifier markers: with 102 items, indexes 0 to 99
  // are checked. Writing `i + 2 < size` avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 2 < items.size(); ++i) {
    // 20 is the number of the enum member kind that `at_keys_completions` gives each key.
    EXPECT_EQ(items[i].at("kind"), 20);
    EXPECT_EQ(items[i].at("detail"), "");
  }
  EXPECT_EQ(json::serialize(items[items.size() - 2]),
            R"({"label":"Shift?","kind":14,"detail":"Ignore the Shift modifier when matching this shortcut"})");
  EXPECT_EQ(json::serialize(items.back()),
            R"({"label":"Alt?","kind":14,"detail":"Ignore the Alt modifier when matching this shortcut"})");
}

TEST(Completion, ImportListOffersTheNamesTheFileExports) {
  LanguageFixture fixture;
  {
    // The block ends the stream's life, so the text is flushed to disk before the file is used.
    std::ofstream(fixture.dir / "b.tarno") << "export component Beta {}\nexport struct Point_A { x: int }\n";
  }
  fixture.open("b.tarno", "export component Beta {}\nexport struct Point_A { x: int }\n");
  EXPECT_EQ(completed(fixture, "import { ^ } from \"b.tarno\";\ncomponent A {}"),
            R"([{"label":"Beta"},{"label":"Point_A"}])");
  // An import of a file that can't be found gives null, not an empty list.
  EXPECT_EQ(completed(fixture, "import { ^ } from \"nowhere.tarno\";\ncomponent A {}"), "null");
  // While a name is typed, and after one: the editor filters.
  for (std::string_view marked : {"import { B^ } from \"b.tarno\";\ncomponent A {}",
                                  "import { Beta, Po^ } from \"b.tarno\";\ncomponent A {}",
                                  "import { Beta, ^} from \"b.tarno\";\ncomponent A {}"}) {
    SCOPED_TRACE(marked);
    EXPECT_EQ(completed(fixture, marked), R"([{"label":"Beta"},{"label":"Point_A"}])");
  }
  // The new name after `as` is the user's own.
  EXPECT_EQ(completed(fixture, "import { Beta as B^ } from \"b.tarno\";\ncomponent A {}"), "null");
}

// The imported file is opened in the editor but not written to disk, so its names can only come
// from the open document. The second request checks that "./new.tarno" leads to that same
// document.
TEST(Completion, ImportListOffersTheNamesOfAFileOpenButNotSaved) {
  LanguageFixture fixture;
  fixture.open("new.tarno", "export component Gamma {}\n");
  EXPECT_EQ(completed(fixture, "import { ^ } from \"new.tarno\";\ncomponent A {}"), R"([{"label":"Gamma"}])");
  EXPECT_EQ(completed(fixture, "import { G^ } from \"./new.tarno\";\ncomponent A {}"), R"([{"label":"Gamma"}])");
}

// Labels (kind, insert text) of the items, for path answers.
std::string labels(const json::value& answer) {
  // An answer that is no list is returned as its JSON text, so "null" in a table means no answer,
  // while an empty list would give an empty string.
  if (!answer.is_array()) return json::serialize(answer);
  std::string out;
  for (const auto& item : answer.as_array()) {
    out += std::string(item.at("label").as_string());
    out += "(" + std::to_string(item.at("kind").as_int64());
    // Only folders carry an insert text among the path items, hence "sub(19,sub/)" beside
    // "zeta.png(17)".
    if (const auto* insert = item.as_object().if_contains("insertText"))
      out += "," + std::string(insert->as_string());
    out += ") ";
  }
  return out;
}

TEST(Completion, PathStringsListTheDirectoryTheyNameSoFar) {
  struct Case {
    std::string marked;
    bool interfaces;
    std::string answer;
  };
  // The library names appear as long as the path has no `/`. That is why "missing/^" gives null
  // while "missing^" still lists the document's directory: in the first, the directory does not
  // exist and the slash rules out the library files.
  const Case cases[] = {
      {"import { X } from \"^\";", false, "sub(19,sub/) zeta.png(17) std-widgets.tarno(17) "},
      {"import { X } from \"^\";", true,
       "sub(19,sub/) zeta.png(17) std-widgets.tarno(17) std-widget-interfaces.tarno(17) "},
      {"import { X } from \"sub/^\";", false, "deep(19,deep/) inner.tarno(17) "},
      {"import { X } from \"sub/in^\";", false, "deep(19,deep/) inner.tarno(17) "},
      {"import { X } from \"sub/deep/../^\";", false, "deep(19,deep/) inner.tarno(17) "},
      {"import { X } from \"missing/^\";", false, "null"},
      // The name being typed plays no part.
      {"import { X } from \"missing^\";", false, "sub(19,sub/) zeta.png(17) std-widgets.tarno(17) "},
      // On the opening quote itself: only the library files.
      {"import { X } from ^\"\";", false, "std-widgets.tarno(17) "},
      {"component A { Image { source: @image-url(\"sub/^\"); } }", false, "deep(19,deep/) inner.tarno(17) "},
      // A string not closed yet (the quote typed, the rest to come) is still a path.
      {"import { X } from \"^", false, "sub(19,sub/) zeta.png(17) std-widgets.tarno(17) "},
      {"import { X } from \"su^\ncomponent A {}", false, "sub(19,sub/) zeta.png(17) std-widgets.tarno(17) "},
      {"import { X } from \"sub/^", false, "deep(19,deep/) inner.tarno(17) "},
      {"component A { Image { source: @image-url(\"sub/^", false, "deep(19,deep/) inner.tarno(17) "},
      // Any other such string is text: no names, no keywords.
      {"component A { Text { text: \"hel^", false, "null"},
      {"import { X } from \"b.tarno\";\ncomponent A { Text { text: \"my com^\n} }", false, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    LanguageFixture fixture;
    // Builds the tree the answers describe: "sub" with "deep" and "inner.tarno" inside, and
    // "zeta.png" beside it. The opened "a.tarno" is not in the expected lists.
    std::filesystem::create_directories(fixture.dir / "sub" / "deep");
    // The temporary stream is closed at the end of the statement, which leaves an empty file
    // behind.
    std::ofstream(fixture.dir / "sub" / "inner.tarno") << "";
    std::ofstream(fixture.dir / "zeta.png") << "";
    if (c.interfaces) {
      // Adds one bit and keeps the other features. This happens before the document is opened and
      // the request is made.
      fixture.context.editor_session.document_cache().type_loader().config.experimental_features |=
          i_tarno_compiler::feature_bit(i_tarno_compiler::ExperimentalFeature::Interfaces);
    }
    auto cursor = fixture.open("a.tarno", c.marked);
    auto answer = completion_request({fixture.uri("a.tarno"), cursor.position}, fixture.context);
    ASSERT_TRUE(answer);
    EXPECT_EQ(labels(*answer), c.answer);
  }
  // Past the line of a quote left open, the code is completed as code.
  LanguageFixture fixture;
  // The open quote is on the first line and the cursor on the second, so the backward search for a
  // quote stops at the line start without finding it.
  auto cursor = fixture.open("a.tarno", "component A { Text { text: \"hel\n    wi^ } }");
  auto answer = completion_request({fixture.uri("a.tarno"), cursor.position}, fixture.context);
  ASSERT_TRUE(answer);
  // Only the presence of some answer is checked, since the full list of names offered here is not
  // the point.
  EXPECT_NE(labels(*answer), "null");
}

}  // namespace
}  // namespace tarno_lsp::language::completion
