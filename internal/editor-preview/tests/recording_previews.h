// Recording doubles of the preview connections: every message sent to them is
// kept, in order, in one log shared by all doubles of a test, tagged with the
// double's name.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/serialize.hpp>

#include "live-preview/protocol/lsp_to_preview.h"

namespace i_tarno_editor_preview::testing {

namespace preview = i_tarno_live_preview::protocol;

using MessageLog = std::shared_ptr<std::vector<std::string>>;

class RecordingPreview final : public preview::LspToPreview {
 public:
  RecordingPreview(std::string name, preview::PreviewTarget target, MessageLog log)
      : name_(std::move(name)), target_(target), log_(std::move(log)) {}
  void send(const preview::LspToPreviewMessage& message) override {
    log_->push_back(name_ + " " + preview::to_json_text(message).value_or("<not written>"));
  }
  preview::PreviewTarget preview_target() const override { return target_; }
  boost::asio::awaitable<void> shutdown() override { co_return; }

 private:
  std::string name_;
  preview::PreviewTarget target_;
  MessageLog log_;
};

class RecordingRemote final : public preview::RemoteTransport {
 public:
  explicit RecordingRemote(MessageLog log) : log_(std::move(log)) {}
  void send(const preview::LspToPreviewMessage& message) override {
    log_->push_back("remote " + preview::to_json_text(message).value_or("<not written>"));
  }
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
