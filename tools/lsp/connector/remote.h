// The remote transport of the preview router: a viewer on another device
// over a websocket (connection, pairing prompts, sealed frames, keepalive,
// reconnection) or a device on a serial line. Everything runs as local tasks
// on the server's one thread; every task holds its own copy of the shared
// state, so none of them outlives what it uses.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "editor-preview/child_process.h"
#include "editor-preview/preview_router.h"
#include "editor-preview/remote_authentication.h"
#include "live-preview/protocol/pairing.h"
#include "live-preview/protocol/preview_connections.h"
#include "lsp/connector/executor.h"
#include "lsp/connector/serial.h"
#include "lsp/connector/websocket.h"

namespace tarno_lsp::connector {

namespace preview = i_tarno_live_preview::protocol;

inline constexpr std::string_view kProtocolIdentifier = "tarno-preview.1.19.overrides-1";
inline constexpr std::string_view kProgramVersion = "1.19.1";
// The only settings file a remote viewer may ask for.
inline constexpr std::string_view kRemoteSettingsName = "preview-settings.json";

struct ConnectError {
  enum class Kind { Retryable, Final };
  Kind kind = Kind::Retryable;
  std::string message;
  const std::string& text() const { return message; }
};

// The connection of a connected viewer, in the connection slot.
struct RemoteLspConnection {
  // The editor-to-viewer key and its counter; none when accepted unpaired.
  std::optional<preview::pairing::SealingState> sealing;
  std::shared_ptr<websocket::Connection> socket;
  TaskHandle session;
  std::shared_ptr<bool> quiet;

  // The frame for `payload`, or none when it cannot be sealed (logged).
  std::optional<std::vector<std::uint8_t>> seal(std::vector<std::uint8_t> payload);
};

struct ConnectionSlot {
  explicit ConnectionSlot(boost::asio::any_io_executor executor) : lock(std::move(executor)) {}
  AsyncLock lock;
  std::optional<RemoteLspConnection> connection;
};

struct SharedState {
  boost::asio::any_io_executor executor;
  Timings timings;
  std::shared_ptr<ConnectionSlot> slot;
  i_tarno_editor_preview::PreviewMessageSink server;
  std::weak_ptr<i_tarno_editor_preview::LspToPreviews> router;
  std::shared_ptr<std::uint64_t> generation;
  std::shared_ptr<std::map<std::string, i_tarno_editor_preview::StoredToken>> tokens;
  std::shared_ptr<std::optional<Channel<i_tarno_editor_preview::PairingAnswer>::Sender>> pairing_input;
  std::shared_ptr<std::optional<std::string>> connected;
  // The documents sent to the remote preview: the only ones a viewer may
  // report diagnostics for.
  std::shared_ptr<std::set<std::string>> shown_documents;
};

class RemoteLspToPreview final : public preview::RemoteTransport {
 public:
  struct Options {
    Timings timings;
    SerialLspToPreview::Options serial;
  };
  RemoteLspToPreview(boost::asio::any_io_executor executor, i_tarno_editor_preview::PreviewMessageSink server,
                     std::weak_ptr<i_tarno_editor_preview::LspToPreviews> router, Options options = {});
  ~RemoteLspToPreview() override;

  void send(const preview::LspToPreviewMessage& message) override;
  boost::asio::awaitable<tl::expected<void, std::string>> connect(std::vector<std::string> addresses,
                                                                  std::uint16_t port) override;
  boost::asio::awaitable<void> connect_serial(std::string port) override;
  boost::asio::awaitable<void> disconnect() override;
  void submit_pairing_code(std::string code) override;
  void cancel_pairing() override;
  void accept_unpaired_connection() override;

  // Publishes a connection state to the local preview, never to a viewer.
  static void emit_state(const std::weak_ptr<i_tarno_editor_preview::LspToPreviews>& router,
                         preview::RemoteConnectionState state, std::string target, std::optional<std::string> error);
  // Ends the websocket connection; `quiet` keeps its end from being reported.
  static boost::asio::awaitable<void> close(SharedState state, bool quiet);
  static boost::asio::awaitable<tl::expected<void, std::string>> connect_attempt(SharedState state,
                                                                                 std::vector<std::string> addresses,
                                                                                 std::uint16_t port);
  static boost::asio::awaitable<tl::expected<void, ConnectError>> connect_impl(SharedState state,
                                                                               std::vector<std::string> addresses,
                                                                               std::uint16_t port,
                                                                               std::uint64_t generation);

  const SharedState& shared() const { return state_; }

 private:
  SharedState state_;
  SerialLspToPreview serial_;
};

// What a remote viewer's message becomes on its way to the server: only
// diagnostics for documents it was sent, a request for the state without
// files and with at most the preview's own settings, and debug messages pass.
std::optional<preview::PreviewToLspMessage> from_remote_viewer(preview::PreviewToLspMessage message,
                                                               const std::set<std::string>& shown_documents);

}  // namespace tarno_lsp::connector
