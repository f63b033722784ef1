// The common type of a list of types, for expressions that merge values of
// several types into one (array literals, conditions, `min` and `max`).
#include <memory>

#include "compiler/expression_tree/expression_tree.h"

namespace i_tarno_compiler {

namespace {

bool is_number(const Type& type) { return type.is(TypeKind::Float32) || type.is(TypeKind::Int32); }

bool either(const Type& a, const Type& b, TypeKind x, TypeKind y) {
  return (a.is(x) && b.is(y)) || (a.is(y) && b.is(x));
}

Type common(const Type& acc, const Type& next);

// The union of the fields; shared fields take their common type. The result
// is anonymous: it is neither of the two named structs.
Type common_struct(const Type& a, const Type& b) {
  auto record = std::make_shared<i_tarno_compiler::Struct>();
  record->fields = a.struct_record().fields;
  for (const auto& [name, type] : b.struct_record().fields) {
    auto [it, inserted] = record->fields.emplace(name, type);
    if (!inserted) it->second = common(it->second, type);
  }
  return Type::structure(std::move(record));
}

Type common(const Type& acc, const Type& next) {
  if (acc == next) return acc;
  if (acc.is(TypeKind::Invalid)) return next;
  if (next.is(TypeKind::Invalid)) return acc;
  if (either(acc, next, TypeKind::Float32, TypeKind::Int32)) return Type::simple(TypeKind::Float32);
  if (either(acc, next, TypeKind::Color, TypeKind::Brush)) return Type::simple(TypeKind::Brush);
  if (acc.is(TypeKind::Array) && next.is(TypeKind::Array)) {
    // An empty array literal has `void` elements and takes the other's type.
    if (acc.element_type().is(TypeKind::Void)) return next;
    if (next.element_type().is(TypeKind::Void)) return acc;
    return Type::array(common(acc.element_type(), next.element_type()));
  }
  if (acc.is(TypeKind::Struct) && next.is(TypeKind::Struct)) return common_struct(acc, next);
  if (next.can_convert(acc)) return acc;
  if (acc.can_convert(next)) return next;
  if (is_number(acc) && next.is_unit()) return next;
  return acc;
}

}  // namespace

Type Expression::common_target_type_for_type_list(std::span<const Type> types) {
  Type result = Type::invalid();
  for (const auto& type : types) result = common(result, type);
  return result;
}

}  // namespace i_tarno_compiler
