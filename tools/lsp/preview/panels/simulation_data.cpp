/*
 * Turns a snapshot of preview data into the list records the editing UI shows, and carries edits
 * back into the running instance. On the way out the snapshot is grouped by container into records
 * that hold names and editor choices but no values; the on_ handlers look a value up in the
 * current instance when the UI asks. On the way back a table is written as JSON text and then
 * takes the path of typed JSON, so both meet the same checks. A per-thread counter, raised by
 * show_preview_data, ties the reading handlers to the instance shown.
 */
#include "lsp/preview/panels/simulation_data.h"

#include <algorithm>
#include <map>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "core/items/window_item.h"
#include "core/model/model.h"
#include "core/properties/property.h"
#include "core/window/window.h"
#include "editor-preview/document_cache.h"
#include "interpreter/json.h"
#include "lsp/preview/panels/value_tables.h"
#include "lsp/preview/ui/api_types.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/state/to_lsp.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

namespace {

using i_tarno_compiler::PropertyVisibility;
using i_tarno_compiler::TypeKind;
using i_tarno_core::model::VecModel;
using preview_data::PreviewData;
using preview_data::PreviewDataKey;
using tarno_interpreter::ModelValue;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using ui::PropertyValueKind;

// The inverse of to_property_container: a global gives its name, anything else the main marker.
// The text ends up as "container-id", which the UI can hand back to the handlers to find the same
// container.
std::string container_text(const preview_data::PropertyContainer& container) {
  if (const auto* global = std::get_if<preview_data::PropertyContainer::Global>(&container.value)) return global->name;
  return std::string(kMainContainer);
}

Value list_of(std::vector<Value> rows) { return Value(ModelValue(VecModel<Value>::make(std::move(rows)))); }

// Shared lookup of the two value readers. No instance and no entry both come back as nullopt, so
// the callers treat them alike.
std::optional<PreviewData> entry_of(const std::optional<tarno_interpreter::ComponentInstance>& instance,
                                    std::string_view container, std::string_view property_name) {
  if (!instance) return std::nullopt;
  return preview_data::get_preview_data(*instance, to_property_container(container), property_name);
}

// Packs cells into a vector-backed list of records, the form a table row has in the UI; cells_of
// reads it back.
Value row_of(const std::vector<ui::PropertyValue>& cells) {
  std::vector<Value> values;
  values.reserve(cells.size());
  for (const ui::PropertyValue& cell : cells) values.push_back(Value::from(cell));
  return list_of(std::move(values));
}

// A value that is not a list gives no cells, and an element that does not convert to a cell is
// skipped, so the result can be shorter than the row.
std::vector<ui::PropertyValue> cells_of(const Value& row) {
  std::vector<ui::PropertyValue> cells;
  const auto* model = row.get_if<ModelValue>();
  if (model == nullptr) return cells;
  for (std::size_t i = 0; i < model->row_count(); ++i) {
    std::optional<Value> data = model->row_data(i);
    if (!data) break;
    if (auto cell = std::move(*data).try_into<ui::PropertyValue>()) cells.push_back(std::move(*cell));
  }
  return cells;
}

// Gives the concrete list behind an array table so that rows can be inserted and removed in place,
// in the very list the record holds. Null for a struct table, for a missing "values" field and for
// a model of another type. The pointer is borrowed from the table, which must outlive its use.
VecModel<Value>* array_rows(const Struct& table) {
  if (!ui::field_or<bool>(table, "is-array", false)) return nullptr;
  const Value* rows = table.get_field("values");
  const auto* model = rows != nullptr ? rows->get_if<ModelValue>() : nullptr;
  return model != nullptr ? model->as<VecModel<Value>>() : nullptr;
}

// Counts the instances the panel has been shown for. The value reads of the editing UI
// read it, so a new instance makes their bindings read again, also where the panel's
// model stays.
i_tarno_core::properties::Property<std::uint64_t>& shown_instances() {
  // One counter per thread. A handler that reads it inside a binding makes that binding depend on
  // it, so raising the count has the value asked for again.
  thread_local i_tarno_core::properties::Property<std::uint64_t> count{0};
  return count;
}

// The rows of a list, each its own record (containers, or the entries of one).
std::vector<const Struct*> records_of(const ModelValue& model, std::vector<Value>& rows) {
  // The returned pointers point into `rows`, so the caller has to keep that vector alive and
  // unchanged while using them.
  rows.clear();
  for (std::size_t i = 0; i < model.row_count(); ++i)
    if (std::optional<Value> row = model.row_data(i)) rows.push_back(std::move(*row));
  // Pointers are taken only after the last push_back, since growing the vector would move the
  // values and leave earlier pointers dangling. A row that is not a record stays as a null
  // pointer, which keeps the positions aligned.
  std::vector<const Struct*> records;
  for (const Value& row : rows) records.push_back(row.get_if<Struct>());
  return records;
}

// Tells whether the panel can keep its model. It compares ids, titles and the entry records in
// order, which hold name, getter and setter flags and edit mode but no value. A changed value
// alone therefore keeps the model, unless it moves the property to another editor. An empty shown
// list never counts as the same, so a first fill is always set.
bool same_containers(const ModelValue& shown, const ModelValue& fresh) {
  if (shown.is_empty() || shown.row_count() != fresh.row_count()) return false;
  std::vector<Value> shown_rows, fresh_rows;
  const std::vector<const Struct*> a = records_of(shown, shown_rows);
  const std::vector<const Struct*> b = records_of(fresh, fresh_rows);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == nullptr || b[i] == nullptr) return false;
    for (const char* field : {"container-id", "container-name"})
      if (ui::field_or<std::string>(*a[i], field, "") != ui::field_or<std::string>(*b[i], field, "")) return false;
    const Value* a_entries = a[i]->get_field("properties");
    const Value* b_entries = b[i]->get_field("properties");
    const auto* a_model = a_entries != nullptr ? a_entries->get_if<ModelValue>() : nullptr;
    const auto* b_model = b_entries != nullptr ? b_entries->get_if<ModelValue>() : nullptr;
    // Equal row counts are settled first, so that the loop over one list also covers the whole of
    // the other.
    if (a_model == nullptr || b_model == nullptr || a_model->row_count() != b_model->row_count()) return false;
    for (std::size_t j = 0; j < a_model->row_count(); ++j)
      if (a_model->row_data(j) != b_model->row_data(j)) return false;
  }
  return true;
}

}  // namespace

