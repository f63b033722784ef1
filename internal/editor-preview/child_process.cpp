#include "editor-preview/child_process.h"

namespace i_tarno_live_preview::protocol {

ChildProcessLspToPreview::ChildProcessLspToPreview(std::filesystem::path program, std::vector<std::string> arguments,
                                                   PreviewMessageSink server)
    : program_(std::move(program)), arguments_(std::move(arguments)), server_(std::move(server)) {}

void ChildProcessLspToPreview::send(const LspToPreviewMessage& message) {
  if (!std::holds_alternative<lsp_to_preview::ShowPreview>(message)) return;
  server_(preview_to_lsp::SendShowMessage{{1, "The live preview is not built into this tarno-lsp yet"}});
}

boost::asio::awaitable<void> ChildProcessLspToPreview::shutdown() { co_return; }

}  // namespace i_tarno_live_preview::protocol
