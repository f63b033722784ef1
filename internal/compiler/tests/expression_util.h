// Small builders of types and expressions for the type and expression tests.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler::testing {

inline Type simple(TypeKind kind) { return Type::simple(kind); }

inline Expression literal(double value, Unit unit) { return Expression::NumberLiteral{value, unit}; }

// A read of the local variable `name` of type `type`.
inline Expression of_type(Type type, std::string name = "v") {
  return Expression::ReadLocalVariable{std::move(name), std::move(type)};
}

// `lhs op rhs`, `op` the operator's character.
inline Expression binary(Expression lhs, char32_t op, Expression rhs) {
  return Expression::BinaryExpression{std::move(lhs), std::move(rhs), op, std::nullopt};
}

// An anonymous structure unless `name` is given.
inline std::shared_ptr<const Struct> make_struct(std::map<std::string, Type> fields, std::string name = "",
                                                 std::map<std::string, ConstantExpression> defaults = {}) {
  auto record = std::make_shared<Struct>();
  record->fields = std::move(fields);
  record->field_defaults = std::move(defaults);
  if (!name.empty()) record->name.value = StructName::User{name, {}, {}, {}};
  return record;
}

}  // namespace i_tarno_compiler::testing
