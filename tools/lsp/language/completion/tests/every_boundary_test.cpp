// Completion at every token boundary of broken documents and of the widget
// library's files, with and without snippets and the experimental features:
// no crash, answers of the protocol's shape, edits where the editor can
// apply them, and the same answer when asked again.
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "common/protocol/text_position.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/loader/fileaccess.h"
#include "compiler/syntax/lexer.h"
#include "lsp/language/completion_request.h"
#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language::completion {
namespace {

namespace json = boost::json;
namespace features = i_tarno_compiler;
using i_tarno_common::protocol::Position;
using i_tarno_common::protocol::Range;
using language::testing::LanguageFixture;

// Strict order by line, then by character. Equal positions are not before each other, so
// `!before(b, a)` below reads as "a is at or before b".
bool before(const Position& a, const Position& b) { return std::tie(a.line, a.character) < std::tie(b.line, b.character); }

// Ranges that just touch do not overlap: 4 to 7 and 7 to 9 on one line are fine, and so are two
// insertions at the same place. An insertion at 5 does overlap 4 to 7.
bool overlap(const Range& a, const Range& b) { return before(a.start, b.end) && before(b.start, a.end); }

// A range of the protocol inside the text; fails the test otherwise.
std::optional<Range> checked_range(const json::value& value, std::size_t lines, const std::string& where) {
  auto range = i_tarno_common::protocol::decode_range(value);
  // Not fatal, because the fatal assertions of GoogleTest need a function that returns void. The
  // empty result tells the caller to leave this range out of its further checks.
  EXPECT_TRUE(range) << where << ": " << json::serialize(value);
  if (!range) return std::nullopt;
  // Lines count from zero, so a text of three lines allows 0 to 2. Checking the end is enough,
  // since the next line requires the start not to lie behind it.
  EXPECT_LT(range->end.line, lines) << where;
  EXPECT_FALSE(before(range->end, range->start)) << where;
  return *range;
}

// Returns void so that the fatal assertions can be used. They leave just this function; the caller
// goes on with its next request.
void check_items(const json::value& answer, Position cursor, std::size_t lines, const std::string& where) {
  // `null` is a valid answer and means that nothing is offered at this place.
  if (answer.is_null()) return;
  ASSERT_TRUE(answer.is_array()) << where;
  for (const auto& item : answer.as_array()) {
    ASSERT_TRUE(item.is_object()) << where;
    const auto& object = item.as_object();
    ASSERT_TRUE(object.contains("label") && object.at("label").is_string()) << where;
    // Stays empty when the item has no `textEdit` or its range was rejected, and the comparisons
    // with it are then skipped.
    std::optional<Range> main;
    if (const auto* edit = object.if_contains("textEdit")) {
      main = checked_range(edit->at("range"), lines, where);
      if (main) {
        // The protocol wants the main edit on a single line and around the cursor. With the cursor
        // at character 14 a range from 4 to 14 passes, and so does the empty range at 14.
        EXPECT_EQ(main->start.line, cursor.line) << where;
        EXPECT_EQ(main->end.line, cursor.line) << where;
        EXPECT_FALSE(before(cursor, main->start)) << where;
        EXPECT_FALSE(before(main->end, cursor)) << where;
      }
    }
    const auto* additional = object.if_contains("additionalTextEdits");
    if (!additional) continue;
    std::vector<Range> ranges;
    for (const auto& edit : additional->as_array())
      if (auto range = checked_range(edit.at("range"), lines, where)) ranges.push_back(*range);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      if (main) {
        // The editor applies the additional edits along with the main one, all against the same
        // text, so none may touch what another replaces.
        EXPECT_FALSE(overlap(ranges[i], *main)) << where;
      }
      // Starting at `i + 1` compares each pair once and no range with itself.
      for (std::size_t j = i + 1; j < ranges.size(); ++j) EXPECT_FALSE(overlap(ranges[i], ranges[j])) << where;
    }
  }
}

// Bit 0 stands for the snippets and bit 1 for the features, so 0 to 3 are the four combinations.
// Both are written on each call, because one fixture serves all the requests for a text.
void set_options(LanguageFixture& fixture, unsigned combination) {
  const bool snippets = combination & 1u;
  fixture.context.init_param = json::parse(
      std::string(R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"snippetSupport":)") +
      (snippets ? "true" : "false") + "}}}}}");
  auto& loader = fixture.context.editor_session.document_cache().type_loader();
  const auto both = features::feature_bit(features::ExperimentalFeature::Match) |
                    features::feature_bit(features::ExperimentalFeature::Interfaces);
  for (auto* enabled : {&loader.config.experimental_features, &loader.type_register->experimental_features})
    *enabled = (combination & 2u) ? (*enabled | both) : (*enabled & ~both);
}