void show_preview_data(const ui::Api& api, const preview_data::PreviewDataMap& data,
                       const std::optional<std::string>& component_name) {
  // The fresh list is built in full even when it is then dropped, because the comparison needs it.
  // Dereferencing its ModelValue is sound because preview_data_containers returns a list also for
  // an empty snapshot.
  const Value fresh = preview_data_containers(data, component_name);
  const ModelValue shown = api.preview_data();
  if (!same_containers(shown, *fresh.get_if<ModelValue>())) api.set_preview_data(*fresh.get_if<ModelValue>());
  // Raised on both paths. When the model is kept, this is what makes the values on display follow
  // the new instance.
  shown_instances().set(shown_instances().get_untracked() + 1);
}

preview_data::PropertyContainer to_property_container(std::string_view text) {
  if (text.empty() || text == kMainContainer) return preview_data::PropertyContainer::main();
  return preview_data::PropertyContainer::global(std::string(text));
}

// All entries must belong to one container, since the id is taken from the first one that is not a
// callable. The label is only the title; for the main component it can differ from the id.
std::optional<Value> create_container(const std::string& label,
                                      const std::vector<std::pair<PreviewDataKey, PreviewData>>& entries) {
  std::vector<Value> rows;
  std::optional<std::string> id;
  for (const auto& [key, data] : entries) {
    if (preview_data::is_callable(data.ty)) continue;
    // Only the editor is chosen here: the cells are made when the entry shows them.
    const bool too_complex = is_too_complex(data.ty, data.value);
    // The mode picks the editor: 0 a plain value, 1 JSON text, 2 a table. A simple string gets 0,
    // a simple array or struct gets 2, and anything too complex gets 1 whatever its type.
    std::int32_t edit_mode = too_complex ? 1 : 0;
    if (data.ty.is(TypeKind::Array) || data.ty.is(TypeKind::Struct)) edit_mode = too_complex ? 1 : 2;
    // Output gives a getter only, Input a setter only, InOut both, and any other visibility
    // neither.
    const PropertyVisibility visibility = data.visibility;
    rows.push_back(Value(Struct{
        {"name", Value::string(key.property_name)},
        {"has-getter", Value::boolean(visibility == PropertyVisibility::Output || visibility == PropertyVisibility::InOut)},
        {"has-setter", Value::boolean(visibility == PropertyVisibility::Input || visibility == PropertyVisibility::InOut)},
        {"edit-mode", Value::number(edit_mode)}}));
    if (!id) id = container_text(key.container);
  }
  // This check also guards the dereference of `id` below: the first row added sets it, so it is
  // present whenever there is a row.
  if (rows.empty()) return std::nullopt;
  return Value(Struct{{"container-id", Value::string(*id)},
                      {"container-name", Value::string(label)},
                      {"properties", list_of(std::move(rows))}});
}

