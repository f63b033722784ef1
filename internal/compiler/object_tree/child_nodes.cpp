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
  return node.child_node(kind);
}

bool has_child_of_kind(ChildNodes children, SyntaxKind kind) {
  return std::any_of(children.begin(), children.end(),
                     [kind](const parser::SyntaxNode& child) { return child.kind() == kind; });
}

}  // namespace i_tarno_compiler::object_tree
