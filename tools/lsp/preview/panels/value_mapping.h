// The adapter between the engine's values and the editing UI's value cells: a value
// walked along its language type becomes one cell per leaf (a number with its unit
// choices, a colour, an enumeration with its values, a gradient with its stops), the
// column titles and rows of a table, and its whole as one code cell. Never fails: a
// value of the wrong kind or no value gives the neutral cell of its type. UI thread
// only (the cells hold list models); keeps nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/syntax/units.h"
#include "compiler/types/langtype.h"
#include "core/graphics/brush.h"
#include "core/graphics/color.h"
#include "interpreter/value.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {

namespace ui {

// One editable value cell of the editing UI. The field names are the engine's; the
// conversion to the UI's record writes the UI's own names.
struct PropertyValue {
  std::string value_path;
  BrushKind brush_kind = BrushKind::solid;
  std::string code;
  std::int32_t selected_index = 0;
  std::string display_text;
  std::vector<i_tarno_core::graphics::GradientStop> gradient_stops;
  bool is_translatable = false;
  PropertyValueKind kind = PropertyValueKind::Boolean;
  std::string tr_context;
  std::string tr_plural;
  std::string tr_plural_expression;
  bool value_bool = false;
  i_tarno_core::graphics::Brush value_brush;
  float value_float = 0;
  std::int32_t value_int = 0;
  PropertyValueKind data_kind = PropertyValueKind::Boolean;
  std::string value_string;
  std::vector<std::string> choices;
  friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

// The UI's `GradientStop` rows of `stops`, in order.
tarno_interpreter::Value gradient_stops_value(std::span<const i_tarno_core::graphics::GradientStop> stops);
// The stops of a list of the UI's `GradientStop` records; reading ends at the first row
// the model does not give or that is no record.
std::vector<i_tarno_core::graphics::GradientStop> gradient_stops_of(const tarno_interpreter::Value& model);

}  // namespace ui

struct ValueMapping {
  std::vector<std::string> column_titles;
  std::vector<ui::PropertyValue> current_row;
  std::vector<std::vector<ui::PropertyValue>> rows;
  ui::PropertyValue code_value;
  std::string path_prefix;
  bool too_complex = false;
  bool is_array_value = false;
  bool is_struct_value = false;
  // Cells are made up to the budget; past it the mapping stops and says so in `cut`,
  // its rows then holding the cells of the members and rows that fitted whole.
  std::size_t cell_budget = std::numeric_limits<std::size_t>::max();
  std::size_t cell_count = 0;
  bool cut = false;
};

// Fills `mapping` with the cells of `value` read as `type`. Structs and arrays nest as
// deep as their types, which the compiler bounds; they are mapped member by member.
void map_value_and_type(const i_tarno_compiler::Type& type, const std::optional<tarno_interpreter::Value>& value,
                        ValueMapping& mapping);

// Whether the value has a member no cell shows (an image, a model, a path, an easing),
// which makes it too complex for a table: what `map_value_and_type` says in
// `too_complex`, without making a cell or a text.
bool is_too_complex(const i_tarno_compiler::Type& type, const std::optional<tarno_interpreter::Value>& value);

// The one cell a property editor shows: the only cell of a one-cell mapping, else the
// whole value as code.
ui::PropertyValue map_value_and_type_to_property_value(const i_tarno_compiler::Type& type,
                                                       const std::optional<tarno_interpreter::Value>& value,
                                                       std::string_view name);

// Appends one colour cell of `kind` (`Color` or `Brush`) holding `code`.
void map_color(ValueMapping& mapping, i_tarno_core::graphics::Color color, ui::PropertyValueKind kind,
               std::string code);

// The suffix texts of `units`, in order.
std::vector<std::string> unit_model(std::span<const i_tarno_compiler::WrittenUnit> units);

// The units a number of `type` is edited in, in chooser order; empty for other types.
std::span<const i_tarno_compiler::WrittenUnit> units_of(i_tarno_compiler::TypeKind type);

}  // namespace tarno_lsp::preview

namespace tarno_interpreter {

template <>
struct ValueConversion<tarno_lsp::preview::ui::PropertyValue> {
  static Value to_value(const tarno_lsp::preview::ui::PropertyValue& value);
  static std::optional<tarno_lsp::preview::ui::PropertyValue> from_value(Value&& value);
};

}  // namespace tarno_interpreter