Value preview_data_containers(const preview_data::PreviewDataMap& data,
                              const std::optional<std::string>& component_name) {
  // The map orders the main component first, then globals by name.
  std::vector<Value> containers;
  std::vector<std::pair<PreviewDataKey, PreviewData>> group;
  // Closes the group collected so far and empties it for the next container. A group holding only
  // callables adds nothing to the result.
  auto flush = [&] {
    if (group.empty()) return;
    const std::string label = std::holds_alternative<preview_data::PropertyContainer::Main>(group.front().first.container.value)
                                  ? component_name.value_or(std::string(kMainContainer))
                                  : container_text(group.front().first.container);
    if (std::optional<Value> container = create_container(label, group)) containers.push_back(std::move(*container));
    group.clear();
  };
  // A change of container ends a group, which relies on the map keeping the entries of one
  // container next to each other.
  for (const auto& [key, entry] : data) {
    if (!group.empty() && group.front().first.container != key.container) flush();
    group.emplace_back(key, entry);
  }
  // The last group has no following key to end it, so it is closed here; with an empty snapshot
  // this does nothing.
  flush();
  return list_of(std::move(containers));
}

// Each row becomes a new vector-backed list, as does the list of rows. That is what array_rows
// looks for, so a table built here can later be edited in place if it is an array.
Value table_value(const ValueTable& table) {
  std::vector<Value> titles;
  for (const std::string& title : table.column_titles) titles.push_back(Value::string(title));
  std::vector<Value> rows;
  for (const auto& row : table.rows) rows.push_back(row_of(row));
  return Value(Struct{{"headers", list_of(std::move(titles))},
                      {"values", list_of(std::move(rows))},
                      {"is-array", Value::boolean(table.is_array)}});
}

ui::PropertyValue get_property_value(const std::optional<tarno_interpreter::ComponentInstance>& instance,
                                     std::string_view container, std::string_view property_name) {
  std::optional<PreviewData> entry = entry_of(instance, container, property_name);
  if (!entry) return {};
  return map_value_and_type_to_property_value(entry->ty, entry->value, "");
}

ValueTable get_property_value_table(const std::optional<tarno_interpreter::ComponentInstance>& instance,
                                    std::string_view container, std::string_view property_name) {
  std::optional<PreviewData> entry = entry_of(instance, container, property_name);
  if (!entry) return {};
  ValueMapping mapping;
  map_value_and_type(entry->ty, entry->value, mapping);
  return {std::move(mapping.column_titles), std::move(mapping.rows), mapping.is_array_value};
}

// Only path and kind are carried over from most templates, so their old values do not leak into
// the new row. For an enum the type name, choices and selection are copied too.
std::vector<ui::PropertyValue> new_row_cells(const std::vector<ui::PropertyValue>& template_row) {
  std::vector<ui::PropertyValue> cells;
  cells.reserve(template_row.size());
  for (const ui::PropertyValue& model : template_row) {
    ui::PropertyValue cell;
    cell.value_path = model.value_path;
    cell.kind = model.kind;
    std::string choice;
    switch (model.kind) {
      case PropertyValueKind::Boolean: cell.display_text = "false"; break;
      case PropertyValueKind::Code: cell.display_text = "Code"; break;
      case PropertyValueKind::Enum: {
        // The new enum cell repeats the template's selection: with value_string "Align", choices
        // "start" and "end" and index 1 it shows "Align.end". A negative index reads the first
        // choice, and an index past the end leaves the choice empty.
        const std::size_t index = model.selected_index < 0 ? 0 : static_cast<std::size_t>(model.selected_index);
        if (index < model.choices.size()) choice = model.choices[index];
        cell.display_text = model.value_string + "." + choice;
        cell.choices = model.choices;
        cell.value_string = model.value_string;
        cell.selected_index = cell.value_int = model.selected_index;
        break;
      }
      case PropertyValueKind::Float: cell.display_text = "0.0"; break;
      case PropertyValueKind::Integer: cell.display_text = "0"; break;
      // An empty string shows as the existing rows show it.
      case PropertyValueKind::String: cell.display_text = "\"\""; break;
      case PropertyValueKind::Brush:
      case PropertyValueKind::Color: cell.display_text = "#00000000"; break;
    }
    // The code is what the row is written back as, so it must be JSON of its kind.
    cell.code = new_cell_code(model.kind, choice);
    cells.push_back(std::move(cell));
  }
  return cells;
}

