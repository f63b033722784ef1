/*
 * Stamps each press and release with its place in a run of quick presses, counted from 0; other
 * events pass unchanged.
 */
#include "core/input/click_state.h"

#include <algorithm>

#include "core/context/tarno_context.h"

namespace i_tarno_core::input {

MouseEvent ClickState::check_repeat(MouseEvent event, const context::TarnoContext& context) {
  if (event.kind == MouseEventKind::released) {
    event.click_count = click_count_;
    return event;
  }
  if (event.kind != MouseEventKind::pressed) return event;
  const auto since_start = context.platform().duration_since_start().count();
  const std::uint64_t now = since_start < 0 ? 0 : static_cast<std::uint64_t>(since_start);
  const auto interval = static_cast<std::uint64_t>(std::max<std::int64_t>(context.platform().click_interval().count(), 0));
  const float dx = event.position.x - position_.x;
  const float dy = event.position.y - position_.y;
  // A clock that stepped back counts as no time passed, and an interval of 0 never continues. An
  // offset of (6, 8) gives 100 and starts anew.
  const bool continues = time_ && (now > *time_ ? now - *time_ : 0) < interval && event.button == button_ &&
                         dx * dx + dy * dy < 100.0f;
  if (continues) {
    ++click_count_;
    // Only the time moves on; the position stays the first press's, so small drifts add up.
    time_ = now;
  } else {
    click_count_ = 0;
    time_ = now;
    position_ = event.position;
    button_ = event.button;
  }
  event.click_count = click_count_;
  return event;
}

}  // namespace i_tarno_core::input
