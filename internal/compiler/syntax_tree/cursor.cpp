#include "compiler/syntax_tree/cursor.h"

#include "common/internal_error.h"

namespace i_tarno_compiler::syntax_tree {

namespace detail {

struct NodeData {
  std::uint32_t refcount = 1;
  std::uint32_t index = 0;
  TextSize offset = 0;
  const GreenNode* green = nullptr;
  const char* text = nullptr;             // the tree's, from offset 0
  NodeData* parent = nullptr;             // strong reference
  std::shared_ptr<const GreenTree> tree;  // set on the root only
};

}  // namespace detail

using detail::NodeData;

namespace {

void retain(NodeData* data) {
  if (data) ++data->refcount;
}

void release(NodeData* data) {
  // Iterative: releasing a leaf may free a long chain of parents.
  while (data && --data->refcount == 0) {
    NodeData* parent = data->parent;
    delete data;
    data = parent;
  }
}

}  // namespace

Node Node::new_root(std::shared_ptr<const GreenTree> tree) {
  if (!tree || !tree->root) i_tarno_common::internal_error("syntax tree without root");
  auto* data = new NodeData;
  data->green = tree->root;
  data->text = tree->text.data();
  data->tree = std::move(tree);
  return Node(data);
}

Node::Node(const Node& other) : data_(other.data_) { retain(data_); }

Node::~Node() { release(data_); }

RawKind Node::kind() const { return data_->green->kind; }

TextRange Node::text_range() const { return {data_->offset, data_->offset + data_->green->text_len}; }

const GreenNode& Node::green() const { return *data_->green; }

std::uint32_t Node::index() const { return data_->index; }

std::string Node::text() const { return std::string(data_->text + data_->offset, data_->green->text_len); }

const char* Node::tree_text() const { return data_->text; }

std::string_view Node::child_text(std::uint32_t index) const {
  const GreenChild& child = data_->green->child(index);
  return {data_->text + data_->offset + child.rel_offset, child.element.text_len()};
}

bool Node::operator==(const Node& other) const {
  const NodeData* a = data_;
  const NodeData* b = other.data_;
  while (a != b) {
    if (!a || !b || a->green != b->green || a->offset != b->offset || a->index != b->index) return false;
    a = a->parent;
    b = b->parent;
  }
  return true;
}

namespace {

// The data of a new cursor on the child node `index` of `parent`.
NodeData* child_node_data(NodeData* parent, std::uint32_t index) {
  const GreenChild& child = parent->green->child(index);
  auto* data = new NodeData;
  data->index = index;
  data->offset = parent->offset + child.rel_offset;
  data->green = child.element.node();
  data->text = parent->text;
  data->parent = parent;
  retain(parent);
  return data;
}

// The index of the first child node of `green` at or after `index` (step +1)
// or at or before it (step -1); negative when there is none. Read from the
// green children, so that the children passed over cost no cursor.
std::int64_t find_child_node(const GreenNode& green, std::int64_t index, int step) {
  for (; index >= 0 && index < static_cast<std::int64_t>(green.child_count); index += step) {
    if (green.child(static_cast<std::uint32_t>(index)).element.is_node()) return index;
  }
  return -1;
}

}  // namespace

std::optional<Element> Node::child_or_token(std::uint32_t index) const {
  const GreenNode* green = data_->green;
  if (index >= green->child_count) return std::nullopt;
  const GreenChild& child = green->child(index);
  if (child.element.is_token()) return Element(Token(*this, index, data_->offset + child.rel_offset, child.element));
  return Element(Node(child_node_data(data_, index)));
}

std::optional<Node> Node::parent() const {
  if (!data_->parent) return std::nullopt;
  retain(data_->parent);
  return Node(data_->parent);
}

std::optional<Node> Node::first_child() const {
  const std::int64_t index = find_child_node(*data_->green, 0, 1);
  if (index < 0) return std::nullopt;
  return Node(child_node_data(data_, static_cast<std::uint32_t>(index)));
}

std::optional<Node> Node::last_child() const {
  const std::int64_t index = find_child_node(*data_->green, static_cast<std::int64_t>(data_->green->child_count) - 1, -1);
  if (index < 0) return std::nullopt;
  return Node(child_node_data(data_, static_cast<std::uint32_t>(index)));
}

// Siblings are read through the parent's data in place: no cursor for the
// parent, none for the children passed over.
std::optional<Node> Node::next_sibling() const {
  NodeData* parent = data_->parent;
  if (!parent) return std::nullopt;
  const std::int64_t index = find_child_node(*parent->green, static_cast<std::int64_t>(data_->index) + 1, 1);
  if (index < 0) return std::nullopt;
  return Node(child_node_data(parent, static_cast<std::uint32_t>(index)));
}

std::optional<Node> Node::prev_sibling() const {
  NodeData* parent = data_->parent;
  if (!parent) return std::nullopt;
  const std::int64_t index = find_child_node(*parent->green, static_cast<std::int64_t>(data_->index) - 1, -1);
  if (index < 0) return std::nullopt;
  return Node(child_node_data(parent, static_cast<std::uint32_t>(index)));
}

std::optional<Element> Node::first_child_or_token() const { return child_or_token(0); }

std::optional<Element> Node::last_child_or_token() const {
  if (data_->green->child_count == 0) return std::nullopt;
  return child_or_token(data_->green->child_count - 1);
}

std::optional<Element> Node::next_sibling_or_token() const {
  auto parent = this->parent();
  if (!parent) return std::nullopt;
  return parent->child_or_token(data_->index + 1);
}

std::optional<Element> Node::prev_sibling_or_token() const {
  auto parent = this->parent();
  if (!parent || data_->index == 0) return std::nullopt;
  return parent->child_or_token(data_->index - 1);
}

namespace {

// The first (or, backwards, last) token inside `root`. A loop, not a call per
// level: a chain of operators nests one level each, however flat its text.
// A node without tokens sends the walk on to the sibling after it.
std::optional<Token> edge_token_within(const Node& root, bool forward) {
  auto first_of = [&](const Node& node) { return forward ? node.first_child_or_token() : node.last_child_or_token(); };
  Node parent = root;
  std::optional<Element> at = first_of(parent);
  for (;;) {
    if (at && at->is_token()) return *at->as_token();
    if (at) {
      parent = *at->as_node();
      at = first_of(parent);
      continue;
    }
    // Past the children of `parent`: on after it, unless it is `root`.
    if (parent == root) return std::nullopt;
    at = forward ? parent.next_sibling_or_token() : parent.prev_sibling_or_token();
    parent = *parent.parent();
  }
}

}  // namespace

std::optional<Token> Node::first_token() const { return edge_token_within(*this, true); }

std::optional<Token> Node::last_token() const { return edge_token_within(*this, false); }

Node::ChildRange Node::children() const { return ChildRange{first_child()}; }

Node::ElementRange Node::children_with_tokens() const { return ElementRange{first_child_or_token()}; }

std::optional<Node> Node::ancestor_or_self_of_kind(RawKind kind) const {
  for (std::optional<Node> node = *this; node; node = node->parent())
    if (node->kind() == kind) return node;
  return std::nullopt;
}

namespace {

// Index of the last child that starts at or before `rel_offset`, by binary search.
std::uint32_t child_index_at(const GreenNode& green, TextSize rel_offset) {
  std::uint32_t lo = 0;
  std::uint32_t hi = green.child_count;
  while (hi - lo > 1) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    if (green.child(mid).rel_offset <= rel_offset)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

// The non-empty token with start <= offset < end; `offset` must lie inside `node`.
// Children are contiguous, so the last child starting at or before the offset
// covers it: empty children at that offset can only come before it.
Token covering_token(Node node, TextSize offset) {
  while (true) {
    std::uint32_t index = child_index_at(node.green(), offset - node.text_range().start);
    auto child = node.child_or_token(index);
    if (child->is_token()) return *child->as_token();
    node = *child->as_node();
  }
}

std::optional<Token> skip_empty_backwards(std::optional<Token> token) {
  while (token && token->text_range().length() == 0) token = token->prev_token();
  return token;
}

}  // namespace

TokenAtOffset Node::token_at_offset(TextSize offset) const {
  TextRange range = text_range();
  if (!range.contains_inclusive(offset) || range.length() == 0) return {};
  std::optional<Token> right;
  if (offset < range.end) right = covering_token(*this, offset);
  if (right && right->text_range().start < offset) return {right, std::nullopt};
  std::optional<Token> left = skip_empty_backwards(right ? right->prev_token() : last_token());
  if (left && left->text_range().start < range.start) left.reset();
  if (left) return {left, right};
  return {right, std::nullopt};
}

Element Node::covering_element(TextRange range) const {
  if (!text_range().contains_range(range)) i_tarno_common::internal_error("covering_element: range outside the node");
  Node node = *this;
  while (true) {
    std::optional<Element> inner;
    for (auto child = node.first_child_or_token(); child; child = child->next_sibling_or_token()) {
      TextRange child_range = child->text_range();
      if (child_range.contains_range(range) && (child_range.length() > 0 || range.length() == 0)) {
        inner = std::move(child);
        break;
      }
    }
    if (!inner) return Element(node);
    if (inner->is_token()) return *inner;
    node = *inner->as_node();
  }
}

std::string_view Token::text() const { return {parent_.data_->text + offset_, green_.token_len()}; }

std::optional<Element> Token::next_sibling_or_token() const { return parent_.child_or_token(index_ + 1); }

std::optional<Element> Token::prev_sibling_or_token() const {
  if (index_ == 0) return std::nullopt;
  return parent_.child_or_token(index_ - 1);
}

namespace {

std::optional<Token> first_token_from(std::optional<Element> element, bool forward) {
  for (; element; element = forward ? element->next_sibling_or_token() : element->prev_sibling_or_token()) {
    if (element->is_token()) return *element->as_token();
    auto token = forward ? element->as_node()->first_token() : element->as_node()->last_token();
    if (token) return token;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Token> Token::next_token() const {
  if (auto token = first_token_from(next_sibling_or_token(), true)) return token;
  for (std::optional<Node> node = parent_; node; node = node->parent())
    if (auto token = first_token_from(node->next_sibling_or_token(), true)) return token;
  return std::nullopt;
}

std::optional<Token> Token::prev_token() const {
  if (auto token = first_token_from(prev_sibling_or_token(), false)) return token;
  for (std::optional<Node> node = parent_; node; node = node->parent())
    if (auto token = first_token_from(node->prev_sibling_or_token(), false)) return token;
  return std::nullopt;
}

std::optional<WalkEvent> Preorder::next() {
  std::optional<WalkEvent> current = std::move(next_);
  if (!current) return std::nullopt;
  const Element& element = current->element;
  last_entered_.reset();
  if (current->kind == WalkEvent::Kind::Enter) {
    if (element.is_node()) {
      last_entered_ = *element.as_node();
      auto child = element.as_node()->first_child_or_token();
      next_ = child ? WalkEvent{WalkEvent::Kind::Enter, std::move(*child)} : WalkEvent{WalkEvent::Kind::Leave, element};
    } else {
      next_ = WalkEvent{WalkEvent::Kind::Leave, element};
    }
  } else {
    bool at_start = element.is_node() && *element.as_node() == start_;
    if (at_start) {
      next_.reset();
    } else if (auto sibling = element.next_sibling_or_token()) {
      next_ = WalkEvent{WalkEvent::Kind::Enter, std::move(*sibling)};
    } else {
      next_ = WalkEvent{WalkEvent::Kind::Leave, Element(*element.parent())};
    }
  }
  return current;
}

void Preorder::skip_subtree() {
  if (last_entered_) next_ = WalkEvent{WalkEvent::Kind::Leave, Element(*last_entered_)};
}

}  // namespace i_tarno_compiler::syntax_tree
