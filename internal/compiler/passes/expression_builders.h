// The small expressions the layout and geometry lowerings write into
// bindings: a property of an element, a number, an arithmetic operation,
// a binding that reads a property.
// Private to the passes.
#pragma once

#include <string_view>
#include <utility>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/object_tree/forward.h"
#include "compiler/syntax/units.h"

namespace i_tarno_compiler::passes {

inline Expression reference(const ElementRc& element, std::string_view name) {
  return Expression::PropertyReference{NamedReference::make(element, name)};
}

inline Expression reference(const NamedReference& property) { return Expression::PropertyReference{property}; }

inline Expression number(double value, Unit unit = Unit::None) { return Expression::NumberLiteral{value, unit}; }

// `op` is the operator's character, '+' or '/' for example.
inline Expression binary(Expression lhs, Expression rhs, char32_t op) {
  return Expression::BinaryExpression{std::move(lhs), std::move(rhs), op, std::nullopt};
}

// Half of the element's property `name`: the centre along a width or height.
inline Expression half_of(const ElementRc& element, std::string_view name) {
  return binary(reference(element, name), number(2), U'/');
}

// A compiler-made binding to the element's property `name`, at priority 0.
inline BindingExpression read_of(const ElementRc& element, std::string_view name) {
  BindingExpression binding(reference(element, name));
  binding.priority = 0;
  return binding;
}

}  // namespace i_tarno_compiler::passes
