// The websocket client towards remote viewers: opens "ws://host:port/"
// offering exactly one subprotocol, tells a subprotocol refusal and an HTTP
// refusal (with its headers) from other failures, and then reads on a task of
// its own into a channel, so that a reader that gives up waiting never loses
// a message; the task reads no further while a few messages wait there. Writes and the closing handshake are bounded by the caller's
// limits; a write that runs out of time leaves the connection dead.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <tl/expected.hpp>

#include "lsp/connector/executor.h"

namespace tarno_lsp::connector::websocket {

struct OpenFailure {
  enum class Kind { TimedOut, Subprotocol, Refused, Other };
  Kind kind = Kind::Other;
  // The client's own description of what went wrong.
  std::string description;
  // Of `Refused`: the refusing response's headers, names in lower case.
  std::map<std::string, std::string> headers;
};

// What the reading task hands on: a message, or the error that ended the
// reading (a close message from the viewer is `closed`).
struct Message {
  bool text = false;
  std::vector<std::uint8_t> bytes;
};
struct ReadError {
  boost::system::error_code error;
};
using Incoming = std::variant<Message, ReadError>;

class Connection {
 public:
  struct Stream;
  explicit Connection(std::shared_ptr<Stream> stream);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the websocket within `limit`, covering name resolution, the TCP
  // connection and the upgrade.
  static boost::asio::awaitable<tl::expected<std::shared_ptr<Connection>, OpenFailure>> open(
      std::string host, std::uint16_t port, std::string subprotocol, std::chrono::milliseconds limit);

  // The read half: starts the reading task once; every further call is empty.
  // The channel ends after the item that ended the reading.
  std::optional<Channel<Incoming>::Receiver> take_reader();

  // One binary message; `timed_out` when `limit` passed first, after which
  // the connection is closed without a handshake.
  boost::asio::awaitable<boost::system::error_code> write(std::vector<std::uint8_t> bytes,
                                                          std::optional<std::chrono::milliseconds> limit);
  // A close frame and the end of the stream, within `limit`; the outcome is not told.
  boost::asio::awaitable<void> close(std::chrono::milliseconds limit);
  // The end of the stream without a closing handshake.
  void drop();

 private:
  std::shared_ptr<Stream> stream_;
  bool reading_ = false;
};

// The text of an error as the client describes it.
std::string describe(const boost::system::error_code& error);
// How the session reads an error that ended the reading.
enum class ReadEnd { Closed, Lost, IoError, Other };
ReadEnd classify(const boost::system::error_code& error);

}  // namespace tarno_lsp::connector::websocket
