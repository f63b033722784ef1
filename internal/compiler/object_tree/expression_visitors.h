// The walks that hand passes every expression an element or a component
// holds: the root expressions, to be rewritten in place (bindings, change
// callbacks, states, animations, initialisation code, repeater models), and,
// read-only, every sub-expression with the closest known source location.
//
// Lists and models that a visitor may want to change beside the expression
// (states, transitions, a repeater model) are taken out of the element while
// the visitor runs and stored back afterwards: a visitor may then read and
// change the element, but what it writes into the member being visited is
// overwritten. During binding and change-callback visits the visitor must not
// add or remove bindings or callbacks of the element.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "common/function_ref.h"
#include "compiler/object_tree/element.h"
#include "compiler/syntax/source_location.h"

namespace i_tarno_compiler {

// The type of the visited slot, computed on each call: most visitors never
// ask, and a property lookup walks the base chain.
using TypeCallable = i_tarno_common::FunctionRef<Type()>;
// An expression, its property name where it has one, and its slot's type.
using ElementExpressionVisitor =
    i_tarno_common::FunctionRef<void(Expression&, std::optional<std::string_view>, TypeCallable)>;
using ComponentExpressionVisitor = i_tarno_common::FunctionRef<void(Expression&, TypeCallable)>;
using LocatedExpressionVisitor = i_tarno_common::FunctionRef<void(const Expression&, const SourceLocation&)>;

namespace visitors_detail {

// A member moved out of the element while `use` runs and stored back after,
// replacing whatever the element holds in it then. An empty member holds
// nothing to visit and is left alone: most elements have most members empty.
template <class T>
void with_member_taken(const ElementRc& element, T Element::*member, i_tarno_common::FunctionRef<void(T&)> use) {
  const T& current = (*element).*member;
  if constexpr (requires { current.empty(); }) {
    if (current.empty()) return;
  } else if constexpr (requires { current.has_value(); }) {
    if (!current.has_value()) return;
  } else if constexpr (requires { current == nullptr; }) {
    if (current == nullptr) return;
  }
  T taken = std::exchange((*element).*member, T{});
  use(taken);
  (*element).*member = std::move(taken);
}

}  // namespace visitors_detail

// The name handed with every change callback.
inline constexpr std::string_view kChangeCallbackName = "$change callback$";

// Every expression of every element of the component, of its repeated and
// conditional sub-components, popups and menu item trees, and of the
// optimized elements of each component met (right after the first element
// met in that component; their children are not walked).
void visit_all_expressions_dyn(const ComponentRc& component, ComponentExpressionVisitor visitor);

// The element's own expressions but its repeater model: bindings (with their
// model-data links and animations), change callbacks, states, transitions,
// and, on a component's root, the component's initialisation code. Stops the
// program when the element has no live component and is asked for it.
void visit_element_expressions_excluding_repeater_model_dyn(const ElementRc& element, ElementExpressionVisitor visitor);

// Only the bindings in name order, each followed by its model-data links (as
// `RepeaterModelReference` expressions, stored back when they stay one) and
// its animation.
void visit_element_expressions_simple(const ElementRc& element, ElementExpressionVisitor visitor);

// The model of a `for` (type `Model`) or condition of an `if` (type `Bool`);
// nothing for other elements.
void visit_repeater_model_expression(const ElementRc& element, ComponentExpressionVisitor visitor);

// Every expression of the element and all their sub-expressions, pre-order,
// read-only, each with the closest location known, `location` where nothing
// closer is; two-way links and animated properties are handed as property
// references made for the purpose. Children and initialisation code are not
// visited.
void visit_element_expressions_with_location(const ElementRc& element, const SourceLocation& location,
                                             LocatedExpressionVisitor visitor);

// One expression tree for the located visit: calls go to their own location,
// the sides of an assignment and of a state's condition to theirs.
void visit_with_location(const Expression& expression, const SourceLocation& location,
                         LocatedExpressionVisitor visitor);

}  // namespace i_tarno_compiler
