// The "embedded-wasm" preview target: a preview hosted by the editor itself,
// reached through the protocol connection as `tarno/lsp_to_preview`
// notifications.
#pragma once

#include "live-preview/protocol/preview_connections.h"
#include "lsp/session/server_notifier.h"

namespace tarno_lsp::connector {

class EmbeddedLspToPreview final : public i_tarno_live_preview::protocol::LspToPreview {
 public:
  explicit EmbeddedLspToPreview(ServerNotifier notifier) : notifier_(std::move(notifier)) {}

  // Dropped silently once the connection to the editor is gone.
  void send(const i_tarno_live_preview::protocol::LspToPreviewMessage& message) override;
  i_tarno_live_preview::protocol::PreviewTarget preview_target() const override {
    return i_tarno_live_preview::protocol::PreviewTarget::EmbeddedWasm;
  }
  // Sends `Quit`.
  boost::asio::awaitable<void> shutdown() override;

 private:
  ServerNotifier notifier_;
};

}  // namespace tarno_lsp::connector
