#include "editor-preview/preview_router.h"

#include "common/internal_error.h"

namespace i_tarno_editor_preview {

LspToPreviews::LspToPreviews(TargetMap targets, preview::PreviewTarget current)
    : targets_(std::move(targets)), current_(current) {
  if (!targets_.contains(current)) i_tarno_common::internal_error("the preview router's current target is not in its map");
}

void LspToPreviews::send(const preview::LspToPreviewMessage& message) {
  targets_.at(current_)->send(message);
  if (remote_) remote_->send(message);
}

tl::expected<void, std::string> LspToPreviews::set_local_target(preview::PreviewTarget target) {
  if (!targets_.contains(target)) return tl::make_unexpected(std::string("Target not found"));
  current_ = target;
  return {};
}

}  // namespace i_tarno_editor_preview
