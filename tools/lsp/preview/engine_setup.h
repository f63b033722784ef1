// Connects the engine's parts to the editing UI once it exists: the handlers of the
// design tools on the `Api` global, and the entries of `engine_parts()` through which
// the load cycle and the dispatcher reach the selection, the simulation data and the
// undo actions. Called once per editing UI, on its thread, before the loop runs.
#pragma once

#include <memory>

#include "lsp/preview/preview_state.h"
#include "lsp/preview/to_lsp.h"

namespace tarno_lsp::preview {

namespace ui {
class Api;
}

// `handle` is the weak handle of `api` that threads post their results through;
// `to_lsp` is the connection the remote panel's requests go out on.
void setup_engine(const ui::Api& api, const ThreadBoundWeak<ui::Api>& handle, std::shared_ptr<PreviewToLsp> to_lsp);

}  // namespace tarno_lsp::preview
