#include "lsp/connector/serial.h"

#include <system_error>

#include <boost/asio/post.hpp>

#include "lsp/connector/remote.h"

namespace tarno_lsp::connector {

namespace asio = boost::asio;
namespace serial = i_tarno_editor_preview::serial;
using Kind = preview::RemoteConnectionStateKind;

SerialLspToPreview::SerialLspToPreview(asio::any_io_executor executor, i_tarno_editor_preview::PreviewMessageSink server,
                                       std::weak_ptr<i_tarno_editor_preview::LspToPreviews> router, Options options)
    : router_(std::move(router)),
      options_(std::move(options)),
      connection_(std::make_shared<std::optional<serial::SerialConnection>>()),
      generation_(std::make_shared<std::uint64_t>(0)),
      gate_(std::make_shared<Gate>()) {
  gate_->relay = Relay{std::move(executor), std::move(server), router_, connection_, generation_};
}

SerialLspToPreview::~SerialLspToPreview() {
  // A released connection's thread may still be running, and the loop it
  // posts to ends after this part: its later events are dropped, and it
  // holds nothing of the loop when it ends.
  std::lock_guard lock(gate_->mutex);
  gate_->relay.reset();
}

void SerialLspToPreview::connect(std::string port) {
  std::optional<std::thread> previous;
  if (connection_->has_value()) {
    previous = (*connection_)->release();
    connection_->reset();
  }
  const std::uint64_t generation = ++*generation_;

  // The connection's thread hands each event to this thread, where only the
  // events of the newest connection are taken.
  auto handle = [gate = gate_, generation, port](serial::SerialEvent event) {
    std::lock_guard lock(gate->mutex);
    if (!gate->relay) return;
    asio::post(gate->relay->executor, [event = std::move(event), generation, relay = *gate->relay, port]() mutable {
      if (*relay.generations != generation) return;
      if (auto* status = std::get_if<serial::event::Status>(&event)) {
        RemoteLspToPreview::emit_state(relay.router, {Kind::Connected, 0}, port, status->problem);
      } else if (auto* closed = std::get_if<serial::event::Closed>(&event)) {
        relay.connection->reset();
        RemoteLspToPreview::emit_state(relay.router, {Kind::Failed, 0}, port, closed->reason);
      } else {
        relay.server(std::move(std::get<serial::event::Message>(event).message));
      }
    });
  };
  try {
    connection_->emplace(serial::SerialConnection::connect(port, std::move(handle), options_, std::move(previous)));
  } catch (const std::system_error& error) {
    // No thread for the connection: the user learns it as a failed connection.
    RemoteLspToPreview::emit_state(router_, {Kind::Failed, 0}, port, std::string(error.what()));
    return;
  }
  RemoteLspToPreview::emit_state(router_, {Kind::Connecting, 0}, port, std::nullopt);
}

void SerialLspToPreview::disconnect() {
  if (!connection_->has_value()) return;
  ++*generation_;
  connection_->reset();
  RemoteLspToPreview::emit_state(router_, {Kind::Disconnected, 0}, "", std::nullopt);
}

void SerialLspToPreview::send(const preview::LspToPreviewMessage& message) const {
  if (connection_->has_value()) (*connection_)->send(message);
}

}  // namespace tarno_lsp::connector
