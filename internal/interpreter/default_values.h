// The values the evaluator makes without evaluating a binding: the default of every type
// and structure field, the value of a constant expression, and a model over a list of
// values. Pure functions of their arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compiler/types/langtype.h"
#include "interpreter/value.h"

namespace tarno_interpreter::eval {

// A new model over the values.
ModelValue model_from_vec(std::vector<Value> values);

Value default_value_for_type(const i_tarno_compiler::Type& type);
// The field's declared default, else its type's default; the struct must have the field.
Value default_value_for_struct_field(const i_tarno_compiler::Struct& type, std::string_view field);
// The same for a field `name` of type `type` that the struct declares, found without a search of its fields.
Value declared_field_default(const i_tarno_compiler::Struct& record, const std::string& name,
                             const i_tarno_compiler::Type& type);
// Adds the default of every field of `type` the struct lacks.
void fill_missing_struct_fields(Struct& fields, const i_tarno_compiler::Struct& type);
Value eval_constant_expression(const i_tarno_compiler::ConstantExpression& constant);

}  // namespace tarno_interpreter::eval
