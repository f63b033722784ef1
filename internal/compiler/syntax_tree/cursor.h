// Lossless syntax tree, cursor layer: positioned views of a green tree that
// know their parent, siblings and absolute text range.
//
// A `Node` is two words: the root cursor's shared record, which holds the
// green tree alive, and the node's place in the tree (its position, parent
// and children, written by the builder). Any cursor keeps the whole tree
// valid, and moving to a parent, child or sibling allocates nothing. Cursor
// reference counts are not atomic: a cursor stays on the thread that made
// it, while the green tree underneath may be shared.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "compiler/syntax_tree/green.h"

namespace i_tarno_compiler::syntax_tree {

// A range of the text, [start, end).
struct TextRange {
  TextSize start = 0;
  TextSize end = 0;
  TextSize length() const { return end - start; }
  bool contains(TextSize offset) const { return start <= offset && offset < end; }
  bool contains_inclusive(TextSize offset) const { return start <= offset && offset <= end; }
  bool contains_range(TextRange other) const { return start <= other.start && other.end <= end; }
  bool operator==(const TextRange&) const = default;
};

class Node;
class Token;
class Element;
struct TokenAtOffset;

namespace detail {
// What every cursor made from one root shares.
struct CursorRoot {
  std::uint32_t refcount = 0;  // of the cursors
  const NodePlace* places = nullptr;  // the tree's
  const char* text = nullptr;         // the tree's, from offset 0
  std::shared_ptr<const GreenTree> tree;
  std::shared_ptr<const void> context;  // what the maker of the root keeps with it
  // The tree whose nodes and text the places show since `adopt_same_shape_tree`.
  std::shared_ptr<const GreenTree> adopted;
};
void free_root(CursorRoot* root);
}  // namespace detail

class Node {
 public:
  // A cursor on the root of a finished tree. `context` is kept alive with the
  // tree and handed to every cursor of it (the parser keeps the source file
  // there, so that its cursors need not each hold it).
  static Node new_root(std::shared_ptr<const GreenTree> tree, std::shared_ptr<const void> context = {});

  Node(const Node& other) : root_(other.root_), place_(other.place_) { ++root_->refcount; }
  Node(Node&& other) noexcept : root_(other.root_), place_(other.place_) { other.root_ = nullptr; }
  Node& operator=(Node other) noexcept {
    std::swap(root_, other.root_);
    std::swap(place_, other.place_);
    return *this;
  }
  ~Node() {
    if (root_ && --root_->refcount == 0) detail::free_root(root_);
  }

  RawKind kind() const { return place_->kind; }
  TextRange text_range() const { return {place_->offset, place_->offset + place_->green->text_len}; }
  // The concatenated texts of all tokens below; copied on each call.
  std::string text() const;
  // The text of child `index`, node or token, which must exist; valid while
  // any cursor of the tree lives. Makes no cursor for the child.
  std::string_view child_text(std::uint32_t index) const;
  // Where the whole tree's text starts: a token's text lies at its range.
  const char* tree_text() const;
  const GreenNode& green() const;
  // Position among the parent's children (tokens included).
  std::uint32_t index() const;
  // The root's context; null when it was given none.
  const void* context() const { return root_->context.get(); }

  // The places of the child nodes, in order: their kinds are read there
  // without a cursor, and `child_at_place` makes one for the child chosen.
  std::span<const NodePlace> child_places() const {
    return {root_->places + place_->first_child, place_->child_nodes};
  }
  // `place` must be one of `child_places()`.
  Node child_at_place(const NodePlace& place) const { return Node(root_, &place); }

  std::optional<Node> parent() const;
  std::optional<Node> first_child() const;
  std::optional<Node> last_child() const;
  std::optional<Node> next_sibling() const;
  std::optional<Node> prev_sibling() const;
  std::optional<Element> first_child_or_token() const;
  std::optional<Element> last_child_or_token() const;
  std::optional<Element> next_sibling_or_token() const;
  std::optional<Element> prev_sibling_or_token() const;
  std::optional<Element> child_or_token(std::uint32_t index) const;
  std::optional<Token> first_token() const;
  std::optional<Token> last_token() const;

  // The token(s) whose range touches `offset`: one inside a token, two at the
  // border between tokens, none outside the node.
  TokenAtOffset token_at_offset(TextSize offset) const;
  // The smallest node or token that contains `range`; the node itself when none
  // below does. `range` must lie inside this node.
  Element covering_element(TextRange range) const;

  class ChildIterator;
  class ElementIterator;
  struct ChildRange;
  struct ElementRange;
  ChildRange children() const;
  ElementRange children_with_tokens() const;
  // Nodes from this one up to the root.
  std::optional<Node> ancestor_or_self_of_kind(RawKind kind) const;

  // Makes every cursor of this root's tree, those that exist and those made later, show
  // the tree of `other` instead: its green nodes, offsets and text. Both must be roots
  // of trees of one shape, node for node and token kind for token kind (a text changed
  // inside tokens only), so that every place keeps its meaning. What was built from this
  // tree's cursors then reads the positions of the other text. False, and nothing
  // changed, when they are no roots or differ in shape. Tokens made before keep their
  // old offsets.
  bool adopt_same_shape_tree(const Node& other);

  // Places belong to one tree: equal places are one position of one tree.
  bool operator==(const Node& other) const { return place_ == other.place_; }

