/*
 * Sends each message to one selected local connection and then, when set, to the remote transport.
 * The selected target is kept as a key of the connection map by both places that set it, which the
 * sending path relies on.
 */
#include "editor-preview/preview_router.h"

#include <exception>

#include <boost/asio/co_spawn.hpp>

#include "common/internal_error.h"

namespace i_tarno_editor_preview {

namespace preview = i_tarno_live_preview::protocol;

LspToPreviews::LspToPreviews(TargetMap targets, preview::PreviewTarget current)
    : targets_(std::move(targets)), current_(current) {
  // Checks the member, not the parameter, whose map has already been moved from.
  if (!targets_.contains(current)) i_tarno_common::internal_error("the preview router's current target is not in its map");
}

void LspToPreviews::send(const preview::LspToPreviewMessage& message) {
  send_local(message);
  if (remote_) remote_->send(message);
}

// The lookup cannot miss, since the constructor and set_local_target both check the key; the
// stored pointer must not be null.
void LspToPreviews::send_local(const preview::LspToPreviewMessage& message) { targets_.at(current_)->send(message); }

tl::expected<void, std::string> LspToPreviews::set_local_target(preview::PreviewTarget target) {
  if (!targets_.contains(target)) return tl::make_unexpected(std::string("Target not found"));
  current_ = target;
  return {};
}

std::string preview_log_message_to_string(const std::optional<preview::preview_to_lsp::SourceLocation>& location,
                                          std::string_view text) {
  if (!location) return "DEBUG> " + std::string(text);
  return "DEBUG " + location->path + ":" + std::to_string(location->line) + ":" + std::to_string(location->column) +
         "> " + std::string(text);
}

void spawn_local(boost::asio::any_io_executor executor, boost::asio::awaitable<tl::expected<void, std::string>> task) {
  // The handler receives an exception as an argument, so it ends here.
  boost::asio::co_spawn(std::move(executor), std::move(task),
                        [](std::exception_ptr, tl::expected<void, std::string>) {});
}

}  // namespace i_tarno_editor_preview
