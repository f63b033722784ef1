// The members of each alternative of a low-level node, from the one list in
// alternatives.def: the printer, the binary writer, the walk over the
// children and the comparison all take them from here, each by the type of
// the member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "compiler/llr/alternatives.def"
#include "compiler/llr/expression.h"

namespace i_tarno_compiler::llr {

// How the debug text shows a node of the alternative.
enum class DebugForm : std::uint8_t { Tuple, Record, Unit };
// The order in which the walk over the children takes the members.
enum class ChildOrder : std::uint8_t { Forward, Backward };

// One member of an alternative: its name and its pointer.
template <class P>
struct Member {
  std::string_view name;
  P pointer;
};
// Closes the list of members, so that each entry of the list ends in a comma.
struct EndOfMembers {};

// Of each alternative: `kName`, `kForm`, `kChildOrder` and `kMembers`, the
// members in the list's order followed by `EndOfMembers`.
template <class T>
struct Alternative;

#define TARNO_LLR_FIELD(member) Member<decltype(&T::member)>{#member, &T::member},
#define TARNO_LLR_ALTERNATIVE(alternative, form, walk, fields)                    \
  template <>                                                                    \
  struct Alternative<Expression::alternative> {                                  \
    using T = Expression::alternative;                                           \
    static constexpr std::string_view kName = #alternative;                      \
    static constexpr DebugForm kForm = DebugForm::form;                          \
    static constexpr ChildOrder kChildOrder = ChildOrder::walk;                  \
    static constexpr auto kMembers = std::make_tuple(fields EndOfMembers{});     \
  };
TARNO_LLR_EXPRESSION_ALTERNATIVES(TARNO_LLR_ALTERNATIVE, TARNO_LLR_FIELD)
#undef TARNO_LLR_ALTERNATIVE
#undef TARNO_LLR_FIELD

namespace detail {

template <class A>
inline constexpr std::size_t kMemberCount = std::tuple_size_v<std::remove_const_t<decltype(A::kMembers)>> - 1;

// Calls `f(name, node.member...)` for the members at `Is`, in that order.
template <class A, std::size_t... Is, class F, class... N>
void each_member(std::index_sequence<Is...>, F& f, N&... nodes) {
  [[maybe_unused]] auto one = [&]<std::size_t I>() {
    constexpr auto member = std::get<I>(A::kMembers);
    f(member.name, (nodes.*member.pointer)...);
  };
  (one.template operator()<Is>(), ...);
}

template <std::size_t Count, std::size_t... Is>
constexpr auto reversed(std::index_sequence<Is...>) {
  return std::index_sequence<(Count - 1 - Is)...>{};
}

}  // namespace detail

// Calls `f(name, member)` for each member of the alternative `node`, in the
// list's order; `node` may be const or not.
template <class N, class F>
void for_each_field(N& node, F&& f) {
  using A = Alternative<std::remove_const_t<N>>;
  detail::each_member<A>(std::make_index_sequence<detail::kMemberCount<A>>{}, f, node);
}

// Calls `f(name, member of a, member of b)` for each member of two nodes of
// one alternative.
template <class N, class F>
void for_each_field_pair(const N& a, const N& b, F&& f) {
  using A = Alternative<N>;
  detail::each_member<A>(std::make_index_sequence<detail::kMemberCount<A>>{}, f, a, b);
}

// As `for_each_field`, in the order of the walk over the children.
template <class N, class F>
void for_each_field_in_child_order(N& node, F&& f) {
  using A = Alternative<std::remove_const_t<N>>;
  constexpr std::size_t count = detail::kMemberCount<A>;
  if constexpr (A::kChildOrder == ChildOrder::Forward) {
    detail::each_member<A>(std::make_index_sequence<count>{}, f, node);
  } else {
    detail::each_member<A>(detail::reversed<count>(std::make_index_sequence<count>{}), f, node);
  }
}

}  // namespace i_tarno_compiler::llr
