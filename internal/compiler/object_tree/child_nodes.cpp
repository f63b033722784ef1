/*
 * Reads the direct children of a syntax node for the code that builds elements, either as one list
 * or as the first child of a kind. Absence is handled in two ways: the optional lookup leaves it
 * to the caller, while the required one does not continue.
 */
#include "compiler/object_tree/child_nodes.h"

#include <algorithm>

#include "compiler/syntax/names.h"
#include "compiler/syntax/parser/syntax_nodes.h"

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

SyntaxNode required_child_node(const SyntaxNode& node, SyntaxKind kind) {
  auto child = node.child_node(kind);
  // Must not return: the next line dereferences the optional without another check.
  if (!child) syntax_nodes::detail::missing_child("", kind);
  return *child;
}

std::string normalized_identifier_of(const SyntaxNode& node) {
  // A node without the token normalises an empty text.
  return normalize_identifier(node.child_text(SyntaxKind::Identifier).value_or(""));
}

bool has_child_of_kind(ChildNodes children, SyntaxKind kind) {
  return std::any_of(children.begin(), children.end(),
                     [kind](const SyntaxNode& child) { return child.kind() == kind; });
}

}  // namespace i_tarno_compiler
