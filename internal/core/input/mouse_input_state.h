// MouseInputState: what one window remembers between pointer events: the items that
// received the last event (root first, with their filter's answer), the items that track
// the pointer's exit, the cursor asked for, and whether the last item holds the grab.
//
// Replaced as a whole after every event; while routing runs the window holds a fresh one,
// so a handler that re-enters sees the default state. Items are held weakly.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/input/drag_data.h"
#include "core/item_tree/item_rc.h"
#include "core/items/item_vtable.h"
#include "core/items/mouse_cursor.h"

namespace i_tarno_core::input {

struct MouseInputState {
  std::vector<std::pair<item_tree::ItemWeak, items::InputEventFilterResult>> item_stack;
  std::vector<item_tree::ItemWeak> exit_tracked_items;
  std::optional<DragData> drag_data;
  std::optional<item_tree::ItemWeak> drag_source;
  std::optional<item_tree::ItemWeak> drop_target;
  items::MouseCursorInner cursor;
  bool grabbed = false;

  std::optional<item_tree::ItemRc> top_item() const {
    if (item_stack.empty()) return std::nullopt;
    return item_stack.back().first.upgrade();
  }
};

}  // namespace i_tarno_core::input
