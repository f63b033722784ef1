#include "compiler/object_tree/child_nodes.h"

#include <algorithm>

namespace i_tarno_compiler {

std::vector<SyntaxNode> child_nodes(const SyntaxNode& node) {
  const syntax_tree::Node& cursor = node.cursor();
  const std::span<const syntax_tree::NodePlace> places = cursor.child_places();
  std::vector<SyntaxNode> children;
  children.reserve(places.size());
  for (const syntax_tree::NodePlace& place : places) children.emplace_back(cursor.child_at_place(place));
  return children;
}

std::optional<SyntaxNode> child_node_of(const SyntaxNode& node, SyntaxKind kind) { return node.child_node(kind); }

bool has_child_of_kind(ChildNodes children, SyntaxKind kind) {
  return std::any_of(children.begin(), children.end(),
                     [kind](const SyntaxNode& child) { return child.kind() == kind; });
}

}  // namespace i_tarno_compiler
