/*
 * Turns each preview message into a JSON notification for the editor; shutdown is just one more,
 * with no reply awaited.
 */
#include "lsp/connector/native.h"

namespace tarno_lsp::connector {
namespace preview = i_tarno_live_preview::protocol;

void EmbeddedLspToPreview::send(const preview::LspToPreviewMessage& message) {
  (void)notifier_.send_notification("tarno/lsp_to_preview", preview::to_json(message));
}

boost::asio::awaitable<void> EmbeddedLspToPreview::shutdown() {
  send(preview::lsp_to_preview::Quit{});
  co_return;
}

}  // namespace tarno_lsp::connector
