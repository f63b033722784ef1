#include "lsp/preview/engine_setup.h"

#include "lsp/preview/brushes.h"
#include "lsp/preview/editing_ui_handle.h"
#include "lsp/preview/element_gestures.h"
#include "lsp/preview/element_selection.h"
#include "lsp/preview/engine_hooks.h"
#include "lsp/preview/library.h"
#include "lsp/preview/outline.h"
#include "lsp/preview/palette.h"
#include "lsp/preview/preview_data.h"
#include "lsp/preview/property_panel.h"
#include "lsp/preview/remote.h"
#include "lsp/preview/simulation_data.h"
#include "lsp/preview/source_editing.h"
#include "lsp/preview/ui_setup.h"
#include "lsp/preview/undo_redo.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

void setup_engine(const ui::Api& api, const ThreadBoundWeak<ui::Api>& handle, std::shared_ptr<PreviewToLsp> to_lsp) {
  EnginePart& parts = engine_parts();
  parts.query_preview_data = preview_data::query_preview_data_properties_and_callbacks;
  parts.set_preview_data = [](const tarno_interpreter::ComponentInstance& instance,
                              const preview_data::PropertyContainer& container, const std::string& name,
                              const tarno_interpreter::Value& value) -> tl::expected<void, std::string> {
    auto written = preview_data::set_preview_data(instance, container, name, value);
    if (!written) return tl::unexpected(std::move(written.error()));
    return {};
  };
  parts.select_element_at_source_code_position = [](const i_tarno_compiler::SourcePath& path, std::uint32_t offset,
                                                     SelectionNotification notification) {
    element_selection::select_element_at_source_code_position(path, offset, std::nullopt, notification);
  };
  parts.show_preview_data = [](EditingUi&, const preview_data::PreviewDataMap& data,
                               const std::optional<std::string>& component) {
    if (std::optional<ui::Api> current = editing_ui())
      current->set_preview_data(*preview_data_containers(data, component).try_into<ui::Model>());
  };
  parts.leave_element_editors = [] {
    std::optional<ui::Api> current = editing_ui();
    if (!current) return;
    if (leave_property_field(*current)) current->set_focus_body(true);
    current->set_close_element_editors(true);
  };
  parts.set_selected_element = element_selection::set_selected_element;
  parts.reselect_element = element_selection::reselect_element;
  parts.set_undo_redo_enabled = undo_redo::set_undo_redo_enabled;

  undo_redo::setup(api);
  remote::setup(api, handle, std::move(to_lsp));
  outline::setup(api);
  element_selection::setup(api);
  setup_source_editing(api);
  setup_gestures(api);
  setup_property_panel(api);
  setup_brushes(api);
  setup_simulation_data(api);
  setup_palette(api);
  setup_library(api);
  setup_editing_ui(api);
}

}  // namespace tarno_lsp::preview
