// The interfaces of the connections that carry the language server's
// messages to previews: a local preview (`LspToPreview`) and the remote
// transport to viewers on other devices (`RemoteTransport`). Apart from the
// messages, so that a reader or writer of messages does not parse the
// coroutine library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "live-preview/protocol/lsp_to_preview.h"
#include "live-preview/protocol/preview_target.h"

namespace i_tarno_live_preview::protocol {

// A local preview connection. Used on the server's main thread only.
class LspToPreview {
 public:
  virtual ~LspToPreview() = default;
  virtual void send(const LspToPreviewMessage& message) = 0;
  virtual PreviewTarget preview_target() const = 0;
  // Ends the connection.
  virtual boost::asio::awaitable<void> shutdown() = 0;
};

// The connection to previews on other devices (remote viewers, serial
// devices). Tasks it returns run on the server's executor; their failures
// are the transport's to report.
class RemoteTransport {
 public:
  virtual ~RemoteTransport() = default;
  virtual void send(const LspToPreviewMessage& message) = 0;
  virtual boost::asio::awaitable<tl::expected<void, std::string>> connect(std::vector<std::string> addresses,
                                                                          std::uint16_t port) = 0;
  virtual boost::asio::awaitable<void> connect_serial(std::string port) = 0;
  virtual boost::asio::awaitable<void> disconnect() = 0;
  virtual void submit_pairing_code(std::string code) = 0;
  virtual void cancel_pairing() = 0;
  virtual void accept_unpaired_connection() = 0;
};

}  // namespace i_tarno_live_preview::protocol
