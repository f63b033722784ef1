/*
 * ViewAnchor turns a cursor's ancestors into linked views; TokenWalker copies such a chain into a
 * stack of frames, root at the bottom, and then needs only the green tree and its text. Between
 * steps the top frame's index is at the current token, and an empty stack means there is none.
 */
#include "compiler/syntax_tree/view.h"

#include <limits>

namespace i_tarno_compiler::syntax_tree {

namespace {

// Index of a frame entered forwards: one step on wraps it to the first child.
constexpr std::uint32_t kBeforeFirst = std::numeric_limits<std::uint32_t>::max();

}  // namespace

ViewAnchor::ViewAnchor(const Node& node) : node_(node) {
  std::vector<Node> ancestors;
  for (std::optional<Node> n = node; n; n = n->parent()) ancestors.push_back(*n);
  chain_.reserve(ancestors.size());  // the views point at each other: no reallocation
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    const NodeView* parent = chain_.empty() ? nullptr : &chain_.back();
    const TextSize offset = it->text_range().start;
    chain_.push_back(NodeView{&it->green(), offset, it->index(), parent, it->tree_text() + offset});
  }
}

// `token` must be a child of the anchored node, as only its index is used, against that node's
// children.
ElementView ViewAnchor::token(const Token& token) const { return {&view().green->child(token.index()), &view()}; }

TokenWalker::TokenWalker(const ElementView& token) : text_(token.parent->text_start - token.parent->offset) {
  push_chain(*token.parent, token.index());
}

TokenWalker::TokenWalker(const NodeView& node, bool forward) : text_(node.text_start - node.offset) {
  if (node.parent) push_chain(*node.parent, node.index);
  // The ancestors' frames lie below the floor, so the first search cannot leave `node`.
  const std::size_t floor = size_;
  push({node.green, forward ? kBeforeFirst : node.green->child_count, node.offset});
  if (!step(forward, floor)) size_ = 0;
}

void TokenWalker::push(Frame frame) {
  if (size_ < kInline) {
    inline_[size_] = frame;
  } else {
    // A pop does not shrink heap_, so a slot left by an earlier frame is reused.
    std::size_t at = size_ - kInline;
    if (at < heap_.size())
      heap_[at] = frame;
    else
      heap_.push_back(frame);
  }
  ++size_;
}

// Parent pointers lead from the inside out, so the depth is counted first and the frames filled
// from the back. Each ancestor's frame takes the index of the node below it.
void TokenWalker::push_chain(const NodeView& node, std::uint32_t index) {
  std::size_t depth = 0;
  for (const NodeView* n = &node; n; n = n->parent) ++depth;
  if (depth > kInline) heap_.resize(depth - kInline);
  size_ = depth;
  std::size_t at = depth;
  for (const NodeView* n = &node; n; index = n->index, n = n->parent) {
    --at;
    Frame frame{n->green, index, n->offset};
    if (at < kInline)
      inline_[at] = frame;
    else
      heap_[at - kInline] = frame;
  }
}

TokenRef TokenWalker::current() const {
  if (size_ == 0) return {};
  const Frame& frame = top();
  const GreenChild& child = frame.node->child(frame.index);
  return {child.element, text_ + frame.offset + child.rel_offset};
}

bool TokenWalker::step(bool forward, std::size_t floor) {
  while (size_ > floor) {
    Frame& frame = top();
    if (forward) {
      ++frame.index;
      if (frame.index >= frame.node->child_count) {
        pop();
        continue;
      }
    } else {
      // Backwards, a node is entered at its child count, so the index is one past the child to
      // visit, and an empty node is popped at once.
      if (frame.index == 0) {
        pop();
        continue;
      }
      --frame.index;
    }
    const GreenChild& child = frame.node->child(frame.index);
    if (child.element.is_token()) return true;
    const GreenNode* inner = child.element.node();
    // This may move heap_ and leave `frame` dangling; the loop fetches the top anew.
    push({inner, forward ? kBeforeFirst : inner->child_count, frame.offset + child.rel_offset});
  }
  size_ = 0;
  return false;
}

}  // namespace i_tarno_compiler::syntax_tree
