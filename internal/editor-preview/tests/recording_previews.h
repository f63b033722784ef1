// Recording doubles of the preview connections: every message sent to them is
// kept, in order, in one log shared by all doubles of a test, tagged with the
// double's name.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/serialize.hpp>

#include "live-preview/protocol/preview_connections.h"

namespace i_tarno_editor_preview::testing {

using MessageLog = std::shared_ptr<std::vector<std::string>>;

// The log is shared, so a test can still read it after the double has been moved into a router.
class RecordingPreview final : public i_tarno_live_preview::protocol::LspToPreview {
 public:
  RecordingPreview(std::string name, i_tarno_live_preview::protocol::PreviewTarget target, MessageLog log)
      : name_(std::move(name)), target_(target), log_(std::move(log)) {}
  void send(const i_tarno_live_preview::protocol::LspToPreviewMessage& message) override {
    // A message that cannot be written still leaves a line, so the count and order of the log stay
    // right.
    log_->push_back(name_ + " " + i_tarno_live_preview::protocol::to_json_text(message).value_or("<not written>"));
  }
  i_tarno_live_preview::protocol::PreviewTarget preview_target() const override { return target_; }
  // The co_return makes this a coroutine, which finishes as soon as it is awaited.
  boost::asio::awaitable<void> shutdown() override { co_return; }

 private:
  std::string name_;
  i_tarno_live_preview::protocol::PreviewTarget target_;
  MessageLog log_;
};

// Stands for the remote viewer under the fixed tag remote. Only send() leaves a trace; connecting,
// pairing and disconnecting do nothing, so the log holds messages and no connection events.
class RecordingRemote final : public i_tarno_live_preview::protocol::RemoteTransport {
 public:
  explicit RecordingRemote(MessageLog log) : log_(std::move(log)) {}
  void send(const i_tarno_live_preview::protocol::LspToPreviewMessage& message) override {
    log_->push_back("remote " + i_tarno_live_preview::protocol::to_json_text(message).value_or("<not written>"));
  }
  // Reports success without using the addresses or the port, so no network is needed.
  boost::asio::awaitable<tl::expected<void, std::string>> connect(std::vector<std::string>, std::uint16_t) override {
    co_return tl::expected<void, std::string>{};
  }
  boost::asio::awaitable<void> connect_serial(std::string) override { co_return; }
  boost::asio::awaitable<void> disconnect() override { co_return; }
  void submit_pairing_code(std::string) override {}
  void cancel_pairing() override {}
  void accept_unpaired_connection() override {}

 private:
  MessageLog log_;
};

}  // namespace i_tarno_editor_preview::testing
