// Small builders of types and expressions for the type and expression tests.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/expression_tree/builtin_function.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler::testing {

inline Type simple(TypeKind kind) { return Type::simple(kind); }

inline Expression literal(double value, Unit unit) { return Expression::NumberLiteral{value, unit}; }

// A read of the local variable `name` of type `type`.
inline Expression of_type(Type type, std::string name = "v") {
  return Expression::ReadLocalVariable{std::move(name), std::move(type)};
}

// The structural debug form.
inline std::string expression_text(const Expression& e) { return debug_string(e); }

// A call of the builtin function, without a source location.
inline Expression builtin_call(BuiltinFunctionKind kind, std::vector<Expression> arguments = {}) {
  return Expression::FunctionCall{Callable{Callable::Builtin{kind}}, std::move(arguments), std::nullopt};
}

inline Type function_type() { return Type::function(std::make_shared<Function>()); }

inline Type user_struct(std::string name, std::map<std::string, Type> fields) {
  auto s = std::make_shared<Struct>();
  s->fields = std::move(fields);
  s->name.value = StructName::User{std::move(name), {}, {}, {}};
  return Type::structure(s);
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
