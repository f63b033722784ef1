// MouseEvent: a pointer event as the window hands it to the two mouse entries of a native
// item, already in the item's coordinates; GesturePhase, the phase of wheel, pinch and
// rotation events.
//
// One flat record for every kind: the fields a kind does not carry keep their defaults.
// Only `Exit` has no position. Copies copy the sample list and share the drag payload.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/input/data_transfer.h"
#include "core/items/enums.h"
#include "core/logical_geometry.h"


namespace i_tarno_core::input {

// new x = m11·x + m21·y + m31, new y = m12·x + m22·y + m32.
struct AffineTransform {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, m31 = 0, m32 = 0;
  LogicalPosition apply(LogicalPosition p) const { return {m11 * p.x + m21 * p.y + m31, m12 * p.x + m22 * p.y + m32}; }
  static AffineTransform translation(float dx, float dy) { return {1, 0, 0, 1, dx, dy}; }
};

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
  // 0 for the first press of a series of quick presses, 1 for the second, and so on; wraps.
  std::uint8_t click_count = 0;
  // 0 for the mouse, the finger plus one for touch.
  std::uint32_t pointer_id = 0;
  // Event time in nanoseconds of the platform clock, when the backend knows it.
  std::optional<std::uint64_t> backend_token;
  // Wheel: logical pixels. Pinch: the scale step; rotation: the angle step (in delta_x).
  float delta_x = 0, delta_y = 0;
  GesturePhase phase = GesturePhase::started;
  // Moved: the positions the backend sampled since the last move, with their values.
  std::vector<std::pair<LogicalPosition, std::uint64_t>> samples;
  // DragMove and Drop.
  DataTransfer data;
  items::DragAction action = items::DragAction::none;
  bool allow_copy = false, allow_move = false, allow_link = false;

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
  static MouseEvent gesture(MouseEventKind kind, LogicalPosition at, float delta, GesturePhase phase) {
    MouseEvent event = wheel(at, delta, 0, phase);
    event.kind = kind;
    return event;
  }

  MouseEvent with_pointer_id(std::uint32_t id) && {
    pointer_id = id;
    return std::move(*this);
  }

  // Maps the position and every sample position; Exit stays unchanged.
  void transform(const AffineTransform& transform);
  // Into the coordinates of an item whose origin is at `origin`.
  void translate(LogicalPosition origin) { transform(AffineTransform::translation(-origin.x, -origin.y)); }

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
