/*
 * Narrows, shifts and restores the drawing state; a save copies it whole, so one restore undoes
 * each clip, translation and opacity applied since.
 */
#include "core/item_rendering/stateful_item_renderer.h"

#include "common/internal_error.h"

namespace i_tarno_core::item_rendering {

bool StatefulItemRenderer::combine_clip(LogicalRect rectangle, CornerRadii radius, LogicalLength border_width) {
  state_.clip = rect_intersection(state_.clip, clip_shape(rectangle, radius, border_width).rectangle);
  return !is_empty(state_.clip);
}

void StatefulItemRenderer::translate(LogicalPosition distance) {
  state_.offset.x += distance.x;
  state_.offset.y += distance.y;
  // Moving the origin by 10 turns a clip at x 0 into x -10.
  state_.clip.x -= distance.x;
  state_.clip.y -= distance.y;
}

void StatefulItemRenderer::restore_state() {
  if (saved_.empty()) i_tarno_common::internal_error("restore_state without a matching save_state");
  state_ = saved_.back();
  saved_.pop_back();
}

}  // namespace i_tarno_core::item_rendering
