/*
 * Turns a finished green tree, whose nodes know neither parent nor absolute position, into cursors
 * that can move in every direction. `new_root` makes one shared record per root, and each cursor
 * from it pairs that record with a `NodePlace`. Steps between nodes are arithmetic on the places
 * array, while steps that may land on a token go through the child slots of the green node. Token
 * search by direction or offset and the `Preorder` walk are built from these steps.
 * `adopt_same_shape_tree` rewrites the shared places, so existing node cursors then show another
 * tree.
 */
#include "compiler/syntax_tree/cursor.h"

#include <algorithm>

#include "common/internal_error.h"

namespace i_tarno_compiler::syntax_tree {

namespace detail {

// Runs when the last cursor of the root goes; deleting the record also releases its hold on the
// tree, the context and any adopted tree.
void free_root(CursorRoot* root) { delete root; }

}  // namespace detail

Node Node::new_root(std::shared_ptr<const GreenTree> tree, std::shared_ptr<const void> context) {
  // The root has to be the last place: the builder places children before their parent, and the
  // sibling steps and the adoption below rely on that order.
  if (!tree || !tree->root || tree->places.empty() || tree->places.back().green != tree->root)
    i_tarno_common::internal_error("syntax tree without root");
  auto* root = new detail::CursorRoot;
  // The raw pointers are taken before `tree` is moved into the record. They stay valid because the
  // record then shares ownership of the same tree object.
  root->places = tree->places.data();
  root->text = tree->text.data();
  root->tree = std::move(tree);
  root->context = std::move(context);
  // The record starts with a count of 0 and this constructor raises it to 1, so the returned
  // cursor is its first owner.
  return Node(root, &root->places[root->tree->places.size() - 1]);
}

const GreenNode& Node::green() const { return *place_->green; }

namespace {

// Compares one level: the node's kind, its child count, and for each slot whether it holds a token
// and of which kind. Text lengths are left out, since they may differ between the two trees.
bool same_shape(const GreenNode& a, const GreenNode& b) {
  if (a.kind != b.kind || a.child_count != b.child_count) return false;
  for (std::uint32_t i = 0; i < a.child_count; ++i) {
    const GreenElement& left = a.child(i).element;
    const GreenElement& right = b.child(i).element;
    if (left.is_token() != right.is_token()) return false;
    if (left.is_token() && left.token_kind() != right.token_kind()) return false;
  }
  return true;
}

}  // namespace

bool Node::adopt_same_shape_tree(const Node& other) {
  const std::size_t count = root_->tree->places.size();
  const std::size_t other_count = other.root_->tree->places.size();
  if (place_ != root_->places + (count - 1) || other.place_ != other.root_->places + (other_count - 1)) return false;
  if (count != other_count || root_ == other.root_) return false;
  // All places are compared before the first one is written, so a mismatch at the last place still
  // leaves this tree as it was.
  for (std::size_t i = 0; i < count; ++i) {
    const NodePlace& a = root_->places[i];
    const NodePlace& b = other.root_->places[i];
    // Child nodes are checked through their own places; tokens here.
    if (a.kind != b.kind || a.parent != b.parent || a.index != b.index || a.first_child != b.first_child ||
        a.child_nodes != b.child_nodes || !same_shape(*a.green, *b.green))
      return false;
  }
  // Every cursor points into the places, which only this root reads (a parse makes one
  // root per tree): rewritten in place, they show the other tree to all of them.
  auto* places = const_cast<NodePlace*>(root_->places);
  for (std::size_t i = 0; i < count; ++i) {
    places[i].green = other.root_->places[i].green;
    places[i].offset = other.root_->places[i].offset;
  }
  root_->text = other.root_->text;
  // The places now point at green nodes of the other side, which must be kept alive. If `other`
  // has itself adopted a tree, its nodes and text come from that one, so that is the tree to hold.
  // `tree` stays held as well, because the places array lives in it.
  root_->adopted = other.root_->adopted ? other.root_->adopted : other.root_->tree;
  return true;
}

std::uint32_t Node::index() const { return place_->index; }

std::string Node::text() const { return std::string(root_->text + place_->offset, place_->green->text_len); }

const char* Node::tree_text() const { return root_->text; }

std::string_view Node::child_text(std::uint32_t index) const {
  const GreenChild& child = place_->green->child(index);
  return {root_->text + place_->offset + child.rel_offset, child.element.text_len()};
}

Element Node::child_at(std::uint32_t index) const {
  const GreenChild& child = place_->green->child(index);
  if (child.element.is_token()) return Element(Token(*this, index, place_->offset + child.rel_offset, child.element));
  // The child nodes' places are in slot order.
  const NodePlace* first = root_->places + place_->first_child;
  // Only child nodes have places, so a slot number is not a position among them. With slots token,
  // node, token, node the two places carry index 1 and 3, and slot 3 finds the second. The match
  // is exact because the slot is known to hold a node.
  const NodePlace* found = std::lower_bound(first, first + place_->child_nodes, index,
                                            [](const NodePlace& place, std::uint32_t i) { return place.index < i; });
  return Element(Node(root_, found));
}

// The checked form of `child_at`: a slot past the end gives an empty result, which lets callers
// ask for `index + 1` without a test of their own.
std::optional<Element> Node::child_or_token(std::uint32_t index) const {
  if (index >= place_->green->child_count) return std::nullopt;
  return child_at(index);
}

std::optional<Node> Node::parent() const {
  if (place_->parent == NodePlace::kNone) return std::nullopt;
  return at(place_->parent);
}

std::optional<Node> Node::first_child() const {
  if (place_->child_nodes == 0) return std::nullopt;
  return at(place_->first_child);
}

std::optional<Node> Node::last_child() const {
  if (place_->child_nodes == 0) return std::nullopt;
  // Child nodes fill consecutive places: with `first_child` 4 and three child nodes they are 4, 5
  // and 6, and the last is 4 + 3 - 1.
  return at(place_->first_child + place_->child_nodes - 1);
}

// Siblings lie side by side, and only they share a parent there; the root,
// the last place, has none.
std::optional<Node> Node::next_sibling() const {
  // The root test must come first: the root is the last place, so `place_[1]` would lie past the
  // end of the array.
  if (place_->parent == NodePlace::kNone || place_[1].parent != place_->parent) return std::nullopt;
  return Node(root_, place_ + 1);
}

std::optional<Node> Node::prev_sibling() const {
  // The first place has nothing before it to read. The root needs no test of its own: the place
  // before it belongs to a child of the root, whose parent is never `kNone`.
  if (place_ == root_->places || place_[-1].parent != place_->parent) return std::nullopt;
  return Node(root_, place_ - 1);
}

std::optional<Element> Node::first_child_or_token() const { return child_or_token(0); }

std::optional<Element> Node::last_child_or_token() const {
  if (place_->green->child_count == 0) return std::nullopt;
  return child_at(place_->green->child_count - 1);
}

std::optional<Element> Node::next_sibling_or_token() const {
  auto parent = this->parent();
  if (!parent) return std::nullopt;
  return parent->child_or_token(place_->index + 1);
}

std::optional<Element> Node::prev_sibling_or_token() const {
  auto parent = this->parent();
  if (!parent || place_->index == 0) return std::nullopt;
  return parent->child_or_token(place_->index - 1);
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
    // `at` is taken before `parent` moves up, as it is the sibling of the node being left. If
    // there is none, the next round climbs again. For a root holding an empty node and then a
    // token, the walk enters the empty node, finds nothing, steps to the token and returns it.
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
  // Child `lo` starts at or before the offset, and `hi` is the count or a child starting after it.
  // For starts 0, 3, 3, 5 and offset 3, `mid` is 2, then 3, and the result is 2: the later of the
  // two children at 3, past the empty one.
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
    // The offset is absolute while green children store starts relative to their node, so it is
    // converted anew at each level.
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
  // A node without text has no token to report, even when the offset equals its start.
  if (!range.contains_inclusive(offset) || range.length() == 0) return {};
  std::optional<Token> right;
  if (offset < range.end) right = covering_token(*this, offset);
  // A token that starts before the offset and covers it has the offset strictly inside. Past this
  // line the offset is a border or the end of the node. With tokens at 0 to 2 and 2 to 4, offset 1
  // gives the first, 2 gives both, and 4 gives the second.
  if (right && right->text_range().start < offset) return {right, std::nullopt};
  std::optional<Token> left = skip_empty_backwards(right ? right->prev_token() : last_token());
  // `prev_token` crosses node borders and may leave this node. For a node at 10 to 20 and offset
  // 10, the token found before it starts below 10 and is dropped.
  if (left && left->text_range().start < range.start) left.reset();
  if (left) return {left, right};
  // A single token goes into `left` whichever side it came from, because `TokenAtOffset::empty`
  // looks at `left` alone.
  return {right, std::nullopt};
}

Element Node::covering_element(TextRange range) const {
  if (!text_range().contains_range(range)) i_tarno_common::internal_error("covering_element: range outside the node");
  Node node = *this;
  while (true) {
    std::optional<Element> inner;
    // Descends one level per round into the first child that contains the whole range. Ends count
    // as contained, so an empty range on the border of two children goes to the earlier one. A
    // range that crosses a border fits no child, and the current node is the answer.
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

std::string_view Token::text() const { return {parent_.root_->text + offset_, green_.token_len()}; }

std::optional<Element> Token::next_sibling_or_token() const { return parent_.child_or_token(index_ + 1); }

std::optional<Element> Token::prev_sibling_or_token() const {
  if (index_ == 0) return std::nullopt;
  return parent_.child_or_token(index_ - 1);
}

namespace {

// Tries `element` itself, then its siblings in the given direction, and passes over nodes that
// hold no token. Backwards it takes a node's last token, the one nearest to where the search
// began.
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
  // With nothing left among the token's siblings, the search goes on beside each ancestor in turn,
  // nearest first, up to the root. This keeps text order, since whatever follows an ancestor comes
  // after everything inside it.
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
  // `next_` is worked out one event ahead. Moving from an optional does not empty it, so every
  // path below has to assign or reset `next_`. `element` refers to `current` and is not disturbed
  // by that.
  std::optional<WalkEvent> current = std::move(next_);
  if (!current) return std::nullopt;
  const Element& element = current->element;
  // Cleared for each event and set again just for the enter of a node, so `skip_subtree` has no
  // effect after a leave or a token.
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
    // The end is tested before siblings are looked up; otherwise the walk would run on into the
    // siblings of `start_`.
    bool at_start = element.is_node() && *element.as_node() == start_;
    if (at_start) {
      next_.reset();
    } else if (auto sibling = element.next_sibling_or_token()) {
      next_ = WalkEvent{WalkEvent::Kind::Enter, std::move(*sibling)};
    } else {
      // After the last child its parent is left. The parent exists, because the element lies below
      // `start_`.
      next_ = WalkEvent{WalkEvent::Kind::Leave, Element(*element.parent())};
    }
  }
  return current;
}

void Preorder::skip_subtree() {
  // Replaces the prepared enter of the first child with the node's own leave, so enter and leave
  // events stay paired. For a node without children that leave was already next, and nothing
  // changes.
  if (last_entered_) next_ = WalkEvent{WalkEvent::Kind::Leave, Element(*last_entered_)};
}

}  // namespace i_tarno_compiler::syntax_tree
