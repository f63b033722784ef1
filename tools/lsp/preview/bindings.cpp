// Each entry names its handler where it lives: the wings answer the editing UI, the
// root only connects them. A handler that needs more than the callback's arguments
// reaches the state or the editing UI itself, through the road of `editing_ui_handle.h`.
#include "lsp/preview/bindings.h"

#include "lsp/preview/design/design_mode.h"
#include "lsp/preview/design/drag_item.h"
#include "lsp/preview/design/element_gestures.h"
#include "lsp/preview/design/library.h"
#include "lsp/preview/design/outline.h"
#include "lsp/preview/design/picking.h"
#include "lsp/preview/design/source_editing.h"
#include "lsp/preview/design/undo_redo.h"
#include "lsp/preview/engine/load.h"
#include "lsp/preview/panels/brushes.h"
#include "lsp/preview/panels/palette.h"
#include "lsp/preview/panels/property_panel.h"
#include "lsp/preview/panels/simulation_data.h"
#include "lsp/preview/panels/ui_callbacks.h"
#include "lsp/preview/panels/ui_filters.h"
#include "lsp/preview/remote/remote.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/ui/api.h"
#include "lsp/preview/ui_setup.h"

namespace tarno_lsp::preview {

namespace {

// Builds one table entry from a callback's name. `#name` turns the name into text and `on_##name`
// pastes it into the setter to call, so `TARNO_BIND(undo, undo_redo::undo)` yields the text "undo"
// and a function that calls `api.on_undo(undo_redo::undo)`. A misspelt name, or a handler whose
// signature the setter does not accept, thus fails to compile. The lambda captures nothing, so a
// handler has to be nameable at namespace scope; it cannot carry state of its own.
#define TARNO_BIND(name, handler) \
  CallbackBinding { #name, [](const ui::Api& api) { api.on_##name(handler); } }

// The left name is the callback in the editing UI, the right one the function that answers it, and
// the two need not match: `set_code_binding` is answered by `evaluate_binding`, `style_changed` by
// `change_style`. Search by the left name when starting from the UI. Unqualified handlers are
// looked up from `tarno_lsp::preview`, the others in the nested namespace they spell out. A new
// callback needs just a row here, since `bind_editing_ui` walks the whole table, in this order.
const CallbackBinding kBindings[] = {
    TARNO_BIND(select_at, element_selection::on_select_at),
    TARNO_BIND(select_behind, element_selection::on_select_behind),
    TARNO_BIND(selection_stack_at, element_selection::on_selection_stack_at),
    TARNO_BIND(filter_sort_selection_stack, element_selection::on_filter_sort_selection_stack),
    TARNO_BIND(find_selected_selection_stack_frame, on_find_selected_selection_stack_frame),
    TARNO_BIND(select_element, element_selection::on_select_element),
    TARNO_BIND(reselect, element_selection::on_reselect),
    TARNO_BIND(unselect, element_selection::on_unselect),
    TARNO_BIND(highlight_positions, element_selection::on_highlight_positions),
    TARNO_BIND(selected_element_can_move_to, on_selected_element_can_move_to),
    TARNO_BIND(selected_element_move, on_selected_element_move),
    TARNO_BIND(selected_element_resize, on_selected_element_resize),
    TARNO_BIND(selected_element_delete, delete_selected_element),
    TARNO_BIND(new_component_data, new_component_data),
    TARNO_BIND(move_element_instance_data, move_element_instance_data),
    TARNO_BIND(can_drop, on_can_drop),
    TARNO_BIND(drop, on_drop),
    TARNO_BIND(outline_can_drop, outline::on_outline_can_drop),
    TARNO_BIND(outline_drop, outline::on_outline_drop),
    TARNO_BIND(outline_select_element, outline::on_outline_select_element),
    TARNO_BIND(library_search, on_library_search),
    TARNO_BIND(properties_search, on_properties_search),
    TARNO_BIND(add_new_component, add_new_component),
    TARNO_BIND(rename_component, rename_component),
    TARNO_BIND(show_component, show_component),
    TARNO_BIND(show_preview_for, show_preview_for),
    TARNO_BIND(get_property_value, on_get_property_value),
    TARNO_BIND(get_property_value_table, on_get_property_value_table),
    TARNO_BIND(set_property_value_table, on_set_property_value_table),
    TARNO_BIND(insert_row_into_value_table, insert_row_into_value_table),
    TARNO_BIND(remove_row_from_value_table, remove_row_from_value_table),
    TARNO_BIND(set_code_binding, evaluate_binding),
    TARNO_BIND(test_code_binding, test_code_binding),
    TARNO_BIND(set_color_binding, on_set_color_binding),
    TARNO_BIND(set_element_id, set_element_id),
    TARNO_BIND(string_to_code, string_to_code),
    TARNO_BIND(property_declaration_ranges, on_property_declaration_ranges),
    TARNO_BIND(set_json_preview_data, on_set_json_preview_data),
    TARNO_BIND(design_unit_size, on_design_unit_size),
    TARNO_BIND(show_document, show_document),
    TARNO_BIND(remember_keyboard_opener, on_remember_keyboard_opener),
    TARNO_BIND(remember_keyboard_panel, on_remember_keyboard_panel),
    TARNO_BIND(return_keyboard_to_opener, on_return_keyboard_to_opener),
    TARNO_BIND(show_document_offset_range, show_document_offset_range),
    TARNO_BIND(create_brush, create_brush),
    TARNO_BIND(as_json_brush, on_as_json_brush),
    TARNO_BIND(as_tarno_brush, as_tarno_brush),
    TARNO_BIND(add_gradient_stop, on_add_gradient_stop),
    TARNO_BIND(move_gradient_stop, move_gradient_stop),
    TARNO_BIND(remove_gradient_stop, remove_gradient_stop),
    TARNO_BIND(clone_gradient_stops, clone_gradient_stops),
    TARNO_BIND(suggest_gradient_stop_at_position, on_suggest_gradient_stop_at_position),
    TARNO_BIND(suggest_gradient_stop_at_row, on_suggest_gradient_stop_at_row),
    TARNO_BIND(color_to_data, on_color_to_data),
    TARNO_BIND(rgba_to_color, rgba_to_color),
    TARNO_BIND(string_to_color, string_to_color),
    TARNO_BIND(string_is_color, string_is_color),
    TARNO_BIND(is_css_color, is_css_color),
    TARNO_BIND(filter_palettes, filter_palettes),
    TARNO_BIND(add_recent_color, on_add_recent_color),
    TARNO_BIND(clear_log_messages, on_clear_log_messages),
    TARNO_BIND(filter_log_messages, filter_log_messages),
    TARNO_BIND(reload_preview, reload_preview),
    TARNO_BIND(style_changed, change_style),
    TARNO_BIND(undo, undo_redo::undo),
    TARNO_BIND(redo, undo_redo::redo),
    TARNO_BIND(floating_editor_closed, on_floating_editor_closed),
    TARNO_BIND(remote_start_discovery, remote::on_remote_start_discovery),
    TARNO_BIND(remote_stop_discovery, remote::on_remote_stop_discovery),
    TARNO_BIND(remote_connect, remote::on_remote_connect),
    TARNO_BIND(remote_connect_manual, remote::on_remote_connect_manual),
    TARNO_BIND(remote_connect_serial, remote::on_remote_connect_serial),
    TARNO_BIND(remote_submit_pairing_code, remote::on_remote_submit_pairing_code),
    TARNO_BIND(remote_cancel_pairing, remote::on_remote_cancel_pairing),
    TARNO_BIND(remote_accept_unpaired, remote::on_remote_accept_unpaired),
    TARNO_BIND(remote_disconnect, remote::on_remote_disconnect),
};

#undef TARNO_BIND

// Callbacks deliberately left out of the table above, each with the reason. Nothing here is
// installed. The names are plain strings, so unlike those in `kBindings` the compiler does not
// check them: after a callback is renamed in the editing UI, its entry here has to be changed by
// hand. No name stands in both tables; when a callback listed here gets a handler in `kBindings`,
// remove its row.
const UnboundCallback kUnbound[] = {
    {"preview_user_settings_changed", "answered by the editing UI's own facade, `ui::PreviewUi`, which keeps them"},
    {"new_file", "a menu action this program leaves to whoever installs a handler"},
    {"load_demo", "a menu action this program leaves to whoever installs a handler"},
    {"share_permalink", "a menu action this program leaves to whoever installs a handler"},
    {"show_about", "a menu action this program leaves to whoever installs a handler"},
    {"property_panel_lines", "answered by the editing UI's own facade, `ui::answer_property_panel_lines`"},
    {"move_keyboard", "answered by the editing UI's own facade, `ui::answer_keyboard_moves`"},
};

}  // namespace

// The span views the static table without copying it, so it stays valid until the program ends and
// callers have nothing to free. Its length follows from the array, so adding a row needs no change
// here.
std::span<const CallbackBinding> callback_bindings() { return kBindings; }

// A view of static data, like `callback_bindings`. Together the two give the names bound here and
// the names left out on purpose, so a callback found in neither has simply not been considered in
// these tables.
std::span<const UnboundCallback> unbound_callbacks() { return kUnbound; }

// Runs each entry's `install` on `api`, which calls the matching `on_` setter. The entries use the
// reference only during this call and keep nothing of it, so the same table can serve another
// `Api` object later. Entries of `kUnbound` are not touched, and nothing is returned: a mismatch
// between table and UI shows up when compiling, not here.
void bind_editing_ui(const ui::Api& api) {
  for (const CallbackBinding& binding : kBindings) binding.install(api);
}

}  // namespace tarno_lsp::preview
