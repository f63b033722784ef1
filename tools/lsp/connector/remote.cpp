/*
 * Connects to a viewer over a websocket, runs the pairing exchange, then leaves a session task to
 * read messages and send pings until the link ends and reconnecting begins. Tasks work on copies
 * of `SharedState`, whose changing parts are shared, so they all see the same connection slot,
 * tokens and generation number. Each user connect and each close raises the generation; work begun
 * under an older number gives up when it next compares. Outbound frames are sealed and written
 * while the slot's lock is held, so they leave in the order they were sealed.
 */
#include "lsp/connector/remote.h"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include "live-preview/protocol/preview_to_lsp.h"
#include "lsp/session/logging.h"

namespace tarno_lsp::connector {

namespace asio = boost::asio;
namespace pairing = preview::pairing;
namespace to_viewer = preview::lsp_to_preview;
namespace from_viewer = preview::preview_to_lsp;
using Kind = preview::RemoteConnectionStateKind;
using i_tarno_editor_preview::PairingAnswer;
using i_tarno_editor_preview::StoredToken;

namespace {

// The label shown for a viewer is also the key its token is stored under, for example `host:8080`.
std::string address_label(const std::string& host, std::uint16_t port) { return host + ":" + std::to_string(port); }

// A header value counts only when it is printable text.
std::optional<std::string> header_text(const std::map<std::string, std::string>& headers, const std::string& name) {
  const auto found = headers.find(name);
  if (found == headers.end()) return std::nullopt;
  for (unsigned char c : found->second) {
    // Tab and 0x20 to 0x7E pass. One newline (0x0A) or one byte of a UTF-8 sequence (say 0xC3)
    // makes the whole value count as absent, and the caller puts its fallback text in its place.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return found->second;
}

// The halves of the websocket as the pairing exchange sees them.
struct SocketSender final : i_tarno_editor_preview::ViewerSender {
  explicit SocketSender(std::shared_ptr<websocket::Connection> socket) : socket(std::move(socket)) {}
  asio::awaitable<tl::expected<void, std::string>> send_binary(std::vector<std::uint8_t> bytes) override {
    // `std::nullopt` means no write limit here, unlike the writes made once the session runs.
    const auto error = co_await socket->write(std::move(bytes), std::nullopt);
    if (error) co_return tl::unexpected(websocket::describe(error));
    co_return tl::expected<void, std::string>{};
  }
  std::shared_ptr<websocket::Connection> socket;
};

// Borrows the reader rather than owning it: `connect_impl` moves the same reader into the session
// afterwards, so frames still queued when the exchange ends are not lost.
struct SocketReceiver final : i_tarno_editor_preview::ViewerReceiver {
  explicit SocketReceiver(Channel<websocket::Incoming>::Receiver& reader) : reader(reader) {}
  asio::awaitable<std::optional<i_tarno_editor_preview::Frame>> receive() override {
    auto item = co_await reader.receive();
    if (!item) co_return std::nullopt;
    auto* message = std::get_if<websocket::Message>(&*item);
    // A read error looks like the end of the stream to the exchange; its details are not passed
    // on.
    if (message == nullptr) co_return std::nullopt;
    co_return i_tarno_editor_preview::Frame{message->text, std::move(message->bytes)};
  }
  Channel<websocket::Incoming>::Receiver& reader;
};

// What the user decides: the state goes to the local preview, the answer
// comes through the pairing-input slot.
asio::awaitable<PairingAnswer> prompt_user(SharedState state, std::string viewer,
                                           i_tarno_editor_preview::PromptKind kind) {
  // The slot is filled before the state goes out, so an answer given in reaction to the prompt
  // finds a receiver. It is queued even if it comes before the wait below.
  auto [sender, receiver] = Channel<PairingAnswer>::make(state.executor);
  *state.pairing_input = sender;
  // Empties the slot at the end, unless a newer prompt took it over.
  struct Guard {
    SharedState& state;
    // Tells this prompt's channel from a newer one. It also counts as a sender, so the channel
    // stays open while the prompt waits, even after the slot has been emptied or refilled.
    Channel<PairingAnswer>::Sender own;
    ~Guard() {
      if (*state.pairing_input && (*state.pairing_input)->same_channel(own)) state.pairing_input->reset();
    }
  } guard{state, std::move(sender)};
  if (const auto* code = std::get_if<i_tarno_editor_preview::CodeRequest>(&kind)) {
    // The attempts left are the only sign of an earlier wrong code: 3 gives the plain request, 2
    // gives "Incorrect code. 2 attempts left, ...".
    const std::string text =
        code->attempts_left >= 3
            ? fmt::format("Enter the code shown on the viewer within {}s", code->expires_in_seconds)
            : fmt::format("Incorrect code. {} attempts left, {}s remaining", code->attempts_left, code->expires_in_seconds);
    RemoteLspToPreview::emit_state(state.router, {Kind::PairingRequired, code->code_digits}, viewer, text);
  } else {
    RemoteLspToPreview::emit_state(state.router, {Kind::UnpairedWarning, 0}, viewer, std::nullopt);
  }
  auto answer = co_await receiver.receive();
  // With the guard's own sender alive, nothing arrives only when the waiting task was cancelled;
  // that counts as the user cancelling.
  if (!answer) co_return i_tarno_editor_preview::CancelPairing{};
  co_return std::move(*answer);
}

// One of the answers, not the variant, so that it is made only in the queue.
template <typename Answer>
void deliver_pairing(const SharedState& state, Answer answer) {
  if (!*state.pairing_input) {
    server_logger()->debug("Ignoring pairing input: no prompt is waiting for one");
    return;
  }
  (*state.pairing_input)->send(std::move(answer));
}

// Decides whether `reconnect_loop` may try again. A cancelled exchange, an expired code or too
// many attempts are final, as repeating them would bring the prompt back unasked; any other
// failure, including the remaining rejections, is retryable.
ConnectError::Kind kind_of(const i_tarno_editor_preview::AuthenticationError& error) {
  using AuthKind = i_tarno_editor_preview::AuthenticationError::Kind;
  if (error.kind == AuthKind::PairingCancelled || error.kind == AuthKind::ConnectionCancelled) {
    return ConnectError::Kind::Final;
  }
  if (error.kind == AuthKind::Rejected) {
    const auto* simple = std::get_if<pairing::SimpleRejection>(&error.rejection);
    if (simple && (*simple == pairing::SimpleRejection::Expired || *simple == pairing::SimpleRejection::TooManyAttempts)) {
      return ConnectError::Kind::Final;
    }
  }
  return ConnectError::Kind::Retryable;
}

void forward(const SharedState& state, preview::PreviewToLspMessage message, bool paired) {
  if (!paired) {
    // Nobody vouches for an unsealed connection: of what it sends, only the
    // plain request for the state gets through.
    if (!std::holds_alternative<from_viewer::RequestState>(message)) {
      server_logger()->warn("Ignoring message from an unpaired remote preview server: {}",
                            preview::debug_text(message));
      return;
    }
    // Replaced by an empty request, so files and settings named by the unpaired viewer are gone
    // before the filter below sees it.
    message = from_viewer::RequestState{};
  }
  // Pairing does not lift this filter: messages of paired viewers go through it as well.
  auto passed = from_remote_viewer(std::move(message), *state.shown_documents);
  if (passed) state.server(std::move(*passed));
}

// Reports the end of the connection when it is torn down, unless told to keep quiet.
struct ConnectionStateHandle {
  std::weak_ptr<i_tarno_editor_preview::LspToPreviews> router;
  std::string target;
  // Set only for an I/O error; after any other end the user sees `Disconnected` without a reason.
  std::optional<std::string> reason;
  // Shared with the `RemoteLspConnection` in the slot, so whoever tears the session down can
  // silence it first.
  std::shared_ptr<bool> quiet;
  // Reporting from the destructor covers cancellation too, where `receive_task` never reaches one
  // of its own returns.
  ~ConnectionStateHandle() {
    if (!*quiet) RemoteLspToPreview::emit_state(router, {Kind::Disconnected, 0}, target, reason);
  }
};

std::string debug_form(const websocket::Message& message) {
  if (message.text) return fmt::format("Text({:?})", std::string(message.bytes.begin(), message.bytes.end()));
  return fmt::format("Binary(<{} bytes>)", message.bytes.size());
}

// Returning from here ends the session's wait on both tasks, whatever the cause. The references
// point into the frame of `run_session`, which outlives this task because it awaits it.
asio::awaitable<void> receive_task(SharedState& state, Channel<websocket::Incoming>::Receiver& reader,
                                   std::optional<pairing::SealingState>& opening, std::string target,
                                   std::shared_ptr<bool> quiet, std::shared_ptr<Clock::time_point> last_pong) {
  RemoteLspToPreview::emit_state(state.router, {Kind::Connected, 0}, target, std::nullopt);
  // Made after `Connected` is reported, so `Disconnected` cannot come first.
  ConnectionStateHandle handle{state.router, target, std::nullopt, quiet};
  while (true) {
    auto item = co_await reader.receive();
    if (!item) co_return;
    if (auto* failure = std::get_if<websocket::ReadError>(&*item)) {
      const std::string text = websocket::describe(failure->error);
      switch (websocket::classify(failure->error)) {
        case websocket::ReadEnd::Closed:
          break;
        case websocket::ReadEnd::Lost: server_logger()->info("Connection to remote viewer lost"); break;
        case websocket::ReadEnd::IoError:
          server_logger()->error("I/O error in WebSocket connection: {}", text);
          handle.reason = "I/O error: " + text;
          break;
        case websocket::ReadEnd::Other:
          // The stream cannot be read past a failure of its own.
          server_logger()->error("WebSocket error: {}", text);
          break;
      }
      co_return;
    }
    auto& message = std::get<websocket::Message>(*item);
    if (server_logger()->should_log(spdlog::level::debug))
      server_logger()->debug("Received WebSocket message: {}", debug_form(message));
    if (message.text) {
      server_logger()->warn("Received unexpected text message from remote preview server: {}",
                            std::string(message.bytes.begin(), message.bytes.end()));
      continue;
    }
    // The frame is opened in place, and the decoder then reads the same bytes. A frame that fails
    // to open ends the connection, whereas one that opens but does not decode is skipped. Without
    // keys the bytes go to the decoder as they came.
    if (opening && !opening->open(message.bytes)) {
      server_logger()->error("Dropping a frame from the remote viewer that failed to open");
      co_return;
    }
    auto decoded = preview::decode_compact(message.bytes);
    if (!decoded) {
      server_logger()->error("Failed decoding message from remote preview server: {}",
                             preview::to_string(decoded.error()));
      continue;
    }
    // Only a `Pong` renews the time that `keepalive_task` checks; other traffic does not count as
    // a sign of life there.
    if (std::holds_alternative<from_viewer::Pong>(*decoded)) {
      *last_pong = Clock::now();
      continue;
    }
    forward(state, std::move(*decoded), opening.has_value());
  }
}

// Pings at each interval and returns once the connection seems dead or is gone. The return
// matters: it cancels `receive_task`, which may be waiting on a silent socket, and so lets the
// session move on to reconnecting.
asio::awaitable<void> keepalive_task(SharedState& state, std::shared_ptr<Clock::time_point> last_pong) {
  const auto ping = preview::encode_compact(to_viewer::Ping{});
  if (!ping) co_return;
  while (true) {
    co_await sleep_until(Clock::now() + state.timings.ping_interval);
    if (co_await cancelled()) co_return;
    const auto elapsed = std::max(Clock::duration::zero(), Clock::now() - *last_pong);
    // With the default 5s interval and 15s limit, a viewer that answers promptly shows just under
    // 5s here each time, while one that never answers passes the limit after about three
    // intervals.
    if (elapsed > state.timings.silence_limit) {
      server_logger()->warn("Remote viewer answered no ping for {}; treating the connection as dead",
                            std::chrono::duration_cast<std::chrono::duration<double>>(elapsed));
      co_return;
    }
    // A send that holds the connection is bounded by the write limit; so is this wait.
    auto guard = co_await with_limit(state.slot->lock.lock(), state.timings.write_limit);
    // Two levels: the outer optional is empty when the time ran out, the guard inside it when the
    // wait was cancelled.
    if (!guard) {
      server_logger()->warn("Keepalive ping waited too long for the connection; treating the connection as dead");
      co_return;
    }
    if (!*guard || !state.slot->connection) co_return;
    // `ping` is encoded once but sealed anew each round; `seal` takes its argument by value, so
    // the plain bytes stay intact for the next ping.
    auto frame = state.slot->connection->seal(*ping);
    if (!frame) co_return;
    const auto socket = state.slot->connection->socket;
    const auto error = co_await socket->write(std::move(*frame), state.timings.write_limit);
    if (error == asio::error::timed_out) {
      server_logger()->warn("Keepalive ping send stalled; treating the connection as dead");
      co_return;
    }
    if (error) {
      server_logger()->warn("Failed sending keepalive ping to remote viewer: {}", websocket::describe(error));
      co_return;
    }
  }
}

// Keeps the generation it was given instead of raising it, so a connect or close by the user
// overrides the loop, never the reverse.
asio::awaitable<void> reconnect_loop(SharedState state, std::vector<std::string> addresses, std::uint16_t port,
                                     std::uint64_t generation) {
  const std::string target = address_label(addresses.empty() ? std::string() : addresses.front(), port);
  server_logger()->info("Connection to remote viewer lost; reconnecting to {}", target);
  RemoteLspToPreview::emit_state(state.router, {Kind::Reconnecting, 0}, target, std::nullopt);
  while (true) {
    auto result = co_await RemoteLspToPreview::connect_impl(state, addresses, port, generation);
    if (result) {
      server_logger()->info("Reconnected to remote viewer at {}", target);
      // The successful attempt has started a session of its own, which will do the next
      // reconnecting; this one ends here.
      co_return;
    }
    if (result.error().kind == ConnectError::Kind::Final) {
      server_logger()->warn("Giving up reconnecting to {}: {}", target, result.error().message);
      RemoteLspToPreview::emit_state(state.router, {Kind::Failed, 0}, target, result.error().message);
      co_return;
    }
    server_logger()->debug("Reconnect attempt to {} failed: {}", target, result.error().message);
    co_await sleep_until(Clock::now() + state.timings.reconnect_wait);
    // Also the way out after a superseded attempt: that failure is reported as retryable, and the
    // changed number is noticed here once the wait is over.
    if (co_await cancelled() || *state.generation != generation) co_return;
  }
}

using StartSignal = OneShot<std::optional<preview::PreviewToLspMessage>>;

// Carries one connection from its start signal to its end and then into reconnecting. The
// parameters are taken by value because the task outlives the `connect_impl` call that spawns it.
asio::awaitable<void> run_session(SharedState state, Channel<websocket::Incoming>::Receiver reader,
                                  std::optional<pairing::SealingState> opening, std::vector<std::string> addresses,
                                  std::string host, std::uint16_t port, std::shared_ptr<bool> quiet,
                                  std::uint64_t generation, StartSignal::Receiver start) {
  auto signal = co_await start.receive();
  // No signal at all means the sender was dropped, so the connection never took its place in the
  // slot. A signal holding an empty optional means start, with no message held over from pairing.
  if (!signal) co_return;
  if (*signal) forward(state, std::move(**signal), opening.has_value());
  // Silence is counted from here, so a viewer has the full limit before its first `Pong` is due.
  auto last_pong = std::make_shared<Clock::time_point>(Clock::now());
  {
    using namespace asio::experimental::awaitable_operators;
    // Whichever task finishes first cancels the other, so both are over before `opening` is reset.
    co_await (receive_task(state, reader, opening, address_label(host, port), quiet, last_pong) ||
              keepalive_task(state, last_pong));
  }
  opening.reset();
  // Once the number has moved on, a newer connect or a close decides what happens next; this
  // session then neither clears the slot nor reconnects.
  if (co_await cancelled() || *state.generation != generation) co_return;
  {
    auto guard = co_await state.slot->lock.lock();
    if (!guard) co_return;
    // Must come before reconnecting: otherwise `connect_impl` would find this connection as the
    // previous one and abort its session, which is the very task running the reconnect.
    state.slot->connection.reset();
  }
  state.connected->reset();
  co_await reconnect_loop(std::move(state), std::move(addresses), port, generation);
}

asio::awaitable<void> send_task(std::weak_ptr<ConnectionSlot> weak_slot, std::vector<std::uint8_t> bytes,
                                std::chrono::milliseconds write_limit) {
  // Held until the end of the task: the guard keeps a plain pointer to the lock inside the slot
  // and, being declared later, is released first. If the slot is gone, the message is dropped.
  const auto slot = weak_slot.lock();
  if (!slot) co_return;
  auto guard = co_await slot->lock.lock();
  if (!guard || !slot->connection) co_return;
  // Sealed only once the lock is held. Sealing before the wait could put frames on the wire in
  // another order than they were sealed in.
  auto frame = slot->connection->seal(std::move(bytes));
  if (!frame) co_return;
  const auto socket = slot->connection->socket;
  // Bounded, so a viewer that stops reading cannot hold every later frame back;
  // the timed-out connection is closed and the session takes it from there.
  const auto error = co_await socket->write(std::move(*frame), write_limit);
  if (error) server_logger()->error("Error sending message to remote preview server: {}", websocket::describe(error));
}

// Takes its own share of the socket, since it runs detached after `connect_impl` has let go of the
// old connection.
asio::awaitable<void> close_previous(std::shared_ptr<websocket::Connection> socket, std::chrono::milliseconds limit) {
  co_await socket->close(limit);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> RemoteLspConnection::seal(std::vector<std::uint8_t> payload) {
  // An unpaired connection has no key and sends the payload as it is. With a key the payload is
  // sealed in place, and a failure yields nothing, so the caller sends no frame instead of a plain
  // one.
  if (!sealing) return payload;
  if (auto sealed = sealing->seal(payload); !sealed) {
    server_logger()->error("Cannot seal outbound frame: {}", pairing::debug_text(sealed.error()));
    return std::nullopt;
  }
  return payload;
}

// An allow list: diagnostics for shown documents, a reduced state request and debug messages pass;
// a message type not named here is dropped, so a new one has to be added to get through.
std::optional<preview::PreviewToLspMessage> from_remote_viewer(preview::PreviewToLspMessage message,
                                                               const std::set<std::string>& shown_documents) {
  if (auto* diagnostics = std::get_if<from_viewer::Diagnostics>(&message)) {
    // The set is kept by `send`: after `SetContents` for `a.tarno` its diagnostics pass, and after
    // `ForgetFile` they are dropped again.
    if (!shown_documents.contains(diagnostics->uri)) {
      server_logger()->warn("Ignoring diagnostics from a remote preview server for a document it was not sent: {}",
                            diagnostics->uri);
      return std::nullopt;
    }
    return message;
  }
  if (auto* request = std::get_if<from_viewer::RequestState>(&message)) {
    // The viewer gets the state the server shows it, never files of its choosing.
    request->files.clear();
    // Settings are filtered by name rather than cleared: a request for `x` and
    // `kRemoteSettingsName` keeps just the latter.
    std::erase_if(request->settings, [](const std::string& name) { return name != kRemoteSettingsName; });
    return message;
  }
  if (std::holds_alternative<from_viewer::DebugMessage>(message)) return message;
  server_logger()->warn("Ignoring message that a remote preview server may not send: {}", preview::debug_text(message));
  return std::nullopt;
}

// The changing parts sit behind shared pointers, so the copies of `state_` handed to tasks stay in
// step and remain valid after this object is gone. The values are matched to members by position,
// so their order has to follow `SharedState`.
RemoteLspToPreview::RemoteLspToPreview(asio::any_io_executor executor, i_tarno_editor_preview::PreviewMessageSink server,
                                       std::weak_ptr<i_tarno_editor_preview::LspToPreviews> router, Options options)
    : state_{executor,
             options.timings,
             std::make_shared<ConnectionSlot>(executor),
             server,
             router,
             std::make_shared<std::uint64_t>(0),
             std::make_shared<std::map<std::string, StoredToken>>(),
             std::make_shared<std::optional<Channel<PairingAnswer>::Sender>>(),
             std::make_shared<std::optional<std::string>>(),
             std::make_shared<std::set<std::string>>()},
      serial_(executor, server, router, std::move(options.serial)) {}

RemoteLspToPreview::~RemoteLspToPreview() {
  // A destructor cannot wait for the lock, so it acts only when the lock is free.
  auto guard = state_.slot->lock.try_lock();
  if (!guard || !state_.slot->connection) return;
  server_logger()->info("Closing connection to remote preview server");
  auto connection = std::move(*state_.slot->connection);
  // Moving the value out leaves the optional engaged with a moved-from connection; the reset is
  // what makes the slot read as empty. The same holds in `close`.
  state_.slot->connection.reset();
  connection.session.abort();
}

void RemoteLspToPreview::emit_state(const std::weak_ptr<i_tarno_editor_preview::LspToPreviews>& router,
                                    preview::RemoteConnectionState state, std::string target,
                                    std::optional<std::string> error) {
  // Tasks may outlive the router; a state reported after that is dropped.
  const auto strong = router.lock();
  if (!strong) return;
  strong->send_local(to_viewer::RemoteConnectionState{state, std::move(target), std::move(error)});
}

void RemoteLspToPreview::send(const preview::LspToPreviewMessage& message) {
  // A connected serial viewer takes precedence: the message goes there and not to the websocket.
  if (serial_.connected()) {
    serial_.send(message);
    return;
  }
  if (server_logger()->should_log(spdlog::level::debug))
    server_logger()->debug("Sending websocket message {}", preview::debug_text(message));
  // Noted whether or not a viewer is connected, and before the message goes out, so that
  // diagnostics sent in response find their document in the set.
  if (const auto* contents = std::get_if<to_viewer::SetContents>(&message)) {
    state_.shown_documents->insert(contents->url.url);
  } else if (const auto* forgotten = std::get_if<to_viewer::ForgetFile>(&message)) {
    state_.shown_documents->erase(forgotten->url);
  }
  auto bytes = preview::encode_compact(message);
  if (!bytes) {
    server_logger()->error("Failed to serialize message for remote preview server: {}", bytes.error());
    return;
  }
  // Returns without waiting; the caller does not learn of a failed write, which is only logged.
  asio::co_spawn(state_.executor, send_task(state_.slot, std::move(*bytes), state_.timings.write_limit), asio::detached);
}

asio::awaitable<tl::expected<void, std::string>> RemoteLspToPreview::connect(std::vector<std::string> addresses,
                                                                             std::uint16_t port) {
  // This is no coroutine itself, so the serial link is dropped at the call, while the attempt
  // starts when the returned awaitable is awaited.
  serial_.disconnect();
  server_logger()->debug("RemoteLspToPreview::connect");
  return connect_attempt(state_, std::move(addresses), port);
}

asio::awaitable<tl::expected<void, std::string>> RemoteLspToPreview::connect_attempt(SharedState state,
                                                                                    std::vector<std::string> addresses,
                                                                                    std::uint16_t port) {
  // Checked before the generation is raised, so an empty list does not disturb a running websocket
  // session or attempt.
  if (addresses.empty()) co_return tl::unexpected(std::string("No address to connect to"));
  const std::string label = address_label(addresses.front(), port);
  // If this makes the number 2, an attempt still running under 1 drops its socket at its next
  // comparison.
  const std::uint64_t generation = ++*state.generation;
  emit_state(state.router, {Kind::Connecting, 0}, label, std::nullopt);
  auto result = co_await connect_impl(state, std::move(addresses), port, generation);
  if (result) co_return tl::expected<void, std::string>{};
  // Only the newest attempt reports its failure. An earlier connection is replaced only on
  // success, so if one is still up, `Connected` is sent again for it to take the place of the
  // `Connecting` shown above.
  if (*state.generation == generation) {
    if (*state.connected) {
      server_logger()->warn("Connect attempt to {} failed but {} is still connected: {}", label, **state.connected,
                            result.error().message);
      emit_state(state.router, {Kind::Connected, 0}, **state.connected, std::nullopt);
    } else {
      emit_state(state.router, {Kind::Failed, 0}, label, result.error().message);
    }
  }
  co_return tl::unexpected(result.error().message);
}

// Opens the first address that answers, authenticates, starts a session and puts it in the slot.
// The old connection is left alone until the new one is authenticated, so a failed attempt costs
// the user nothing. Reporting a failure is left to the caller.
asio::awaitable<tl::expected<void, ConnectError>> RemoteLspToPreview::connect_impl(SharedState state,
                                                                                   std::vector<std::string> addresses,
                                                                                   std::uint16_t port,
                                                                                   std::uint64_t generation) {
  std::optional<std::string> last_failure;
  std::shared_ptr<websocket::Connection> socket;
  std::string host;
  for (const std::string& address : addresses) {
    server_logger()->info("Attempting to connect to remote preview server at {}:{}", address, port);
    auto opened =
        co_await websocket::Connection::open(address, port, std::string(kProtocolIdentifier), state.timings.address_attempt);
    if (opened) {
      server_logger()->info("Connected to remote preview server at {}:{}", address, port);
      socket = std::move(*opened);
      host = address;
      break;
    }
    const websocket::OpenFailure& failure = opened.error();
    if (failure.kind == websocket::OpenFailure::Kind::TimedOut) {
      server_logger()->debug("Connection attempt to {}:{} timed out", address, port);
      if (!last_failure) last_failure = fmt::format("Connection attempt to {} timed out", address);
      continue;
    }
    std::optional<std::string> version_text;
    if (failure.kind == websocket::OpenFailure::Kind::Subprotocol) {
      version_text =
          fmt::format("Version mismatch: viewer does not speak {} (this {} is Tarno {})", kProtocolIdentifier, "LSP",
                      kProgramVersion);
    } else if (failure.kind == websocket::OpenFailure::Kind::Refused && failure.headers.contains("tarno-version")) {
      version_text = fmt::format("Version mismatch: viewer runs Tarno {} (protocol {}), {} speaks {} (Tarno {})",
                                 header_text(failure.headers, "tarno-version").value_or("an unknown version"),
                                 header_text(failure.headers, "tarno-protocols").value_or("unknown"), "LSP",
                                 kProtocolIdentifier, kProgramVersion);
    }
    server_logger()->debug("Failed connecting to remote viewer, trying next address: {}", failure.description);
    // A version mismatch replaces what was noted before, while other failures are kept only if
    // they come first. With a time-out, a mismatch and a plain refusal in that order, the user
    // reads about the mismatch.
    if (version_text) {
      last_failure = std::move(version_text);
    } else if (!last_failure) {
      last_failure = failure.description;
    }
  }
  if (!socket) {
    co_return tl::unexpected(
        ConnectError{ConnectError::Kind::Retryable, last_failure.value_or("Unable to connect to remote viewer")});
  }
  // Other tasks ran while the socket was being opened, so the number is compared again, here and
  // after pairing.
  if (*state.generation != generation) {
    server_logger()->info("Discarding connection to {}:{}: superseded", host, port);
    socket->drop();
    co_return tl::unexpected(ConnectError{ConnectError::Kind::Retryable, "Connection superseded"});
  }

  const std::string viewer = address_label(host, port);
  // The addresses are taken as ways to reach one viewer. With `a` and `b` on port 9 the keys are
  // `a:9` and `b:9`; a token gained through `a` is stored under both and is still found when only
  // `b` answers.
  std::vector<std::string> keys;
  for (const std::string& address : addresses) keys.push_back(address_label(address, port));
  std::optional<StoredToken> offered;
  for (const std::string& key : keys) {
    if (auto found = state.tokens->find(key); found != state.tokens->end()) {
      offered = found->second;
      break;
    }
  }
  auto reader = socket->take_reader();
  SocketSender sender(socket);
  SocketReceiver receiver(*reader);
  // Captures copies, and `prompt_user` takes its arguments by value, so a waiting prompt refers to
  // nothing in the lambda.
  i_tarno_editor_preview::Prompt prompt = [state, viewer](i_tarno_editor_preview::PromptKind kind) {
    return prompt_user(state, viewer, kind);
  };
  // An update without a token erases the entry under every key, so a withdrawn token is not
  // offered again through another address.
  i_tarno_editor_preview::TokenUpdate update = [tokens = state.tokens, keys](std::optional<StoredToken> token) {
    for (const std::string& key : keys) {
      if (token) {
        (*tokens)[key] = *token;
      } else {
        tokens->erase(key);
      }
    }
  };
  auto outcome = co_await i_tarno_editor_preview::authenticate(sender, receiver, offered, std::move(prompt),
                                                               std::move(update), {state.timings.pairing});
  if (!outcome) {
    socket->drop();
    co_return tl::unexpected(ConnectError{kind_of(outcome.error()), outcome.error().text()});
  }
  if (*state.generation != generation) {
    server_logger()->info("Discarding connection to {}: superseded during pairing", viewer);
    socket->drop();
    co_return tl::unexpected(ConnectError{ConnectError::Kind::Retryable, "Connection superseded"});
  }

  // One key for each direction: `sealing` goes into the slot for the senders, `opening` to the
  // session's reader. Both stay empty for an unpaired viewer, which is how later code recognises
  // one.
  std::optional<pairing::SealingState> sealing;
  std::optional<pairing::SealingState> opening;
  std::optional<preview::PreviewToLspMessage> deferred;
  if (auto* paired = std::get_if<i_tarno_editor_preview::Paired>(&*outcome)) {
    sealing.emplace(paired->keys.editor_to_viewer_key);
    opening.emplace(paired->keys.viewer_to_editor_key);
  } else {
    // A message that the exchange held back is passed to the session, which forwards it first.
    deferred = std::move(std::get<i_tarno_editor_preview::Unpaired>(*outcome).held);
  }
  auto quiet = std::make_shared<bool>(false);
  // The slot entry needs the session's handle, so the session has to be spawned before the
  // connection is in place. The signal keeps it from reading or reporting until then.
  auto [start, started] = StartSignal::make(state.executor);
  TaskHandle session = spawn_task(state.executor, run_session(state, std::move(*reader), std::move(opening), addresses,
                                                               host, port, quiet, generation, std::move(started)));
  std::optional<RemoteLspConnection> previous;
  {
    auto guard = co_await state.slot->lock.lock();
    if (!guard) {
      session.abort();
      co_return tl::unexpected(ConnectError{ConnectError::Kind::Retryable, "Connection superseded"});
    }
    // Taken out and replaced under one hold of the lock, so a waiting sender finds the old
    // connection or the new one, never an empty slot in between.
    previous = std::move(state.slot->connection);
    state.slot->connection = RemoteLspConnection{std::move(sealing), socket, session, quiet};
    *state.connected = viewer;
    start.send(std::move(deferred));
  }
  // The old session is silenced before it is aborted; otherwise its `Disconnected` could appear
  // after the new connection's `Connected`. The closing handshake runs detached so that the caller
  // need not wait for it.
  if (previous) {
    server_logger()->info("Closing previous connection to remote preview server");
    *previous->quiet = true;
    previous->session.abort();
    asio::co_spawn(state.executor, close_previous(previous->socket, state.timings.websocket_close), asio::detached);
  }
  co_return tl::expected<void, ConnectError>{};
}

asio::awaitable<void> RemoteLspToPreview::close(SharedState state, bool quiet) {
  // Raised first, and even with no connection in the slot, so that a running attempt or reconnect
  // loop gives up too.
  ++*state.generation;
  state.connected->reset();
  std::optional<RemoteLspConnection> connection;
  {
    auto guard = co_await state.slot->lock.lock();
    if (!guard) co_return;
    connection = std::move(state.slot->connection);
    state.slot->connection.reset();
  }
  if (!connection) co_return;
  *connection->quiet = quiet;
  // Aborted before the socket is closed, so the session does not take the closing for a lost
  // connection. The flag has to be set by then, as the teardown reads it.
  connection->session.abort();
  co_await connection->socket->close(state.timings.websocket_close);
}

asio::awaitable<void> RemoteLspToPreview::connect_serial(std::string port) {
  serial_.connect(std::move(port));
  // Quiet, so that the end of the websocket is not reported as `Disconnected` while the serial
  // link is being set up; `disconnect` passes false because there the user should see it.
  return close(state_, true);
}

asio::awaitable<void> RemoteLspToPreview::disconnect() {
  serial_.disconnect();
  return close(state_, false);
}

// This and the two methods below answer whichever prompt is open; with none open the answer is
// logged and dropped, not kept for the next one.
void RemoteLspToPreview::submit_pairing_code(std::string code) {
  deliver_pairing(state_, i_tarno_editor_preview::TypedCode{std::move(code)});
}
void RemoteLspToPreview::cancel_pairing() { deliver_pairing(state_, i_tarno_editor_preview::CancelPairing{}); }
void RemoteLspToPreview::accept_unpaired_connection() {
  deliver_pairing(state_, i_tarno_editor_preview::AcceptUnpaired{});
}

}  // namespace tarno_lsp::connector
