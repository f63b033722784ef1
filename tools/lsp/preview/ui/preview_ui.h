// The editing UI's root, `PreviewUi`: compiled from the embedded sources and
// instantiated once when the preview starts. The engine drives it through
// `api()` and through the user's preview settings, which go both ways: the
// stored ones are applied at start, every later change of the user's is
// reported once as the settings message for the language server.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "interpreter/api.h"
#include "live-preview/protocol/preview_to_lsp.h"
#include "lsp/preview/ui/api.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview::ui {

// The user's preview settings, the flags in the order of the stored record. The
// record's version comes first when stored but last here, so the flags can be
// listed alone; the only version read back is 1.
struct PreviewUserSettings {
  bool always_on_top = false;
  bool show_library = false;
  bool show_properties = false;
  bool show_outline = false;
  bool show_simulation_data = false;
  bool show_console = false;
  std::uint32_t version = 1;
  friend bool operator==(const PreviewUserSettings&, const PreviewUserSettings&) = default;
};

inline constexpr std::string_view kSettingsFileName = "preview-settings.json";

// The stored form: a pretty-printed JSON object (two spaces), one line break at the end.
std::string settings_json(const PreviewUserSettings& settings);
i_tarno_live_preview::protocol::preview_to_lsp::UpdateUserSettings settings_message(
    const PreviewUserSettings& settings);

// The keyboard one Tab stop on (`forward`) or back from what has it in `window`, as Tab
// and Shift+Tab move it: a floating editor turns Tab round at its ends with it.
void move_keyboard(i_tarno_core::window::WindowInner& window, bool forward);
// `api`'s `move-keyboard` answered in the window its root is shown in.
void answer_keyboard_moves(const Api& api);

class PreviewUi {
 public:
  // Compiles the editing UI and creates its root in `window_adapter`, or in the
  // window the platform makes for it. A build diagnostic is a fault of the
  // program and stops it; a window that cannot be made is the error.
  static tl::expected<PreviewUi, std::string> create(i_tarno_core::window::WindowAdapterRc window_adapter = nullptr);
  // The same from the editing UI's build, made beforehand (on any thread).
  static tl::expected<PreviewUi, std::string> create(UiBuild build,
                                                     i_tarno_core::window::WindowAdapterRc window_adapter = nullptr);
  // The same from an already compiled root.
  static tl::expected<PreviewUi, std::string> create_from(const tarno_interpreter::ComponentDefinition& definition,
                                                          i_tarno_core::window::WindowAdapterRc window_adapter);

  Api api() const { return Api(instance_); }
  const tarno_interpreter::ComponentInstance& instance() const { return instance_; }

  PreviewUserSettings user_settings() const;
  // The stored settings: written to the root and to `Api`, and taken as what
  // the language server already has, so they are not sent back.
  void apply_user_settings(const PreviewUserSettings& settings);
  // Called with the settings message whenever the user changes a setting; a
  // report of the values last sent or applied sends nothing.
  void on_user_settings_changed(std::function<void(const PreviewUserSettings&)> handler) const;

  bool show_library() const;
  void set_show_library(bool value) const;
  bool show_properties() const;
  void set_show_properties(bool value) const;
  bool show_outline() const;
  void set_show_outline(bool value) const;
  bool show_simulation_data() const;
  void set_show_simulation_data(bool value) const;
  bool show_console() const;
  void set_show_console(bool value) const;

 private:
  struct SettingsState {
    std::optional<PreviewUserSettings> last;
    bool applying = false;
    std::function<void(const PreviewUserSettings&)> handler;
  };

  explicit PreviewUi(tarno_interpreter::ComponentInstance instance);
  bool flag(std::string_view name) const;
  void set_flag(std::string_view name, bool value) const;

  tarno_interpreter::ComponentInstance instance_;
  std::shared_ptr<SettingsState> settings_;
};

}  // namespace tarno_lsp::preview::ui
