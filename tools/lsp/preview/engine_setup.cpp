#include "lsp/preview/engine_setup.h"

#include "lsp/preview/bindings.h"
#include "lsp/preview/design/element_gestures.h"
#include "lsp/preview/design/element_selection.h"
#include "lsp/preview/design/undo_redo.h"
#include "lsp/preview/engine/engine_hooks.h"
#include "lsp/preview/panels/palette.h"
#include "lsp/preview/panels/property_panel.h"
#include "lsp/preview/panels/simulation_data.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/preview_data.h"
#include "lsp/preview/ui/api.h"
#include "lsp/preview/ui_setup.h"

namespace tarno_lsp::preview {

void connect_engine_parts() {
  EnginePart& parts = engine_parts();
  parts.select_element_at_source_code_position = [](const i_tarno_compiler::SourcePath& path, std::uint32_t offset,
                                                     SelectionNotification notification) {
    element_selection::select_element_at_source_code_position(path, offset, std::nullopt, notification);
  };
  parts.show_preview_data = [](EditingUi&, const preview_data::PreviewDataMap& data,
                               const std::optional<std::string>& component) {
    if (std::shared_ptr<ui::Api> current = editing_ui())
      current->set_preview_data(*preview_data_containers(data, component).try_into<ui::Model>());
  };
  parts.leave_element_editors = [] {
    std::shared_ptr<ui::Api> current = editing_ui();
    if (!current) return;
    if (leave_property_field(*current)) current->set_focus_body(true);
    current->set_close_element_editors(true);
  };
  parts.set_selected_element = element_selection::set_selected_element;
  parts.reselect_element = element_selection::reselect_element;
  parts.set_undo_redo_enabled = undo_redo::set_undo_redo_enabled;
  // The verdicts were made for the texts of the build a new one replaces.
  parts.after_install = {clear_verdict_caches};
  parts.show_palette = [](const ui::Api& current, const std::shared_ptr<i_tarno_editor_preview::DocumentCache>& cache,
                          const std::string& url, const i_tarno_core::window::WindowAdapterRc& adapter) {
    set_palette(current, collect_palette(cache, url, adapter));
  };
}

void setup_engine(const ui::Api& api) {
  connect_engine_parts();
  set_start_up_state(api);
  bind_editing_ui(api);
}

}  // namespace tarno_lsp::preview
