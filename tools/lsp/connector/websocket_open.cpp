/*
 * Opens a connection in stages that share one deadline: resolve the name, connect, upgrade, then
 * check the chosen subprotocol. Resolution is raced against a timer, and the later stages run
 * under one Watchdog that shuts the stream. Each stage returns its own OpenFailure, and a
 * Connection is made only once all have passed.
 */
#include "lsp/connector/websocket.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/as_tuple.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/error.hpp>

#include "lsp/connector/websocket_stream.h"

namespace tarno_lsp::connector::websocket {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The name to resolve of a URL's host: an IPv6 address is written in brackets
// there, which the resolver does not take.
std::string resolvable(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

asio::awaitable<tl::expected<std::shared_ptr<Connection>, OpenFailure>> Connection::open(
    std::string host, std::uint16_t port, std::string subprotocol, std::chrono::milliseconds limit) {
  const auto executor = co_await asio::this_coro::executor;
  auto stream = std::make_shared<Stream>(executor);
  const auto deadline = Clock::now() + limit;
  const auto timed_out = [] { return tl::unexpected(OpenFailure{OpenFailure::Kind::TimedOut, "timed out", {}}); };

  tcp::resolver resolver(executor);
  // Name resolution knows no socket to close: it is raced against the limit.
  using namespace asio::experimental::awaitable_operators;
  // Index 0 is the resolver's result, index 1 the timer's. `||` waits for the first success, so a
  // resolver that threw would leave it waiting for the timer; as_tuple returns the error as a
  // value instead.
  auto resolved = co_await (resolver.async_resolve(resolvable(host), std::to_string(port), asio::as_tuple(asio::use_awaitable)) ||
                            sleep_until(deadline));
  if (resolved.index() == 1) co_return timed_out();
  auto [resolve_error, endpoints] = std::get<0>(std::move(resolved));
  if (resolve_error) co_return tl::unexpected(OpenFailure{OpenFailure::Kind::Other, resolve_error.message(), {}});
  if (endpoints.empty()) {
    co_return tl::unexpected(OpenFailure{OpenFailure::Kind::Other, "could not resolve to any address", {}});
  }

  // With a limit of 500 ms and 120 ms spent resolving, 380 ms remain for connecting and upgrading
  // together. A deadline already passed counts as 0.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  Watchdog watchdog(executor, stream, std::max(left, std::chrono::milliseconds(0)));
  auto [connect_error, endpoint] = co_await beast::get_lowest_layer(stream->socket)
                                       .async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
  // The watchdog is asked first, since its shut also shows up as a connect error.
  if (watchdog.fired()) co_return timed_out();
  if (connect_error) co_return tl::unexpected(OpenFailure{OpenFailure::Kind::Other, connect_error.message(), {}});

  // The request carries the upgrade's own headers and the subprotocol, nothing of the program's.
  stream->socket.set_option(ws::stream_base::decorator([subprotocol](ws::request_type& request) {
    request.erase(beast::http::field::user_agent);
    request.set(beast::http::field::sec_websocket_protocol, subprotocol);
  }));
  // Connection::write relies on this setting: the stream sends text messages by default.
  stream->socket.binary(true);
  ws::response_type response;
  // The Host header keeps the brackets of an IPv6 address, which only the resolver had to lose.
  auto [handshake_error] = co_await stream->socket.async_handshake(response, host + ":" + std::to_string(port), "/",
                                                                    asio::as_tuple(asio::use_awaitable));
  if (watchdog.fired()) co_return timed_out();
  // Comes before the general error test because here `response` holds the server's refusal. Of
  // repeated headers, the last value stays in the map.
  if (handshake_error == ws::error::upgrade_declined) {
    OpenFailure failure{OpenFailure::Kind::Refused,
                        "HTTP error: " + std::to_string(response.result_int()) + " " + std::string(response.reason()),
                        {}};
    for (const auto& field : response) failure.headers[lower(std::string(field.name_string()))] = field.value();
    co_return tl::unexpected(std::move(failure));
  }
  if (handshake_error) co_return tl::unexpected(OpenFailure{OpenFailure::Kind::Other, handshake_error.message(), {}});
  // Beast completes the upgrade whatever subprotocol the server names, so the choice is compared
  // here, case included.
  const auto chosen = response.find(beast::http::field::sec_websocket_protocol);
  if (chosen == response.end() || chosen->value() != subprotocol) {
    // The upgrade has succeeded by now, so the live socket is ended, without a close frame.
    stream->shut();
    co_return tl::unexpected(OpenFailure{
        OpenFailure::Kind::Subprotocol,
        chosen == response.end() ? "the server selected no subprotocol"
                                 : "the server selected the subprotocol " + std::string(chosen->value()),
        {}});
  }
  // Returning destroys the watchdog, which cancels its timer, so `limit` does not bound the opened
  // connection.
  co_return std::make_shared<Connection>(std::move(stream));
}

}  // namespace tarno_lsp::connector::websocket
