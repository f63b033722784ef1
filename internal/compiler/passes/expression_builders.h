// The small expressions the layout and geometry lowerings write into
// bindings: a property of an element, a number, an arithmetic operation.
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

}  // namespace i_tarno_compiler::passes
