/*
 * Makes the value that a type has before anything is assigned, and evaluates the constant
 * expressions that serve as declared field defaults. Scalars are answered by a switch on the
 * type's kind, while structures recurse through their fields. That recursion carries one
 * `MadeDefaults` map, created by the public entry points and dropped when they return, so each
 * record is built at most once per request. A field's declared default goes before the default of
 * its type.
 */
#include "interpreter/default_values.h"

#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "core/graphics/brush.h"
#include "core/model/model.h"
#include "interpreter/eval_error.h"
#include "interpreter/operators.h"

namespace tarno_interpreter::eval {

namespace {

using i_tarno_compiler::TypeKind;
using i_tarno_core::graphics::Brush;

// The defaults of the structures met while one default is made, by record: a structure
// that holds another twice at every level makes one value of each, shared as copies of a
// value share their fields, instead of a field for each of its 2^n leaves.
using MadeDefaults = std::unordered_map<const i_tarno_compiler::Struct*, Value>;

// Declared ahead because the recursion is circular: a structure asks for its fields, and a field
// may be a structure again.
Value default_with(const i_tarno_compiler::Type& type, MadeDefaults& made);

Value field_default_with(const i_tarno_compiler::Struct& record, const std::string& name,
                         const i_tarno_compiler::Type& type, MadeDefaults& made) {
  if (!record.field_defaults.empty()) {
    if (auto found = record.field_defaults.find(name); found != record.field_defaults.end())
      return eval_constant_expression(found->second);
  }
  return default_with(type, made);
}

// With A holding B twice and B holding C twice, the map leads to three structures being built,
// where plain recursion would build 1 + 2 + 4 = 7.
Value struct_default(const i_tarno_compiler::Struct& record, MadeDefaults& made) {
  if (auto found = made.find(&record); found != made.end()) return found->second;
  // Every struct-typed property of an instance starts here: the record's
  // fields are walked as they are, each looked up only among the defaults.
  Struct fields;
  fields.reserve(record.fields.size());
  for (const auto& [name, field] : record.fields) fields.set_field(name, field_default_with(record, name, field, made));
  Value value(std::move(fields));
  // Entered only once complete, so the map never hands out a half-filled structure. It also does
  // not stop a record that directly contains itself; recursion through an array is harmless, as an
  // array's default is empty and its element type is not visited.
  made.emplace(&record, value);
  return value;
}

Value default_with(const i_tarno_compiler::Type& type, MadeDefaults& made) {
  // Structures must not go through `default_value_for_type` here: it starts a fresh map and the
  // sharing would be lost.
  if (type.is(TypeKind::Struct)) return struct_default(type.struct_record(), made);
  return default_value_for_type(type);
}

}  // namespace

ModelValue model_from_vec(std::vector<Value> values) {
  return i_tarno_core::model::SharedVectorModel<Value>::make(SharedVector<Value>::from(std::span<const Value>(values)));
}

Value default_value_for_type(const i_tarno_compiler::Type& type) {
  switch (type.kind()) {
    case TypeKind::Float32:
    case TypeKind::Int32:
    case TypeKind::Duration:
    case TypeKind::PhysicalLength:
    case TypeKind::LogicalLength:
    case TypeKind::Rem:
    case TypeKind::Angle:
    case TypeKind::Percent:
    case TypeKind::UnitProduct: return Value::number(0);
    case TypeKind::String: return Value(i_tarno_core::string::SharedString());
    case TypeKind::Bool: return Value::boolean(false);
    case TypeKind::Color:
    case TypeKind::Brush: return Value(Brush());
    case TypeKind::Image: return Value(i_tarno_core::graphics::Image());
    case TypeKind::Model:
    case TypeKind::Array: return Value(ModelValue());
    case TypeKind::Struct: {
      MadeDefaults made;
      return struct_default(type.struct_record(), made);
    }
    case TypeKind::Enumeration: {
      const i_tarno_compiler::Enumeration& enumeration = type.enumeration_record();
      // The default is an index into the variants: with values a, b, c and index 1 it is b. An
      // index past the end gives an empty variant name instead of reading outside the list.
      const std::string variant =
          enumeration.default_value < enumeration.values.size() ? enumeration.values[enumeration.default_value] : "";
      return Value::enumeration(enumeration.name, variant);
    }
    case TypeKind::Keys: return Value(i_tarno_core::input::Keys());
    case TypeKind::DataTransfer: return Value(i_tarno_core::input::DataTransfer());
    case TypeKind::StyledText: return Value(i_tarno_core::styled_text::StyledText());
    case TypeKind::MouseCursor: return Value(i_tarno_core::items::MouseCursorInner());
    case TypeKind::ComponentFactory: return Value(i_tarno_core::ComponentFactory());
    default: return Value();
  }
}

// A name that is not among the fields can still be answered if it has a declared default. With
// neither, the request is an internal error.
Value default_value_for_struct_field(const i_tarno_compiler::Struct& type, std::string_view field) {
  const std::string key(field);
  auto declared = type.fields.find(key);
  if (declared == type.fields.end()) {
    if (auto found = type.field_defaults.find(key); found != type.field_defaults.end())
      return eval_constant_expression(found->second);
    internal_error("default value requested for unknown struct field");
  }
  return declared_field_default(type, declared->first, declared->second);
}

Value declared_field_default(const i_tarno_compiler::Struct& record, const std::string& name,
                             const i_tarno_compiler::Type& type) {
  MadeDefaults made;
  return field_default_with(record, name, type, made);
}

// Only absent fields are added. A field that is present keeps its value, even a nested structure
// that lacks fields of its own. One map serves all the fields, so those of the same record share
// one default.
void fill_missing_struct_fields(Struct& fields, const i_tarno_compiler::Struct& type) {
  MadeDefaults made;
  for (const auto& [name, field] : type.fields) {
    if (fields.get_field(name) == nullptr) fields.set_field(name, field_default_with(type, name, field, made));
  }
}

// Needs no evaluation context, since a constant refers to nothing outside itself; casts,
// operators, structures and arrays evaluate their parts by recursion.
Value eval_constant_expression(const i_tarno_compiler::ConstantExpression& constant) {
  using C = i_tarno_compiler::ConstantExpression;
  return std::visit(
      [](const auto& c) -> Value {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::StringLiteral>) {
          return Value::string(c.value);
        } else if constexpr (std::is_same_v<T, C::NumberLiteral>) {
          return Value::number(c.value);
        } else if constexpr (std::is_same_v<T, C::BoolLiteral>) {
          return Value::boolean(c.value);
        } else if constexpr (std::is_same_v<T, i_tarno_compiler::EnumerationValue>) {
          return Value::enumeration(c.enumeration->name, std::string(c.to_string()));
        } else if constexpr (std::is_same_v<T, C::Cast>) {
          return cast(eval_constant_expression(*c.from), c.to, U'.');
        } else if constexpr (std::is_same_v<T, C::UnaryOp>) {
          Value operand = eval_constant_expression(*c.sub);
          // An operator that does not apply to its operand gives an empty value, not an error.
          return unary_op(c.op, std::move(operand)).value_or(Value());
        } else if constexpr (std::is_same_v<T, C::StructValue>) {
          Struct fields;
          for (const auto& [name, value] : c.values) fields.set_field(name, eval_constant_expression(value));
          return Value(std::move(fields));
        } else {
          // The remaining alternative is the array, whose elements become the rows of a new model
          // in their order.
          std::vector<Value> values;
          values.reserve(c.values.size());
          for (const auto& value : c.values) values.push_back(eval_constant_expression(value));
          return Value(model_from_vec(std::move(values)));
        }
      },
      constant.value);
}

}  // namespace tarno_interpreter::eval
