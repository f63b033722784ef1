// A remote viewer of the tests' own on the loopback: a websocket server that
// runs the viewer's side of the pairing, seals and opens frames, answers
// pings, and misbehaves on request (another subprotocol or none, an HTTP
// refusal with headers, a reader that stops reading, a dropped connection,
// frames sent twice). It runs on the test's own event loop.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "live-preview/protocol/pairing.h"
#include "live-preview/protocol/preview_connections.h"
#include "live-preview/protocol/preview_to_lsp.h"
#include "live-preview/protocol/tests/viewer_side.h"
#include "lsp/connector/executor.h"
#include "lsp/connector/remote.h"

namespace tarno_lsp::connector::testing {

namespace asio = boost::asio;
namespace pairing = i_tarno_live_preview::protocol::pairing;

struct ViewerBehaviour {
  enum class Upgrade { Accept, NoSubprotocol, OtherSubprotocol, Refuse };
  Upgrade upgrade = Upgrade::Accept;
  unsigned refusal_status = 400;
  std::vector<std::pair<std::string, std::string>> refusal_headers;
  // Pairing by this code; none: the viewer does not ask for pairing.
  std::optional<std::string> code = std::string("123456");
  // Typed before `code`, one per prompt.
  std::vector<std::string> wrong_codes;
  bool answer_pings = true;
  // False: the viewer stops reading once paired.
  bool reads = true;
  // How long the viewer takes before it answers the upgrade.
  std::chrono::milliseconds upgrade_delay{0};
  // The loopback address the viewer listens on.
  std::string address = "127.0.0.1";
};

class TestViewer {
 public:
  TestViewer(asio::io_context& io, ViewerBehaviour behaviour);
  ~TestViewer();

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  void close();
  // Ends the current connection without the closing handshake.
  void drop();
  bool paired() const { return current_ != nullptr && ready_; }

  // To the editor, sealed when paired; the frame is kept for a replay.
  void send(const preview::PreviewToLspMessage& message);
  // Frames given to `send_raw` and not yet taken by the writer.
  std::size_t unsent() const { return outgoing_.size(); }
  void send_raw(std::vector<std::uint8_t> bytes);

  ViewerBehaviour behaviour;
  int upgrades = 0;
  std::vector<std::string> offered_protocols;
  std::vector<std::string> user_agents;
  std::vector<std::optional<pairing::TokenId>> hellos;
  std::vector<preview::LspToPreviewMessage> received;
  std::vector<std::uint8_t> last_frame;
  int closes_seen = 0;
  // The status code of each close frame (none: the frame carried no code).
  std::vector<std::uint16_t> close_codes;

 private:
  // The websocket of a connection, whose operations compile in test_viewer.cpp alone.
  struct WebSocket;

  asio::awaitable<void> accept_all();
  asio::awaitable<void> write_all(std::shared_ptr<WebSocket> socket);
  asio::awaitable<std::optional<std::vector<std::uint8_t>>> read_frame(WebSocket& socket);
  asio::awaitable<void> serve(asio::ip::tcp::socket tcp_socket);

  asio::io_context& io_;
  asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<WebSocket> current_;
  bool ready_ = false;
  bool writing_ = false;
  std::deque<std::vector<std::uint8_t>> outgoing_;
  std::optional<pairing::SealingState> sealing_;
  std::optional<pairing::SealingState> opening_;
  // The reconnect token of the last pairing by code.
  std::optional<pairing::PairingKeys> known_token_;
};

inline std::string kind_name(preview::RemoteConnectionStateKind kind) {
  switch (kind) {
    case preview::RemoteConnectionStateKind::Disconnected: return "Disconnected";
    case preview::RemoteConnectionStateKind::Connecting: return "Connecting";
    case preview::RemoteConnectionStateKind::Reconnecting: return "Reconnecting";
    case preview::RemoteConnectionStateKind::PairingRequired: return "PairingRequired";
    case preview::RemoteConnectionStateKind::UnpairedWarning: return "UnpairedWarning";
    case preview::RemoteConnectionStateKind::Connected: return "Connected";
    case preview::RemoteConnectionStateKind::Failed: return "Failed";
  }
  return "?";
}

// The local preview: it keeps the connection states it is shown, as texts
// "State target[: error]", and counts everything else.
class LocalPreview final : public preview::LspToPreview {
 public:
  explicit LocalPreview(std::vector<std::string>& states) : states_(states) {}
  void send(const preview::LspToPreviewMessage& message) override {
    const auto* state = std::get_if<preview::lsp_to_preview::RemoteConnectionState>(&message);
    if (state == nullptr) return;
    std::string text = kind_name(state->state.kind) + " " + state->target;
    if (state->error) text += ": " + *state->error;
    states_.push_back(std::move(text));
  }
  preview::PreviewTarget preview_target() const override { return preview::PreviewTarget::ChildProcess; }
  boost::asio::awaitable<void> shutdown() override { co_return; }

 private:
  std::vector<std::string>& states_;
};

inline Timings fast_timings() {
  Timings t;
  t.address_attempt = std::chrono::milliseconds(500);
  t.pairing = std::chrono::milliseconds(1000);
  t.websocket_close = std::chrono::milliseconds(200);
  t.ping_interval = std::chrono::milliseconds(40);
  t.silence_limit = std::chrono::milliseconds(800);
  t.write_limit = std::chrono::milliseconds(300);
  t.reconnect_wait = std::chrono::milliseconds(30);
  return t;
}

struct Connector {
  explicit Connector(Timings timings = fast_timings());

  void connect(std::vector<std::string> addresses, std::uint16_t port);
  void start(boost::asio::awaitable<void> task);

  // Runs the loop until `done` holds (or 5 s passed), typing `code` whenever
  // the preview is asked for one.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));
  bool has_state(const std::string& state) const { return std::find(states.begin(), states.end(), state) != states.end(); }
  std::string last_state() const { return states.empty() ? "none" : states.back(); }
  std::string label(std::uint16_t port) const { return "127.0.0.1:" + std::to_string(port); }

  boost::asio::io_context io;
  std::vector<std::string> states;
  std::vector<preview::PreviewToLspMessage> to_server;
  std::shared_ptr<i_tarno_editor_preview::LspToPreviews> router;
  std::unique_ptr<RemoteLspToPreview> remote;
  std::optional<tl::expected<void, std::string>> outcome;
  std::optional<std::string> code = std::string("123456");
  // Typed before `code`, one per prompt.
  std::vector<std::string> wrong_codes;
  bool accept_unpaired = false;
  std::size_t answered = 0;
};

}  // namespace tarno_lsp::connector::testing
