// The input events that native items hand to callbacks of the UI language: pointer
// presses and moves, scroll steps, keys and drops, in the language's structure shapes.
// Compared by value; floats by IEEE.
#pragma once

#include <cstdint>

#include "core/input/data_transfer.h"
#include "core/input/keys.h"
#include "core/items/enums.h"
#include "core/logical_geometry.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::input {

struct PointerEvent {
  items::PointerEventButton button = items::PointerEventButton::other;
  items::PointerEventKind kind = items::PointerEventKind::cancel;
  KeyboardModifiers modifiers;
  // The finger of a touch event; 0 for a mouse.
  std::int32_t touch_finger_id = 0;
  friend bool operator==(const PointerEvent&, const PointerEvent&) = default;
};

struct PointerScrollEvent {
  // Logical pixels.
  float delta_x = 0, delta_y = 0;
  KeyboardModifiers modifiers;
  friend bool operator==(const PointerScrollEvent&, const PointerScrollEvent&) = default;
};

struct KeyEvent {
  // The key's text: a character, or a special key's code point.
  string::SharedString text;
  KeyboardModifiers modifiers;
  // True for the events of a key held down after the first.
  bool repeat = false;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct DropEvent {
  DataTransfer data;
  // In the drop area's coordinates.
  LogicalPosition position;
  items::DragAction proposed_action = items::DragAction::none;
  friend bool operator==(const DropEvent&, const DropEvent&) = default;
};

}  // namespace i_tarno_core::input
