// The builtin structure records and their process-wide tables.
#include "compiler/types/builtin_structs.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/syntax/names.h"
#include "compiler/types/builtin_elements.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

using i_tarno_compiler::Type;

// Turns short field tables into shared structure records and finds them again by identity. The
// public set is a vector that `find` indexes with the identity's number, so the order of the `add`
// calls in `make` is part of the lookup. The path commands are derived from the element catalogue
// instead, and only `get` consults them, after `find` has come back empty. Both tables are
// function-local statics, filled by the first call and shared from then on.
Type builtin_enum(BuiltinEnum which) { return Type::enumeration(i_tarno_compiler::builtin_types().enumeration(which)); }

// The authored name goes through `to_kebab_case` before the search, so tables in this file can
// write a variant as "Sentences". A name the enumeration lacks is a mistake in the tables, hence
// an internal error.
ConstantExpression enum_default(BuiltinEnum which, std::string_view authored) {
  const auto& record = i_tarno_compiler::builtin_types().enumeration(which);
  auto value = i_tarno_compiler::try_value_from_string(record, to_kebab_case(authored));
  if (!value)
    i_tarno_common::internal_error(fmt::format("unknown enum variant in field default {}::{}", record->name, authored));
  return {*value};
}

}  // namespace

// Types and defaults are stored under the same converted name: "touch_finger_id" is found as
// "touch-finger-id" in both maps.
std::shared_ptr<const i_tarno_compiler::Struct> build_struct(BuiltinStruct identity,
                                                             const std::vector<FieldDescription>& fields) {
  auto record = std::make_shared<i_tarno_compiler::Struct>();
  for (const auto& field : fields) {
    std::string name(field.authored_name);
    std::replace(name.begin(), name.end(), '_', '-');
    // Must come before the next statement, which moves `name` away. A field without default gets
    // no entry here, so a missing key means "none given".
    if (field.default_value) record->field_defaults.insert_or_assign(name, *field.default_value);
    record->fields.insert_or_assign(std::move(name), field.ty);
  }
  record->name.value = identity;
  return record;
}

// Each `add` appends one record, and its position must equal the identity's number:
// KeyboardModifiers is 0, PointerEvent 1, and so on to Edges at 10. A new structure needs the same
// place here and in the enumeration.
BuiltinStructs BuiltinStructs::make() {
  BuiltinStructs result;
  const Type b = Type::simple(TypeKind::Bool);
  const Type length = Type::simple(TypeKind::LogicalLength);
  const Type string_type = Type::simple(TypeKind::String);
  auto add = [&](BuiltinStruct identity, const std::vector<FieldDescription>& fields) {
    result.records.push_back(build_struct(identity, fields));
    return Type::structure(result.records.back());
  };
  // Added first and kept, because the three event structures below embed this same record as their
  // "modifiers" field.
  const Type modifiers =
      add(BuiltinStruct::KeyboardModifiers, {{b, "alt", {}}, {b, "control", {}}, {b, "shift", {}}, {b, "meta", {}}});
  add(BuiltinStruct::PointerEvent, {{builtin_enum(BuiltinEnum::PointerEventButton), "button", {}},
                                    {builtin_enum(BuiltinEnum::PointerEventKind), "kind", {}},
                                    {modifiers, "modifiers", {}},
                                    {Type::simple(TypeKind::Int32), "touch_finger_id", {}}});
  add(BuiltinStruct::PointerScrollEvent,
      {{length, "delta_x", {}}, {length, "delta_y", {}}, {modifiers, "modifiers", {}}});
  add(BuiltinStruct::KeyEvent, {{string_type, "text", {}}, {modifiers, "modifiers", {}}, {b, "repeat", {}}});
  // `get` runs here while the public set is still being built. That works only because
  // LogicalPosition lies beyond Edges: for an identity up to Edges, `find` would call
  // `builtin_structs` again during its own initialisation.
  add(BuiltinStruct::DropEvent, {{Type::simple(TypeKind::DataTransfer), "data", {}},
                                 {Type::structure(get(BuiltinStruct::LogicalPosition)), "position", {}},
                                 {builtin_enum(BuiltinEnum::DragAction), "proposed_action", {}}});
  add(BuiltinStruct::StandardListViewItem, {{string_type, "text", {}}});
  add(BuiltinStruct::TableColumn, {{string_type, "title", {}},
                                   {length, "min_width", {}},
                                   {Type::simple(TypeKind::Float32), "horizontal_stretch", {}},
                                   {builtin_enum(BuiltinEnum::SortOrder), "sort_order", {}},
                                   {length, "width", {}}});
  add(BuiltinStruct::FontMetrics,
      {{length, "ascent", {}}, {length, "descent", {}}, {length, "x_height", {}}, {length, "cap_height", {}}});
  const ConstantExpression true_constant{ConstantExpression::BoolLiteral{true}};
  add(BuiltinStruct::InputMethodHints, {{builtin_enum(BuiltinEnum::CapitalizationMode), "capitalization",
                                         enum_default(BuiltinEnum::CapitalizationMode, "Sentences")},
                                        {b, "auto_correct", true_constant},
                                        {b, "auto_complete", true_constant}});
  add(BuiltinStruct::MenuEntry, {{string_type, "title", {}},
                                 {Type::simple(TypeKind::Image), "icon", {}},
                                 {string_type, "id", {}},
                                 {b, "enabled", {}},
                                 {b, "checkable", {}},
                                 {b, "checked", {}},
                                 {b, "has_sub_menu", {}},
                                 {b, "is_separator", {}},
                                 {Type::simple(TypeKind::Keys), "shortcut", {}},
                                 {builtin_enum(BuiltinEnum::MenuItemRole), "role", {}}});
  add(BuiltinStruct::Edges, {{length, "left", {}}, {length, "top", {}}, {length, "right", {}}, {length, "bottom", {}}});
  return result;
}