// The first existing row serves as the template for paths and kinds; without one the new row has
// no cells.
void insert_row_into_value_table(const Struct& table, std::int32_t row) {
  VecModel<Value>* rows = array_rows(table);
  if (rows == nullptr) return;
  std::vector<ui::PropertyValue> template_row;
  if (rows->row_count() > 0)
    if (std::optional<Value> first = rows->row_data(0)) template_row = cells_of(*first);
  const std::size_t count = rows->row_count();
  // The position is clamped to the list. With 3 rows, 1 inserts before the second row, while -1
  // and 9 both append at 3.
  const std::size_t at = row < 0 ? count : std::min(static_cast<std::size_t>(row), count);
  (void)rows->insert_row(at, row_of(new_row_cells(template_row)));
}

// Unlike insertion, a position outside the list is ignored rather than clamped, so a stale index
// from the UI does not delete a neighbouring row.
void remove_row_from_value_table(const Struct& table, std::int32_t row) {
  VecModel<Value>* rows = array_rows(table);
  if (rows == nullptr || row < 0 || static_cast<std::size_t>(row) >= rows->row_count()) return;
  (void)rows->remove_row(static_cast<std::size_t>(row));
}

std::string set_property_value_table(const std::optional<tarno_interpreter::ComponentInstance>& instance,
                                     std::string_view container, std::string_view property_name,
                                     const ModelValue& rows, bool is_array,
                                     const std::optional<std::filesystem::path>& document_directory) {
  std::vector<std::vector<TableCell>> table;
  // An empty model leaves `table` without rows, which is still converted and stored, so emptying a
  // table reaches the property.
  if (!rows.is_empty())
    for (std::size_t i = 0; i < rows.row_count(); ++i) {
      std::optional<Value> row = rows.row_data(i);
      if (!row) break;
      std::vector<TableCell> cells;
      if (const auto* model = row->get_if<ModelValue>())
        for (std::size_t j = 0; j < model->row_count(); ++j) {
          std::optional<Value> data = model->row_data(j);
          const Struct* record = data ? data->get_if<Struct>() : nullptr;
          if (record == nullptr) break;
          // The table editor flags a cell it wrote and keeps the typed JSON beside the read one.
          const bool edited = ui::field_or<bool>(*record, "code-edited", false);
          cells.push_back({ui::field_or<std::string>(*record, "accessor-path", ""),
                           ui::field_or<std::string>(*record, edited ? "edited-code" : "code", "")});
        }
      // A row that is not a list still adds an entry without cells, so later rows keep their
      // positions.
      table.push_back(std::move(cells));
    }
  tl::expected<std::string, std::string> text = table_json_text(table, is_array);
  if (!text) return text.error();
  return set_json_preview_data(instance, container, property_name, *text, document_directory);
}

