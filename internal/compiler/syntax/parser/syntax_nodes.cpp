/*
 * Turns the node table TARNO_SYNTAX_NODES into the bodies of the typed accessors that the wrapper
 * classes declare. A compile-time check first ties the table to `SyntaxKind`. The accessors
 * generated at the end then hand their wrapper's untyped node to a template for the child shape,
 * which finds children by kind and wraps them. An absent required child, like a node of the wrong
 * kind, ends in an internal error, and the debug helpers render a wrapper with its node's text
 * range.
 */
#include "compiler/syntax/parser/syntax_nodes.h"

#include <fmt/format.h>

#include "common/internal_error.h"

namespace i_tarno_compiler::syntax_nodes {

namespace {

// The table must name every node kind exactly once, in value order, so that
// no kind is left without a wrapper.
#define TARNO_NODE_KIND(X, children) SyntaxKind::X,
// Swallows the child entries, so that the expansion leaves nothing but a comma-separated list of
// kinds.
#define TARNO_CHILD_NONE(...)
constexpr SyntaxKind kTableKinds[] = {TARNO_SYNTAX_NODES(TARNO_NODE_KIND, TARNO_CHILD_NONE, TARNO_CHILD_NONE,
                                                         TARNO_CHILD_NONE, TARNO_CHILD_NONE, TARNO_CHILD_NONE,
                                                         TARNO_CHILD_NONE)};
#undef TARNO_NODE_KIND
#undef TARNO_CHILD_NONE

constexpr bool table_lists_every_node_kind_in_order() {
  // The loop below can't notice kinds left out at the end of the table, so the counts are compared
  // first.
  if (std::size(kTableKinds) != kSyntaxKindCount - kFirstNodeKind) return false;
  for (std::size_t i = 0; i < std::size(kTableKinds); ++i)
    if (static_cast<std::size_t>(kTableKinds[i]) != kFirstNodeKind + i) return false;
  return true;
}
static_assert(table_lists_every_node_kind_in_order());

template <class K>
K required_child(const i_tarno_compiler::SyntaxNode& parent) {
  auto child = parent.child_node(K::kKind);
  // Does not return, so the dereference below is reached only with a child present.
  if (!child) detail::missing_child("", K::kKind);
  return K(std::move(*child));
}

template <class K>
std::optional<K> optional_child(const i_tarno_compiler::SyntaxNode& parent) {
  auto child = parent.child_node(K::kKind);
  if (!child) return std::nullopt;
  return K(std::move(*child));
}

// One walk: each element continues after the previous one.
template <class K>
K next_of_count(typename Children<K>::Iterator& it, std::string_view ordinal) {
  // A default iterator equals any past-the-end one, so this detects that the matching children
  // have run out.
  if (it == typename Children<K>::Iterator()) detail::missing_child(ordinal, K::kKind);
  return *it++;
}

template <class K>
std::pair<K, K> two_children(const i_tarno_compiler::SyntaxNode& parent) {
  auto it = Children<K>(parent).begin();
  // Both calls advance the same iterator, so their order decides which child is which. With a
  // single Expression child, the first call succeeds and the second stops with "Missing second
  // Expression". Children beyond the count are ignored.
  K first = next_of_count<K>(it, "first ");
  K second = next_of_count<K>(it, "second ");
  return {std::move(first), std::move(second)};
}

template <class K>
std::tuple<K, K, K> three_children(const i_tarno_compiler::SyntaxNode& parent) {
  auto it = Children<K>(parent).begin();
  K first = next_of_count<K>(it, "first ");
  K second = next_of_count<K>(it, "second ");
  K third = next_of_count<K>(it, "third ");
  return {std::move(first), std::move(second), std::move(third)};
}

std::string node_debug_form(const i_tarno_compiler::SyntaxNode& node) {
  auto range = node.text_range();
  return fmt::format("{}@{}..{}", debug_name(node.kind()), range.start, range.end);
}

}  // namespace

namespace detail {

void missing_child(std::string_view ordinal, SyntaxKind kind) {
  i_tarno_common::internal_error(fmt::format("Missing {}{}", ordinal, debug_name(kind)));
}

void kind_mismatch(SyntaxKind node_kind, SyntaxKind wrapper_kind) {
  // The placeholders are numbered because the wrapper kind appears twice: an Expression node given
  // to an Element wrapper prints `node.kind() == Element`, left Expression, right Element.
  i_tarno_common::internal_error(fmt::format("assertion `node.kind() == {1}` failed\n  left: {0}\n right: {1}",
                                             debug_name(node_kind), debug_name(wrapper_kind)));
}

std::string debug_string(SyntaxKind wrapper_kind, const i_tarno_compiler::SyntaxNode& node) {
  return fmt::format("{}({})", debug_name(wrapper_kind), node_debug_form(node));
}

std::string debug_string_multiline(SyntaxKind wrapper_kind, const i_tarno_compiler::SyntaxNode& node) {
  return fmt::format("{}(\n    {},\n)", debug_name(wrapper_kind), node_debug_form(node));
}

}  // namespace detail

// The classes already exist, so a node entry expands to its children alone; each child entry names
// its parent `P` to qualify the definition.
#define TARNO_NODE_ACCESSORS(X, children) children
#define TARNO_CHILD_REQUIRED(P, K) \
  syntax_nodes::K P::K() const { return required_child<syntax_nodes::K>(node()); }
#define TARNO_CHILD_OPTIONAL(P, K) \
  std::optional<syntax_nodes::K> P::K() const { return optional_child<syntax_nodes::K>(node()); }
#define TARNO_CHILD_REPEATED(P, K) \
  Children<syntax_nodes::K> P::K() const { return Children<syntax_nodes::K>(node()); }
#define TARNO_CHILD_TWO(P, K) \
  std::pair<syntax_nodes::K, syntax_nodes::K> P::K() const { return two_children<syntax_nodes::K>(node()); }
#define TARNO_CHILD_THREE(P, K)                                                \
  std::tuple<syntax_nodes::K, syntax_nodes::K, syntax_nodes::K> P::K() const { \
    return three_children<syntax_nodes::K>(node());                            \
  }
// `Name` changes only what the accessor is called; the lookup still goes by kind `K` and yields
// the first such child.
#define TARNO_CHILD_OPTIONAL_AS(P, K, Name) \
  std::optional<syntax_nodes::K> P::Name() const { return optional_child<syntax_nodes::K>(node()); }
// The macros are matched by position, in the same order as in the header; swapping two shapes
// would give definitions that disagree with the declared return types.
TARNO_SYNTAX_NODES(TARNO_NODE_ACCESSORS, TARNO_CHILD_REQUIRED, TARNO_CHILD_OPTIONAL, TARNO_CHILD_REPEATED,
                   TARNO_CHILD_TWO, TARNO_CHILD_THREE, TARNO_CHILD_OPTIONAL_AS)
#undef TARNO_NODE_ACCESSORS
#undef TARNO_CHILD_REQUIRED
#undef TARNO_CHILD_OPTIONAL
#undef TARNO_CHILD_REPEATED
#undef TARNO_CHILD_TWO
#undef TARNO_CHILD_THREE
#undef TARNO_CHILD_OPTIONAL_AS

}  // namespace i_tarno_compiler::syntax_nodes
