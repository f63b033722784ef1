// MouseEvent: a pointer event as the window hands it to the two mouse entries of a native
// item, already in the item's coordinates; and GesturePhase, the phase of wheel, pinch and
// rotation events.
//
// One flat record for every kind: the fields a kind does not carry keep their defaults.
// Only `Exit` has no position.
#pragma once

#include <cstdint>
#include <optional>

#include "core/items/enums.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::input {

enum class GesturePhase : std::uint8_t { started, updated, ended, cancelled };

enum class MouseEventKind : std::uint8_t {
  pressed,
  released,
  moved,
  wheel,
  drag_move,
  drop,
  pinch_gesture,
  rotation_gesture,
  exit,
};

struct MouseEvent {
  MouseEventKind kind = MouseEventKind::exit;
  LogicalPosition position;
  // Pressed and Released.
  items::PointerEventButton button = items::PointerEventButton::other;
  // 0 for the first press of a series of quick presses; odd for the second, fourth, ...
  std::uint8_t click_count = 0;
  // 0 for the mouse, the finger plus one for touch.
  std::uint32_t pointer_id = 0;
  // Event time in nanoseconds of the platform clock, when the backend knows it.
  std::optional<std::uint64_t> timestamp;
  // Wheel: logical pixels. Pinch: the scale step; rotation: the angle step (in delta_x).
  float delta_x = 0, delta_y = 0;
  GesturePhase phase = GesturePhase::started;

  static MouseEvent pressed(LogicalPosition at, items::PointerEventButton button, std::uint8_t click_count = 0) {
    return with_button(MouseEventKind::pressed, at, button, click_count);
  }
  static MouseEvent released(LogicalPosition at, items::PointerEventButton button, std::uint8_t click_count = 0) {
    return with_button(MouseEventKind::released, at, button, click_count);
  }
  static MouseEvent moved(LogicalPosition at) {
    MouseEvent event;
    event.kind = MouseEventKind::moved;
    event.position = at;
    return event;
  }
  static MouseEvent wheel(LogicalPosition at, float delta_x, float delta_y, GesturePhase phase) {
    MouseEvent event;
    event.kind = MouseEventKind::wheel;
    event.position = at;
    event.delta_x = delta_x;
    event.delta_y = delta_y;
    event.phase = phase;
    return event;
  }
  static MouseEvent exit() { return {}; }

  // Nothing for `Exit`.
  std::optional<LogicalPosition> event_position() const {
    if (kind == MouseEventKind::exit) return std::nullopt;
    return position;
  }

 private:
  static MouseEvent with_button(MouseEventKind kind, LogicalPosition at, items::PointerEventButton button,
                                std::uint8_t click_count) {
    MouseEvent event;
    event.kind = kind;
    event.position = at;
    event.button = button;
    event.click_count = click_count;
    return event;
  }
};

}  // namespace i_tarno_core::input
