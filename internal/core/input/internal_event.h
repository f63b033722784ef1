// InternalEventBox: one event of a backend that the public window events cannot express (a
// key event with composition data, a backend's own pointer event, a touch point), carried
// inside WindowEvent::Internal. Shared, so that window events stay copyable values; the
// box is never changed after it is made.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "core/input/internal_key_event.h"
#include "core/input/mouse_event.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::input {

enum class TouchPhase : std::uint8_t { started, moved, ended, cancelled };

struct TouchEvent {
  std::uint32_t id = 0;
  LogicalPosition position;
  TouchPhase phase = TouchPhase::started;
  // Moves only: what the backend sampled since the last move.
  std::vector<std::pair<LogicalPosition, std::uint64_t>> samples;
};

using InternalEvent = std::variant<InternalKeyEvent, MouseEvent, TouchEvent>;

class InternalEventBox {
 public:
  static InternalEventBox make(InternalEvent event) {
    return InternalEventBox(std::make_shared<const InternalEvent>(std::move(event)));
  }
  const InternalEvent& event() const { return *event_; }

 private:
  explicit InternalEventBox(std::shared_ptr<const InternalEvent> event) : event_(std::move(event)) {}
  std::shared_ptr<const InternalEvent> event_;
};

}  // namespace i_tarno_core::input
