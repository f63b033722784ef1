// MouseInputState: what one window remembers between pointer events: the items that
// received the last event (root first, with their filter's answer), the items that track
// the pointer's exit, a press an item holds back from its children for a while (and the
// exits that wait for it), the cursor asked for, and whether the last item holds the grab.
//
// Replaced as a whole after every event; while routing runs the window holds a fresh one,
// so a handler that re-enters sees the default state. Items are held weakly.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/input/drag_data.h"
#include "core/input/mouse_event.h"
#include "core/item_tree/item_rc.h"
#include "core/items/item_vtable.h"
#include "core/items/mouse_cursor.h"
#include "core/timers/timer.h"

namespace i_tarno_core::window {
class WindowAdapter;
}

namespace i_tarno_core::input {

// An event an item asked to hold back before its children see it (a Flickable waiting to
// learn whether a press starts a flick).
struct DelayedEvent {
  // Delivers the event to the children when it fires; gone once it fired. Shared, so that
  // copies of a state stop it together when the last goes.
  std::shared_ptr<timers::Timer> timer;
  // As the delaying item received it, in its coordinates.
  MouseEvent relative;
  // As routing received it, in the coordinates of the tree root's parent.
  MouseEvent received;
  // The top item before the held event, against which its click count is judged.
  std::optional<item_tree::ItemWeak> previous_top;
};

struct MouseInputState {
  std::vector<std::pair<item_tree::ItemWeak, items::InputEventFilterResult>> item_stack;
  std::vector<item_tree::ItemWeak> exit_tracked_items;
  std::optional<DragData> drag_data;
  std::optional<item_tree::ItemWeak> drag_source;
  std::optional<item_tree::ItemWeak> drop_target;
  std::optional<DelayedEvent> delayed_event;
  // Items the pointer left while an event was held back: their Exit waits for it.
  std::vector<item_tree::ItemWeak> postponed_exit_items;
  // The top of the stack when exits were postponed.
  std::optional<item_tree::ItemWeak> delayed_exit_top;
  items::MouseCursorInner cursor;
  bool grabbed = false;

  std::optional<item_tree::ItemRc> top_item() const {
    if (item_stack.empty()) return std::nullopt;
    return item_stack.back().first.upgrade();
  }
  std::optional<item_tree::ItemRc> top_item_including_delayed() const {
    if (delayed_exit_top) return delayed_exit_top->upgrade();
    return top_item();
  }
  // Sends Exit to each postponed item that lives and is neither on the stack nor tracked,
  // and empties the list.
  void send_delayed_exit_events(const std::shared_ptr<window::WindowAdapter>& adapter);
};

}  // namespace i_tarno_core::input
