// The editing UI as the engine drives it: `EditingUi` answered by the live `PreviewUi`
// through its typed `Api` facade. The window and the preview area's container are the
// root's own. UI thread only.
#pragma once

#include <memory>

#include "lsp/preview/state/editing_ui.h"
#include "lsp/preview/ui/preview_ui.h"

namespace tarno_lsp::preview {

// Owns the editing UI's root and gives the engine one interface to it. Callers that must update
// the UI without going through the engine's interface take the shared facade instead, which is
// built from the same root, so both ways reach the same UI.
class EditingUiHost final : public EditingUi {
 public:
  // The facade is made from the member `ui_`, not from the parameter `ui`, which has already been
  // moved from when `api_` is initialised.
  explicit EditingUiHost(ui::PreviewUi ui) : ui_(std::move(ui)), api_(std::make_shared<ui::Api>(ui_.api())) {}

  void set_status_text(std::string_view text) override;
  void set_diagnostics_level(int level) override;
  std::vector<std::string> get_known_styles() const override;
  void set_current_style(int index) override;
  bool get_auto_clear_console() const override;
  void clear_log_messages() override;
  void append_log_message(LogLevel level, std::optional<std::string> file, std::uint32_t line, std::uint32_t column,
                          std::string_view text) override;
  void set_preview_mode_ui_hidden(bool hidden) override;
  void set_preview_mode_brought_to_front(bool brought) override;
  void set_preview_mode_newly_loaded(bool loaded) override;
  void reset_current_element() override;
  void close_all_popups() override;
  void set_preview_area(i_tarno_core::ComponentFactory factory) override;
  void ensure_preview_area_updated() override;
  void fit_window_to_preferred_size() override;
  void set_uses_widgets(bool uses) override;
  void set_known_components(const std::vector<i_tarno_editor_preview::ComponentInformation>& catalogue,
                            std::optional<std::size_t> previewed) override;
  void show_outline(const i_tarno_editor_preview::DocumentCache& cache, const std::string& url,
                    const std::optional<std::string>& component) override;
  tl::expected<void, i_tarno_core::context::PlatformError> show_window() override;
  void bring_window_to_front() override;
  void apply_preview_user_settings(const ui::PreviewUserSettings& settings) override;
  void set_pairing_code_length(int length) override;
  void set_remote_connection_state(i_tarno_live_preview::protocol::RemoteConnectionStateKind state) override;
  void set_remote_connection_target(std::string_view target) override;
  void set_remote_connection_error(std::string_view error) override;

  // This and the two queries below are not part of the engine's interface, so they can be called
  // only through this class itself.
  tl::expected<void, i_tarno_core::context::PlatformError> hide_window();
  bool window_shown() const;
  const ui::PreviewUi& preview_ui() const { return ui_; }
  // Lives as long as the host.
  std::shared_ptr<ui::Api> api() const override { return api_; }

 private:
  // Must stay declared before `api_`: members are initialised in declaration order, and the facade
  // is built from this one.
  ui::PreviewUi ui_;
  // Made once in the constructor, so each call of `api()` hands out the same object. Shared
  // ownership lets a caller hold the pointer for the length of its own work.
  std::shared_ptr<ui::Api> api_;
};

}  // namespace tarno_lsp::preview
