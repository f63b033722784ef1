// The remote transport of the preview router: viewers on other devices and
// serial devices. Remote previews are not built yet: it never connects, and
// messages for remote previews go nowhere.
#pragma once

#include "live-preview/protocol/lsp_to_preview.h"

namespace tarno_lsp::connector {

class RemoteLspToPreview final : public i_tarno_live_preview::protocol::RemoteTransport {
 public:
  void send(const i_tarno_live_preview::protocol::LspToPreviewMessage&) override {}
  boost::asio::awaitable<tl::expected<void, std::string>> connect(std::vector<std::string> addresses,
                                                                  std::uint16_t port) override;
  boost::asio::awaitable<void> connect_serial(std::string port) override;
  boost::asio::awaitable<void> disconnect() override;
  void submit_pairing_code(std::string) override {}
  void cancel_pairing() override {}
  void accept_unpaired_connection() override {}
};

}  // namespace tarno_lsp::connector