const BuiltinStructs& builtin_structs() {
  static const BuiltinStructs structs = BuiltinStructs::make();
  return structs;
}

// Elements whose native class names no structure are skipped. Member names are taken as the class
// has them, without the hyphen conversion of `build_struct`.
const std::map<BuiltinStruct, std::shared_ptr<const i_tarno_compiler::Struct>>& path_elements() {
  static const auto table = [] {
    std::map<BuiltinStruct, std::shared_ptr<const i_tarno_compiler::Struct>> result;
    for (const auto& [name, element] : i_tarno_compiler::builtin_elements().elements) {
      const auto& native = *element->native_class;
      if (!native.builtin_struct) continue;
      auto record = std::make_shared<i_tarno_compiler::Struct>();
      for (const auto& [member, info] : native.properties) record->fields.emplace(member, info.ty);
      record->name.value = *native.builtin_struct;
      // If two elements name the same structure, the one visited last supplies the record.
      result.insert_or_assign(*native.builtin_struct, std::move(record));
    }
    return result;
  }();
  return table;
}

// Edges is the last public identity, so DropEvent, number 4, reads `records[4]`, the fifth `add`
// in `make`. Larger identities are searched among the builtin types, and null tells `get` to try
// the path commands.
std::shared_ptr<const i_tarno_compiler::Struct> find(BuiltinStruct identity) {
  if (identity <= BuiltinStruct::Edges) return builtin_structs().records[static_cast<std::size_t>(identity)];
  const auto& types = i_tarno_compiler::builtin_types().builtin_struct_types;
  if (auto found = types.find(identity); found != types.end()) return found->second;
  return nullptr;
}

std::shared_ptr<const i_tarno_compiler::Struct> get(BuiltinStruct identity) {
  if (auto record = find(identity)) return record;
  // Asked last, so that a record `find` can supply does not make this function build the element
  // catalogue.
  const auto& paths = path_elements();
  if (auto found = paths.find(identity); found != paths.end()) return found->second;
  i_tarno_common::internal_error(
      fmt::format("no definition for {}", i_tarno_compiler::builtin_struct_debug_name(identity)));
}

}  // namespace i_tarno_compiler
