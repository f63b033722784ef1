#include "lsp/connector/remote.h"

#include "lsp/session/logging.h"

namespace tarno_lsp::connector {

boost::asio::awaitable<tl::expected<void, std::string>> RemoteLspToPreview::connect(std::vector<std::string>,
                                                                                    std::uint16_t) {
  const std::string reason = "remote previews are not built into this tarno-lsp yet";
  logging::logger("tarno_lsp")->warn("Cannot connect to the remote viewer: {}", reason);
  co_return tl::make_unexpected(reason);
}

boost::asio::awaitable<void> RemoteLspToPreview::connect_serial(std::string) {
  logging::logger("tarno_lsp")
      ->warn("Cannot connect to the serial device: {}", "remote previews are not built into this tarno-lsp yet");
  co_return;
}

boost::asio::awaitable<void> RemoteLspToPreview::disconnect() { co_return; }

}  // namespace tarno_lsp::connector
