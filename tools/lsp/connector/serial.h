// The serial part of the remote connector: one device on a serial port at a
// time, whose connection thread reports back through events that this part
// takes on the server's thread. Only the newest connection's events count.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "editor-preview/child_process.h"
#include "editor-preview/preview_router.h"
#include "editor-preview/serial_session.h"
#include "live-preview/protocol/lsp_to_preview.h"

namespace tarno_lsp::connector {

class SerialLspToPreview {
 public:
  using Options = i_tarno_editor_preview::serial::SerialConnection::Options;
  SerialLspToPreview(boost::asio::any_io_executor executor, i_tarno_editor_preview::PreviewMessageSink server,
                     std::weak_ptr<i_tarno_editor_preview::LspToPreviews> router, Options options);
  // Later events of a connection's thread are dropped.
  ~SerialLspToPreview();
  SerialLspToPreview(const SerialLspToPreview&) = delete;
  SerialLspToPreview& operator=(const SerialLspToPreview&) = delete;

  // Replaces any current connection with one to `port`.
  void connect(std::string port);
  // Ends the current connection, if any.
  void disconnect();
  // True while a connection is held; `send` then goes to it.
  bool connected() const { return connection_->has_value(); }
  void send(const i_tarno_live_preview::protocol::LspToPreviewMessage& message) const;
  std::uint64_t generation() const { return *generation_; }

 private:
  std::weak_ptr<i_tarno_editor_preview::LspToPreviews> router_;
  Options options_;
  std::shared_ptr<std::optional<i_tarno_editor_preview::serial::SerialConnection>> connection_;
  std::shared_ptr<std::uint64_t> generation_;
  // How a connection's thread reaches this thread, while the loop is there.
  // A released connection's thread may end after the server's loop, so what
  // belongs to the loop is held here, not by the thread, and is let go on
  // this thread when this part goes.
  struct Relay {
    boost::asio::any_io_executor executor;
    i_tarno_editor_preview::PreviewMessageSink server;
    std::weak_ptr<i_tarno_editor_preview::LspToPreviews> router;
    std::shared_ptr<std::optional<i_tarno_editor_preview::serial::SerialConnection>> connection;
    std::shared_ptr<std::uint64_t> generations;
  };
  struct Gate {
    std::mutex mutex;
    std::optional<Relay> relay;
  };
  std::shared_ptr<Gate> gate_;
};

}  // namespace tarno_lsp::connector
