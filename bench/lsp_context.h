// The server context the language benchmarks answer in: a session counting
// columns in UTF-16, whose preview takes every message and shows nothing, and
// an editor that is never written to.
#pragma once

#include <memory>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/json/object.hpp>

#include "live-preview/protocol/preview_connections.h"
#include "lsp/session/context.h"

namespace tarno_bench {

class NoPreview final : public i_tarno_live_preview::protocol::LspToPreview {
 public:
  void send(const i_tarno_live_preview::protocol::LspToPreviewMessage&) override {}
  i_tarno_live_preview::protocol::PreviewTarget preview_target() const override {
    return i_tarno_live_preview::protocol::PreviewTarget::ChildProcess;
  }
  boost::asio::awaitable<void> shutdown() override { co_return; }
};

// `io` must outlive the context.
inline tarno_lsp::Context make_lsp_context(boost::asio::io_context& io) {
  namespace preview = i_tarno_live_preview::protocol;
  namespace ep = i_tarno_editor_preview;
  ep::LspToPreviews::TargetMap targets;
  targets.emplace(preview::PreviewTarget::ChildProcess, std::make_unique<NoPreview>());
  auto router = std::make_shared<ep::LspToPreviews>(std::move(targets), preview::PreviewTarget::ChildProcess);
  return tarno_lsp::Context{
      ep::EditorSession(ep::ColumnUnit::Utf16, {}, {{std::nullopt, std::nullopt, router}}, {}),
      tarno_lsp::ServerNotifier(
          i_tarno_common::protocol::Sender(std::make_shared<i_tarno_common::protocol::MessageQueue>()),
          std::make_shared<tarno_lsp::PendingRequests>(), io.get_executor()),
      boost::json::object{}, std::make_shared<bool>(false), io.get_executor()};
}

}  // namespace tarno_bench
