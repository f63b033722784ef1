// A remote viewer of the tests' own on the loopback: a websocket server that
// runs the viewer's side of the pairing, seals and opens frames, answers
// pings, and misbehaves on request (another subprotocol or none, an HTTP
// refusal with headers, a reader that stops reading, a dropped connection,
// frames sent twice). It runs on the test's own event loop.
#pragma once

#include <deque>
#include <thread>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "live-preview/protocol/pairing.h"
#include "live-preview/protocol/preview_connections.h"
#include "live-preview/protocol/preview_to_lsp.h"
#include "live-preview/protocol/tests/viewer_side.h"
#include "lsp/connector/executor.h"
#include "lsp/connector/remote.h"

namespace tarno_lsp::connector::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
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
};

class TestViewer {
 public:
  using WebSocket = beast::websocket::stream<asio::ip::tcp::socket>;

  TestViewer(asio::io_context& io, ViewerBehaviour behaviour)
      : behaviour(std::move(behaviour)), io_(io), acceptor_(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    // A small window, so that a viewer that stops reading soon stalls the editor.
    acceptor_.set_option(asio::socket_base::receive_buffer_size(4096));
    asio::co_spawn(io, accept_all(), asio::detached);
  }
  ~TestViewer() { close(); }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  void close() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    drop();
  }
  // Ends the current connection without the closing handshake.
  void drop() {
    if (!current_) return;
    boost::system::error_code ignored;
    current_->next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    current_->next_layer().close(ignored);
    current_.reset();
  }
  bool paired() const { return current_ != nullptr && ready_; }

  // To the editor, sealed when paired; the frame is kept for a replay.
  void send(const preview::PreviewToLspMessage& message) {
    auto bytes = *preview::encode_compact(message);
    if (sealing_) (void)sealing_->seal(bytes);
    last_frame = bytes;
    send_raw(std::move(bytes));
  }
  // Frames given to `send_raw` and not yet taken by the writer.
  std::size_t unsent() const { return outgoing_.size(); }
  void send_raw(std::vector<std::uint8_t> bytes) {
    outgoing_.push_back(std::move(bytes));
    if (writing_ || !current_) return;
    writing_ = true;
    asio::co_spawn(io_, write_all(current_), asio::detached);
  }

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
  asio::awaitable<void> accept_all() {
    while (true) {
      auto [error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> write_all(std::shared_ptr<WebSocket> socket) {
    while (!outgoing_.empty() && socket == current_) {
      auto bytes = std::move(outgoing_.front());
      outgoing_.pop_front();
      socket->binary(true);
      auto [error, written] = co_await socket->async_write(asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
      if (error) break;
    }
    writing_ = false;
  }

  asio::awaitable<std::optional<std::vector<std::uint8_t>>> read_frame(WebSocket& socket) {
    beast::flat_buffer buffer;
    auto [error, size] = co_await socket.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (error) {
      if (error == beast::websocket::error::closed) {
        ++closes_seen;
        close_codes.push_back(socket.reason().code);
      }
      co_return std::nullopt;
    }
    const auto* data = static_cast<const std::uint8_t*>(buffer.data().data());
    co_return std::vector<std::uint8_t>(data, data + buffer.size());
  }

  asio::awaitable<void> serve(asio::ip::tcp::socket tcp_socket) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    auto [read_error, read] = co_await http::async_read(tcp_socket, buffer, request, asio::as_tuple(asio::use_awaitable));
    if (read_error) co_return;
    offered_protocols.push_back(std::string(request[http::field::sec_websocket_protocol]));
    user_agents.push_back(std::string(request[http::field::user_agent]));
    if (behaviour.upgrade == ViewerBehaviour::Upgrade::Refuse) {
      http::response<http::string_body> response{static_cast<http::status>(behaviour.refusal_status), 11};
      for (const auto& [name, value] : behaviour.refusal_headers) response.set(name, value);
      response.body() = "refused";
      response.prepare_payload();
      co_await http::async_write(tcp_socket, response, asio::as_tuple(asio::use_awaitable));
      boost::system::error_code ignored;
      tcp_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      co_return;
    }
    if (behaviour.upgrade_delay.count() > 0) co_await sleep_until(Clock::now() + behaviour.upgrade_delay);
    auto socket = std::make_shared<WebSocket>(std::move(tcp_socket));
    const auto upgrade = behaviour.upgrade;
    socket->set_option(beast::websocket::stream_base::decorator([upgrade](beast::websocket::response_type& response) {
      if (upgrade == ViewerBehaviour::Upgrade::Accept) {
        response.set(http::field::sec_websocket_protocol, kProtocolIdentifier);
      } else if (upgrade == ViewerBehaviour::Upgrade::OtherSubprotocol) {
        response.set(http::field::sec_websocket_protocol, "tarno-preview.0.1");
      }
    }));
    auto [accept_error] = co_await socket->async_accept(request, asio::as_tuple(asio::use_awaitable));
    if (accept_error) co_return;
    ++upgrades;
    drop();
    current_ = socket;
    ready_ = false;
    sealing_.reset();
    opening_.reset();
    outgoing_.clear();

    // The viewer's side of the pairing, unsealed.
    send(preview::preview_to_lsp::PairingReady{});
    auto hello = co_await read_frame(*socket);
    if (!hello) co_return;
    auto hello_message = preview::decode_lsp_to_preview(*hello);
    if (!hello_message) co_return;
    const auto announced = std::get<preview::lsp_to_preview::PairingHello>(*hello_message).token;
    hellos.push_back(announced);
    bool mismatched = false;
    // The handshake for `viewer`, answered by the editor's response.
    const auto exchange = [&](const pairing::testing::ViewerSide& viewer)
        -> asio::awaitable<std::optional<pairing::PairingKeys>> {
      auto answer = co_await read_frame(*socket);
      if (!answer) co_return std::nullopt;
      auto response = preview::decode_lsp_to_preview(*answer);
      if (!response) co_return std::nullopt;
      const auto& editor = std::get<preview::lsp_to_preview::PairingResponse>(*response);
      auto keys = viewer.finish(editor.element);
      if (!keys) co_return std::nullopt;
      // Another password derives another confirmation.
      if (editor.confirmation != keys->editor_confirmation.bytes) {
        mismatched = true;
        co_return std::nullopt;
      }
      send(preview::preview_to_lsp::PairingConfirm{keys->viewer_confirmation.bytes});
      co_return keys;
    };
    std::optional<pairing::PairingKeys> keys;
    if (behaviour.code && announced && known_token_ && known_token_->token_id.bytes == *announced) {
      const pairing::testing::ViewerSide viewer(pairing::kTokenPrefix, known_token_->reconnect_token.bytes);
      send(preview::preview_to_lsp::PairingTokenChallenge{viewer.element});
      keys = co_await exchange(viewer);
      if (!keys) co_return;
    } else if (behaviour.code) {
      const std::string& code = *behaviour.code;
      for (std::uint8_t attempts = 3; attempts > 0 && !keys; --attempts) {
        const pairing::testing::ViewerSide viewer(
            pairing::kCodePrefix, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(code.data()), code.size()));
        send(preview::preview_to_lsp::PairingRequired{attempts, 300, static_cast<std::uint8_t>(code.size()), viewer.element});
        mismatched = false;
        keys = co_await exchange(viewer);
        if (!keys && !mismatched) co_return;
        if (!keys) {
          send(preview::preview_to_lsp::PairingRejected{attempts > 1 ? pairing::SimpleRejection::BadCode
                                                                     : pairing::SimpleRejection::TooManyAttempts});
        }
      }
      if (!keys) co_return;
      known_token_ = keys;
    }
    if (keys) {
      sealing_.emplace(keys->viewer_to_editor_key);
      opening_.emplace(keys->editor_to_viewer_key);
    } else {
      send(preview::preview_to_lsp::PairingAccepted{});
    }
    ready_ = true;

    while (socket == current_) {
      if (!behaviour.reads) {
        // Never reads again; waits until the connection is gone.
        Wakeup never(io_.get_executor());
        co_await never.wait();
        continue;
      }
      auto frame = co_await read_frame(*socket);
      if (!frame) break;
      if (opening_ && !opening_->open(*frame)) break;
      auto message = preview::decode_lsp_to_preview(*frame);
      if (!message) continue;
      if (std::holds_alternative<preview::lsp_to_preview::Ping>(*message)) {
        if (behaviour.answer_pings) send(preview::preview_to_lsp::Pong{});
        continue;
      }
      received.push_back(std::move(*message));
    }
    if (socket == current_) current_.reset();
  }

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
  explicit Connector(Timings timings = fast_timings()) {
    i_tarno_editor_preview::LspToPreviews::TargetMap targets;
    targets.emplace(preview::PreviewTarget::ChildProcess, std::make_unique<LocalPreview>(states));
    router = std::make_shared<i_tarno_editor_preview::LspToPreviews>(std::move(targets),
                                                                     preview::PreviewTarget::ChildProcess);
    RemoteLspToPreview::Options options;
    options.timings = timings;
    options.serial.host_version = "1.19.1";
    options.serial.handshake = std::chrono::milliseconds(300);
    options.serial.compile = [](const i_tarno_editor_preview::serial::Design&, float)
        -> tl::expected<i_tarno_editor_preview::serial::Compiled, std::string> {
      return i_tarno_editor_preview::serial::Compiled{"Main", {1, 2, 3}, {}};
    };
    remote = std::make_unique<RemoteLspToPreview>(
        io.get_executor(), [this](preview::PreviewToLspMessage message) { to_server.push_back(std::move(message)); },
        router, std::move(options));
  }

  void connect(std::vector<std::string> addresses, std::uint16_t port) {
    outcome.reset();
    boost::asio::co_spawn(
        io,
        [](Connector* self, boost::asio::awaitable<tl::expected<void, std::string>> task) -> boost::asio::awaitable<void> {
          self->outcome = co_await std::move(task);
        }(this, remote->connect(std::move(addresses), port)),
        boost::asio::detached);
  }
  void start(boost::asio::awaitable<void> task) { boost::asio::co_spawn(io, std::move(task), boost::asio::detached); }

  // Runs the loop until `done` holds (or 5 s passed), typing `code` whenever
  // the preview is asked for one.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) {
      // Events of a serial connection's thread arrive from outside the loop,
      // which therefore may run out of work in between.
      if (io.run_one_for(std::chrono::milliseconds(5)) == 0) {
        io.restart();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      for (; answered < states.size(); ++answered) {
        if (states[answered].starts_with("PairingRequired")) {
          if (!wrong_codes.empty()) {
            remote->submit_pairing_code(wrong_codes.front());
            wrong_codes.erase(wrong_codes.begin());
          } else if (code) {
            remote->submit_pairing_code(*code);
          }
        }
        if (accept_unpaired && states[answered].starts_with("UnpairedWarning")) remote->accept_unpaired_connection();
      }
    }
    return done();
  }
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