std::string set_json_preview_data(const std::optional<tarno_interpreter::ComponentInstance>& instance,
                                  std::string_view container, std::string_view property_name,
                                  std::string_view json, const std::optional<std::filesystem::path>& document_directory) {
  // With the error code overload, malformed text is reported through `error` and becomes a message
  // for the user instead of an exception.
  boost::system::error_code error;
  const boost::json::value parsed = boost::json::parse(json, error);
  if (error) return "Input is not valid JSON: " + error.message();
  // An empty name addresses the whole container, whose values are looked up by member name, so
  // only an object will do. The get_object call below relies on this check.
  if (property_name.empty() && !parsed.is_object()) return "Input for Tarno Element is not a JSON object";
  if (!instance) return "No preview loaded";

  const preview_data::PropertyContainer target = to_property_container(container);
  const tarno_interpreter::ComponentDefinition definition = instance->definition();
  if (const auto* global = std::get_if<preview_data::PropertyContainer::Global>(&target.value))
    if (!definition.global_properties_and_callbacks(global->name)) return "Global " + global->name + " does not exist";
  std::optional<std::string> name;
  if (!property_name.empty()) name = std::string(property_name);

  // Every value is read and converted first: a text that does not fit as a whole stores
  // nothing.
  std::vector<std::pair<std::string, Value>> values;
  // The loop runs over the settable properties, not over the JSON members. For a whole container
  // each of them must be present in the object, while members that match no property are ignored.
  for (const tarno_interpreter::PublicMember& member : preview_data::json_settable_properties(definition, target, name)) {
    const boost::json::value* member_json = &parsed;
    if (!name) {
      member_json = parsed.get_object().if_contains(member.name);
      if (member_json == nullptr) return "Value for property " + member.name + " not found in JSON object";
    }
    tl::expected<Value, std::string> value = tarno_interpreter::value_from_json(member.type, *member_json, document_directory);
    if (!value) return "Could not convert JSON value for property " + member.name;
    values.emplace_back(member.name, std::move(*value));
  }
  // Reached with nothing to store when no settable property matched, for example for a name the
  // container does not have.
  if (values.empty()) return "No property set";
  std::string message;
  // A failed store does not end the loop: the remaining members are still stored, and the first
  // error is the one returned.
  for (auto& [member, value] : values) {
    auto stored = preview_data::set_preview_data(*instance, target, member, std::move(value));
    if (!stored && message.empty()) message = std::move(stored.error());
  }
  return message;
}

// The borrowed state is released when this returns, so the handlers that pass the result on do not
// hold it while a value is stored.
std::optional<std::filesystem::path> previewed_document_directory() {
  auto state = borrow();
  if (!state->current_component) return std::nullopt;
  const std::optional<i_tarno_compiler::SourcePath> path =
      i_tarno_editor_preview::source_path_of_url(state->current_component->url);
  if (!path || path->as_file() == nullptr) return std::nullopt;
  return path->as_file()->parent_path();
}

float design_unit_size(const std::optional<tarno_interpreter::ComponentInstance>& instance, std::string_view unit) {
  namespace items = i_tarno_core::items;
  if (!instance) return 0;
  if (unit == "rem") {
    // As `1rem` reads in the design: its nearest window item outwards that sets a size
    // (the design's own root, else the window it is shown in), else the platform's.
    const i_tarno_core::item_tree::ItemTreeRc& tree = instance->item_tree();
    if (std::optional<items::WindowItemHandle> window = items::next_window_item(tree))
      if (std::optional<i_tarno_core::LogicalLength> size = items::WindowItem::resolve_font_property(*window))
        return size->value;
    if (std::optional<i_tarno_core::LogicalLength> platform = items::WindowItem::platform_default_font_size(tree))
      return platform->value;
    // The last resort, used when neither a window item nor the platform gives a font size.
    return 12;
  }
  if (unit == "phx") {
    auto adapter = instance->window_adapter();
    if (!adapter || !*adapter) return 0;
    const float scale = (*adapter)->window().inner().scale_factor();
    // At a scale factor of 2 one phx is 0.5 logical pixels. A scale of 0 or below gives 0 instead
    // of a division by zero.
    return scale > 0 ? 1 / scale : 0;
  }
  return 0;
}

float on_design_unit_size(std::string unit) {
  (void)shown_instances().get();
  return design_unit_size(component_instance(), unit);
}

// An absent property still yields a record, made from a default cell. The record is copied out
// before the temporary Value holding it goes away.
ui::Record on_get_property_value(std::string container, std::string name) {
  (void)shown_instances().get();
  return *Value::from(get_property_value(component_instance(), container, name)).get_if<Struct>();
}

ui::Record on_get_property_value_table(std::string container, std::string name) {
  (void)shown_instances().get();
  return *table_value(get_property_value_table(component_instance(), container, name)).get_if<Struct>();
}

std::string on_set_property_value_table(std::string container, std::string name, ui::Model rows,
                                        bool is_array) {
  return set_property_value_table(component_instance(), container, name, rows, is_array,
                                  previewed_document_directory());
}

// `report` affects telemetry alone. The event is sent before the text is checked, so it also goes
// out for input that is then rejected.
std::string on_set_json_preview_data(std::string container, std::string name, std::string json, bool report) {
  if (report)
    if (std::shared_ptr<PreviewToLsp> to_lsp = borrow()->to_lsp)
      to_lsp->send_telemetry({{"type", boost::json::value("data_json_changed")}});
  return set_json_preview_data(component_instance(), container, name, json, previewed_document_directory());
}

}  // namespace tarno_lsp::preview