// Asks at the start and the end of every token. `all_options`: each boundary
// with the four combinations of snippets and features; otherwise one
// combination per boundary, in turn.
void check_every_boundary(const std::string& text, bool all_options) {
  // One fixture for all boundaries: the document is loaded once, and later requests meet whatever
  // the earlier ones left behind.
  LanguageFixture fixture;
  fixture.load("a.tarno", text);
  const std::string uri = fixture.uri("a.tarno");
  const i_tarno_common::protocol::LineIndex lines(text);
  // Start and end are added by hand, so even an empty text is asked about. An offset may appear
  // twice, which just repeats a request.
  std::vector<std::size_t> offsets{0, text.size()};
  i_tarno_compiler::LexerState state;
  std::vector<i_tarno_compiler::TokenStart> tokens;
  i_tarno_compiler::lex_tokens(text, 0, state, tokens, text.size() + 1);
  // The starts are enough: one token ends where the next begins, and the end of the last one is
  // already in the list.
  for (const auto& token : tokens) offsets.push_back(token.offset);
  unsigned turn = 0;
  for (std::size_t offset : offsets) {
    // The lexer counts bytes, the protocol counts UTF-16 units; the two differ as soon as a text
    // has characters outside ASCII.
    const Position at = lines.position_of(text, offset, i_tarno_common::protocol::PositionEncoding::Utf16);
    for (unsigned round = 0; round < (all_options ? 4u : 1u); ++round) {
      // `turn` advances just in the short mode, where successive boundaries get 0, 1, 2, 3, 0 and
      // so on.
      const unsigned combination = all_options ? round : turn++ % 4;
      set_options(fixture, combination);
      const std::string where = std::to_string(at.line) + ":" + std::to_string(at.character) + " options " +
                                std::to_string(combination);
      auto answer = completion_request({uri, at}, fixture.context);
      // Broken text must not make the request fail; at worst the answer is `null`.
      ASSERT_TRUE(answer) << where;
      check_items(*answer, at, lines.line_count(), where);
      // Repeating just at offsets divisible by five keeps the run shorter. The options are not
      // touched in between, so the two texts must be equal.
      if (offset % 5 == 0) {
        auto again = completion_request({uri, at}, fixture.context);
        ASSERT_TRUE(again);
        EXPECT_EQ(json::serialize(*again), json::serialize(*answer)) << where;
      }
    }
  }
  fixture.previewed();
}

TEST(CompletionEveryBoundary, BrokenDocuments) {
  // Each text breaks off or goes wrong in several places at once: open braces, strings and
  // comments, missing names and values, stray closing braces, and a text with nothing in it.
  const std::string documents[] = {
      "component A {",
      "export component B inherits { x: ; r := Rectangle { background: #f8; }",
      "component C { property <int x: f(1, ; callback c(; init => { c( }",
      "import { X, } from \"nowhere.tarno\";\ncomponent D inherits X { X { } @image-url(\"\n",
      "struct S { a: int, }\nenum E { }\ncomponent E { for x in [1, 2 : Rectangle { } if : Text {} }",
      "global G { out property <string> s: @tr(\"a {}\", ); }\ncomponent F { Text { text: G.s.; } changed => {} }",
      "component M { in property <bool> b; match b { true: Rectangle {} : {} * Text {} } states [ s when : { } ] }",
      "interface I { in property <int> i; }\ncomponent J { implement I <=> ; implement ; animate x, { } }",
      "component K { Rectangle { in-out pro\n\n    }\n  @keys( ; @ ; x: Math.; y: \"\\u{\" } }",
      "}}}}((((\"\n/* open comment",
      "",
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text);
    // These texts are short, so each boundary can be asked with all four combinations.
    check_every_boundary(text, true);
  }
}

// One test per style directory, so that they run side by side.
class CompletionInWidgetLibrary : public ::testing::TestWithParam<std::string> {};

TEST_P(CompletionInWidgetLibrary, EveryFile) {
  for (const auto& directory : i_tarno_compiler::builtin_library()) {
    // The parameter is the name of a directory; the other directories belong to other instances of
    // this test.
    if (directory.name != GetParam()) continue;
    for (const auto& [name, contents] : directory.files) {
      if (!std::string_view(name).ends_with(".tarno")) continue;
      SCOPED_TRACE(std::string(directory.name) + "/" + std::string(name));
      // The library's files are much longer than the texts above, so each boundary gets a single
      // combination.
      check_every_boundary(std::string(contents), false);
    }
  }
}

std::vector<std::string> style_directories() {
  std::vector<std::string> names;
  for (const auto& directory : i_tarno_compiler::builtin_library()) names.emplace_back(directory.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Styles, CompletionInWidgetLibrary, ::testing::ValuesIn(style_directories()),
                         [](const auto& info) {
                           // GoogleTest accepts just letters, digits and underscores in the name
                           // of a test, so a name like `a-b` becomes `a_b`. Names must still
                           // differ after this.
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace tarno_lsp::language::completion
