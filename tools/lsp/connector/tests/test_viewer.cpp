/*
 * Plays a preview viewer over a real websocket and holds the Connector that drives the remote
 * connector against it. Every accepted socket gets its own coroutine in serve, which answers the
 * HTTP upgrade as behaviour says, runs the viewer's side of the pairing and then records what the
 * editor sends. The newest upgraded connection is current_, and an older coroutine ends when it
 * finds that it is no longer the one. Outgoing messages are sealed once keys exist, then queued
 * and written one after another.
 */
#include "lsp/connector/tests/test_viewer.h"

#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace tarno_lsp::connector::testing {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// A derived type and not an alias, since the nested name has to be completed by a definition.
struct TestViewer::WebSocket : beast::websocket::stream<asio::ip::tcp::socket> {
  using stream::stream;
};

// The parameter hides the member and has been moved from, so the address is read through
// this->behaviour, which must be initialised before acceptor_. Port 0 lets the system choose, so
// several viewers can run side by side.
TestViewer::TestViewer(asio::io_context& io, ViewerBehaviour behaviour)
    : behaviour(std::move(behaviour)),
      io_(io),
      acceptor_(io, asio::ip::tcp::endpoint(asio::ip::make_address(this->behaviour.address), 0)) {
  // A small window, so that a viewer that stops reading soon stalls the editor.
  acceptor_.set_option(asio::socket_base::receive_buffer_size(4096));
  asio::co_spawn(io, accept_all(), asio::detached);
}

TestViewer::~TestViewer() { close(); }

// Closing the acceptor makes the pending accept fail, which ends accept_all. Errors are ignored,
// so a test may close the viewer and the destructor may do it again.
void TestViewer::close() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  drop();
}

// Breaks the connection below the websocket, so the other side gets no close frame. Pending reads
// and writes fail, and their coroutines keep the socket alive through their own pointers until
// they end.
void TestViewer::drop() {
  if (!current_) return;
  boost::system::error_code ignored;
  current_->next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  current_->next_layer().close(ignored);
  current_.reset();
}

// Sealing happens here, in queue order, because frames are counted and must arrive in the order
// they were sealed. last_frame keeps the bytes as sent, for tests that repeat them.
void TestViewer::send(const preview::PreviewToLspMessage& message) {
  auto bytes = *preview::encode_compact(message);
  if (sealing_) (void)sealing_->seal(bytes);
  last_frame = bytes;
  send_raw(std::move(bytes));
}

void TestViewer::send_raw(std::vector<std::uint8_t> bytes) {
  // A websocket stream allows one write at a time, so bytes are queued and a running writer takes
  // them along. With no connection they stay queued until serve clears them.
  outgoing_.push_back(std::move(bytes));
  if (writing_ || !current_) return;
  writing_ = true;
  asio::co_spawn(io_, write_all(current_), asio::detached);
}

