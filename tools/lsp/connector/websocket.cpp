/*
 * Runs a websocket that is already open: a detached coroutine reads messages into a bounded
 * channel, while writes and the closing handshake run on the caller's coroutine under a Watchdog.
 * The reader shares ownership of the Stream, which therefore lives on after the Connection until
 * the pending read has ended. Forced ends go through Stream::shut, which makes pending operations
 * finish with an error.
 */
#include "lsp/connector/websocket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include "lsp/connector/websocket_stream.h"

namespace tarno_lsp::connector::websocket {

namespace {

// Messages read ahead of the session; each is at most the stream's message
// limit (16 MiB by default).
constexpr std::size_t kQueuedMessages = 4;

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

}  // namespace

Connection::Connection(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}

Connection::~Connection() { drop(); }

// `reading_` is never reset, because a websocket stream allows only one outstanding read at a
// time.
std::optional<Channel<Incoming>::Receiver> Connection::take_reader() {
  if (reading_) return std::nullopt;
  reading_ = true;
  auto [sender, receiver] = Channel<Incoming>::make(stream_->socket.get_executor(), kQueuedMessages);
  asio::co_spawn(stream_->socket.get_executor(), read_all(stream_, std::move(sender)), asio::detached);
  return std::move(receiver);
}

// `bytes` is taken by value so that the buffer lives in the coroutine frame until the write has
// finished.
asio::awaitable<boost::system::error_code> Connection::write(std::vector<std::uint8_t> bytes,
                                                             std::optional<std::chrono::milliseconds> limit) {
  std::optional<Watchdog> watchdog;
  if (limit) watchdog.emplace(stream_->socket.get_executor(), stream_, *limit);
  auto [error, written] =
      co_await stream_->socket.async_write(asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
  // Asked before `error`: the watchdog's shut surfaces as a plain aborted operation, which would
  // hide the timeout.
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
  // Runs after a completed handshake as well as a failed one, so the socket is closed in either
  // case.
  stream_->shut();
}

void Connection::drop() {
  if (stream_) stream_->shut();
}

std::string describe(const boost::system::error_code& error) { return error.message(); }

ReadEnd classify(const boost::system::error_code& error) {
  // An aborted operation or bad descriptor is what a read reports after this side shut the stream.
  if (error == ws::error::closed || error == asio::error::operation_aborted || error == asio::error::bad_descriptor ||
      error == beast::error::timeout) {
    return ReadEnd::Closed;
  }
  if (error == asio::error::eof || error == asio::error::connection_reset || error == asio::error::broken_pipe ||
      error == beast::http::error::end_of_stream) {
    return ReadEnd::Lost;
  }
  // Resets and broken pipes carry the system category too, so this test must follow the named
  // ones. A websocket protocol error has its own category and becomes Other.
  if (error.category() == boost::system::system_category()) return ReadEnd::IoError;
  return ReadEnd::Other;
}

}  // namespace tarno_lsp::connector::websocket
