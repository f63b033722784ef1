#include "lsp/preview/ui/preview_ui.h"

#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "core/window/focus.h"
#include "core/window/window.h"
#include "interpreter/step_budget.h"
#include "lsp/preview/ui/embedded_fonts.h"
#include "lsp/preview/ui/property_panel_lines.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview::ui {

namespace {

constexpr std::string_view kShowLibrary = "show-library";
constexpr std::string_view kShowProperties = "show-properties";
constexpr std::string_view kShowOutline = "show-outline";
constexpr std::string_view kShowSimulationData = "show-simulation-data";
constexpr std::string_view kShowConsole = "show-console";

}  // namespace

std::string settings_json(const PreviewUserSettings& settings) {
  auto flag = [](bool value) { return value ? "true" : "false"; };
  return fmt::format(
      "{{\n  \"version\": 1,\n  \"always_on_top\": {},\n  \"show_library\": {},\n  \"show_properties\": {},\n"
      "  \"show_outline\": {},\n  \"show_simulation_data\": {},\n  \"show_console\": {}\n}}\n",
      flag(settings.always_on_top), flag(settings.show_library), flag(settings.show_properties),
      flag(settings.show_outline), flag(settings.show_simulation_data), flag(settings.show_console));
}

i_tarno_live_preview::protocol::preview_to_lsp::UpdateUserSettings settings_message(
    const PreviewUserSettings& settings) {
  return {std::string(kSettingsFileName), settings_json(settings)};
}

tl::expected<PreviewUi, std::string> PreviewUi::create(i_tarno_core::window::WindowAdapterRc window_adapter) {
  return create(load_preview_ui(), std::move(window_adapter));
}

tl::expected<PreviewUi, std::string> PreviewUi::create(UiBuild build,
                                                       i_tarno_core::window::WindowAdapterRc window_adapter) {
  if (!build.root) {
    std::string report;
    for (const auto& diagnostic : build.diagnostics) report += "\n" + diagnostic.to_string();
    i_tarno_common::internal_error("the editing UI does not compile:" + report);
  }
  return create_from(*build.root, std::move(window_adapter));
}

tl::expected<PreviewUi, std::string> PreviewUi::create_from(const tarno_interpreter::ComponentDefinition& definition,
                                                            i_tarno_core::window::WindowAdapterRc window_adapter) {
  // The editing UI goes on however much of its frames the design takes.
  tarno_interpreter::eval::spare_from_frame_budget(definition.unit());
  PreviewUi ui(definition.create(std::move(window_adapter)));
  auto adapter = ui.instance_.window_adapter();
  if (!adapter) return tl::unexpected(adapter.error().to_string());
  // The texts of the editing UI are set in its own fonts, which are part of the
  // program: one the renderer does not take is a broken build.
  for (const embedded::EmbeddedFont& font : embedded::fonts())
    if (auto registered = (*adapter)->renderer().register_font_from_memory(font.bytes); !registered)
      i_tarno_common::internal_error(fmt::format("the editing UI's font {} cannot be registered: {}", font.family,
                                                 registered.error().to_string()));
  return ui;
}

void move_keyboard(i_tarno_core::window::WindowInner& window, bool forward) {
  using i_tarno_core::items::FocusReason;
  std::optional<i_tarno_core::item_tree::ItemRc> old_focus = window.focus_item();
  if (!old_focus) return;
  const i_tarno_core::window::FocusStep step =
      forward ? &i_tarno_core::window::next_focus_item : &i_tarno_core::window::previous_focus_item;
  window.take_focus_item({i_tarno_core::input::FocusEventKind::focus_out, FocusReason::tab_navigation});
  std::optional<i_tarno_core::item_tree::ItemRc> new_focus =
      window.move_focus(step(*old_focus), step, FocusReason::tab_navigation);
  if (auto* internal = window.window_adapter()->internal()) internal->handle_focus_change(old_focus, new_focus);
}

void answer_keyboard_moves(const Api& api) {
  auto adapter = api.root().window_adapter();
  if (!adapter) return;
  std::weak_ptr<i_tarno_core::window::WindowAdapter> weak = *adapter;
  api.on_move_keyboard([weak](bool forward) {
    if (std::shared_ptr<i_tarno_core::window::WindowAdapter> alive = weak.lock())
      move_keyboard(alive->window().inner(), forward);
  });
}

PreviewUi::PreviewUi(tarno_interpreter::ComponentInstance instance)
    : instance_(std::move(instance)), settings_(std::make_shared<SettingsState>()) {
  answer_property_panel_lines(api());
  answer_keyboard_moves(api());
  // The UI reports every change; the report goes out only when it differs
  // from what the language server has, and never while stored settings are
  // being applied, whose intermediate states are nobody's settings.
  std::weak_ptr<SettingsState> weak = settings_;
  api().on_preview_user_settings_changed([weak](bool always_on_top, bool show_library, bool show_properties,
                                                bool show_outline, bool show_simulation_data, bool show_console) {
    auto state = weak.lock();
    if (!state || state->applying) return;
    PreviewUserSettings settings{always_on_top, show_library, show_properties,
                                 show_outline,  show_simulation_data, show_console};
    if (state->last == settings) return;
    state->last = settings;
    if (state->handler) state->handler(settings);
  });
}

PreviewUserSettings PreviewUi::user_settings() const {
  return {api().always_on_top(), show_library(),         show_properties(),
          show_outline(),        show_simulation_data(), show_console()};
}

void PreviewUi::apply_user_settings(const PreviewUserSettings& settings) {
  settings_->last = settings;
  settings_->applying = true;
  api().set_always_on_top(settings.always_on_top);
  set_show_library(settings.show_library);
  set_show_properties(settings.show_properties);
  set_show_outline(settings.show_outline);
  set_show_simulation_data(settings.show_simulation_data);
  set_show_console(settings.show_console);
  settings_->applying = false;
}

void PreviewUi::on_user_settings_changed(std::function<void(const PreviewUserSettings&)> handler) const {
  settings_->handler = std::move(handler);
}

bool PreviewUi::flag(std::string_view name) const {
  auto value = instance_.get_property(name);
  if (!value) detail::api_mismatch("no root property", name);
  return detail::from_value<bool>(std::move(*value), name);
}

void PreviewUi::set_flag(std::string_view name, bool value) const {
  auto done = instance_.set_property(name, tarno_interpreter::Value::boolean(value));
  if (!done) detail::api_mismatch(tarno_interpreter::display(done.error()), name);
}

bool PreviewUi::show_library() const { return flag(kShowLibrary); }
void PreviewUi::set_show_library(bool value) const { set_flag(kShowLibrary, value); }
bool PreviewUi::show_properties() const { return flag(kShowProperties); }
void PreviewUi::set_show_properties(bool value) const { set_flag(kShowProperties, value); }
bool PreviewUi::show_outline() const { return flag(kShowOutline); }
void PreviewUi::set_show_outline(bool value) const { set_flag(kShowOutline, value); }
bool PreviewUi::show_simulation_data() const { return flag(kShowSimulationData); }
void PreviewUi::set_show_simulation_data(bool value) const { set_flag(kShowSimulationData, value); }
bool PreviewUi::show_console() const { return flag(kShowConsole); }
void PreviewUi::set_show_console(bool value) const { set_flag(kShowConsole, value); }

}  // namespace tarno_lsp::preview::ui
