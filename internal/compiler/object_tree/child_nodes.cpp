#include "compiler/object_tree/child_nodes.h"

#include <algorithm>

namespace i_tarno_compiler::object_tree {

std::vector<parser::SyntaxNode> child_nodes(const parser::SyntaxNode& node) {
  const syntax_tree::Node& cursor = node.cursor();
  const syntax_tree::GreenNode& green = cursor.green();
  std::vector<parser::SyntaxNode> children;
  children.reserve(green.child_count);
  // Indexing the green children skips the cursor the sibling walk would make
  // for every token and every parent step.
  for (std::uint32_t i = 0; i < green.child_count; ++i) {
    if (!green.child(i).element.is_node()) continue;
    auto child = cursor.child_or_token(i);
    children.emplace_back(*child->as_node(), node.source_file());
  }
  return children;
}

std::optional<parser::SyntaxNode> child_node_of(const parser::SyntaxNode& node, SyntaxKind kind) {
  const syntax_tree::Node& cursor = node.cursor();
  const syntax_tree::GreenNode& green = cursor.green();
  const auto raw = static_cast<syntax_tree::RawKind>(kind);
  for (std::uint32_t i = 0; i < green.child_count; ++i) {
    const syntax_tree::GreenElement& child = green.child(i).element;
    if (child.is_node() && child.kind() == raw)
      return parser::SyntaxNode(*cursor.child_or_token(i)->as_node(), node.source_file());
  }
  return std::nullopt;
}

bool has_child_of_kind(ChildNodes children, SyntaxKind kind) {
  return std::any_of(children.begin(), children.end(),
                     [kind](const parser::SyntaxNode& child) { return child.kind() == kind; });
}

}  // namespace i_tarno_compiler::object_tree
