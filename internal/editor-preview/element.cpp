// Pairing of elements with their syntax nodes, and the walks between the two trees.
#include "editor-preview/element.h"

#include <string_view>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/names.h"

namespace i_tarno_editor_preview {

using i_tarno_compiler::ElementRc;
using i_tarno_compiler::SourcePath;
using i_tarno_compiler::SyntaxNode;

using i_tarno_compiler::ComponentRc;
using i_tarno_compiler::SyntaxKind;

// Gives nothing for a null element or an index past its debug entries: with two entries, 0 and 1
// are accepted and 2 is not. The other methods index `debug` without a check of their own and rely
// on this one.
std::optional<ElementRcNode> ElementRcNode::create(ElementRc element, std::size_t node_index) {
  if (!element || node_index >= element->debug.size()) return std::nullopt;
  return ElementRcNode(std::move(element), node_index);
}

SyntaxNode ElementRcNode::node() const { return element_handle_->debug[node_index_].node; }

// Reads only a direct QualifiedName child; an element written without one gives an empty string.
std::string ElementRcNode::component_type() const {
  std::optional<SyntaxNode> name = node().child_node(SyntaxKind::QualifiedName);
  return name ? name->text() : std::string();
}

// The node's file and start offset, the key by which elements and syntax nodes are matched here.
std::pair<SourcePath, std::uint32_t> ElementRcNode::path_and_offset() const {
  const SyntaxNode& n = element_handle_->debug[node_index_].node;
  return {n.source_file()->path(), n.text_range().start};
}

// Compares source positions, not element pointers, so handles to two element objects made from the
// same source text are equal when their debug index is the same too.
bool ElementRcNode::operator==(const ElementRcNode& other) const {
  return node_index_ == other.node_index_ && path_and_offset() == other.path_and_offset();
}

// Searches depth first, the element itself included, and gives the first match. Only the start
// offset and path are compared, not the node's end or kind. `element` must not be null.
std::optional<ElementRcNode> ElementRcNode::find_in_or_below(const ElementRc& element, const SourcePath& path,
                                                             std::uint32_t offset) {
  // Element trees can be as deep as the source nests: an explicit stack.
  std::vector<const ElementRc*> stack{&element};
  // The stack points into the `children` lists, so the tree must not change during the walk.
  while (!stack.empty()) {
    const ElementRc& current = *stack.back();
    stack.pop_back();
    // One element can carry several syntax nodes; the index of the one that matched is kept in the
    // result.
    for (std::size_t i = 0; i < current->debug.size(); ++i) {
      const SyntaxNode& n = current->debug[i].node;
      if (n.text_range().start == offset && n.source_file()->path() == path) return ElementRcNode(current, i);
    }
    // Pushed in reverse so that the first child is popped first: for children A and B, all of A's
    // subtree is searched before B.
    for (auto child = current->children.rbegin(); child != current->children.rend(); ++child) stack.push_back(&*child);
  }
  return std::nullopt;
}

// The root that a search for this element's syntax parent starts from.
static ElementRc parent_search_root(const ElementRc& element) {
  ComponentRc component = element->enclosing_component.lock();
  if (!component) i_tarno_common::internal_error("element without a living enclosing component");
  // Below the component's root, the parent is sought in the same tree. The root itself has its
  // parent in the tree holding the component's parent element, or, without one, the search stays
  // in its own tree.
  if (component->root_element != element) return component->root_element;
  ElementRc owner = component->parent_element();
  if (!owner) return component->root_element;
  ComponentRc outer = owner->enclosing_component.lock();
  if (!outer) i_tarno_common::internal_error("element without a living enclosing component");
  return outer->root_element;
}

// Climbs the syntax tree and gives the nearest ancestor Element that has a counterpart in the
// object tree; an ancestor without one is passed over, not taken as the end.
std::optional<ElementRcNode> ElementRcNode::parent() const {
  std::optional<SyntaxNode> ancestor = node().parent();
  if (!ancestor) return std::nullopt;
  ElementRc root = parent_search_root(element_handle_);
  for (; ancestor; ancestor = ancestor->parent()) {
    if (ancestor->kind() != SyntaxKind::Element) continue;
    if (auto found = find_in_or_below(root, ancestor->source_file()->path(), ancestor->text_range().start))
      return found;
  }
  return std::nullopt;
}

// Follows the order of the source. A syntax child with no counterpart at or below this element is
// left out, so the result can be shorter than the list of child elements written.
std::vector<ElementRcNode> ElementRcNode::children() const {
  std::vector<ElementRcNode> result;
  for (const SyntaxNode& child : node().children()) {
    std::optional<SyntaxNode> element = extract_element(child);
    if (!element) continue;
    if (auto found =
            find_in_or_below(element_handle_, element->source_file()->path(), element->text_range().start))
      result.push_back(std::move(*found));
  }
  return result;
}

// False when either node lies outside a Component, even for a node compared with itself.
bool ElementRcNode::is_same_component_as(const ElementRcNode& other) const {
  std::optional<SyntaxNode> mine = find_parent_component(node());
  std::optional<SyntaxNode> theirs = find_parent_component(other.node());
  if (!mine || !theirs) return false;
  return mine->source_file() == theirs->source_file() && mine->text_range() == theirs->text_range();
}

std::optional<SyntaxNode> find_parent_component(const SyntaxNode& node) {
  // Starts at the node itself, so a Component node gives itself, and nested components give the
  // innermost.
  for (std::optional<SyntaxNode> n = node; n; n = n->parent())
    if (n->kind() == SyntaxKind::Component) return n;
  return std::nullopt;
}

// Unwraps downwards: a RepeatedElement leads to its SubElement and then to that one's Element.
// Other kinds give nothing, which lets `children` skip them.
std::optional<SyntaxNode> extract_element(const SyntaxNode& node) {
  switch (node.kind()) {
    case SyntaxKind::Element: return node;
    case SyntaxKind::SubElement: return node.child_node(SyntaxKind::Element);
    case SyntaxKind::RepeatedElement:
    case SyntaxKind::ConditionalElement: {
      std::optional<SyntaxNode> sub = node.child_node(SyntaxKind::SubElement);
      if (!sub) return std::nullopt;
      return sub->child_node(SyntaxKind::Element);
    }
    default: return std::nullopt;
  }
}

// The way back up from `extract_element`: gives the outermost wrapper of the element, or the
// element itself when its parent is not a SubElement.
SyntaxNode find_element_with_decoration(const SyntaxNode& element) {
  std::optional<SyntaxNode> parent = element.parent();
  if (!parent || parent->kind() != SyntaxKind::SubElement) return element;
  std::optional<SyntaxNode> grandparent = parent->parent();
  if (!grandparent) return element;
  if (grandparent->kind() == SyntaxKind::RepeatedElement || grandparent->kind() == SyntaxKind::ConditionalElement)
    return *grandparent;
  return *parent;
}

// Only comments that are direct tokens of this element count; one inside a nested node does not
// mark it. The marker may stand anywhere in the comment.
bool is_element_node_ignored(const SyntaxNode& element) {
  constexpr std::string_view kMarker = "@lsp:ignore-node";
  const i_tarno_compiler::syntax_tree::Node& cursor = element.cursor();
  for (std::uint32_t i = 0; i < cursor.green().child_count; ++i) {
    const auto& child = cursor.green().child(i);
    // Must come before `token_kind`, which is meaningful for tokens only.
    if (!child.element.is_token()) continue;
    if (i_tarno_compiler::syntax_kind_from_raw(child.element.token_kind()) != SyntaxKind::Comment) continue;
    if (cursor.child_text(i).find(kMarker) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<std::string> declared_name(const i_tarno_compiler::SyntaxNode& node) {
  std::optional<i_tarno_compiler::SyntaxNode> declared =
      node.child_node(i_tarno_compiler::SyntaxKind::DeclaredIdentifier);
  if (!declared) return std::nullopt;
  return i_tarno_compiler::identifier_text(*declared);
}

// For a child whose absence is an internal error, reported with `message`; use `child_node` where
// it may be missing.
i_tarno_compiler::SyntaxNode required_child_node(const i_tarno_compiler::SyntaxNode& node,
                                                 i_tarno_compiler::SyntaxKind kind, const char* message) {
  std::optional<i_tarno_compiler::SyntaxNode> child = node.child_node(kind);
  if (!child) i_tarno_common::internal_error(message);
  return *child;
}

}  // namespace i_tarno_editor_preview
