// A kept tree made to stand for another text of the same shape: its nodes, those that
// exist and those found later, read the other text's ranges, texts and file; a tree of
// another shape, or of another file, is refused and nothing changes.
#include <gtest/gtest.h>

#include <string>

#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax/parser/syntax_node.h"

namespace i_tarno_compiler::testing {
namespace {

SyntaxNode parsed(std::string text, const char* path = "/adopt/main.tarno") {
  BuildDiagnostics diag;
  SyntaxNode root = parse(std::move(text), SourcePath::file(path), diag);
  EXPECT_TRUE(diag.empty());
  return root;
}

// Every node in document order.
std::vector<SyntaxNode> all_nodes(const SyntaxNode& root) {
  std::vector<SyntaxNode> out;
  std::vector<SyntaxNode> pending{root};
  while (!pending.empty()) {
    SyntaxNode node = pending.back();
    pending.pop_back();
    out.push_back(node);
    std::vector<SyntaxNode> children;
    for (const SyntaxNode& child : node.children()) children.push_back(child);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return out;
}

std::optional<SyntaxNode> first(const SyntaxNode& root, SyntaxKind kind) {
  for (const SyntaxNode& node : all_nodes(root))
    if (node.kind() == kind) return node;
  return std::nullopt;
}

const char* kBefore = "component A { Text { text: \"ab\"; } Rectangle { } }\n";
const char* kAfter = "component A { Text { text: \"a longer text\"; } Rectangle { } }\n";

TEST(AdoptSameShapeParse, KeptNodesReadTheNewTextsPositionsAndFile) {
  const SyntaxNode root = parsed(kBefore);
  // Held from before: they move with the text.
  const std::vector<SyntaxNode> held = all_nodes(root);
  const SyntaxNode fresh = parsed(kAfter);
  const std::vector<SyntaxNode> expected = all_nodes(fresh);
  ASSERT_EQ(held.size(), expected.size());

  ASSERT_TRUE(adopt_same_shape_parse(root, fresh));
  for (std::size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(held[i].text_range(), expected[i].text_range()) << i;
    EXPECT_EQ(held[i].text(), expected[i].text()) << i;
  }
  // Found afresh, the same.
  const std::vector<SyntaxNode> found = all_nodes(root);
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].text_range(), expected[i].text_range()) << i;
  EXPECT_EQ(root.source_file()->text(), std::optional<std::string>(kAfter));
  const std::optional<SyntaxNode> binding = first(root, SyntaxKind::Binding);
  ASSERT_TRUE(binding);
  EXPECT_EQ(binding->text(), "text: \"a longer text\";");
  const auto [line, column] = binding->source_file()->line_column(binding->text_range().end, ColumnUnit::Utf8);
  EXPECT_EQ(line, 1u);
  EXPECT_EQ(column, std::string(kAfter).find(';') + 2);
}

TEST(AdoptSameShapeParse, AnotherShapeOrFileIsRefusedAndNothingMoves) {
  const SyntaxNode root = parsed(kBefore);
  EXPECT_FALSE(adopt_same_shape_parse(root, parsed("component A { Text { text: \"ab\" + \"c\"; } Rectangle { } }\n")));
  EXPECT_FALSE(adopt_same_shape_parse(root, parsed("component A { Text { text: 12; } Rectangle { } }\n")));
  EXPECT_FALSE(adopt_same_shape_parse(root, parsed(kAfter, "/adopt/other.tarno")));
  EXPECT_EQ(root.text(), kBefore);
  EXPECT_EQ(root.source_file()->text(), std::optional<std::string>(kBefore));
  // A node is no root of its tree.
  EXPECT_FALSE(adopt_same_shape_parse(*first(root, SyntaxKind::Binding), *first(parsed(kAfter), SyntaxKind::Binding)));
}

TEST(AdoptSameShapeParse, ATreeAdoptsAgainAndOutlivesTheParsesItAdopted) {
  const SyntaxNode root = parsed(kBefore);
  const std::optional<SyntaxNode> binding = first(root, SyntaxKind::Binding);
  ASSERT_TRUE(adopt_same_shape_parse(root, parsed(kAfter)));
  ASSERT_TRUE(adopt_same_shape_parse(root, parsed(kBefore)));
  EXPECT_EQ(binding->text(), "text: \"ab\";");
  EXPECT_EQ(root.text(), kBefore);
}

}  // namespace
}  // namespace i_tarno_compiler::testing
