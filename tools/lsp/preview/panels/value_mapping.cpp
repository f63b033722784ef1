/*
 * Turns a typed value into the cells, titles and rows of a table, and converts cells to and from
 * the records the UI exchanges. The type drives the walk: a leaf makes one cell, while structs and
 * arrays map each member into a ValueMapping of its own and merge it into theirs. Each mapping
 * step leaves at least one row, which the merging relies on. A cell budget is passed down and the
 * cells used are added back up, so a caller can stop the walk early. A member without a fitting
 * cell marks the mappings around it too complex and shows as code.
 */
#include "lsp/preview/panels/value_mapping.h"

#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/model/model.h"
#include "lsp/preview/panels/value_texts.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {

namespace {

using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;
using i_tarno_compiler::WrittenUnit;
using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::GradientStop;
using tarno_interpreter::Value;
using ui::PropertyValueKind;

// Cells store positions in these unit tables as selected_index, so held_unit_index has to change
// along with any reordering.
constexpr std::array<WrittenUnit, 2> kDurationUnits = {WrittenUnit::S, WrittenUnit::Ms};
constexpr std::array<WrittenUnit, 7> kLengthUnits = {WrittenUnit::Px, WrittenUnit::Cm, WrittenUnit::Mm,
                                                     WrittenUnit::In, WrittenUnit::Pt, WrittenUnit::Phx,
                                                     WrittenUnit::Rem};
constexpr std::array<WrittenUnit, 4> kAngleUnits = {WrittenUnit::Deg, WrittenUnit::Grad, WrittenUnit::Turn,
                                                    WrittenUnit::Rad};
constexpr std::array<WrittenUnit, 1> kPercentUnits = {WrittenUnit::Percent};

// The index of the unit a value of the type is held in.
std::int32_t held_unit_index(TypeKind type) {
  // The result points into the list units_of gives for the same kind: 1 is Ms among the durations,
  // 5 is Phx and 6 is Rem among the lengths. Index 0 covers the rest, so a logical length is held
  // in Px and an angle in Deg.
  switch (type) {
    case TypeKind::Duration: return 1;
    case TypeKind::PhysicalLength: return 5;
    case TypeKind::Rem: return 6;
    default: return 0;
  }
}

// A missing value reads as 0, which gives number cells their neutral content.
double number_of(const Value* value) { return value ? value->number_or(0) : 0; }

// Drops the fraction, so 2.9 gives 2 and -2.9 gives -2. NaN and numbers beyond the 32-bit range
// are handled before the cast, which would be undefined behaviour for them; 3e9 becomes
// 2147483647.
std::int32_t int_of(double number) {
  if (std::isnan(number)) return 0;
  if (number <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (number >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(number);
}

// The pointer is borrowed from the value and is null both for no value and for a value of another
// kind, so callers need one check for the two.
const Brush* brush_of(const Value* value) { return value ? value->get_if<Brush>() : nullptr; }

// No value gives empty code, which keeps it apart from a value whose code is some text.
std::string code_of(const Value* value) { return value != nullptr ? get_code(*value) : std::string(); }

// Starts a cell with what the leaves have in common; the caller adds the display text and the
// typed value. Both kinds start equal, and map_gradient changes them together when it falls back
// to code.
ui::PropertyValue leaf(ValueMapping& mapping, const Value* value, PropertyValueKind kind) {
  ui::PropertyValue cell;
  cell.value_path = mapping.path_prefix;
  cell.code = code_of(value);
  cell.kind = kind;
  cell.data_kind = kind;
  return cell;
}

// Title and cell are pushed together so that titles and row stay the same length. The budget is
// not checked here: the struct and array loops check it before they map a member, so a lone leaf
// is made whatever the budget.
void push_leaf(ValueMapping& mapping, ui::PropertyValue cell) {
  mapping.column_titles.push_back(mapping.path_prefix);
  mapping.current_row.push_back(std::move(cell));
  ++mapping.cell_count;
}

// Declared ahead because map_struct and map_array recurse through it.
void map_cells(const Type& type, const Value* value, ValueMapping& mapping);

// The member mapping's cells, all or none: a member cut at the budget cuts its whole.
bool take_budget(ValueMapping& mapping, const ValueMapping& member) {
  // The cells of a cut member count too, although the caller drops them.
  mapping.cell_count += member.cell_count;
  if (!member.cut) return true;
  mapping.cut = true;
  return false;
}

std::size_t budget_left(const ValueMapping& mapping) {
  // The count can pass the budget, and the unsigned subtraction would then wrap to a huge number.
  // With a budget of 2, a too complex member may use both cells, and the code cell that replaces
  // it raises the count to 3.
  return mapping.cell_budget > mapping.cell_count ? mapping.cell_budget - mapping.cell_count : 0;
}

// A member that has no cells of its own shows as its code, made for it alone.
ui::PropertyValue code_cell(const Value* value) {
  ui::PropertyValue cell;
  cell.kind = cell.data_kind = PropertyValueKind::Code;
  cell.code = code_of(value);
  return cell;
}

// Expects a brush that is not a solid colour; map_cells sends solid ones to map_color. Only a
// linear gradient uses value_float, for its angle.
void map_gradient(ValueMapping& mapping, const Value* value, const Brush& brush) {
  ui::PropertyValue cell = leaf(mapping, value, PropertyValueKind::Brush);
  cell.value_brush = brush;
  // The span only views the brush's stops; the assignment at the end copies them, so the cell does
  // not depend on the brush's lifetime.
  std::span<const GradientStop> stops;
  if (const auto* linear = brush.as_linear_gradient()) {
    cell.brush_kind = ui::BrushKind::linear;
    cell.display_text = "Linear Gradient";
    cell.value_float = linear->angle();
    stops = linear->stops();
  } else if (const auto* conic = brush.as_conic_gradient()) {
    cell.brush_kind = ui::BrushKind::conic;
    cell.display_text = "Conic Gradient";
    stops = conic->stops();
  } else if (const auto* radial = brush.as_radial_gradient()) {
    cell.display_text = "Radial Gradient";
    if (radial->explicit_center() || radial->explicit_radii() || radial->shape() != 0) {
      // Only a plain circle has an editor; any other shape is edited as code.
      cell.kind = cell.data_kind = PropertyValueKind::Code;
      // The brush set above is cleared again, but the code written by leaf stays, as that is what
      // gets edited.
      cell.value_brush = Brush();
      cell.value_string = "???";
      push_leaf(mapping, std::move(cell));
      return;
    }
    cell.brush_kind = ui::BrushKind::radial;
    stops = radial->stops();
  }
  cell.gradient_stops.assign(stops.begin(), stops.end());
  push_leaf(mapping, std::move(cell));
}

// Starts from the type's default and replaces it if the value's variant is in the list, so no
// value and an unknown variant both show the default. With the values a, b, c and a given c, the
// index is 2 and the display text ends in ".c".
void map_enumeration(ValueMapping& mapping, const Value* value, const Type& type) {
  const i_tarno_compiler::Enumeration& enumeration = type.enumeration_record();
  std::size_t index = enumeration.default_value;
  if (const auto* given = value ? value->get_if<tarno_interpreter::EnumerationValue>() : nullptr)
    for (std::size_t i = 0; i < enumeration.values.size(); ++i)
      if (enumeration.values[i] == given->variant) {
        index = i;
        break;
      }
  ui::PropertyValue cell = leaf(mapping, value, PropertyValueKind::Enum);
  // The default index is checked as well, since an enumeration without values has no entry to
  // read; the name is then empty.
  const std::string name = index < enumeration.values.size() ? enumeration.values[index] : std::string();
  cell.display_text = enumeration.name + "." + name;
  cell.value_string = enumeration.name;
  cell.choices = enumeration.values;
  // An index that does not fit the signed 32-bit field becomes 0 instead of a negative number.
  const std::int32_t selected =
      index <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ? static_cast<std::int32_t>(index) : 0;
  cell.selected_index = cell.value_int = selected;
  push_leaf(mapping, std::move(cell));
}

// Walks the fields of the type, not those of the value: a leaf field the record lacks is mapped
// with no value and still gets its column, and the columns follow the type's order.
void map_struct(ValueMapping& mapping, const Value* value, const Type& type) {
  mapping.is_struct_value = true;
  const tarno_interpreter::Struct* record = value ? value->get_if<tarno_interpreter::Struct>() : nullptr;
  for (const auto& [name, member_type] : type.struct_record().fields) {
    // With a budget of 2 and three number fields, two cells are made and the third field finds
    // nothing left, which sets the cut flag.
    if (budget_left(mapping) == 0) {
      mapping.cut = true;
      return;
    }
    ValueMapping member;
    // Field "b" inside "a" gets the path "a.b"; with an empty prefix it is just "b", without a
    // leading dot.
    member.path_prefix = mapping.path_prefix.empty() ? name : mapping.path_prefix + "." + name;
    member.cell_budget = budget_left(mapping);
    const Value* member_value = record != nullptr ? record->get_field(name) : nullptr;
    map_cells(member_type, member_value, member);
    // Returning before the merge keeps the cells of a half-mapped member out of the row.
    if (!take_budget(mapping, member)) return;
    mapping.too_complex |= member.too_complex;
    // The member's own titles and cells are dropped for a single code cell under the member's
    // path, so titles and cells still pair up. The flag was passed on just before, so an enclosing
    // struct or array treats this struct the same way.
    if (member.too_complex) {
      mapping.column_titles.push_back(member.path_prefix);
      mapping.current_row.push_back(code_cell(member_value));
      ++mapping.cell_count;
      continue;
    }
    for (std::string& title : member.column_titles) mapping.column_titles.push_back(std::move(title));
    // Taking the first row needs no check, because map_cells leaves at least one.
    for (ui::PropertyValue& cell : member.rows.front()) mapping.current_row.push_back(std::move(cell));
  }
}

// Elements become rows. Each is mapped under the array's own path, as elements have no name, so
// the paths in different rows agree and can share one set of titles.
void map_array(ValueMapping& mapping, const Value* value, const Type& type) {
  mapping.is_array_value = true;
  const tarno_interpreter::ModelValue* model = value ? value->get_if<tarno_interpreter::ModelValue>() : nullptr;
  // Nothing is added here for a missing or empty model; map_cells then supplies a single row
  // without cells.
  if (model == nullptr || model->is_empty()) return;
  const std::size_t count = model->row_count();
  for (std::size_t row = 0; row < count; ++row) {
    if (budget_left(mapping) == 0) {
      mapping.cut = true;
      return;
    }
    std::optional<Value> data = model->row_data(row);
    if (!data) break;
    ValueMapping element;
    element.path_prefix = mapping.path_prefix;
    element.cell_budget = budget_left(mapping);
    map_cells(type.element_type(), &*data, element);
    if (!take_budget(mapping, element)) return;
    mapping.too_complex |= element.too_complex;
    if (element.too_complex) {
      // Titles come from the first element only; repeating them for later rows would add columns
      // that no row fills.
      if (row == 0) mapping.column_titles.push_back(mapping.path_prefix);
      mapping.rows.push_back({code_cell(&*data)});
      ++mapping.cell_count;
      continue;
    }
    if (row == 0)
      for (std::string& title : element.column_titles) mapping.column_titles.push_back(std::move(title));
    mapping.rows.push_back(std::move(element.rows.front()));
  }
}

// The kinds of value no cell of the table can show: a value holding one is shown as its code.
bool has_no_cell(TypeKind kind) {
  switch (kind) {
    case TypeKind::Image:
    case TypeKind::Model:
    case TypeKind::PathData:
    case TypeKind::Easing:
    case TypeKind::UnitProduct: return true;
    default: return false;
  }
}

// Whether a value of the type could hold a member the table has no cell for.
bool holds_complex_type(const Type& type) {
  // Looks at types alone, so an array of images counts even if the value has no rows. That makes
  // it a cheap test for is_too_complex, which can then leave the rows of plain element types
  // unread.
  std::vector<const Type*> pending{&type};
  while (!pending.empty()) {
    const Type* at = pending.back();
    pending.pop_back();
    if (has_no_cell(at->kind())) return true;
    switch (at->kind()) {
      case TypeKind::Struct:
        for (const auto& field : at->struct_record().fields) pending.push_back(&field.second);
        break;
      case TypeKind::Array: pending.push_back(&at->element_type()); break;
      default: break;
    }
  }
  return false;
}

}  // namespace

// The spans view constants that live as long as the program, so callers may keep them. The three
// length kinds share one list and differ only in the index they are held at.
std::span<const WrittenUnit> units_of(TypeKind type) {
  switch (type) {
    case TypeKind::Duration: return kDurationUnits;
    case TypeKind::PhysicalLength:
    case TypeKind::LogicalLength:
    case TypeKind::Rem: return kLengthUnits;
    case TypeKind::Angle: return kAngleUnits;
    case TypeKind::Percent: return kPercentUnits;
    default: return {};
  }
}

std::vector<std::string> unit_model(std::span<const WrittenUnit> units) {
  std::vector<std::string> out;
  out.reserve(units.size());
  // The order is kept, so an index into the units is also an index into the texts.
  for (WrittenUnit unit : units) out.emplace_back(i_tarno_compiler::unit_text(unit));
  return out;
}

void map_color(ValueMapping& mapping, Color color, PropertyValueKind kind, std::string code) {
  ui::PropertyValue cell;
  // Alpha is written only when it is not 255, and then last: red 255, green 128, blue 0 gives
  // #ff8000 when opaque and #ff800080 with alpha 128.
  cell.display_text = color.alpha == 255
                          ? fmt::format("#{:02x}{:02x}{:02x}", color.red, color.green, color.blue)
                          : fmt::format("#{:02x}{:02x}{:02x}{:02x}", color.red, color.green, color.blue, color.alpha);
  cell.kind = cell.data_kind = kind;
  cell.value_brush = Brush(color);
  cell.brush_kind = ui::BrushKind::solid;
  // A solid colour also carries one stop of its own colour at the middle, so the cell's stop list
  // is not empty.
  cell.gradient_stops = {GradientStop{color, 0.5f}};
  cell.code = std::move(code);
  cell.value_path = mapping.path_prefix;
  push_leaf(mapping, std::move(cell));
}

namespace {

// The cells alone; only the whole value's code is written, by the caller.
void map_cells(const Type& type, const Value* value, ValueMapping& mapping) {
  // The mapping has to be fresh except for its path and budget: rows left from an earlier use
  // would keep the new cells from being moved out of current_row at the end.
  switch (type.kind()) {
    case TypeKind::Float32: {
      ui::PropertyValue cell = leaf(mapping, value, PropertyValueKind::Float);
      cell.value_float = static_cast<float>(number_of(value));
      // The text is made from the narrowed float, not the original double, so it agrees with the
      // number the cell holds.
      cell.display_text = float_text(cell.value_float);
      push_leaf(mapping, std::move(cell));
      break;
    }
    case TypeKind::Int32: {
      ui::PropertyValue cell = leaf(mapping, value, PropertyValueKind::Integer);
      cell.value_int = int_of(number_of(value));
      cell.display_text = std::to_string(cell.value_int);
      push_leaf(mapping, std::move(cell));
      break;
    }
    case TypeKind::String: {
      ui::PropertyValue cell = leaf(mapping, value, PropertyValueKind::String);
      if (const auto* text = value ? value->get_if<i_tarno_core::string::SharedString>() : nullptr)
        cell.value_string = std::string(text->as_str());
      // The quotes belong to the display text only; value_string keeps the bare text.
      cell.display_text = "\"" + cell.value_string + "\"";
      push_leaf(mapping, std::move(cell));
      break;
    }
    case TypeKind::Color: {
      const Brush* brush = brush_of(value);
      // A colour is read from a solid brush. A gradient held under a colour type has no solid
      // colour and falls back to Color{}, like a missing value.
      const Color* color = brush != nullptr ? brush->as_solid_color() : nullptr;
      map_color(mapping, color != nullptr ? *color : Color{}, PropertyValueKind::Color, code_of(value));
      break;
    }
    case TypeKind::Duration:
    case TypeKind::PhysicalLength:
    case TypeKind::LogicalLength:
    case TypeKind::Rem:
    case TypeKind::Angle:
    case TypeKind::Percent: {
      ui::PropertyValue cell = leaf(mapping, value, PropertyValueKind::Float);
      const std::span<const WrittenUnit> units = units_of(type.kind());
      const std::int32_t index = held_unit_index(type.kind());
      cell.value_float = static_cast<float>(number_of(value));
      // The number is not converted: it is shown with the unit it is already held in, for example
      // Ms at index 1 for a duration.
      cell.display_text =
          float_text(cell.value_float) + std::string(i_tarno_compiler::unit_text(units[static_cast<std::size_t>(index)]));
      cell.choices = unit_model(units);
      cell.selected_index = cell.value_int = index;
      push_leaf(mapping, std::move(cell));
      break;
    }
    case TypeKind::Bool: {
      ui::PropertyValue cell = leaf(mapping, value, PropertyValueKind::Boolean);
      const bool* flag = value ? value->get_if<bool>() : nullptr;
      cell.value_bool = flag != nullptr && *flag;
      cell.display_text = cell.value_bool ? "true" : "false";
      push_leaf(mapping, std::move(cell));
      break;
    }
    case TypeKind::Brush: {
      const Brush* brush = brush_of(value);
      // A missing value or one that is no brush takes the solid path with Color{}, so map_gradient
      // is not reached without a brush.
      if (brush == nullptr || brush->as_solid_color() != nullptr) {
        const Color* color = brush != nullptr ? brush->as_solid_color() : nullptr;
        map_color(mapping, color != nullptr ? *color : Color{}, PropertyValueKind::Brush, code_of(value));
      } else {
        map_gradient(mapping, value, *brush);
      }
      break;
    }
    case TypeKind::Enumeration: map_enumeration(mapping, value, type); break;
    case TypeKind::Struct: map_struct(mapping, value, type); break;
    case TypeKind::Array: map_array(mapping, value, type); break;
    default: {
      // Only a title is pushed and no cell, so the row stays empty; an enclosing struct or array
      // puts a code cell there when it sees the flag.
      if (has_no_cell(type.kind())) {
        mapping.column_titles.push_back(mapping.path_prefix);
        mapping.too_complex = true;
        break;
      }
      // The remaining kinds get a visible placeholder cell and, unlike those above, do not make
      // the value too complex.
      ui::PropertyValue cell = leaf(mapping, value, PropertyValueKind::Code);
      cell.display_text = "Unsupported type";
      cell.value_string = "???";
      push_leaf(mapping, std::move(cell));
      break;
    }
  }
  // Leaves and structs gather cells in current_row, while arrays fill the rows themselves. Either
  // way at least one row exists afterwards, though it has no cells for an empty array.
  if (mapping.rows.empty()) mapping.rows.push_back(std::exchange(mapping.current_row, {}));
}

}  // namespace

void map_value_and_type(const Type& type, const std::optional<Value>& value, ValueMapping& mapping) {
  map_cells(type, value ? &*value : nullptr, mapping);
  // The whole value's code is written however the cells came out, so it is there even for a
  // mapping that was cut or is too complex.
  mapping.code_value = code_cell(value ? &*value : nullptr);
}

ui::PropertyValue map_value_and_type_to_property_value(const Type& type, const std::optional<Value>& value,
                                                       std::string_view name) {
  ValueMapping mapping;
  mapping.path_prefix = std::string(name);
  // A second cell decides it: the value shows as code, so the others are not made.
  mapping.cell_budget = 2;
  map_cells(type, value ? &*value : nullptr, mapping);
  // A struct with one number gives one row of one cell, which is shown. A struct of two numbers
  // gives two cells, an array of two gives two rows and an empty array gives a row of none; these
  // show as code.
  if (!mapping.cut && !mapping.too_complex && mapping.rows.size() == 1 && mapping.rows.front().size() == 1)
    return std::move(mapping.rows.front().front());
  return code_cell(value ? &*value : nullptr);
}

bool is_too_complex(const Type& type, const std::optional<Value>& value) {
  // Walked with explicit stacks: arrays of structs of arrays nest as deep as their types.
  // The rows read from models are kept until the end, as their members are visited later.
  std::deque<Value> rows;
  std::vector<std::pair<const Type*, const Value*>> pending;
  pending.emplace_back(&type, value ? &*value : nullptr);
  while (!pending.empty()) {
    // The entry is copied out because pop_back destroys it.
    auto [at, held] = pending.back();
    pending.pop_back();
    // The type alone decides here, so an image field counts even when the record has no value for
    // it.
    if (has_no_cell(at->kind())) return true;
    switch (at->kind()) {
      case TypeKind::Struct: {
        const auto* record = held != nullptr ? held->get_if<tarno_interpreter::Struct>() : nullptr;
        for (const auto& [name, member_type] : at->struct_record().fields)
          pending.emplace_back(&member_type, record != nullptr ? record->get_field(name) : nullptr);
        break;
      }
      case TypeKind::Array: {
        const auto* model = held != nullptr ? held->get_if<tarno_interpreter::ModelValue>() : nullptr;
        // Rows of a type without such members cannot make the value too complex.
        if (model == nullptr || model->is_empty() || !holds_complex_type(at->element_type())) break;
        // The rows still have to be visited: if the elements are structs with an array of images,
        // the value is too complex only once one of those inner arrays has a row.
        for (std::size_t row = 0; row < model->row_count(); ++row) {
          std::optional<Value> data = model->row_data(row);
          if (!data) break;
          // The stack points at the stored row. Appending to a deque leaves its elements where
          // they are, whereas a growing vector would move them and leave those pointers dangling.
          rows.push_back(std::move(*data));
          pending.emplace_back(&at->element_type(), &rows.back());
        }
        break;
      }
      default: break;
    }
  }
  return false;
}

namespace ui {

// The field names are the ones gradient_stops_of reads, so the two have to change together.
Value gradient_stops_value(std::span<const GradientStop> stops) {
  std::vector<Value> rows;
  rows.reserve(stops.size());
  for (const GradientStop& stop : stops)
    rows.push_back(Value(tarno_interpreter::Struct{{"color", Value::from(stop.color)},
                                                   {"position", Value::number(stop.position)}}));
  return Value(tarno_interpreter::ModelValue(i_tarno_core::model::VecModel<Value>::make(std::move(rows))));
}

std::vector<GradientStop> gradient_stops_of(const Value& model) {
  std::vector<GradientStop> stops;
  const auto* rows = model.get_if<tarno_interpreter::ModelValue>();
  if (rows == nullptr || rows->is_empty()) return stops;
  const std::size_t count = rows->row_count();
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<Value> row = rows->row_data(i);
    const auto* record = row ? row->get_if<tarno_interpreter::Struct>() : nullptr;
    if (record == nullptr) break;
    // A record that lacks a field still counts as a stop, with Color{} or position 0 in its place.
    stops.push_back({field_or<Color>(*record, "color", Color{}), field_or<float>(*record, "position", 0.0f)});
  }
  return stops;
}

}  // namespace ui

}  // namespace tarno_lsp::preview

