// What the preview engine asks of the editing UI: the accessors of its `Api` global and
// of its window that the engine's parts call. The editing UI's engine-side facade
// implements it; every operation has a default that does nothing, so that a facade
// offers what it has built and the engine degrades to "not shown" for the rest. The
// parts reach it through the road of `editing_ui_handle.h`, on the UI thread only.
//
// None of these may borrow the preview state: the engine calls several of them while it
// holds the record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "core/component_factory.h"
#include "core/context/platform.h"
#include "editor-preview/component_catalog.h"
#include "editor-preview/document_cache.h"
#include "live-preview/protocol/lsp_to_preview.h"

namespace tarno_lsp::preview {

namespace ui {
struct PreviewUserSettings;
class Api;
}

// The console's levels.
enum class LogLevel : std::uint8_t { Debug = 0, Warning = 1, Error = 2, Info = 3, Note = 4 };

class EditingUi {
 public:
  virtual ~EditingUi() = default;

  // The typed facade of the UI's `Api` global, which the design tools and panels use;
  // none for a UI that has no live `Api`.
  virtual std::shared_ptr<ui::Api> api() const { return nullptr; }

  // The status line, `status-text`.
  virtual void set_status_text(std::string_view text) { (void)text; }
  // `diagnostics-level`: 0 nothing known, 1 warnings, 2 errors.
  virtual void set_diagnostics_level(int level) { (void)level; }
  // `known-styles` and the index into it, `current-style`.
  virtual std::vector<std::string> get_known_styles() const { return {}; }
  virtual void set_current_style(int index) { (void)index; }

  // The console panel.
  virtual bool get_auto_clear_console() const { return false; }
  virtual void clear_log_messages() {}
  virtual void append_log_message(LogLevel level, std::optional<std::string> file, std::uint32_t line,
                                  std::uint32_t column, std::string_view text) {
    (void)level, (void)file, (void)line, (void)column, (void)text;
  }

  // The preview-mode property driven by the configuration's `hide_ui`.
  virtual void set_preview_mode_ui_hidden(bool hidden) { (void)hidden; }
  // The two preview-mode properties set for each installed build: the first tells that
  // the build asked to raise the window, the second that it showed a component anew
  // rather than rebuilt the shown one.
  virtual void set_preview_mode_brought_to_front(bool brought) { (void)brought; }
  virtual void set_preview_mode_newly_loaded(bool loaded) { (void)loaded; }
  // `current_element` := the empty record.
  virtual void reset_current_element() {}
  virtual void close_all_popups() {}
  // `preview_area`: the preview area's component container builds the design from it.
  virtual void set_preview_area(i_tarno_core::ComponentFactory factory) { (void)factory; }
  // Makes the preview area's container build its content now, so that the instance of a
  // new factory exists before the engine re-applies values and the selection.
  virtual void ensure_preview_area_updated() {}
  // After a build that showed a component anew: the window grows to the size the editing
  // UI with the new design prefers, and is never made smaller (without the editing UI it
  // takes the design's size). A rebuild of the shown component leaves it alone.
  virtual void fit_window_to_preferred_size() {}
  virtual void set_uses_widgets(bool uses) { (void)uses; }
  // The library panel: the catalogue and the entry of the previewed component.
  virtual void set_known_components(const std::vector<i_tarno_editor_preview::ComponentInformation>& catalogue,
                                    std::optional<std::size_t> previewed) {
    (void)catalogue, (void)previewed;
  }

  // The outline panel: the outline of the component the preview shows of `url` (the
  // last exported one without a name).
  virtual void show_outline(const i_tarno_editor_preview::DocumentCache& cache, const std::string& url,
                            const std::optional<std::string>& component) {
    (void)cache, (void)url, (void)component;
  }

  // The editing UI's window; no effect when it is shown already.
  virtual tl::expected<void, i_tarno_core::context::PlatformError> show_window() { return {}; }
  virtual void bring_window_to_front() {}
  virtual void apply_preview_user_settings(const ui::PreviewUserSettings& settings) { (void)settings; }

  // The remote connection panel.
  virtual void set_pairing_code_length(int length) { (void)length; }
  virtual void set_remote_connection_state(i_tarno_live_preview::protocol::RemoteConnectionStateKind state) {
    (void)state;
  }
  virtual void set_remote_connection_target(std::string_view target) { (void)target; }
  virtual void set_remote_connection_error(std::string_view error) { (void)error; }
};

}  // namespace tarno_lsp::preview
