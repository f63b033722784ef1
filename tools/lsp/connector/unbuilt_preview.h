// The "child-process" preview target while this build has no live preview to
// start: messages are dropped as they are while no child runs, and a request
// to show a preview is answered with a message the editor shows. The child
// transport itself is `i_tarno_editor_preview::ChildProcessLspToPreview`.
#pragma once

#include <functional>

#include "live-preview/protocol/lsp_to_preview.h"
#include "live-preview/protocol/preview_to_lsp.h"

namespace tarno_lsp::connector {

class UnbuiltPreviewLspToPreview final : public i_tarno_live_preview::protocol::LspToPreview {
 public:
  using Sink = std::function<void(i_tarno_live_preview::protocol::PreviewToLspMessage)>;
  explicit UnbuiltPreviewLspToPreview(Sink server) : server_(std::move(server)) {}

  void send(const i_tarno_live_preview::protocol::LspToPreviewMessage& message) override;
  i_tarno_live_preview::protocol::PreviewTarget preview_target() const override {
    return i_tarno_live_preview::protocol::PreviewTarget::ChildProcess;
  }
  boost::asio::awaitable<void> shutdown() override { co_return; }

 private:
  Sink server_;
};

}  // namespace tarno_lsp::connector
