// The syntactic search for element ids.
#include "editor-preview/editing/rename_element_id.h"

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/syntax/names.h"

namespace i_tarno_editor_preview::editing {

using i_tarno_compiler::SyntaxToken;
using i_tarno_compiler::syntax_tree::TextRange;

using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::syntax_kind_from_raw;
namespace tree = i_tarno_compiler::syntax_tree;

namespace {

SyntaxKind kind_of(const tree::Node& node) { return syntax_kind_from_raw(node.kind()); }

// Whether a qualified name inside a node of kind `outer` (itself inside one
// of kind `outer_parent`) may start with an element id: in an expression, a
// state's property change and an animation of a transition; an animation
// written in an element names its own properties only.
bool may_name_an_id(SyntaxKind outer, std::optional<SyntaxKind> outer_parent) {
  if (outer == SyntaxKind::Expression || outer == SyntaxKind::StatePropertyChange) return true;
  return outer == SyntaxKind::PropertyAnimation && outer_parent == SyntaxKind::Transition;
}

// The id of `id := Element {}`, or the first part of `id.member` where a
// qualified name may start with an id, the dot right after it.
bool is_element_id(const tree::Token& token) {
  if (syntax_kind_from_raw(token.kind()) != SyntaxKind::Identifier) return false;
  const tree::Node& parent = token.parent();
  if (kind_of(parent) == SyntaxKind::SubElement) return true;
  if (kind_of(parent) != SyntaxKind::QualifiedName || token.index() != 0) return false;
  std::optional<tree::Node> grandparent = parent.parent();
  if (!grandparent) return false;
  std::optional<tree::Node> above = grandparent->parent();
  if (!may_name_an_id(kind_of(*grandparent), above ? std::optional(kind_of(*above)) : std::nullopt)) return false;
  std::optional<tree::Element> next = token.next_sibling_or_token();
  return next && syntax_kind_from_raw(next->kind()) == SyntaxKind::Dot;
}

}  // namespace

std::optional<std::vector<TextRange>> find_element_ids(const SyntaxToken& token) {
  if (!is_element_id(token.cursor())) return std::nullopt;
  std::optional<tree::Node> component = token.cursor().parent().ancestor_or_self_of_kind(
      static_cast<i_tarno_compiler::syntax_tree::RawKind>(SyntaxKind::Component));
  if (!component) return std::nullopt;
  const std::string name = i_tarno_compiler::normalize_identifier(token.text());
  // A walk over the green nodes with a stack of our own: a cursor per token
  // would cost an allocation per node passed.
  struct Frame {
    const tree::GreenNode* green;
    tree::TextSize offset;
    std::uint32_t next = 0;
  };
  const char* text = component->tree_text();
  std::vector<Frame> stack{{&component->green(), component->text_range().start}};
  std::vector<TextRange> ranges;
  bool declared = false;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.green->child_count) {
      stack.pop_back();
      continue;
    }
    const std::uint32_t index = top.next++;
    const tree::GreenChild& child = top.green->child(index);
    const tree::TextSize offset = top.offset + child.rel_offset;
    if (child.element.is_node()) {
      stack.push_back({child.element.node(), offset});
      continue;
    }
    if (syntax_kind_from_raw(child.element.token_kind()) != SyntaxKind::Identifier) continue;
    // The same test as `is_element_id`, read off the stack.
    const SyntaxKind parent = syntax_kind_from_raw(top.green->kind);
    bool id = parent == SyntaxKind::SubElement;
    if (!id && parent == SyntaxKind::QualifiedName && index == 0 && stack.size() >= 2) {
      const SyntaxKind outer = syntax_kind_from_raw(stack[stack.size() - 2].green->kind);
      const std::optional<SyntaxKind> outer_parent =
          stack.size() >= 3 ? std::optional(syntax_kind_from_raw(stack[stack.size() - 3].green->kind)) : std::nullopt;
      id = may_name_an_id(outer, outer_parent) && top.green->child_count > 1 &&
           syntax_kind_from_raw(top.green->child(1).element.kind()) == SyntaxKind::Dot;
    }
    if (!id) continue;
    const tree::TextSize length = child.element.token_len();
    if (i_tarno_compiler::normalize_identifier(std::string_view(text + offset, length)) != name) continue;
    ranges.push_back({offset, offset + length});
    declared = declared || parent == SyntaxKind::SubElement;
  }
  if (!declared) return std::nullopt;
  return ranges;
}

bool component_declares_element_id(const SyntaxToken& token, std::string_view name) {
  std::optional<tree::Node> component = token.cursor().parent().ancestor_or_self_of_kind(
      static_cast<i_tarno_compiler::syntax_tree::RawKind>(SyntaxKind::Component));
  if (!component) return false;
  const std::string wanted = i_tarno_compiler::normalize_identifier(name);
  struct Frame {
    const tree::GreenNode* green;
    tree::TextSize offset;
  };
  const char* text = component->tree_text();
  std::vector<Frame> stack{{&component->green(), component->text_range().start}};
  while (!stack.empty()) {
    const Frame top = stack.back();
    stack.pop_back();
    for (std::uint32_t i = 0; i < top.green->child_count; ++i) {
      const tree::GreenChild& child = top.green->child(i);
      const tree::TextSize offset = top.offset + child.rel_offset;
      if (child.element.is_node()) {
        stack.push_back({child.element.node(), offset});
        continue;
      }
      // An id is the identifier a `SubElement` holds itself, before its element.
      if (syntax_kind_from_raw(top.green->kind) != SyntaxKind::SubElement ||
          syntax_kind_from_raw(child.element.token_kind()) != SyntaxKind::Identifier)
        continue;
      if (i_tarno_compiler::normalize_identifier(std::string_view(text + offset, child.element.token_len())) == wanted)
        return true;
    }
  }
  return false;
}

}  // namespace i_tarno_editor_preview::editing
