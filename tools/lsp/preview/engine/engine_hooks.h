// Where the load cycle and the dispatcher call into the layers above them, which the
// composition root connects (`connect_engine_parts`): the panels (simulation data,
// palette), the selection, the design tools' verdicts and the undo actions. An entry left
// empty skips its step, so the engine's own tests run the cycle without the parts above
// it. Per UI thread, like the preview state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/syntax/source_path.h"
#include "core/window/window_adapter.h"
#include "editor-preview/document_cache.h"
#include "interpreter/api.h"
#include "lsp/preview/state/editing_ui.h"
#include "lsp/preview/state/preview_data.h"
#include "lsp/preview/state/selection.h"

namespace tarno_lsp::preview {

struct PreviewState;

namespace ui {
class Api;
}

struct EnginePart {
  // The simulation-data panel, its main container titled with the shown component's name.
  // Called while the state is borrowed.
  std::function<void(EditingUi&, const preview_data::PreviewDataMap&, const std::optional<std::string>&)>
      show_preview_data;
  // Selects the element written at `offset` of `path`. Borrows the state.
  std::function<void(const i_tarno_compiler::SourcePath&, std::uint32_t, SelectionNotification)>
      select_element_at_source_code_position;
  // Leaves what edits the selected element before another is chosen: a property field
  // being typed in loses the keyboard, so that it commits what it holds to the element it
  // was typed for, and the editing UI's body takes the keyboard; a colour picker of one of
  // its properties closes. Must be called without a borrow of the state.
  std::function<void()> leave_element_editors;
  // Sets or clears the selection. Borrows the state.
  std::function<void(std::optional<ElementSelection>, SelectionNotification)> set_selected_element;
  // Draws the selection frames of the current selection again. Borrows the state.
  std::function<void()> reselect_element;
  // What a design installed in the preview area makes stale, each forgotten in turn before
  // the area builds it: the design tools' verdicts made for the texts it replaces.
  std::vector<std::function<void()>> after_install;
  // The colour picker's palette of the previewed document, made anew for a build; it is
  // collected on its first read, so nothing may be evaluated here. Called while the
  // state is borrowed.
  std::function<void(const ui::Api&, const std::shared_ptr<i_tarno_editor_preview::DocumentCache>&,
                     const std::string&, const i_tarno_core::window::WindowAdapterRc&)>
      show_palette;
  // Enables the editing UI's undo and redo actions from the lists; called while the
  // state is borrowed, so it receives it and must not borrow it again.
  std::function<void(const PreviewState&)> set_undo_redo_enabled;
};

EnginePart& engine_parts();

}  // namespace tarno_lsp::preview