asio::awaitable<void> TestViewer::accept_all() {
  while (true) {
    auto [error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
    if (error) co_return;
    asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> TestViewer::write_all(std::shared_ptr<WebSocket> socket) {
  while (!outgoing_.empty() && socket == current_) {
    // The bytes move into the coroutine before the wait, since sends made meanwhile change the
    // queue.
    auto bytes = std::move(outgoing_.front());
    outgoing_.pop_front();
    socket->binary(true);
    auto [error, written] = co_await socket->async_write(asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
    if (error) break;
  }
  writing_ = false;
}

asio::awaitable<std::optional<std::vector<std::uint8_t>>> TestViewer::read_frame(WebSocket& socket) {
  beast::flat_buffer buffer;
  auto [error, size] = co_await socket.async_read(buffer, asio::as_tuple(asio::use_awaitable));
  if (error) {
    // A close by the websocket protocol is counted; a broken connection ends the reading too but
    // leaves closes_seen as it is.
    if (error == beast::websocket::error::closed) {
      ++closes_seen;
      close_codes.push_back(socket.reason().code);
    }
    co_return std::nullopt;
  }
  const auto* data = static_cast<const std::uint8_t*>(buffer.data().data());
  co_return std::vector<std::uint8_t>(data, data + buffer.size());
}

asio::awaitable<void> TestViewer::serve(asio::ip::tcp::socket tcp_socket) {
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  // The request is read before any websocket exists, so that its headers can be recorded and it
  // can be refused with a plain HTTP answer. Otherwise it is handed to async_accept below.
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
  // NoSubprotocol matches neither branch, so the upgrade is accepted without the header.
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
  // The new connection starts with plain frames and an empty queue, so frames meant for the old
  // one are not sent on it. known_token_ is left alone, as reconnecting by token depends on it.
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
  // Tells a wrong code, after which the viewer asks again, from a failed read or message, after
  // which it gives up.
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
  // The known token takes the place of the code, under its own prefix. If the hello has no token
  // or another one, a viewer with a code asks for it instead. A failed token exchange is not
  // repeated.
  if (behaviour.code && announced && known_token_ && known_token_->token_id.bytes == *announced) {
    const pairing::testing::ViewerSide viewer(pairing::kTokenPrefix, known_token_->reconnect_token.bytes);
    send(preview::preview_to_lsp::PairingTokenChallenge{viewer.element});
    keys = co_await exchange(viewer);
    if (!keys) co_return;
  } else if (behaviour.code) {
    const std::string& code = *behaviour.code;
    // attempts runs 3, 2, 1. A mismatch at 3 or 2 is answered with BadCode and another round; a
    // mismatch at 1 is TooManyAttempts, and the loop ends without keys.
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
    // The confirmation was queued before this and so goes out plain. From here on each direction
    // has its own key.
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
    // A frame that does not open ends the session, while one that opens but does not decode is
    // skipped. Pings stay out of received, so tests count the other messages alone.
    if (opening_ && !opening_->open(*frame)) break;
    auto message = preview::decode_lsp_to_preview(*frame);
    if (!message) continue;
    if (std::holds_alternative<preview::lsp_to_preview::Ping>(*message)) {
      if (behaviour.answer_pings) send(preview::preview_to_lsp::Pong{});
      continue;
    }
    received.push_back(std::move(*message));
  }
  // A newer connection may hold current_ by now, and the older coroutine must not clear it.
  if (socket == current_) current_.reset();
}

Connector::Connector(Timings timings) {
  i_tarno_editor_preview::LspToPreviews::TargetMap targets;
  targets.emplace(preview::PreviewTarget::ChildProcess, std::make_unique<LocalPreview>(states));
  router = std::make_shared<i_tarno_editor_preview::LspToPreviews>(std::move(targets),
                                                                   preview::PreviewTarget::ChildProcess);
  RemoteLspToPreview::Options options;
  options.timings = timings;
  options.serial.host_version = "1.19.1";
  options.serial.handshake = std::chrono::milliseconds(300);
  // Gives the same result for any design, so serial tests need no real compiler.
  options.serial.compile = [](const i_tarno_editor_preview::serial::Design&, float)
      -> tl::expected<i_tarno_editor_preview::serial::Compiled, std::string> {
    return i_tarno_editor_preview::serial::Compiled{"Main", {1, 2, 3}, {}};
  };
  remote = std::make_unique<RemoteLspToPreview>(
      io.get_executor(), [this](preview::PreviewToLspMessage message) { to_server.push_back(std::move(message)); },
      router, std::move(options));
}

void Connector::connect(std::vector<std::string> addresses, std::uint16_t port) {
  // Cleared first, so that a wait on outcome does not end on the result of an earlier attempt.
  outcome.reset();
  boost::asio::co_spawn(
      io,
      [](Connector* self, boost::asio::awaitable<tl::expected<void, std::string>> task) -> boost::asio::awaitable<void> {
        self->outcome = co_await std::move(task);
      }(this, remote->connect(std::move(addresses), port)),
      boost::asio::detached);
}

void Connector::start(boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(io, std::move(task), boost::asio::detached);
}

// Turns the loop until done holds or the limit passes, answering prompts between steps. The result
// is a last look at done, so a condition met in the final step still counts.
bool Connector::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    // Events of a serial connection's thread arrive from outside the loop,
    // which therefore may run out of work in between.
    if (io.run_one_for(std::chrono::milliseconds(5)) == 0) {
      // A loop that ran out of work is stopped and would return at once from then on, so it is
      // restarted; the pause keeps the wait from spinning.
      io.restart();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // answered carries over between calls, so each state is looked at once. With one wrong code
    // set, the first PairingRequired gets it and the second gets code; with neither, the prompt
    // stays open.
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

}  // namespace tarno_lsp::connector::testing
