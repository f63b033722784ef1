// Typed view of the syntax tree: one wrapper per node kind, with one accessor
// per kind of child node that the grammar places under it.
//
// A wrapper holds one `SyntaxNode` of its own kind and nothing else; every way
// of getting one checks the kind. Accessors are named exactly like the child
// kind they return (`Element::QualifiedName()`), so inside these classes a type
// name must always be written `syntax_nodes::K`. Everything here is generated
// from syntax_nodes.def; adding an accessor means adding a line there.
//
// Accessor shapes: a required child returns `K` and stops the program with
// "Missing K" when absent (the grammar always creates it, so that is a parser
// bug, not a user error); an optional child returns `std::optional<K>` (the
// first); a repeated child returns a lazy `Children<K>` range; a fixed count
// returns a pair or tuple and stops with "Missing first K", "Missing second K"
// or "Missing third K".
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "compiler/syntax/lexer.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax/parser/syntax_nodes.def"
#include "compiler/syntax/source_location.h"

namespace i_tarno_compiler::syntax_nodes {

namespace detail {

// The program stops: "Missing " + ordinal + kind name ("Missing first Expression").
[[noreturn]] void missing_child(std::string_view ordinal, SyntaxKind kind);
// The program stops with both kinds, the node's first.
[[noreturn]] void kind_mismatch(SyntaxKind node_kind, SyntaxKind wrapper_kind);
// "Element(Element@0..12)"; the multi-line form puts the node on its own line.
std::string debug_string(SyntaxKind wrapper_kind, const i_tarno_compiler::SyntaxNode& node);
std::string debug_string_multiline(SyntaxKind wrapper_kind, const i_tarno_compiler::SyntaxNode& node);

// What all wrappers share; `Self` is the wrapper, `Kind` its node kind.
template <class Self, SyntaxKind Kind>
class NodeWrapper {
 public:
  static constexpr SyntaxKind kKind = Kind;

  // Takes the node over; stops the program when its kind is not `Kind`.
  explicit NodeWrapper(i_tarno_compiler::SyntaxNode node) : node_(std::move(node)) {
    if (node_.kind() != Kind) kind_mismatch(node_.kind(), Kind);
  }
  // The wrapper when the node has kind `Kind`, otherwise none (the node is dropped).
  static std::optional<Self> create(i_tarno_compiler::SyntaxNode node) {
    if (node.kind() != Kind) return std::nullopt;
    return Self(std::move(node));
  }

  // The untyped node, for its text, tokens, parent and further navigation.
  const i_tarno_compiler::SyntaxNode& node() const { return node_; }
  Span span() const { return node_.span(); }
  const SourceFile& source_file() const { return node_.source_file(); }
  SourceLocation to_source_location() const { return node_.to_source_location(); }

  std::string debug_string() const { return detail::debug_string(Kind, node_); }
  std::string debug_string_multiline() const { return detail::debug_string_multiline(Kind, node_); }

  friend bool operator==(const Self& a, const Self& b) { return a.node_ == b.node_; }
  friend std::ostream& operator<<(std::ostream& out, const Self& self) { return out << self.debug_string(); }

 private:
  i_tarno_compiler::SyntaxNode node_;
};

}  // namespace detail

// A wrapper of this module (they all have a kind and hold a node).
template <class T>
concept TypedSyntaxNode = requires(const T& wrapper) {
  { T::kKind } -> std::convertible_to<SyntaxKind>;
  { wrapper.node() } -> std::same_as<const i_tarno_compiler::SyntaxNode&>;
};

// The direct child nodes of kind `K` of one parent, in source order, each as a
// `K`. Lazy: creating it only places a cursor on the parent's children; nothing
// is collected. Iterators keep the tree and the file alive on their own, so an
// iterator outlives the range it came from. A view by tag rather than through
// `view_interface`, whose constraints clang checks before the wrapper types are
// complete.
template <class K>
class Children : public std::ranges::view_base {
 public:
  class Iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    // Dereferencing yields a value, which the classic categories above input
    // iterators do not allow.
    using iterator_category = std::input_iterator_tag;
    using value_type = K;
    using reference = K;
    using pointer = void;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    // At the first child node of kind `K` at or after child node `index`.
    Iterator(i_tarno_compiler::SyntaxNode parent, std::uint32_t index) : parent_(std::move(parent)), index_(index) {
      skip_to_match();
    }

