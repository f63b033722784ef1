#include "lsp/connector/websocket.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace tarno_lsp::connector::websocket {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
using tcp = asio::ip::tcp;

struct Connection::Stream {
  explicit Stream(asio::any_io_executor executor) : socket(std::move(executor)) {}
  ws::stream<beast::tcp_stream> socket;
  void shut() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(socket).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(socket).close();
  }
};

namespace {

// Messages read ahead of the session; each is at most the stream's message
// limit (16 MiB by default).
constexpr std::size_t kQueuedMessages = 4;

// Closes the stream once `limit` passed, unless disarmed first: the pending
// operation then ends with an error, whatever it was waiting for.
class Watchdog {
 public:
  Watchdog(asio::any_io_executor executor, std::shared_ptr<Connection::Stream> stream, std::chrono::milliseconds limit)
      : fired_(std::make_shared<bool>(false)), timer_(std::make_shared<asio::steady_timer>(executor, limit)) {
    timer_->async_wait([stream, fired = fired_](boost::system::error_code error) {
      if (error) return;
      *fired = true;
      stream->shut();
    });
  }
  ~Watchdog() { timer_->cancel(); }
  bool fired() const { return *fired_; }

 private:
  std::shared_ptr<bool> fired_;
  std::shared_ptr<asio::steady_timer> timer_;
};

asio::awaitable<void> read_all(std::shared_ptr<Connection::Stream> stream, Channel<Incoming>::Sender out) {
  while (true) {
    beast::flat_buffer buffer;
    auto [error, size] = co_await stream->socket.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (error) {
      out.send(ReadError{error});
      co_return;
    }
    const auto* data = static_cast<const std::uint8_t*>(buffer.data().data());
    Message message{stream->socket.got_text(), std::vector<std::uint8_t>(data, data + buffer.size())};
    // While the session is behind, the socket is not read: the viewer waits
    // rather than the server's memory growing.
    if (!co_await out.send_when_room(std::move(message))) co_return;
  }
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

Connection::Connection(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}

Connection::~Connection() { drop(); }

asio::awaitable<tl::expected<std::shared_ptr<Connection>, OpenFailure>> Connection::open(
    std::string host, std::uint16_t port, std::string subprotocol, std::chrono::milliseconds limit) {
  const auto executor = co_await asio::this_coro::executor;
  auto stream = std::make_shared<Stream>(executor);
  const auto deadline = Clock::now() + limit;
  const auto timed_out = [] { return tl::unexpected(OpenFailure{OpenFailure::Kind::TimedOut, "timed out", {}}); };

  tcp::resolver resolver(executor);
  // Name resolution knows no socket to close: it is raced against the limit.
  using namespace asio::experimental::awaitable_operators;
  auto resolved = co_await (resolver.async_resolve(host, std::to_string(port), asio::as_tuple(asio::use_awaitable)) ||
                            sleep_until(deadline));
  if (resolved.index() == 1) co_return timed_out();
  auto [resolve_error, endpoints] = std::get<0>(std::move(resolved));
  if (resolve_error) co_return tl::unexpected(OpenFailure{OpenFailure::Kind::Other, resolve_error.message(), {}});
  if (endpoints.empty()) {
    co_return tl::unexpected(OpenFailure{OpenFailure::Kind::Other, "could not resolve to any address", {}});
  }

  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  Watchdog watchdog(executor, stream, std::max(left, std::chrono::milliseconds(0)));
  auto [connect_error, endpoint] = co_await beast::get_lowest_layer(stream->socket)
                                       .async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
  if (watchdog.fired()) co_return timed_out();
  if (connect_error) co_return tl::unexpected(OpenFailure{OpenFailure::Kind::Other, connect_error.message(), {}});

  // The request carries the upgrade's own headers and the subprotocol, nothing of the program's.
  stream->socket.set_option(ws::stream_base::decorator([subprotocol](ws::request_type& request) {
    request.erase(beast::http::field::user_agent);
    request.set(beast::http::field::sec_websocket_protocol, subprotocol);
  }));
  stream->socket.binary(true);
  ws::response_type response;
  auto [handshake_error] = co_await stream->socket.async_handshake(response, host + ":" + std::to_string(port), "/",
                                                                    asio::as_tuple(asio::use_awaitable));
  if (watchdog.fired()) co_return timed_out();
  if (handshake_error == ws::error::upgrade_declined) {
    OpenFailure failure{OpenFailure::Kind::Refused,
                        "HTTP error: " + std::to_string(response.result_int()) + " " + std::string(response.reason()),
                        {}};
    for (const auto& field : response) failure.headers[lower(std::string(field.name_string()))] = field.value();
    co_return tl::unexpected(std::move(failure));
  }
  if (handshake_error) co_return tl::unexpected(OpenFailure{OpenFailure::Kind::Other, handshake_error.message(), {}});
  const auto chosen = response.find(beast::http::field::sec_websocket_protocol);
  if (chosen == response.end() || chosen->value() != subprotocol) {
    stream->shut();
    co_return tl::unexpected(OpenFailure{
        OpenFailure::Kind::Subprotocol,
        chosen == response.end() ? "the server selected no subprotocol"
                                 : "the server selected the subprotocol " + std::string(chosen->value()),
        {}});
  }
  co_return std::make_shared<Connection>(std::move(stream));
}

std::optional<Channel<Incoming>::Receiver> Connection::take_reader() {
  if (reading_) return std::nullopt;
  reading_ = true;
  auto [sender, receiver] = Channel<Incoming>::make(stream_->socket.get_executor(), kQueuedMessages);
  asio::co_spawn(stream_->socket.get_executor(), read_all(stream_, std::move(sender)), asio::detached);
  return std::move(receiver);
}

asio::awaitable<boost::system::error_code> Connection::write(std::vector<std::uint8_t> bytes,
                                                             std::optional<std::chrono::milliseconds> limit) {
  std::optional<Watchdog> watchdog;
  if (limit) watchdog.emplace(stream_->socket.get_executor(), stream_, *limit);
  auto [error, written] =
      co_await stream_->socket.async_write(asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
  if (watchdog && watchdog->fired()) co_return asio::error::timed_out;
  co_return error;
}

asio::awaitable<void> Connection::close(std::chrono::milliseconds limit) {
  {
    Watchdog watchdog(stream_->socket.get_executor(), stream_, limit);
    // A close frame without a status code or reason.
    auto [error] = co_await stream_->socket.async_close(ws::close_reason{}, asio::as_tuple(asio::use_awaitable));
    (void)error;
  }
  stream_->shut();
}

void Connection::drop() {
  if (stream_) stream_->shut();
}

std::string describe(const boost::system::error_code& error) { return error.message(); }

ReadEnd classify(const boost::system::error_code& error) {
  if (error == ws::error::closed || error == asio::error::operation_aborted || error == asio::error::bad_descriptor ||
      error == beast::error::timeout) {
    return ReadEnd::Closed;
  }
  if (error == asio::error::eof || error == asio::error::connection_reset || error == asio::error::broken_pipe ||
      error == beast::http::error::end_of_stream) {
    return ReadEnd::Lost;
  }
  if (error.category() == boost::system::system_category()) return ReadEnd::IoError;
  return ReadEnd::Other;
}

}  // namespace tarno_lsp::connector::websocket
