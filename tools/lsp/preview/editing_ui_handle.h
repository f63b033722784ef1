// The editing UI's `Api` as the design tools reach it: remembered when their handlers are
// installed, held weakly, and handed out only on the UI thread that installed them, so
// that a handler or a selection change can update the UI without holding the preview
// state. The UI ends with its root instance; after that the handle gives nothing.
#pragma once

#include <optional>

#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

void remember_editing_ui(const ui::Api& api);
// None before the handlers were installed on this thread, and once the UI is gone.
std::optional<ui::Api> editing_ui();

}  // namespace tarno_lsp::preview
