// The preview router: which local preview the server drives, and the remote
// transport that every message for the previews also goes to.
//
// Single-threaded: owned by the server's main thread, shared by reference
// count among the editor session's preview entries.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "live-preview/protocol/preview_connections.h"
#include "live-preview/protocol/preview_to_lsp.h"

namespace i_tarno_editor_preview {

class LspToPreviews {
 public:
  using TargetMap = std::map<i_tarno_live_preview::protocol::PreviewTarget,
                             std::unique_ptr<i_tarno_live_preview::protocol::LspToPreview>>;

  // Selecting a target the map does not hold is an internal error.
  LspToPreviews(TargetMap targets, i_tarno_live_preview::protocol::PreviewTarget current);

  // To the current local target and, when present, the remote transport.
  void send(const i_tarno_live_preview::protocol::LspToPreviewMessage& message);
  // To the current local target only.
  void send_local(const i_tarno_live_preview::protocol::LspToPreviewMessage& message);
  // Fails with "Target not found" and keeps the current target when the map
  // has no connection for `target`.
  tl::expected<void, std::string> set_local_target(i_tarno_live_preview::protocol::PreviewTarget target);
  i_tarno_live_preview::protocol::PreviewTarget current_target() const { return current_; }

  // The router owns its remote transport; the transport must not keep the
  // router alive (a weak link at most).
  void set_remote(std::unique_ptr<i_tarno_live_preview::protocol::RemoteTransport> remote) {
    remote_ = std::move(remote);
  }
  i_tarno_live_preview::protocol::RemoteTransport* remote() const { return remote_.get(); }

  const TargetMap& targets() const { return targets_; }

 private:
  TargetMap targets_;
  i_tarno_live_preview::protocol::PreviewTarget current_;
  std::unique_ptr<i_tarno_live_preview::protocol::RemoteTransport> remote_;
};

// A log line a preview reported: "DEBUG {path}:{line}:{column}> {text}", or
// "DEBUG> {text}" without a location.
std::string preview_log_message_to_string(
    const std::optional<i_tarno_live_preview::protocol::preview_to_lsp::SourceLocation>& location,
    std::string_view text);

// Starts `task` on `executor` (the server's one thread; call it there) and
// returns at once, before the task's first step. Nobody waits for the task:
// its result, error or exception included, is dropped.
void spawn_local(boost::asio::any_io_executor executor, boost::asio::awaitable<tl::expected<void, std::string>> task);

}  // namespace i_tarno_editor_preview
