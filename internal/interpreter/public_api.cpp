/*
 * Looks up public members and exported globals by normalised name and tests values against
 * declared types. The value check is recursive: check_and_coerce hands structures and arrays to
 * two helpers, which call it again for each field or row they hold. For globals, resolve_global
 * turns two names into a property and an instance, and resolve_global_property then takes that
 * pair to the instance and member index that hold the value.
 */
#include "interpreter/public_api.h"

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/syntax/names.h"
#include "interpreter/default_values.h"

namespace tarno_interpreter::public_api {

namespace llr = i_tarno_compiler::llr;
using i_tarno_compiler::normalize_identifier;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;

// The pointer leads into the caller's map, so it is good only while that entry exists.
const llr::PublicProperty* find_public_property(const llr::PublicProperties& properties, std::string_view name) {
  auto found = properties.find(normalize_identifier(name));
  return found == properties.end() ? nullptr : &found->second;
}

bool is_property_type(const Type& type) { return type.is_property_type(); }

namespace {

// With a and b declared, a value holding only a passes and gains b, while one holding a and c is
// rejected at c, since no declared name matches it.
bool check_structure(Value& value, const Type& type) {
  Struct* fields = value.get_if<Struct>();
  if (fields == nullptr) return false;
  const auto& declared = type.struct_record();
  // The names are copied first because set_field below changes the same structure that would
  // otherwise be iterated.
  std::vector<std::string> names;
  for (const auto& [name, field] : fields->fields()) names.push_back(name);
  for (const std::string& name : names) {
    auto field_type = declared.fields.find(name);
    // The declared names are in their written form; a stored name is canonical.
    if (field_type == declared.fields.end()) {
      field_type = std::find_if(declared.fields.begin(), declared.fields.end(),
                                [&](const auto& entry) { return canonical_field_name(entry.first) == name; });
      if (field_type == declared.fields.end()) return false;
    }
    const Value* current = fields->get_field(name);
    if (current == nullptr) continue;
    // The check may rewrite nested structures, so it works on a copy that is stored back only once
    // it has passed.
    Value copy = *current;
    if (!check_and_coerce(copy, field_type->second)) return false;
    fields->set_field(name, std::move(copy));
  }
  // Runs last, when every field present is known to be declared and to fit.
  eval::fill_missing_struct_fields(*fields, declared);
  return true;
}

bool check_array(const Value& value, const Type& type) {
  const ModelValue* model = value.get_if<ModelValue>();
  if (model == nullptr) return false;
  // An empty model has no row that could contradict the element type, so it fits any array type.
  if (model->is_empty()) return true;
  const std::size_t rows = model->row_count();
  for (std::size_t row = 0; row < rows; ++row) {
    std::optional<Value> data = model->row_data(row);
    // A row that gives no data is passed over and does not count as a mismatch.
    if (!data) continue;
    if (!check_and_coerce(*data, type.element_type())) return false;
  }
  return true;
}

}  // namespace

// The kind of the declared type picks the test. Only structures are changed in place; the other
// cases just compare.
bool check_and_coerce(Value& value, const Type& type) {
  const ValueType kind = value.type();
  switch (type.kind()) {
    case TypeKind::Void:
      return true;
    case TypeKind::Float32:
    case TypeKind::Int32:
    case TypeKind::Duration:
    case TypeKind::PhysicalLength:
    case TypeKind::LogicalLength:
    case TypeKind::Rem:
    case TypeKind::Angle:
    case TypeKind::Percent:
    case TypeKind::UnitProduct:
      // All units share one number representation, so a plain 10 fits a duration as well as a
      // percentage; the unit itself is not checked.
      return kind == ValueType::number;
    case TypeKind::String:
      return kind == ValueType::string;
    case TypeKind::Color:
    case TypeKind::Brush:
      return kind == ValueType::brush;
    case TypeKind::Image:
      return kind == ValueType::image;
    case TypeKind::Bool:
      return kind == ValueType::boolean;
    case TypeKind::Model:
      // A number or a boolean is accepted here besides a real model, unlike for an array type,
      // which takes a model only.
      return kind == ValueType::number || kind == ValueType::boolean || kind == ValueType::model;
    case TypeKind::PathData:
      return kind == ValueType::path_elements;
    case TypeKind::Easing:
      return kind == ValueType::easing_curve;
    case TypeKind::Keys:
      return kind == ValueType::keys;
    case TypeKind::DataTransfer:
      return kind == ValueType::data_transfer;
    case TypeKind::ArrayOfCoord:
      return kind == ValueType::array_of_coord;
    case TypeKind::ArrayOfU16:
      return kind == ValueType::array_of_u16;
    case TypeKind::StyledText:
      return kind == ValueType::styled_text;
    case TypeKind::MouseCursor:
      return kind == ValueType::mouse_cursor;
    case TypeKind::ComponentFactory:
      return kind == ValueType::component_factory;
    case TypeKind::Enumeration: {
      const EnumerationValue* enumeration = value.get_if<EnumerationValue>();
      // Compares the name of the enumeration, not the chosen value within it.
      return enumeration != nullptr && enumeration->enumeration == type.enumeration_record().name;
    }
    case TypeKind::Array:
      return check_array(value, type);
    case TypeKind::Struct:
      return check_structure(value, type);
    case TypeKind::Invalid:
    case TypeKind::InferredProperty:
    case TypeKind::InferredCallback:
    case TypeKind::Callback:
    case TypeKind::Function:
    case TypeKind::ElementReference:
    case TypeKind::Closure:
      return false;
  }
  return false;
}

// The first match in unit order wins, and a global's own name is tried before its aliases. The
// index counts skipped globals too, so it can be used directly on the unit's list.
std::optional<std::size_t> find_exported_global(const CompilationUnit& unit, std::string_view name,
                                                bool with_builtin) {
  const std::string wanted = normalize_identifier(name);
  for (std::size_t index = 0; index < unit.globals.size(); ++index) {
    const llr::GlobalComponent& global = unit.globals[index];
    if (!global.exported || (global.is_builtin && !with_builtin)) continue;
    if (normalize_identifier(global.name) == wanted) return index;
    for (const std::string& alias : global.aliases)
      if (normalize_identifier(alias) == wanted) return index;
  }
  return std::nullopt;
}

std::optional<std::pair<const llr::PublicProperty*, std::shared_ptr<GlobalInstance>>> resolve_global(
    const GlobalStorage& storage, const CompilationUnit& unit, std::string_view global, std::string_view property) {
  std::optional<std::size_t> index = find_exported_global(unit, global, true);
  // An index found in the unit may still lie past the storage or name an empty slot; both give
  // none.
  if (!index || *index >= storage.globals.size() || !storage.globals[*index]) return std::nullopt;
  std::shared_ptr<GlobalInstance> instance = storage.globals[*index];
  // The members are read through the instance's own global_index, and the pointer returned leads
  // into the unit, which must outlive it.
  const llr::PublicProperty* found =
      find_public_property(unit.globals.at(instance->global_index).public_properties, property);
  if (found == nullptr) return std::nullopt;
  return std::pair{found, std::move(instance)};
}

std::optional<std::pair<std::shared_ptr<GlobalInstance>, llr::LocalMemberIndex>> resolve_global_property(
    const GlobalStorage& storage, std::shared_ptr<GlobalInstance> global, const llr::PublicProperty& property) {
  // A forwarded member carries the index of another global, which replaces the one passed in. One
  // step is followed: if global 2 forwards to member m of global 5, the result is instance 5 with
  // m.
  if (const auto* other = std::get_if<llr::MemberReference::Global>(&property.prop.value)) {
    if (other->global_index.value >= storage.globals.size() || !storage.globals[other->global_index.value])
      return std::nullopt;
    return std::pair{storage.globals[other->global_index.value], other->member};
  }
  const auto& relative = std::get<llr::MemberReference::Relative>(property.prop.value);
  // A relative reference belongs to the global passed in, so that instance is handed back with its
  // local index.
  return std::pair{std::move(global), relative.local_reference.reference};
}

}  // namespace tarno_interpreter::public_api