namespace tarno_interpreter {

using tarno_lsp::preview::ui::PropertyValue;

namespace {

// Counterpart of strings_of; the order is kept because the selected index refers to it.
Value strings_value(const std::vector<std::string>& texts) {
  std::vector<Value> rows;
  rows.reserve(texts.size());
  for (const std::string& text : texts) rows.push_back(Value::string(text));
  return Value(ModelValue(i_tarno_core::model::VecModel<Value>::make(std::move(rows))));
}

std::vector<std::string> strings_of(const Value* model) {
  std::vector<std::string> texts;
  const auto* rows = model != nullptr ? model->get_if<ModelValue>() : nullptr;
  if (rows == nullptr || rows->is_empty()) return texts;
  for (std::size_t i = 0; i < rows->row_count(); ++i) {
    std::optional<Value> row = rows->row_data(i);
    const auto* text = row ? row->get_if<i_tarno_core::string::SharedString>() : nullptr;
    // Reading ends at the first row that is no text. Skipping it would shift the later texts, and
    // a selected index would point at another choice.
    if (text == nullptr) break;
    texts.emplace_back(text->as_str());
  }
  return texts;
}

}  // namespace

// The keys are the UI's names and must match those in from_value: value_path travels as
// "accessor-path", data_kind as "value-kind" and choices as "visual-items".
Value ValueConversion<PropertyValue>::to_value(const PropertyValue& value) {
  return Value(Struct{{"accessor-path", Value::string(value.value_path)},
                      {"brush-kind", Value::from(value.brush_kind)},
                      {"code", Value::string(value.code)},
                      {"default-selection", Value::number(value.selected_index)},
                      {"display-string", Value::string(value.display_text)},
                      {"gradient-stops", tarno_lsp::preview::ui::gradient_stops_value(value.gradient_stops)},
                      {"is-translatable", Value::boolean(value.is_translatable)},
                      {"kind", Value::from(value.kind)},
                      {"tr-context", Value::string(value.tr_context)},
                      {"tr-plural", Value::string(value.tr_plural)},
                      {"tr-plural-expression", Value::string(value.tr_plural_expression)},
                      {"value-bool", Value::boolean(value.value_bool)},
                      {"value-brush", Value(value.value_brush)},
                      {"value-float", Value::number(value.value_float)},
                      {"value-int", Value::number(value.value_int)},
                      {"value-kind", Value::from(value.data_kind)},
                      {"value-string", Value::string(value.value_string)},
                      {"visual-items", strings_value(value.choices)}});
}

std::optional<PropertyValue> ValueConversion<PropertyValue>::from_value(Value&& value) {
  using tarno_lsp::preview::ui::field_or;
  using tarno_lsp::preview::ui::BrushKind;
  using tarno_lsp::preview::ui::PropertyValueKind;
  const Struct* record = value.get_if<Struct>();
  // Only a value that is no record fails; missing fields do not.
  if (record == nullptr) return std::nullopt;
  PropertyValue out;
  // The fallbacks repeat the member defaults of PropertyValue, so an empty record gives a default
  // cell.
  out.value_path = field_or<std::string>(*record, "accessor-path", "");
  out.brush_kind = field_or<BrushKind>(*record, "brush-kind", BrushKind::solid);
  out.code = field_or<std::string>(*record, "code", "");
  out.selected_index = field_or<std::int32_t>(*record, "default-selection", 0);
  out.display_text = field_or<std::string>(*record, "display-string", "");
  if (const Value* stops = record->get_field("gradient-stops"))
    out.gradient_stops = tarno_lsp::preview::ui::gradient_stops_of(*stops);
  out.is_translatable = field_or<bool>(*record, "is-translatable", false);
  out.kind = field_or<PropertyValueKind>(*record, "kind", PropertyValueKind::Boolean);
  out.tr_context = field_or<std::string>(*record, "tr-context", "");
  out.tr_plural = field_or<std::string>(*record, "tr-plural", "");
  out.tr_plural_expression = field_or<std::string>(*record, "tr-plural-expression", "");
  out.value_bool = field_or<bool>(*record, "value-bool", false);
  // A missing field or one that holds no brush leaves the default brush in place.
  if (const Value* brush = record->get_field("value-brush"))
    if (const auto* held = brush->get_if<i_tarno_core::graphics::Brush>()) out.value_brush = *held;
  out.value_float = field_or<float>(*record, "value-float", 0.0f);
  out.value_int = field_or<std::int32_t>(*record, "value-int", 0);
  out.data_kind = field_or<PropertyValueKind>(*record, "value-kind", PropertyValueKind::Boolean);
  out.value_string = field_or<std::string>(*record, "value-string", "");
  out.choices = strings_of(record->get_field("visual-items"));
  return out;
}

}  // namespace tarno_interpreter
