// Lossless syntax tree, view layer: positioned, non-owning cursors for walks
// that visit every element once (the formatter).
//
// A view is a few words copied by value: a node's view holds its green node,
// absolute offset, index in the parent, a plain pointer to the parent's view
// and where its text starts in the tree's text, where its tokens' texts lie;
// an element's view only its slot in the parent and the parent's view. Nothing is
// allocated or counted, so a view is only valid while the tree lives (some
// owning cursor holds it) and while the view of its parent stays where it is.
// Recursive walks get that for free: a node's view sits in the frame that walks
// its children.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "compiler/syntax_tree/cursor.h"
#include "compiler/syntax_tree/green.h"

namespace i_tarno_compiler::syntax_tree {

struct ElementView;

struct NodeView {
  const GreenNode* green = nullptr;
  TextSize offset = 0;
  std::uint32_t index = 0;  // among the parent's children
  const NodeView* parent = nullptr;
  const char* text_start = nullptr;  // its text, inside the whole tree's

  RawKind kind() const { return green->kind; }
  TextRange text_range() const { return {offset, offset + green->text_len}; }
  // The concatenated texts of its tokens, in one piece.
  std::string_view text() const { return {text_start, green->text_len}; }
  std::uint32_t child_count() const { return green->child_count; }
  // Child `i`; `i` must be below `child_count()`.
  ElementView child(std::uint32_t i) const;
  std::optional<ElementView> first_child_or_token() const;
};

// Two words, so that a view passes and returns in registers: the child's
// slot in its parent's green node and the parent's view. The offset and index
// follow from the slot when asked for; walks rarely ask.
struct ElementView {
  const GreenChild* slot = nullptr;
  const NodeView* parent = nullptr;

  GreenElement green() const { return slot->element; }
  bool is_node() const { return green().is_node(); }
  bool is_token() const { return green().is_token(); }
  RawKind kind() const { return green().kind(); }
  TextSize offset() const { return parent->offset + slot->rel_offset; }
  std::uint32_t index() const { return static_cast<std::uint32_t>(slot - parent->green->children()); }
  TextRange text_range() const { return {offset(), offset() + green().text_len()}; }
  // The token's text; empty for a node. Always inline: the formatter reads
  // it for every token, and GCC would otherwise keep it out of line.
  [[gnu::always_inline]] std::string_view text() const {
    const GreenElement element = green();
    if (element.is_node()) return {};
    return {parent->text_start + slot->rel_offset, element.token_len()};
  }
  // The node's view; must be a node. Its children point at the returned object,
  // so keep it in place while they are used.
  NodeView node() const { return {green().node(), offset(), index(), parent, parent->text_start + slot->rel_offset}; }
  std::optional<ElementView> next_sibling_or_token() const {
    if (index() + 1 >= parent->child_count()) return std::nullopt;
    return ElementView{slot + 1, parent};
  }
};

inline ElementView NodeView::child(std::uint32_t i) const { return {&green->child(i), this}; }

inline std::optional<ElementView> NodeView::first_child_or_token() const {
  if (green->child_count == 0) return std::nullopt;
  return child(0);
}

// The views of a cursor's node and its ancestors, for starting a walk at a
// cursor. Keeps the tree alive; the views stay in place (not copyable).
class ViewAnchor {
 public:
  explicit ViewAnchor(const Node& node);
  ViewAnchor(const ViewAnchor&) = delete;
  ViewAnchor& operator=(const ViewAnchor&) = delete;
  const NodeView& view() const { return chain_.back(); }
  // The view of a token cursor whose parent is `node()`.
  ElementView token(const Token& token) const;

 private:
  Node node_;
  std::vector<NodeView> chain_;  // root first
};

// A token found by a walk: its kind and length, and where its text starts.
// Two words, so that it returns in registers; false when there was none.
struct TokenRef {
  GreenElement green;  // a token, or a null element for none
  const char* start = nullptr;

  explicit operator bool() const { return green.is_token(); }
  RawKind kind() const { return green.token_kind(); }
  std::string_view text() const { return {start, green.token_len()}; }
};

// Steps through the tokens of the whole tree in text order from a starting
// token, crossing node borders (tokens only: empty nodes are passed over).
// Cost: one frame per tree level to start, amortised constant per step; keeps
// up to 24 levels inline, deeper trees allocate once.
class TokenWalker {
 public:
  // At `token`, which must be a token.
  explicit TokenWalker(const ElementView& token);
  // At the first (last) token inside `node`, or at none when it has none; the
  // walk may then go on outside the node.
  static TokenWalker first_token(const NodeView& node) { return TokenWalker(node, true); }
  static TokenWalker last_token(const NodeView& node) { return TokenWalker(node, false); }

  // The current token; none once the walk left the tree or found none.
  TokenRef current() const;
  // Move to the next (previous) token; false, and no current token, at the end.
  bool next() { return step(true, 0); }
  bool prev() { return step(false, 0); }

 private:
  struct Frame {
    const GreenNode* node;
    std::uint32_t index;  // the child the walk is in or at
    TextSize offset;      // the node's, in the whole text
  };
  TokenWalker(const NodeView& node, bool forward);
  void push_chain(const NodeView& node, std::uint32_t index);
  // Steps to the next token in the given direction while more than `floor`
  // frames remain.
  bool step(bool forward, std::size_t floor);
  void push(Frame frame);
  void pop() { --size_; }
  Frame& top() { return size_ <= kInline ? inline_[size_ - 1] : heap_[size_ - 1 - kInline]; }
  const Frame& top() const { return size_ <= kInline ? inline_[size_ - 1] : heap_[size_ - 1 - kInline]; }

  static constexpr std::size_t kInline = 24;
  Frame inline_[kInline];
  std::vector<Frame> heap_;
  std::size_t size_ = 0;
  const char* text_ = nullptr;  // the tree's
};

}  // namespace i_tarno_compiler::syntax_tree
