/*
 * Turns a ShowPreview message into one notice to the editor, handed to the sink within the same
 * call, and ignores other kinds.
 */
#include "lsp/connector/unbuilt_preview.h"

namespace tarno_lsp::connector {

namespace preview = i_tarno_live_preview::protocol;

void UnbuiltPreviewLspToPreview::send(const preview::LspToPreviewMessage& message) {
  if (!std::holds_alternative<preview::lsp_to_preview::ShowPreview>(message)) return;
  server_(preview::preview_to_lsp::SendShowMessage{{1, "The live preview is not built into this tarno-lsp yet"}});
}

}  // namespace tarno_lsp::connector