 private:
  // A new cursor at `place` of the tree of `root`.
  Node(detail::CursorRoot* root, const NodePlace* place) : root_(root), place_(place) { ++root_->refcount; }
  Node at(std::uint32_t place) const { return Node(root_, root_->places + place); }
  // Child `index` of this node, which must exist.
  Element child_at(std::uint32_t index) const;
  detail::CursorRoot* root_;
  const NodePlace* place_;
  friend class Token;
  friend class Element;
};

class Token {
 public:
  // `green` must be a token.
  Token(Node parent, std::uint32_t index, TextSize offset, GreenElement green)
      : parent_(std::move(parent)), index_(index), offset_(offset), green_(green) {}

  RawKind kind() const { return green_.token_kind(); }
  // Valid while any cursor of the tree lives.
  std::string_view text() const;
  TextRange text_range() const { return {offset_, offset_ + green_.token_len()}; }
  std::uint32_t index() const { return index_; }
  GreenElement green() const { return green_; }

  const Node& parent() const { return parent_; }
  std::optional<Element> next_sibling_or_token() const;
  std::optional<Element> prev_sibling_or_token() const;
  // The next and previous token in text order, crossing node borders.
  std::optional<Token> next_token() const;
  std::optional<Token> prev_token() const;

  bool operator==(const Token& other) const {
    return green_ == other.green_ && offset_ == other.offset_ && index_ == other.index_ && parent_ == other.parent_;
  }

 private:
  Node parent_;
  std::uint32_t index_;
  TextSize offset_;
  GreenElement green_;
};

class Element {
 public:
  Element(Node node) : node_(std::move(node)) {}
  Element(Token token) : token_(std::move(token)) {}

  bool is_node() const { return node_.has_value(); }
  bool is_token() const { return token_.has_value(); }
  const Node* as_node() const { return node_ ? &*node_ : nullptr; }
  const Token* as_token() const { return token_ ? &*token_ : nullptr; }
  RawKind kind() const { return node_ ? node_->kind() : token_->kind(); }
  TextRange text_range() const { return node_ ? node_->text_range() : token_->text_range(); }
  std::optional<Node> parent() const { return node_ ? node_->parent() : std::optional<Node>(token_->parent()); }
  std::optional<Element> next_sibling_or_token() const {
    return node_ ? node_->next_sibling_or_token() : token_->next_sibling_or_token();
  }
  std::optional<Element> prev_sibling_or_token() const {
    return node_ ? node_->prev_sibling_or_token() : token_->prev_sibling_or_token();
  }
  bool operator==(const Element& other) const { return node_ == other.node_ && token_ == other.token_; }

 private:
  std::optional<Node> node_;
  std::optional<Token> token_;
};

struct TokenAtOffset {
  std::optional<Token> left;  // the only token when `right` is empty
  std::optional<Token> right;
  bool empty() const { return !left.has_value(); }
  // The token that starts at the offset when there are two.
  std::optional<Token> right_biased() const { return right ? right : left; }
};

class Node::ChildIterator {
 public:
  using value_type = Node;
  using difference_type = std::ptrdiff_t;
  ChildIterator() = default;
  explicit ChildIterator(std::optional<Node> current) : current_(std::move(current)) {}
  const Node& operator*() const { return *current_; }
  const Node* operator->() const { return &*current_; }
  ChildIterator& operator++() {
    current_ = current_->next_sibling();
    return *this;
  }
  void operator++(int) { ++*this; }
  // Cheap against the end iterator, which is how loops compare.
  bool operator==(const ChildIterator& other) const {
    if (!current_ || !other.current_) return current_.has_value() == other.current_.has_value();
    return *current_ == *other.current_;
  }

 private:
  std::optional<Node> current_;
};

class Node::ElementIterator {
 public:
  using value_type = Element;
  using difference_type = std::ptrdiff_t;
  ElementIterator() = default;
  explicit ElementIterator(std::optional<Element> current) : current_(std::move(current)) {}
  const Element& operator*() const { return *current_; }
  const Element* operator->() const { return &*current_; }
  ElementIterator& operator++() {
    current_ = current_->next_sibling_or_token();
    return *this;
  }
  void operator++(int) { ++*this; }
  bool operator==(const ElementIterator& other) const {
    if (!current_ || !other.current_) return current_.has_value() == other.current_.has_value();
    return *current_ == *other.current_;
  }

 private:
  std::optional<Element> current_;
};

struct Node::ChildRange {
  std::optional<Node> first;
  ChildIterator begin() const { return ChildIterator(first); }
  ChildIterator end() const { return ChildIterator(); }
};

struct Node::ElementRange {
  std::optional<Element> first;
  ElementIterator begin() const { return ElementIterator(first); }
  ElementIterator end() const { return ElementIterator(); }
};

class WalkEvent {
 public:
  enum class Kind { Enter, Leave };
  Kind kind;
  Element element;
};

// Depth-first walk of a subtree: enter and leave events, tokens included.
// `skip_subtree` right after the enter event of a node goes on with its leave event.
class Preorder {
 public:
  explicit Preorder(Node start) : start_(start), next_(WalkEvent{WalkEvent::Kind::Enter, Element(std::move(start))}) {}
  std::optional<WalkEvent> next();
  void skip_subtree();

 private:
  Node start_;
  std::optional<WalkEvent> next_;
  std::optional<Node> last_entered_;  // the node of the last event, when it was an enter
};

}  // namespace i_tarno_compiler::syntax_tree
