// The preview engine's one way into the editing UI: a typed handle of the
// exported global `Api` of a live `PreviewUi`. Every property has a getter and
// a setter, every callback an `on_` method that installs the handler (replacing
// an earlier one) and an `invoke_` method that calls it as the UI would. The
// UI-language names appear only in the tables below.
//
// UI thread only. Setting a value equal to the stored one wakes no binding.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/graphics/brush.h"
#include "core/graphics/color.h"
#include "core/component_factory.h"
#include "core/input/data_transfer.h"
#include "core/lengths.h"
#include "interpreter/api.h"
#include "interpreter/value.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview::ui {

using Length = i_tarno_core::LogicalLength;
using Color = i_tarno_core::graphics::Color;
using Brush = i_tarno_core::graphics::Brush;
using Model = tarno_interpreter::ModelValue;  // rows are interpreter values
using Record = tarno_interpreter::Struct;
using DataTransfer = i_tarno_core::input::DataTransfer;
using ComponentFactory = i_tarno_core::ComponentFactory;

// name, UI-language name, C++ type.
#define TARNO_PREVIEW_API_PROPERTIES(X)                                   \
  X(always_on_top, "always-on-top", bool)                                 \
  X(show_preview_ui, "show-preview-ui", bool)                             \
  X(preview_mode, "preview-mode", PreviewMode)                            \
  X(remote_chooser_hidden, "remote-chooser-hidden", bool)                 \
  X(demos, "demos", Model)                                                \
  X(status_text, "status-text", std::string)                              \
  X(preview_area, "preview-area", ComponentFactory)                       \
  X(diagnostic_summary, "diagnostic-summary", DiagnosticSummary)          \
  X(draw_area_mode, "draw-area-mode", DrawAreaMode)                       \
  X(resize_to_preferred_size, "resize-to-preferred-size", bool)           \
  X(focus_preview, "focus-preview", bool)                                 \
  X(focus_body, "focus-body", bool)                                       \
  X(close_element_editors, "close-element-editors", bool)                 \
  X(uses_widgets, "uses-widgets", bool)                                   \
  X(known_styles, "known-styles", Model)                                  \
  X(current_style, "current-style", std::int32_t)                         \
  X(can_undo, "can-undo", bool)                                           \
  X(can_redo, "can-redo", bool)                                           \
  X(current_element, "current-element", ElementInformation)               \
  X(selection, "selection", Selection)                                    \
  X(control_key_name, "control-key-name", std::string)                    \
  X(drop_mark, "drop-mark", DropMark)                                     \
  X(properties, "properties", Model)                                      \
  X(outline, "outline", Model)                                            \
  X(known_components, "known-components", Model)                          \
  X(preview_data, "preview-data", Model)                                  \
  X(palettes, "palettes", Model)                                          \
  X(recent_colors, "recent-colors", Model)                                \
  X(log_messages, "log-messages", Model)                                  \
  X(auto_clear_console, "auto-clear-console", bool)                       \
  X(remote_connection_state, "remote-connection-state", RemoteConnectionState) \
  X(remote_connection_target, "remote-connection-target", std::string)    \
  X(remote_connection_message, "remote-connection-message", std::string)  \
  X(remote_discovered_viewers, "remote-discovered-viewers", Model)        \
  X(remote_pairing_code_length, "remote-pairing-code-length", std::int32_t)

