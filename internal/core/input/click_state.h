// ClickState: the counting of multiple clicks of a window, timed by the platform.
#pragma once

#include <cstdint>
#include <optional>

#include "core/input/mouse_event.h"

namespace i_tarno_core::context {
class TarnoContext;
}

namespace i_tarno_core::input {

// Per window: the series of presses that counts as one multiple click.
class ClickState {
 public:
  // Sets the click count of a press or release: a press continues the series when it comes
  // within the platform's click interval, with the same button, closer than 10 logical
  // pixels to the series' first press. The count wraps at 256.
  MouseEvent check_repeat(MouseEvent event, const context::TarnoContext& context);
  // Forgets the series (the item under the pointer changed).
  void reset() { *this = ClickState(); }

 private:
  std::optional<std::uint64_t> time_;
  LogicalPosition position_;
  items::PointerEventButton button_ = items::PointerEventButton::other;
  std::uint8_t click_count_ = 0;
};

}  // namespace i_tarno_core::input
