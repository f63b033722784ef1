// MouseEvent: a pointer event as it travels through item trees, and the click counting of a
// window.
//
// Positions are logical pixels; once routed, relative to the receiving item. `pointer_id`
// is 0 for the mouse and the finger plus one for touch; `backend_token` is the event time
// in nanoseconds of the platform clock when the backend supplies it. Copies copy the
// sample list and share the drag payload.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/input/data_transfer.h"
#include "core/items/enums.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::context {
class TarnoContext;
}

namespace i_tarno_core::input {

// Phase of wheel and gesture events.
enum class GesturePhase : std::uint8_t { Started = 0, Updated = 1, Ended = 2, Cancelled = 3 };

// new x = m11·x + m21·y + m31, new y = m12·x + m22·y + m32.
struct AffineTransform {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, m31 = 0, m32 = 0;
  LogicalPosition apply(LogicalPosition p) const { return {m11 * p.x + m21 * p.y + m31, m12 * p.x + m22 * p.y + m32}; }
  static AffineTransform translation(float dx, float dy) { return {1, 0, 0, 1, dx, dy}; }
};

struct MouseEvent {
  struct Pressed {
    std::optional<std::uint64_t> backend_token;
    LogicalPosition position;
    items::PointerEventButton button = items::PointerEventButton::left;
    std::uint32_t pointer_id = 0;
    std::uint8_t click_count = 0;
    friend bool operator==(const Pressed&, const Pressed&) = default;
  };
  struct Released {
    std::optional<std::uint64_t> backend_token;
    LogicalPosition position;
    items::PointerEventButton button = items::PointerEventButton::left;
    std::uint32_t pointer_id = 0;
    std::uint8_t click_count = 0;
    friend bool operator==(const Released&, const Released&) = default;
  };
  struct Moved {
    std::optional<std::uint64_t> backend_token;
    std::vector<std::pair<LogicalPosition, std::uint64_t>> samples;
    LogicalPosition position;
    std::uint32_t pointer_id = 0;
    friend bool operator==(const Moved&, const Moved&) = default;
  };
  struct Wheel {
    LogicalPosition position;
    float delta_x = 0, delta_y = 0;
    GesturePhase phase = GesturePhase::Cancelled;
    friend bool operator==(const Wheel&, const Wheel&) = default;
  };
  struct DragMove {
    DataTransfer data;
    LogicalPosition position;
    items::DragAction action = items::DragAction::none;
    bool allow_copy = false, allow_move = false, allow_link = false;
    friend bool operator==(const DragMove&, const DragMove&) = default;
  };
  struct Drop {
    DataTransfer data;
    LogicalPosition position;
    items::DragAction action = items::DragAction::none;
    bool allow_copy = false, allow_move = false, allow_link = false;
    friend bool operator==(const Drop&, const Drop&) = default;
  };
  struct PinchGesture {
    LogicalPosition position;
    // Relative change of the scale.
    float delta = 0;
    GesturePhase phase = GesturePhase::Started;
    friend bool operator==(const PinchGesture&, const PinchGesture&) = default;
  };
  struct RotationGesture {
    LogicalPosition position;
    // Change of the angle, in degrees.
    float delta = 0;
    GesturePhase phase = GesturePhase::Started;
    friend bool operator==(const RotationGesture&, const RotationGesture&) = default;
  };
  struct Exit {
    friend bool operator==(const Exit&, const Exit&) = default;
  };

  using Kind = std::variant<Pressed, Released, Moved, Wheel, DragMove, Drop, PinchGesture, RotationGesture, Exit>;
  Kind kind;

  template <class K>
    requires(!std::is_same_v<std::decay_t<K>, MouseEvent>)
  MouseEvent(K k) : kind(std::move(k)) {}

  template <class K>
  bool is() const {
    return std::holds_alternative<K>(kind);
  }
  template <class K>
  K* as() {
    return std::get_if<K>(&kind);
  }
  template <class K>
  const K* as() const {
    return std::get_if<K>(&kind);
  }

  // Every kind but Exit has a position.
  std::optional<LogicalPosition> position() const;
  // Maps the position and every sample position; Exit stays unchanged.
  void transform(const AffineTransform& transform);
  // Shifts into the coordinates of an item whose origin is at `origin`.
  void translate(LogicalPosition origin) { transform(AffineTransform::translation(-origin.x, -origin.y)); }

  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// Per window: the series of presses that counts as one multiple click.
class ClickState {
 public:
  // Sets the click count of a press or release: a press continues the series when it comes
  // within the platform's click interval, with the same button, closer than 10 logical
  // pixels to the series' first press.
  MouseEvent check_repeat(MouseEvent event, const context::TarnoContext& context);
  // Forgets the series (the item under the pointer changed).
  void reset() { *this = ClickState(); }

 private:
  std::optional<std::uint64_t> time_;
  LogicalPosition position_;
  items::PointerEventButton button_ = items::PointerEventButton::other;
  std::uint8_t click_count_ = 0;
};

}  // namespace i_tarno_core::input
