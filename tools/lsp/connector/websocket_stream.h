// The stream under a connection and the watchdog that bounds its operations,
// shared by the opening of a connection and its reads and writes: the stream's
// operations take most of the connector's compile time, so the two compile
// side by side.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "lsp/connector/websocket.h"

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

}  // namespace tarno_lsp::connector::websocket
