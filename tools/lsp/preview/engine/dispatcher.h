// The message dispatcher: what the preview runs on the UI thread for every message of
// the language server, one at a time in arrival order. It keeps the cache of editor
// texts, asks the load cycle for builds when sources, configuration or project change,
// forwards editor highlights to element selection, applies user settings and remote
// connection state to the editing UI, and ends the preview on request. It answers
// nothing: the message set from the server carries no replies.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "live-preview/protocol/lsp_to_preview.h"
#include "lsp/preview/state/preview_state.h"

namespace tarno_lsp::preview {

void lsp_to_preview(i_tarno_live_preview::protocol::LspToPreviewMessage message);

// The settings text of "preview-settings.json": an object with "version" (required, 1)
// and six optional flags, or an array of the seven values in that order. The error is
// the reader's text.
tl::expected<PreviewUserSettings, std::string> read_preview_user_settings(std::string_view text);

}  // namespace tarno_lsp::preview
