/*
 * Sends completion requests through completion_request and compares the returned items as
 * serialised JSON text. Most tests open a marked document in a fresh LanguageFixture, set the
 * client's snippet support and look for exact items in the answer; one calls
 * argument_list_for_callable directly. Since whole JSON texts are compared, a changed key order or
 * an extra key fails a test just as a wrong value does.
 */
#include "lsp/language/completion/expression_items.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lsp/language/completion_request.h"
#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language::completion {
namespace {

namespace json = boost::json;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using language::testing::LanguageFixture;

// Every item of the answer at the cursor, one JSON text each.
std::vector<std::string> items_with_snippets_at(LanguageFixture& fixture, std::string_view marked, bool snippets) {
  // completion_request reads the capabilities from the context, so they have to be in place before
  // the request is made.
  fixture.context.init_param = json::parse(
      std::string(R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"snippetSupport":)") +
      (snippets ? "true" : "false") + "}}}}}");
  auto cursor = fixture.open("a.tarno", marked);
  auto answer = completion_request({fixture.uri("a.tarno"), cursor.position}, fixture.context);
  std::vector<std::string> out;
  // An answer that is no array becomes a single entry, "error" or its JSON such as null, so a
  // failed Contains prints what came back.
  if (!answer || !answer->is_array()) {
    out.push_back(answer ? json::serialize(*answer) : "error");
    return out;
  }
  for (const auto& item : answer->as_array()) out.push_back(json::serialize(item));
  return out;
}

constexpr std::string_view kComponent =
    "component A {\n"
    "    in property <int> my_prop;\n"
    "    callback clicked(count: int, label: string);\n"
    "    callback anonymous({ a: int, b: string });\n"
    "    function reset() {}\n"
    "    property <int> x: ^;\n"
    "}\n";

TEST(ExpressionItems, TurnEachNameIntoAnItemByWhatItIs) {
  struct Case {
    bool snippets;
    std::string item;
  };
  // The label keeps its "(..)" without snippet support, but the inserted text shrinks to the bare
  // name and insertTextFormat is left out. In the anonymous case the JSON text \\} stands for the
  // snippet text \}, an escaped brace that stays inside placeholder 1; the next } ends it.
  const Case cases[] = {
      {true, R"j({"label":"my_prop","kind":10,"detail":"int"})j"},
      {true, R"j({"label":"clicked(..)","kind":2,"insertText":"clicked(${1:count}, ${2:label})","insertTextFormat":2})j"},
      {false, R"j({"label":"clicked(..)","kind":2,"insertText":"clicked"})j"},
      // The type text of an anonymous struct would close the placeholder early.
      {true, R"j({"label":"anonymous(..)","kind":2,"insertText":"anonymous(${1:{ a: int,b: string,\\}})","insertTextFormat":2})j"},
      {true, R"j({"label":"reset()","kind":3,"insertText":"reset()","insertTextFormat":2})j"},
      {false, R"j({"label":"reset()","kind":3,"insertText":"reset"})j"},
      {true, R"j({"label":"true","kind":21,"detail":"bool"})j"},
      {true, R"j({"label":"Math","kind":9})j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // A new fixture for each case keeps the capabilities and the open document of one case out of
    // the next.
    LanguageFixture fixture;
    EXPECT_THAT(items_with_snippets_at(fixture, kComponent, c.snippets), Contains(c.item));
  }
}

TEST(ExpressionItems, ASingleElementScopeHasNoParent) {
  LanguageFixture fixture;
  auto items = items_with_snippets_at(fixture, kComponent, false);
  for (const auto& item : items) EXPECT_THAT(item, Not(::testing::StartsWith(R"({"label":"parent")"))) << item;
  // The loop above also passes on an empty or null answer; finding self proves that a real list
  // came back.
  EXPECT_THAT(items, Contains(::testing::StartsWith(R"({"label":"self","kind":7)")));
}

TEST(ExpressionItems, ArgumentsShowNamesElseTypes) {
  i_tarno_compiler::Function signature;
  signature.args = {i_tarno_compiler::Type::simple(i_tarno_compiler::TypeKind::Int32),
                    i_tarno_compiler::Type::simple(i_tarno_compiler::TypeKind::String),
                    i_tarno_compiler::Type::simple(i_tarno_compiler::TypeKind::Bool)};
  // Two names for three arguments cover both fallbacks: the empty second name gives "string", and
  // the third argument, past the end of the names, gives "bool". The number passed below is how
  // many leading arguments are left out, so 1 drops "first" and 3 leaves nothing.
  signature.arg_names = {"first", ""};
  EXPECT_EQ(argument_list_for_callable(signature, 0), (std::vector<std::string>{"first", "string", "bool"}));
  EXPECT_EQ(argument_list_for_callable(signature, 1), (std::vector<std::string>{"string", "bool"}));
  EXPECT_THAT(argument_list_for_callable(signature, 3), IsEmpty());
}


// The globals of a sibling file: imported ones are names in scope, the
// others come with their import, also while a name is being typed.
TEST(ExpressionItems, GlobalsOfASiblingFileAreInScopeOrImported) {
  constexpr std::string_view sibling =
      "export global Settings { in property <int> level; }\n"
      "export global My_Global { in property <int> a; }\n"
      "export component Foo {}\n";
  const std::string settings_in_scope = R"j({"label":"Settings","kind":7,"detail":"element ref"})j";
  // The edit has an empty range and so only inserts. In the first line of the document, Settings
  // fills characters 9 to 16, so character 17 is just behind it and the import becomes { Settings,
  // My_Global }.
  const std::string my_global_import =
      R"j({"label":"My_Global (import from \"b.tarno\")","kind":7,"detail":"(import from \"b.tarno\")",)j"
      R"j("filterText":"My_Global","insertText":"My_Global","insertTextFormat":2,"additionalTextEdits":[{"range":)j"
      R"j({"start":{"line":0,"character":17},"end":{"line":0,"character":17}},"newText":", My_Global"}]})j";
  // The cursor stands at an empty value, after a typed letter, after an operator, and at the end
  // of a name with more expression behind it. My_Global is expected after "S" too, so the answer
  // is not narrowed to the typed prefix.
  const std::string markers[] = {"^;", "S^;", "Settings + ^;", "Set^ + 1;"};
  for (const auto& marker : markers) {
    SCOPED_TRACE(marker);
    LanguageFixture fixture;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the sibling is loaded. Both steps come before the importing document is opened.
    std::ofstream(fixture.dir / "b.tarno") << sibling;
    fixture.load("b.tarno", sibling);
    auto items = items_with_snippets_at(
        fixture, "import { Settings } from \"b.tarno\";\ncomponent A {\n    property <int> x: " + marker + "\n}\n",
        true);
    EXPECT_THAT(items, Contains(settings_in_scope));
    EXPECT_THAT(items, Contains(my_global_import));
    // A global that is already imported must not be offered a second time with an import edit.
    for (const auto& item : items) EXPECT_THAT(item, Not(::testing::HasSubstr("Settings (import"))) << item;
  }
}


TEST(ExpressionItems, MembersKeepTheSpellingOfTheirDeclarationInABase) {
  LanguageFixture fixture;
  // The property is declared only in Base and reached through root of A, so the lookup has to
  // follow the inheritance and still give back the underscore as written.
  auto items = items_with_snippets_at(fixture,
                                      "component Base { in property <int> my_count; }\n"
                                      "component A inherits Base {\n    property <int> x: root.^;\n}\n",
                                      false);
  EXPECT_THAT(items, Contains(R"j({"label":"my_count","kind":10,"detail":"int"})j"));
}

}  // namespace
}  // namespace tarno_lsp::language::completion
