// An element of the compiler's element tree paired with one of the syntax
// nodes it was built from, so that a query can read types and bindings from
// one side and compute positions and edits from the other.
//
// A pairing keeps its element alive but not the meaning of the tree: after a
// reload it still names the old element. Callers that keep a selection across
// reloads look it up again by path and offset with `find_in_or_below`.
// Single-threaded, like the compiler's object tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/source_path.h"

namespace i_tarno_editor_preview {

class ElementRcNode {
 public:
  // None when `node_index` is not below the element's number of debug records.
  static std::optional<ElementRcNode> create(i_tarno_compiler::ElementRc element, std::size_t node_index);

  const i_tarno_compiler::ElementRc& element_handle() const { return element_handle_; }
  std::size_t node_index() const { return node_index_; }

  // The `Element` syntax node of the record this pairing names; an independent handle.
  i_tarno_compiler::SyntaxNode node() const;
  // `f` applied to the node; the element is borrowed while `f` runs, so `f`
  // must not change it.
  template <class F>
  decltype(auto) element_syntax(F&& f) const {
    return std::forward<F>(f)(element_handle_->debug[node_index_].node);
  }
  // `f` applied to the node with what is written in front of the element.
  template <class F>
  decltype(auto) decorated_syntax(F&& f) const;

  // The type name as written, with whatever blanks and comments the parser
  // put inside it; empty for a component root written without a base.
  std::string component_type() const;
  std::pair<i_tarno_compiler::SourcePath, std::uint32_t> path_and_offset() const;
  // The element whose syntax encloses this one; a sub-component's root finds
  // the element that owns it in the outer component.
  std::optional<ElementRcNode> parent() const;
  // The elements written directly in this element's body, in source order.
  std::vector<ElementRcNode> children() const;
  // Both lie in the very same `Component` node of the very same file.
  bool is_same_component_as(const ElementRcNode& other) const;

  // The first pairing, depth first from `element`, whose node starts at
  // `offset` in `path`. Linear in the size of the subtree.
  static std::optional<ElementRcNode> find_in_or_below(const i_tarno_compiler::ElementRc& element,
                                                       const i_tarno_compiler::SourcePath& path, std::uint32_t offset);

  // Same path, offset and record index; the element handles are not compared.
  bool operator==(const ElementRcNode& other) const;

 private:
  ElementRcNode(i_tarno_compiler::ElementRc element, std::size_t node_index)
      : element_handle_(std::move(element)), node_index_(node_index) {}

  i_tarno_compiler::ElementRc element_handle_;
  std::size_t node_index_;
};

// The node itself when it is a `Component` node, else its nearest `Component` ancestor.
std::optional<i_tarno_compiler::SyntaxNode> find_parent_component(const i_tarno_compiler::SyntaxNode& node);
// The `Element` node of an `Element`, `SubElement`, `RepeatedElement` or
// `ConditionalElement` node; none for anything else, `MatchElement` included.
std::optional<i_tarno_compiler::SyntaxNode> extract_element(const i_tarno_compiler::SyntaxNode& node);
// The node that covers an `Element` node with its id declaration, or with the
// repeater or condition written in front of it.
i_tarno_compiler::SyntaxNode find_element_with_decoration(const i_tarno_compiler::SyntaxNode& element);
// Whether a comment at the element's own level holds "@lsp:ignore-node".
bool is_element_node_ignored(const i_tarno_compiler::SyntaxNode& element);

// The normalised name in the node's `DeclaredIdentifier` child; none without one.
std::optional<std::string> declared_name(const i_tarno_compiler::SyntaxNode& node);
// The child of `kind` the grammar guarantees the node has; a missing one is a
// broken invariant, reported with `message`.
i_tarno_compiler::SyntaxNode required_child_node(const i_tarno_compiler::SyntaxNode& node,
                                                 i_tarno_compiler::SyntaxKind kind, const char* message);

template <class F>
decltype(auto) ElementRcNode::decorated_syntax(F&& f) const {
  return std::forward<F>(f)(find_element_with_decoration(element_handle_->debug[node_index_].node));
}

}  // namespace i_tarno_editor_preview
