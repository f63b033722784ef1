/*
 * Loads small documents that hold one match element each, runs analyze on that element and checks
 * the result as a line of text. first_match turns the feature on, loads the text and searches the
 * syntax tree; analysed passes the node on and formats the subject type, the constant case values
 * and a mark for non-constant cases. The table test compares that line with the expected one,
 * using a new fixture for each case.
 */
#include "lsp/language/completion/match_element.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/loader/experimental_features.h"
#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language::completion {
namespace {

using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using language::testing::LanguageFixture;

// The first match element of `text`, loaded with the match feature on.
std::optional<i_tarno_compiler::SyntaxNode> first_match(LanguageFixture& fixture, std::string_view text) {
  namespace features = i_tarno_compiler;
  // The feature bit is added to those already set, and before the load, so that it is in force
  // when the text is read.
  fixture.context.editor_session.document_cache().type_loader().config.experimental_features |=
      features::feature_bit(features::ExperimentalFeature::Match);
  fixture.load("a.tarno", text);
  const auto* document = fixture.context.editor_session.document_cache().get_document(fixture.uri("a.tarno"));
  if (!document || !document->node) return std::nullopt;
  // Depth-first search with an explicit stack. The last child is popped first, so siblings are
  // visited from the end; with one match element in each text the order does not change the
  // result.
  std::vector<i_tarno_compiler::SyntaxNode> stack{*document->node};
  while (!stack.empty()) {
    // The node is moved out before pop_back destroys its slot, and its children are pushed only
    // after that, as a push may reallocate the stack.
    i_tarno_compiler::SyntaxNode node = std::move(stack.back());
    stack.pop_back();
    if (node.kind() == SyntaxKind::MatchElement) return node;
    for (const auto& child : node.children()) stack.push_back(child);
  }
  return std::nullopt;
}

// "type: value value ... [non-constant]", or "none".
std::string analysed(LanguageFixture& fixture, std::string_view text, bool exclude_first = false) {
  auto match = first_match(fixture, text);
  // Differs from the "none" below, so a failure tells a text without a match element from an
  // analysis that gave no result.
  if (!match) return "no match element";
  std::optional<i_tarno_compiler::syntax_tree::TextRange> excluded;
  if (exclude_first) {
    // Only the first case is looked at: the loop stops there even if that case has no pattern
    // expression, and then nothing is excluded.
    for (const auto& child : match->children())
      if (child.kind() == SyntaxKind::MatchCase) {
        if (auto pattern = child.child_node(SyntaxKind::Expression)) excluded = pattern->text_range();
        break;
      }
  }
  auto analysis = analyze(fixture.context.editor_session.document_cache(), *match, excluded);
  if (!analysis) return "none";
  // Each value brings its own leading space, so a match without constant cases ends at the colon,
  // as in "int:".
  std::string out = analysis->subject_type.to_string() + ":";
  for (const auto& value : analysis->case_values) out += " " + value.to_string();
  if (analysis->has_non_constant_case) out += " [non-constant]";
  return out;
}

TEST(MatchAnalysis, FindsTheSubjectTypeAndTheConstantCases) {
  struct Case {
    std::string text;
    bool exclude_first;
    std::string analysis;
  };
  // Values are expected in the order of the cases, not of the enum: Mode.b stands before Mode.a
  // and gives "b a". Excluding the first case takes out b and leaves "a".
  const Case cases[] = {
      {"enum Mode { a, b, c }\ncomponent A {\n    in property <Mode> m;\n"
       "    match m {\n        Mode.b: Rectangle {}\n        Mode.a: Rectangle {}\n    }\n}\n",
       false, "Mode: b a"},
      // The case being typed does not count as covered.
      {"enum Mode { a, b, c }\ncomponent A {\n    in property <Mode> m;\n"
       "    match m {\n        Mode.b: Rectangle {}\n        Mode.a: Rectangle {}\n    }\n}\n",
       true, "Mode: a"},
      {"component A {\n    in property <bool> f;\n    match f {\n        true: Rectangle {}\n    }\n}\n", false,
       "bool: true"},
      {"component A {\n    in property <string> s;\n    match s {\n        \"x\": Rectangle {}\n    }\n}\n", false,
       "string: \"x\""},
      {"component A {\n    in property <int> n;\n    match n {\n        -3: Rectangle {}\n        4: Rectangle {}\n"
       "    }\n}\n",
       false, "int: -3 4"},
      // Another property is no constant; a name that resolves to nothing is ignored.
      {"component A {\n    in property <int> n;\n    in property <int> other;\n    match n {\n"
       "        other: Rectangle {}\n    }\n}\n",
       false, "int: [non-constant]"},
      {"component A {\n    in property <int> n;\n    match n {\n        nothing-here: Rectangle {}\n    }\n}\n", false,
       "int:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LanguageFixture fixture;
    EXPECT_EQ(analysed(fixture, c.text, c.exclude_first), c.analysis);
  }
}

}  // namespace
}  // namespace tarno_lsp::language::completion
