// The focus chain of a window: which items may take the focus as it moves, the walk along
// the chain that stops on the first item that accepts it, and the blinking text cursor
// that all text inputs of a window share.
#pragma once

#include <memory>
#include <utility>

#include "core/item_tree/item_rc.h"
#include "core/properties/property.h"
#include "core/timers/timer.h"

namespace i_tarno_core::window {

// Visible, or hidden only because an enclosing Flickable scrolled it away: no enclosing
// element is invisible (no enclosing visibility Clip clips). Walks up the tree iteratively.
bool is_visible_or_clipped_by_flickable(const item_tree::ItemRc& item);

// The item's geometry in window coordinates, and the clip rectangle of its enclosing
// clipping items in the same coordinates (unbounded without one).
struct ClipAndGeometry {
  LogicalRect clip;
  LogicalRect geometry;
};
ClipAndGeometry absolute_clip_rect_and_geometry(const item_tree::ItemRc& item);

using FocusStep = item_tree::ItemRc (*)(const item_tree::ItemRc&);
inline item_tree::ItemRc next_focus_item(const item_tree::ItemRc& item) { return item.next_focus_item(); }
inline item_tree::ItemRc previous_focus_item(const item_tree::ItemRc& item) { return item.previous_focus_item(); }

// The cursor of the window's text inputs: visible, then toggled every half flash cycle.
class TextCursorBlinker : public std::enable_shared_from_this<TextCursorBlinker> {
 public:
  properties::Property<bool> cursor_visible{true};
  timers::Timer cursor_blink_timer;
};

}  // namespace i_tarno_core::window
