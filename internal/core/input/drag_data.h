// DragData: an in-window drag in flight, and the choice of the action it proposes.
//
// The proposed action follows the allowed set and the modifier keys held: Control and
// Shift ask for link, Control alone for copy; an action that is not allowed falls back to
// move, then copy, then link, then none.
#pragma once

#include "core/input/data_transfer.h"
#include "core/items/enums.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::input {

struct AllowedDragActions {
  bool copy = false, move = false, link = false;
};

struct DragData {
  // Shared with the DragArea's `data`.
  DataTransfer data;
  // Window coordinates: the press position, then the last pointer position.
  LogicalPosition position;
  items::DragAction action = items::DragAction::none;
  AllowedDragActions allowed;
};

// Move, copy or link, the first that is allowed; none when nothing is.
items::DragAction default_drag_action(const AllowedDragActions& allowed);
// The action a drag move proposes with these modifier keys held.
items::DragAction drag_action_for_modifiers(const AllowedDragActions& allowed, bool control, bool shift);

}  // namespace i_tarno_core::input