// name, UI-language name, C++ signature.
#define TARNO_PREVIEW_API_CALLBACKS(X)                                                                  \
  X(select_at, "select-at", void(Length, Length, bool))                                                 \
  X(select_behind, "select-behind", void(Length, Length, bool, bool))                                   \
  X(selection_stack_at, "selection-stack-at", Model(float, float))                                      \
  X(filter_sort_selection_stack, "filter-sort-selection-stack", Model(Model, std::string, SelectionStackFilter)) \
  X(find_selected_selection_stack_frame, "find-selected-selection-stack-frame", Record(Model))           \
  X(select_element, "select-element", void(std::string, std::int32_t, float, float))                    \
  X(reselect, "reselect", void())                                                                       \
  X(unselect, "unselect", void())                                                                       \
  X(highlight_positions, "highlight-positions", Model(std::string, std::int32_t))                       \
  X(selected_element_can_move_to, "selected-element-can-move-to", bool(Length, Length, Length, Length)) \
  X(selected_element_move, "selected-element-move", void(Length, Length, Length, Length))               \
  X(selected_element_resize, "selected-element-resize", void(Length, Length, Length, Length))           \
  X(selected_element_delete, "selected-element-delete", void())                                         \
  X(new_component_data, "new-component-data", DataTransfer(std::int32_t))                               \
  X(move_element_instance_data, "move-element-instance-data", DataTransfer(std::string, std::int32_t))  \
  X(can_drop, "can-drop", bool(DataTransfer, Length, Length, bool))                                     \
  X(drop, "drop", void(DataTransfer, Length, Length))                                                   \
  X(outline_can_drop, "outline-can-drop", bool(DataTransfer, std::string, std::int32_t, DropLocation))  \
  X(outline_drop, "outline-drop", void(DataTransfer, std::string, std::int32_t, DropLocation))          \
  X(outline_select_element, "outline-select-element", void(std::string, std::int32_t, bool))            \
  X(library_search, "library-search", void(std::string))                                                \
  X(properties_search, "properties-search", void(std::string))                                          \
  X(add_new_component, "add-new-component", void())                                                     \
  X(rename_component, "rename-component", void(std::string, std::string, std::string))                  \
  X(show_component, "show-component", void(std::string, std::string))                                   \
  X(show_preview_for, "show-preview-for", void(std::string, std::string))                               \
  X(get_property_value, "get-property-value", Record(std::string, std::string))                         \
  X(get_property_value_table, "get-property-value-table", Record(std::string, std::string))             \
  X(set_property_value_table, "set-property-value-table", std::string(std::string, std::string, Model, bool)) \
  X(insert_row_into_value_table, "insert-row-into-value-table", void(Record, std::int32_t))             \
  X(remove_row_from_value_table, "remove-row-from-value-table", void(Record, std::int32_t))             \
  X(set_code_binding, "set-code-binding",                                                               \
    void(std::string, std::int32_t, std::int32_t, std::string, std::string))                            \
  X(test_code_binding, "test-code-binding",                                                             \
    bool(std::string, std::int32_t, std::int32_t, std::string, std::string))                            \
  X(set_color_binding, "set-color-binding", void(std::string, std::int32_t, std::int32_t, std::string, Color)) \
  X(set_element_id, "set-element-id", void(std::string, std::int32_t, std::int32_t, std::string))       \
  X(string_to_code, "string-to-code", std::string(std::string, bool, std::string, std::string, std::string)) \
  X(property_declaration_ranges, "property-declaration-ranges", Record(std::string))                   \
  X(set_json_preview_data, "set-json-preview-data", std::string(std::string, std::string, std::string, bool)) \
  X(design_unit_size, "design-unit-size", float(std::string))                                          \
  X(show_document, "show-document", void(std::string, std::int32_t, std::int32_t))                      \
  X(move_keyboard, "move-keyboard", void(bool))                                                        \
  X(remember_keyboard_opener, "remember-keyboard-opener", void())                                      \
  X(remember_keyboard_panel, "remember-keyboard-panel", void())                                        \
  X(return_keyboard_to_opener, "return-keyboard-to-opener", void())                                    \
  X(show_document_offset_range, "show-document-offset-range", void(std::string, std::int32_t, std::int32_t, bool)) \
  X(create_brush, "create-brush", Brush(BrushKind, float, Color, Model))                                \
  X(as_json_brush, "as-json-brush", std::string(BrushKind, float, Color, Model))                        \
  X(as_tarno_brush, "as-tarno-brush", std::string(BrushKind, float, Color, Model))                      \
  X(add_gradient_stop, "add-gradient-stop", std::int32_t(Model, Record))                                \
  X(move_gradient_stop, "move-gradient-stop", std::int32_t(Model, std::int32_t, float))                 \
  X(remove_gradient_stop, "remove-gradient-stop", void(Model, std::int32_t))                            \
  X(clone_gradient_stops, "clone-gradient-stops", Model(Model))                                         \
  X(suggest_gradient_stop_at_position, "suggest-gradient-stop-at-position", Record(Model, float))       \
  X(suggest_gradient_stop_at_row, "suggest-gradient-stop-at-row", Record(Model, std::int32_t))          \
  X(color_to_data, "color-to-data", Record(Color))                                                      \
  X(rgba_to_color, "rgba-to-color", Color(std::int32_t, std::int32_t, std::int32_t, std::int32_t))      \
  X(string_to_color, "string-to-color", Color(std::string))                                             \
  X(string_is_color, "string-is-color", bool(std::string))                                              \
  X(is_css_color, "is-css-color", bool(std::string))                                                    \
  X(filter_palettes, "filter-palettes", Model(Model, std::string))                                      \
  X(add_recent_color, "add-recent-color", void(Color))                                                  \
  X(clear_log_messages, "clear-log-messages", void())                                                   \
  X(filter_log_messages, "filter-log-messages", Model(Model, std::string))                              \
  X(preview_user_settings_changed, "preview-user-settings-changed", void(bool, bool, bool, bool, bool, bool)) \
  X(reload_preview, "reload-preview", void())                                                           \
  X(style_changed, "style-changed", void())                                                             \
  X(undo, "undo", void())                                                                               \
  X(redo, "redo", void())                                                                               \
  X(floating_editor_closed, "floating-editor-closed", void())                                           \
  X(remote_start_discovery, "remote-start-discovery", void())                                           \
  X(remote_stop_discovery, "remote-stop-discovery", void())                                             \
  X(remote_connect, "remote-connect", void(Model, std::int32_t))                                        \
  X(remote_connect_manual, "remote-connect-manual", void(std::string))                                  \
  X(remote_connect_serial, "remote-connect-serial", void(std::string))                                  \
  X(remote_submit_pairing_code, "remote-submit-pairing-code", void(std::string))                        \
  X(remote_cancel_pairing, "remote-cancel-pairing", void())                                             \
  X(remote_accept_unpaired, "remote-accept-unpaired", void())                                           \
  X(remote_disconnect, "remote-disconnect", void())                                                     \
  X(new_file, "new-file", void())                                                                       \
  X(load_demo, "load-demo", void(std::string))                                                          \
  X(share_permalink, "share-permalink", void())                                                         \
  X(show_about, "show-about", void())                                                                   \
  X(property_panel_lines, "property-panel-lines", Model(Model))