    K operator*() const {
      // Only here is a cursor made for the child; walking the siblings reads
      // their places alone.
      const syntax_tree::Node& parent = parent_->cursor();
      return K(i_tarno_compiler::SyntaxNode(parent.child_at_place(parent.child_places()[index_])));
    }
    Iterator& operator++() {
      ++index_;
      skip_to_match();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    // Iterators of one range: equal at the same child. All past-the-end ones
    // (and default ones) are equal.
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

   private:
    static constexpr std::uint32_t kEnd = UINT32_MAX;

    void skip_to_match() {
      if (!parent_) {
        index_ = kEnd;
        return;
      }
      const std::span<const syntax_tree::NodePlace> places = parent_->cursor().child_places();
      constexpr auto raw = static_cast<syntax_tree::RawKind>(K::kKind);
      for (; index_ < places.size(); ++index_)
        if (places[index_].kind == raw) return;
      index_ = kEnd;
    }

    std::optional<i_tarno_compiler::SyntaxNode> parent_;
    std::uint32_t index_ = kEnd;
  };

  Children() = default;
  explicit Children(i_tarno_compiler::SyntaxNode parent) : parent_(std::move(parent)) {}

  Iterator begin() const { return parent_ ? Iterator(*parent_, 0) : Iterator(); }
  Iterator end() const { return Iterator(); }
  bool empty() const { return begin() == end(); }
  // The first child; the range must not be empty.
  K front() const { return *begin(); }

 private:
  std::optional<i_tarno_compiler::SyntaxNode> parent_;
};

// Where an absent node has no position: no file and the invalid span.
template <TypedSyntaxNode X>
SourceLocation to_source_location(const std::optional<X>& node) {
  if (!node) return {};
  return node->to_source_location();
}

// Every wrapper type first, because accessors return wrappers declared later.
#define TARNO_NODE_FORWARD(X, children) class X;
#define TARNO_CHILD_NONE(...)
TARNO_SYNTAX_NODES(TARNO_NODE_FORWARD, TARNO_CHILD_NONE, TARNO_CHILD_NONE, TARNO_CHILD_NONE, TARNO_CHILD_NONE,
                   TARNO_CHILD_NONE, TARNO_CHILD_NONE)
#undef TARNO_NODE_FORWARD

#define TARNO_NODE_CLASS(X, children)                            \
  class X final : public detail::NodeWrapper<X, SyntaxKind::X> { \
   public:                                                       \
    using NodeWrapper::NodeWrapper;                              \
    children                                                     \
  };
#define TARNO_CHILD_REQUIRED(P, K) syntax_nodes::K K() const;
#define TARNO_CHILD_OPTIONAL(P, K) std::optional<syntax_nodes::K> K() const;
#define TARNO_CHILD_REPEATED(P, K) Children<syntax_nodes::K> K() const;
#define TARNO_CHILD_TWO(P, K) std::pair<syntax_nodes::K, syntax_nodes::K> K() const;
#define TARNO_CHILD_THREE(P, K) std::tuple<syntax_nodes::K, syntax_nodes::K, syntax_nodes::K> K() const;
#define TARNO_CHILD_OPTIONAL_AS(P, K, Name) std::optional<syntax_nodes::K> Name() const;
TARNO_SYNTAX_NODES(TARNO_NODE_CLASS, TARNO_CHILD_REQUIRED, TARNO_CHILD_OPTIONAL, TARNO_CHILD_REPEATED, TARNO_CHILD_TWO,
                   TARNO_CHILD_THREE, TARNO_CHILD_OPTIONAL_AS)
#undef TARNO_NODE_CLASS
#undef TARNO_CHILD_REQUIRED
#undef TARNO_CHILD_OPTIONAL
#undef TARNO_CHILD_REPEATED
#undef TARNO_CHILD_TWO
#undef TARNO_CHILD_THREE
#undef TARNO_CHILD_OPTIONAL_AS
#undef TARNO_CHILD_NONE

}  // namespace i_tarno_compiler::syntax_nodes

// Iterators carry their own cursor and file, so algorithms may return them
// from a temporary range.
template <class K>
inline constexpr bool std::ranges::enable_borrowed_range<i_tarno_compiler::syntax_nodes::Children<K>> = true;
