// Routing of one mouse event through one item tree: hit-testing front to back, the
// before-children filters, the items' handlers, and the exit events of items the pointer
// left. The window-level rules (grabs, popups, click counting, cursors) are WindowInner's.
//
// The walk down the tree keeps an explicit stack of frames, so deep trees cost no native
// stack. UI thread only.
#pragma once

#include <optional>
#include <span>

#include "core/input/hit_test_bounds.h"
#include "core/input/mouse_event.h"
#include "core/input/mouse_input_state.h"
#include "core/item_tree/item_rc.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::input {

struct RoutingResult {
  MouseInputState state;
  bool accepted = false;
  // The item that asked to start a drag, and where (in the coordinates of the event given
  // to the routing).
  std::optional<std::pair<item_tree::ItemRc, LogicalPosition>> drag_request;
  // The item that took a wheel event, whose content may go on moving under the pointer.
  std::optional<item_tree::ItemRc> wheel_taker;
};

// Routes `event` (in the coordinates of `root`'s parent) into the tree below `root`,
// starting from what `old_state` carries over, and sends Exit to the items of the old state
// the pointer left. `bounds` is the window's record of what sub-trees cover; it lets the
// walk skip the sub-trees the pointer misses. A `chain` of descendants of `root`, each the
// child of the one before, restricts each level to its next item; below its end every
// child is tried.
RoutingResult process_mouse_input(const item_tree::ItemRc& root, const MouseEvent& event,
                                  const window::WindowAdapterRc& adapter, MouseInputState old_state,
                                  HitTestBounds& bounds, std::span<const item_tree::ItemRc> chain = {});

// The held-back event's delay is over: offers it to the children of the item that held it
// back (the top of the stack), and when one takes it the record goes; when none does, the
// record stays, without its timer, for the release. Then the postponed exits are sent.
// True when a child took it.
bool deliver_delayed_event(const window::WindowAdapterRc& adapter, MouseInputState& state, HitTestBounds& bounds);

// Before a release is routed: when it releases the held-back press (same button and
// pointer), routes that press again from the tree's root, the holders passing it on; the
// state after it replaces `state` when an item took it. Any other release changes nothing.
MouseInputState resolve_delayed_event_on_release(const window::WindowAdapterRc& adapter, MouseInputState state,
                                                 const MouseEvent& release, HitTestBounds& bounds);

// Whether routing maps positions through children transforms: when the renderer draws them.
bool applies_children_transforms(const window::WindowAdapterRc& adapter);
// The map from the coordinates of `item`'s parent into the item's own, its children
// transform undone when `children_transforms`: what routing gives the item's filter and
// handler.
ItemTransform into_item(const item_tree::ItemRc& item, bool children_transforms);
// Moves `event` from the coordinates of `item`'s parent into the item's, as above.
void to_item_coordinates(MouseEvent& event, const item_tree::ItemRc& item, bool children_transforms);

// Sends Exit to the items of `old_state` that the pointer (at `position`, none for a window
// exit) left, comparing with `new_state`.
void send_exit_events(const MouseInputState& old_state, MouseInputState& new_state,
                      std::optional<LogicalPosition> position, const window::WindowAdapterRc& adapter);

// Asks the item's filter about `event` (relative to the item).
items::InputEventFilterResult call_filter(const item_tree::ItemRc& item, const MouseEvent& event,
                                          const window::WindowAdapterRc& adapter, items::MouseCursorInner& cursor);
// Tells the item the pointer left it; a cursor it asks for is dropped.
void send_exit(const item_tree::ItemRc& item, const window::WindowAdapterRc& adapter);
// Hands `event` (relative to the item) to the item's own handler.
items::MouseEventResult call_handler(const item_tree::ItemRc& item, const MouseEvent& event,
                                     const window::WindowAdapterRc& adapter, items::MouseCursorInner& cursor);

}  // namespace i_tarno_core::input
