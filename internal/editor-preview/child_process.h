// The "child-process" preview target: the server's own executable started
// again in preview mode, spoken to one JSON line per message.
//
// The preview mode is not built yet, so no child is ever started: messages
// are dropped as they are while no child runs, and a request to show a
// preview is answered with a message the editor shows.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "live-preview/protocol/lsp_to_preview.h"
#include "live-preview/protocol/preview_to_lsp.h"

namespace i_tarno_live_preview::protocol {

// The sending end of the server's preview-message channel.
using PreviewMessageSink = std::function<void(PreviewToLspMessage)>;

class ChildProcessLspToPreview final : public LspToPreview {
 public:
  ChildProcessLspToPreview(std::filesystem::path program, std::vector<std::string> arguments, PreviewMessageSink server);

  void send(const LspToPreviewMessage& message) override;
  PreviewTarget preview_target() const override { return PreviewTarget::ChildProcess; }
  boost::asio::awaitable<void> shutdown() override;

 private:
  std::filesystem::path program_;
  std::vector<std::string> arguments_;
  PreviewMessageSink server_;
};

}  // namespace i_tarno_live_preview::protocol
