// Messages from the language server to a preview, and the interfaces of the
// connections that carry them: a local preview (`LspToPreview`) and the
// remote transport to viewers on other devices (`RemoteTransport`).
//
// Only the messages the server core sends so far are here; the preview's
// own subsystems add theirs when they are built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "live-preview/preview_target.h"

namespace i_tarno_live_preview::protocol {

// A document and, optionally, one component in it.
struct PreviewComponent {
  std::string url;
  std::optional<std::string> component;
  bool operator==(const PreviewComponent&) const = default;
};

namespace lsp_to_preview {

struct InvalidateContents {
  std::string url;
};
struct ForgetFile {
  std::string url;
};
struct SetContents {
  std::string url;
  std::optional<std::int32_t> version;
  std::string contents;
};
struct ShowPreview {
  PreviewComponent component;
};
struct SetUserSettings {
  std::string name;
  std::string contents;
};
struct Quit {};

}  // namespace lsp_to_preview

using LspToPreviewMessage = std::variant<lsp_to_preview::InvalidateContents, lsp_to_preview::ForgetFile,
                                         lsp_to_preview::SetContents, lsp_to_preview::ShowPreview,
                                         lsp_to_preview::SetUserSettings, lsp_to_preview::Quit>;

// Externally tagged: a message without fields is its name, another an object
// with the name as its only key.
boost::json::value to_json(const LspToPreviewMessage& message);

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
