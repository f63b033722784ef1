// The simulation-data panel's side of the engine: one container per component or global
// listing its properties with the editor each gets (a plain value, JSON text or a
// table), one property's value as a cell or as a table of cells, rows added to and
// removed from such a table, and JSON text (typed, or written from a table) checked
// whole and then stored into the running preview. Keeps nothing between calls. UI
// thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interpreter/api.h"
#include "interpreter/value.h"
#include "lsp/preview/panels/value_mapping.h"
#include "lsp/preview/state/preview_data.h"

namespace tarno_lsp::preview {

namespace ui {
class Api;
}

// The container text the editing UI uses for the previewed component itself.
inline constexpr std::string_view kMainContainer = "<MAIN>";

// The main component for "" and the main marker, else the global of that name.
preview_data::PropertyContainer to_property_container(std::string_view text);

// The UI's `PropertyContainer` of the entries of one container (callables left out),
// titled `label`; none when no row is left.
std::optional<tarno_interpreter::Value> create_container(
    const std::string& label, const std::vector<std::pair<preview_data::PreviewDataKey, preview_data::PreviewData>>& entries);

// Every container of the snapshot: the main component's first, titled with the shown
// component's name (the main marker without one), then each global's.
tarno_interpreter::Value preview_data_containers(const preview_data::PreviewDataMap& data,
                                                 const std::optional<std::string>& component_name);

struct ValueTable {
  std::vector<std::string> column_titles;
  std::vector<std::vector<ui::PropertyValue>> rows;
  bool is_array = false;
};
// The UI's `PropertyValueTable` record, its rows vector-backed lists the UI may edit.
tarno_interpreter::Value table_value(const ValueTable& table);

// Shows the snapshot's containers in the panel. While the previewed component declares
// the same properties (a rebuild after an edit elsewhere), the panel keeps its model and
// with it its fields and what the user is typing in one; the values are read again from
// the instance now shown.
void show_preview_data(const ui::Api& api, const preview_data::PreviewDataMap& data,
                       const std::optional<std::string>& component_name);

// The property's value as one cell, or as a table; empty without an instance or entry.
ui::PropertyValue get_property_value(const std::optional<tarno_interpreter::ComponentInstance>& instance,
                                     std::string_view container, std::string_view property_name);
ValueTable get_property_value_table(const std::optional<tarno_interpreter::ComponentInstance>& instance,
                                    std::string_view container, std::string_view property_name);

// The cells of a row added to a table: each template cell's path and kind with the
// neutral value of that kind, its code valid JSON.
std::vector<ui::PropertyValue> new_row_cells(const std::vector<ui::PropertyValue>& template_row);
// On the UI's `PropertyValueTable` record; only an array table with vector-backed rows
// changes.
void insert_row_into_value_table(const tarno_interpreter::Struct& table, std::int32_t row);
void remove_row_from_value_table(const tarno_interpreter::Struct& table, std::int32_t row);

// The table's rows (the UI's lists of `PropertyValue` records) as JSON text, stored like
// typed JSON; the message for the user, empty on success.
std::string set_property_value_table(const std::optional<tarno_interpreter::ComponentInstance>& instance,
                                     std::string_view container, std::string_view property_name,
                                     const tarno_interpreter::ModelValue& rows, bool is_array,
                                     const std::optional<std::filesystem::path>& document_directory = std::nullopt);

// Stores the JSON value into the property, or with an empty name the members of a JSON
// object into every settable property of the container. Every value is read and
// converted before the first is stored, so a text that does not fit changes nothing.
// Relative image paths resolve against `document_directory`. The message for the user,
// empty on success.
std::string set_json_preview_data(const std::optional<tarno_interpreter::ComponentInstance>& instance,
                                  std::string_view container, std::string_view property_name,
                                  std::string_view json,
                                  const std::optional<std::filesystem::path>& document_directory = std::nullopt);

// The size in logical pixels of one `unit`, "rem" or "phx", in `instance` as its own
// bindings read it; 0 for another unit or without an instance.
float design_unit_size(const std::optional<tarno_interpreter::ComponentInstance>& instance, std::string_view unit);

// The directory of the previewed document; none without one or for a document not a file.
std::optional<std::filesystem::path> previewed_document_directory();

// The handlers of the simulation-data callbacks that the functions above do not answer
// themselves: a property's value as a cell and as a table, a table written back, and
// JSON text stored, of the instance the preview shows.
tarno_interpreter::Struct on_get_property_value(std::string container, std::string name);
tarno_interpreter::Struct on_get_property_value_table(std::string container, std::string name);
std::string on_set_property_value_table(std::string container, std::string name, tarno_interpreter::ModelValue rows,
                                        bool is_array);
std::string on_set_json_preview_data(std::string container, std::string name, std::string json, bool report);
float on_design_unit_size(std::string unit);

}  // namespace tarno_lsp::preview
