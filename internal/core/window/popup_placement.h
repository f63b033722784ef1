// How an open popup closes, and where a popup shown inside its window is placed.
#pragma once

#include <cstdint>
#include <optional>

#include "core/logical_geometry.h"

namespace i_tarno_core::window {

enum class PopupClosePolicy : std::uint8_t { close_on_click = 0, close_on_click_outside = 1, no_auto_close = 2 };

// What a click does to the topmost popup: whether it closes it.
struct PopupClick {
  bool pressed;  // a press; otherwise a release
  bool inside;
  // A popup was open when the button went down.
  bool had_popup_at_press;
};
bool closes_popup(PopupClosePolicy policy, const PopupClick& click);

// Places `popup` inside `bound` (the popup itself without one): a popup that fits is never
// moved; one that does not is shrunk to at most the bound's size and shifted in.
LogicalRect place_popup(LogicalRect popup, std::optional<LogicalRect> bound);

// Left and top edges inclusive, right and bottom exclusive.
inline bool rect_contains(const LogicalRect& rect, LogicalPosition p) {
  return p.x >= rect.x && p.y >= rect.y && p.x < rect.x + rect.width && p.y < rect.y + rect.height;
}

}  // namespace i_tarno_core::window
