/*
 * Settles from plain values, with no window involved, whether a click closes a popup and which
 * rectangle a popup gets within its bound.
 */
#include "core/window/popup_placement.h"

#include <algorithm>
#include <cmath>

namespace i_tarno_core::window {

bool closes_popup(PopupClosePolicy policy, const PopupClick& click) {
  switch (policy) {
    case PopupClosePolicy::close_on_click:
      // The release counts only if a popup was open at the press, so the click that opens a popup
      // does not close it on release.
      return click.pressed ? !click.inside : click.inside && click.had_popup_at_press;
    case PopupClosePolicy::close_on_click_outside:
      return click.pressed && !click.inside;
    case PopupClosePolicy::no_auto_close:
      return false;
  }
  return false;
}

namespace {

bool inside(const LogicalRect& rect, const LogicalRect& bound) {
  return rect.x >= bound.x && rect.y >= bound.y && rect.x + rect.width <= bound.x + bound.width &&
         rect.y + rect.height <= bound.y + bound.height;
}

// Into [low, high]; the low end wins when the range is empty.
float clamp_origin(float origin, float low, float high) { return std::max(low, std::min(origin, high)); }

}  // namespace

LogicalRect place_popup(LogicalRect popup, std::optional<LogicalRect> bound) {
  const LogicalRect area = bound.value_or(popup);
  // A popup without a positive size is returned as it is, like one that fits.
  if (!(popup.width > 0 && popup.height > 0) || inside(popup, area)) return popup;
  const float width = std::isnan(area.width) ? popup.width : std::min(popup.width, area.width);
  const float height = std::isnan(area.height) ? popup.height : std::min(popup.height, area.height);
  // With an area from 0 to 100, a popup at 90 that is 30 wide moves to 70.
  return LogicalRect{clamp_origin(popup.x, area.x, area.x + area.width - width),
                     clamp_origin(popup.y, area.y, area.y + area.height - height), width, height};
}

}  // namespace i_tarno_core::window
