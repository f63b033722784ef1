/*
 * Fills the engine's moments with calls into the selection, panels and undo history, then sets the
 * start-up state and binds the handlers. The steps capture no facade: those that need the UI fetch
 * it through `editing_ui()` when they run and return early if there is none. Order within a moment
 * matters: on a selection change, the open element editors are left before the selection moves.
 */
#include "lsp/preview/engine_setup.h"

#include "lsp/preview/bindings.h"
#include "lsp/preview/design/element_gestures.h"
#include "lsp/preview/design/element_selection.h"
#include "lsp/preview/design/undo_redo.h"
#include "lsp/preview/engine/steps.h"
#include "lsp/preview/panels/palette.h"
#include "lsp/preview/panels/property_panel.h"
#include "lsp/preview/panels/simulation_data.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/preview_data.h"
#include "lsp/preview/ui/api.h"
#include "lsp/preview/ui_setup.h"

namespace tarno_lsp::preview {

void connect_engine_parts() {
  EngineSteps& steps = engine_steps();
  // Starting from an empty set keeps a repeated call from registering each step twice.
  steps = EngineSteps{};
  // The verdicts were made for the texts of the build a new one replaces.
  steps.after_install.add(clear_verdict_caches);
  steps.after_install.add(element_selection::reselect_element);

  steps.after_first_frame.add([](const ShownBuild& shown) {
    std::shared_ptr<ui::Api> current = editing_ui();
    if (!current) return;
    preview_data::PreviewDataMap data;
    // Without an instance the map stays empty and is still shown, so the panel is updated in that
    // case too.
    if (shown.instance) data = preview_data::query_preview_data_properties_and_callbacks(*shown.instance);
    show_preview_data(*current, data, shown.component);
  });
  steps.after_first_frame.add([](const ShownBuild& shown) {
    std::shared_ptr<ui::Api> current = editing_ui();
    if (!current) return;
    i_tarno_core::window::WindowAdapterRc adapter;
    // The adapter stays default-constructed when there is no instance or it yields no window
    // adapter; the palette is collected either way.
    if (shown.instance)
      if (auto window = shown.instance->window_adapter()) adapter = *window;
    set_palette(*current, collect_palette(shown.cache, shown.url, adapter));
  });

  steps.selection_changed.add([](const SelectionChange& change) {
    if (!change.leave_element_editors) return;
    std::shared_ptr<ui::Api> current = editing_ui();
    if (!current) return;
    // Focus goes to the body only if a property field was really left, while the close request is
    // set in both cases.
    if (leave_property_field(*current)) current->set_focus_body(true);
    current->set_close_element_editors(true);
  });
  // The editor's cursor names the first instance; a build keeps the one the user chose.
  steps.selection_changed.add([](const SelectionChange& change) {
    if (change.to)
      element_selection::select_element_again(*change.to);
    else
      element_selection::set_selected_element(std::nullopt, SelectionNotification::Never);
  });

  steps.text_from_editor.add([](const std::string& url, std::string_view contents) {
    (void)undo_redo::invalidate_for_new_contents(url, contents);
  });
}

void setup_engine(const ui::Api& api) {
  connect_engine_parts();
  set_start_up_state(api);
  bind_editing_ui(api);
}

}  // namespace tarno_lsp::preview
