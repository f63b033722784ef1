// The small expressions the layout and geometry lowerings write into
// bindings: a property of an element, a number, an arithmetic operation.
// Private to the passes.
#pragma once

#include <string_view>
#include <utility>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/object_tree/forward.h"
#include "compiler/syntax/units.h"

namespace i_tarno_compiler::passes::expression_builders {

inline expression_tree::Expression reference(const object_tree::ElementRc& element, std::string_view name) {
  return expression_tree::Expression::PropertyReference{namedreference::NamedReference::make(element, name)};
}

inline expression_tree::Expression reference(const namedreference::NamedReference& property) {
  return expression_tree::Expression::PropertyReference{property};
}

inline expression_tree::Expression number(double value, Unit unit = Unit::None) {
  return expression_tree::Expression::NumberLiteral{value, unit};
}

// `op` is the operator's character, '+' or '/' for example.
inline expression_tree::Expression binary(expression_tree::Expression lhs, expression_tree::Expression rhs,
                                          char32_t op) {
  return expression_tree::Expression::BinaryExpression{std::move(lhs), std::move(rhs), op, std::nullopt};
}

}  // namespace i_tarno_compiler::passes::expression_builders
