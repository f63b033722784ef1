/*
 * Carries the engine's calls over to the live editing UI. Most methods convert plain C++ values to
 * the UI's own types and set them through the facade. The others go through the root instance's
 * window adapter, which may be unavailable: showing and hiding then return the adapter's error,
 * while the remaining window calls do nothing. One order matters: the newly-loaded flag set on the
 * UI is read back when the window is fitted to the design, so it has to be set before that call.
 */
#include "lsp/preview/editing_ui_host.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "core/debug_log.h"
#include "core/window/window.h"
#include "lsp/preview/design/library.h"
#include "lsp/preview/design/outline.h"
#include "lsp/preview/state/preview_state.h"

namespace tarno_lsp::preview {

using i_tarno_core::context::PlatformError;
using tarno_interpreter::Value;

void EditingUiHost::set_status_text(std::string_view text) { ui_.api().set_status_text(std::string(text)); }

void EditingUiHost::set_diagnostics_level(int level) {
  // Two and above show errors, exactly 1 shows warnings, and 0 or a negative level shows nothing.
  ui_.api().set_diagnostic_summary(level >= 2   ? ui::DiagnosticSummary::errors
                                   : level == 1 ? ui::DiagnosticSummary::warnings
                                                : ui::DiagnosticSummary::nothing);
}

std::vector<std::string> EditingUiHost::get_known_styles() const {
  std::vector<std::string> styles;
  const ui::Model model = ui_.api().known_styles();
  for (std::size_t row = 0; row < model.row_count(); ++row) {
    std::optional<Value> value = model.row_data(row);
    const i_tarno_core::string::SharedString* text =
        value ? value->get_if<i_tarno_core::string::SharedString>() : nullptr;
    // A row that is missing or holds no string still adds an empty entry, so a position in the
    // result stays equal to the row in the model.
    styles.emplace_back(text ? std::string(text->as_str()) : std::string());
  }
  return styles;
}

void EditingUiHost::set_current_style(int index) { ui_.api().set_current_style(index); }

bool EditingUiHost::get_auto_clear_console() const { return ui_.api().auto_clear_console(); }

void EditingUiHost::clear_log_messages() {
  // Puts a fresh empty model in place of the old one instead of removing its rows one by one.
  ui_.api().set_log_messages(i_tarno_core::model::VecModel<Value>::make({}));
  i_tarno_core::debug_log::messages_cleared();
}

void EditingUiHost::append_log_message(LogLevel level, std::optional<std::string> file, std::uint32_t line,
                                       std::uint32_t column, std::string_view text) {
  ui::LogMessage message;
  // A message without a file reaches the UI with an empty file name, as the record has no separate
  // state for none.
  message.file = file.value_or("");
  message.message = std::string(text);
  message.line = static_cast<std::int32_t>(line);
  message.column = static_cast<std::int32_t>(column);
  // Converted by number, so both enumerations must give the same number to the same level; a level
  // added to or moved in one needs the same change in the other.
  message.level = static_cast<ui::LogMessageLevel>(level);
  ui_.api().push_log_message(message);
}

// The UI's property has the opposite sense, hence the negation: hidden true stores false. Fitting
// the window reads that property to choose between taking the design's size and only growing.
void EditingUiHost::set_preview_mode_ui_hidden(bool hidden) { ui_.api().set_show_preview_ui(!hidden); }
void EditingUiHost::set_preview_mode_brought_to_front(bool brought) { ui_.api().set_focus_preview(brought); }
// Stays set on the UI until the next call here; fit_window_to_preferred_size returns at once while
// it is false.
void EditingUiHost::set_preview_mode_newly_loaded(bool loaded) { ui_.api().set_resize_to_preferred_size(loaded); }
void EditingUiHost::set_known_components(const std::vector<i_tarno_editor_preview::ComponentInformation>& catalogue,
                                         std::optional<std::size_t> previewed) {
  ui_set_known_components(ui_.api(), catalogue, previewed);
}

// A default-constructed element stands for no selection.
void EditingUiHost::reset_current_element() { ui_.api().set_current_element({}); }

void EditingUiHost::close_all_popups() {
  // Without a window adapter there is no window to close popups on, and the adapter's error is
  // dropped.
  if (auto adapter = ui_.instance().window_adapter()) (*adapter)->window().inner().close_all_popups();
}

void EditingUiHost::set_preview_area(i_tarno_core::ComponentFactory factory) {
  ui_.api().set_preview_area(std::move(factory));
}

void EditingUiHost::ensure_preview_area_updated() {
  if (auto adapter = ui_.instance().window_adapter()) (*adapter)->window().inner().ensure_tree_instantiated();
}

void EditingUiHost::fit_window_to_preferred_size() {
  // The flag is the build's: set for every load but a rebuild of the shown component.
  if (!ui_.api().resize_to_preferred_size()) return;
  auto adapter = ui_.instance().window_adapter();
  if (!adapter) return;
  i_tarno_core::window::WindowInner& inner = (*adapter)->window().inner();
  const i_tarno_core::LogicalSize preferred = i_tarno_core::window::WindowProperties(inner).layout_constraints().preferred;
  // Written as a negated test so that a NaN size is turned away too: each comparison with NaN is
  // false. A design with no preferred width or height leaves the window as it is.
  if (!(preferred.width > 0 && preferred.height > 0)) return;
  // The design alone is the window's own, at its size. Around the editing UI the window is
  // grown to hold the design and never shrunk: one the user made larger, beside the editor,
  // stays so (the first component typed into an empty file made it as small as the design).
  if (!ui_.api().show_preview_ui()) {
    (*adapter)->set_size(preferred);
    // Nothing below applies here: without the editing UI the window may shrink as well as grow.
    return;
  }
  const i_tarno_core::item_rendering::PhysicalSize now = (*adapter)->size();
  // The adapter reports physical pixels while the preferred size is logical, so the size is
  // divided by the scale: 1600 pixels at scale 2 are 800 logical. A scale of zero or less counts
  // as 1, which avoids dividing by zero.
  const float scale = inner.scale_factor() > 0 ? inner.scale_factor() : 1.0f;
  const i_tarno_core::LogicalSize has{float(now.width) / scale, float(now.height) / scale};
  // Each axis grows on its own: a design preferring 400 x 900 in a window of 800 x 600 asks for
  // 800 x 900.
  const i_tarno_core::LogicalSize wanted{std::max(preferred.width, has.width), std::max(preferred.height, has.height)};
  // Half a pixel apart is the rounding of the window system's whole pixels.
  if (wanted.width - has.width < 0.5f && wanted.height - has.height < 0.5f) return;
  (*adapter)->set_size(wanted);
}

void EditingUiHost::set_uses_widgets(bool uses) { ui_.api().set_uses_widgets(uses); }

void EditingUiHost::show_outline(const i_tarno_editor_preview::DocumentCache& cache, const std::string& url,
                                 const std::optional<std::string>& component) {
  // The component is resolved against the cache first; the outline is then built from that result,
  // not from the name.
  outline::show_outline(ui_.api(), outline::previewed_component(cache, url, component));
}

tl::expected<void, PlatformError> EditingUiHost::show_window() {
  auto adapter = ui_.instance().window_adapter();
  if (!adapter) return tl::unexpected(adapter.error());
  return (*adapter)->window().show();
}

void EditingUiHost::bring_window_to_front() {
  auto adapter = ui_.instance().window_adapter();
  if (!adapter) return;
  i_tarno_core::window::WindowAdapterInternal* internal = (*adapter)->internal();
  // An adapter need not offer the internal interface; without it the window is left where it is,
  // with no warning.
  if (internal == nullptr) return;
  // A window that stays behind is no reason to fail the build that showed it.
  if (auto raised = internal->bring_to_front(); !raised)
    spdlog::warn("Preview: cannot bring the window to the front: {}", raised.error().to_string());
}

tl::expected<void, PlatformError> EditingUiHost::hide_window() {
  auto adapter = ui_.instance().window_adapter();
  if (!adapter) return tl::unexpected(adapter.error());
  return (*adapter)->window().hide();
}

bool EditingUiHost::window_shown() const {
  auto adapter = ui_.instance().window_adapter();
  // A missing adapter counts as not shown, so callers get no error from this query.
  return adapter && (*adapter)->window().inner().is_shown();
}

void EditingUiHost::apply_preview_user_settings(const ui::PreviewUserSettings& settings) {
  ui_.apply_user_settings(settings);
}

void EditingUiHost::set_pairing_code_length(int length) { ui_.api().set_remote_pairing_code_length(length); }

void EditingUiHost::set_remote_connection_state(i_tarno_live_preview::protocol::RemoteConnectionStateKind state) {
  // The two enumerations list the same states in the same order.
  ui_.api().set_remote_connection_state(static_cast<ui::RemoteConnectionState>(state));
}

void EditingUiHost::set_remote_connection_target(std::string_view target) {
  ui_.api().set_remote_connection_target(std::string(target));
}

void EditingUiHost::set_remote_connection_error(std::string_view error) {
  ui_.api().set_remote_connection_message(std::string(error));
}

}  // namespace tarno_lsp::preview