namespace detail {

// A broken contract between the facade and the UI's sources.
[[noreturn]] void api_mismatch(std::string_view what, std::string_view name);

template <class T>
T from_value(tarno_interpreter::Value value, std::string_view name) {
  auto converted = tarno_interpreter::ValueConversion<T>::from_value(std::move(value));
  if (!converted) api_mismatch("a value of another type in", name);
  return std::move(*converted);
}

template <class Signature>
struct Handler;

template <class R, class... A>
struct Handler<R(A...)> {
  template <std::size_t... I>
  static tarno_interpreter::Value call(const std::function<R(A...)>& handler, std::string_view name,
                                       std::span<const tarno_interpreter::Value> arguments,
                                       std::index_sequence<I...>) {
    if (arguments.size() != sizeof...(A)) api_mismatch("a wrong number of arguments to", name);
    if constexpr (std::is_void_v<R>) {
      handler(from_value<A>(arguments[I], name)...);
      return {};
    } else {
      return tarno_interpreter::ValueConversion<R>::to_value(handler(from_value<A>(arguments[I], name)...));
    }
  }
  static std::function<tarno_interpreter::Value(std::span<const tarno_interpreter::Value>)> wrap(
      std::function<R(A...)> handler, std::string_view name) {
    return [handler = std::move(handler), name](std::span<const tarno_interpreter::Value> arguments) {
      return call(handler, name, arguments, std::index_sequence_for<A...>{});
    };
  }
  static R invoke(const tarno_interpreter::ComponentInstance& root, std::string_view name, const A&... arguments);
};

tarno_interpreter::Value invoke_api(const tarno_interpreter::ComponentInstance& root, std::string_view name,
                                    std::span<const tarno_interpreter::Value> arguments);

template <class R, class... A>
R Handler<R(A...)>::invoke(const tarno_interpreter::ComponentInstance& root, std::string_view name,
                           const A&... arguments) {
  std::array<tarno_interpreter::Value, sizeof...(A)> values{tarno_interpreter::ValueConversion<A>::to_value(arguments)...};
  tarno_interpreter::Value result = invoke_api(root, name, values);
  if constexpr (!std::is_void_v<R>) return from_value<R>(std::move(result), name);
}

template <class Signature>
struct Invoke;
template <class R, class... A>
struct Invoke<R(A...)> {
  const tarno_interpreter::ComponentInstance* root;
  std::string_view name;
  R operator()(const A&... arguments) const { return Handler<R(A...)>::invoke(*root, name, arguments...); }
};

}  // namespace detail

class Api {
 public:
  // The handle of the `Api` of a live root.
  explicit Api(tarno_interpreter::ComponentInstance root) : root_(std::move(root)) {}

#define TARNO_DECLARE_PROPERTY(name, text, Type) \
  Type name() const;                             \
  void set_##name(const Type& value) const;
  TARNO_PREVIEW_API_PROPERTIES(TARNO_DECLARE_PROPERTY)
#undef TARNO_DECLARE_PROPERTY

#define TARNO_DECLARE_CALLBACK(name, text, Signature)                                                   \
  void on_##name(std::function<Signature> handler) const {                                             \
    install(text, detail::Handler<Signature>::wrap(std::move(handler), text));                          \
  }                                                                                                     \
  detail::Invoke<Signature> invoke_##name() const { return {&root_, text}; }
  TARNO_PREVIEW_API_CALLBACKS(TARNO_DECLARE_CALLBACK)
#undef TARNO_DECLARE_CALLBACK

  // Appends messages to `log-messages`, keeping the model the UI shows.
  void push_log_message(const LogMessage& message) const { push_log_messages({&message, 1}); }
  void push_log_messages(std::span<const LogMessage> messages) const;

  const tarno_interpreter::ComponentInstance& root() const { return root_; }

 private:
  void install(std::string_view name,
               std::function<tarno_interpreter::Value(std::span<const tarno_interpreter::Value>)> handler) const;
  tarno_interpreter::ComponentInstance root_;
};

}  // namespace tarno_lsp::preview::ui
