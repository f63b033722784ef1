// Private to the input items: a left press on an area that turns into a drag of the area
// once the pointer moved past the 8-pixel threshold, as the window-move and drag areas do,
// and the short form of a filter's answer that the items' filters write.
#pragma once

#include <cmath>

#include "core/input/mouse_event.h"
#include "core/items/item_vtable.h"

namespace i_tarno_core::items {

constexpr InputEventFilterResult of(InputEventFilterResultKind kind) { return InputEventFilterResult::of(kind); }

struct PressToDragState {
  bool& tracked;
  LogicalPosition& press;
};

inline bool beyond_drag_threshold(LogicalPosition from, LogicalPosition to) {
  return std::fabs(to.x - from.x) > 8 || std::fabs(to.y - from.y) > 8;
}

// The filter's answer; `possible` false forgets the press and leaves everything to the
// children.
inline InputEventFilterResult press_to_drag_filter(bool possible, PressToDragState state,
                                                   const input::MouseEvent& event) {
  using Kind = input::MouseEventKind;
  using Result = InputEventFilterResultKind;
  if (!possible) {
    state.tracked = false;
    return of(Result::forward_to_children_only);
  }
  const bool left = event.button == PointerEventButton::left;
  if (event.kind == Kind::pressed && left) {
    state.press = event.position;
    state.tracked = true;
    return of(Result::forward_and_watch_grab);
  }
  if ((event.kind == Kind::released && left) || event.kind == Kind::exit) {
    state.tracked = false;
    return of(Result::forward_to_children_only);
  }
  if (event.kind != Kind::moved) return of(Result::forward_to_children_only);
  if (!state.tracked) return of(Result::forward_to_children);
  return of(beyond_drag_threshold(state.press, event.position) ? Result::intercept_event
                                                               : Result::forward_and_watch_grab);
}

enum class PressToDragStep { accepted, ignored, start };

// The item's own entry: `start` once a tracked press moved past the threshold, which
// also forgets the press.
inline PressToDragStep press_to_drag_input(bool possible, PressToDragState state, const input::MouseEvent& event) {
  using Kind = input::MouseEventKind;
  switch (event.kind) {
    case Kind::pressed: return PressToDragStep::accepted;
    case Kind::released:
    case Kind::exit: state.tracked = false; return PressToDragStep::ignored;
    case Kind::moved:
      if (!state.tracked || !possible) return PressToDragStep::ignored;
      if (!beyond_drag_threshold(state.press, event.position)) return PressToDragStep::accepted;
      state.tracked = false;
      return PressToDragStep::start;
    case Kind::wheel:
    case Kind::drag_move:
    case Kind::drop:
    case Kind::pinch_gesture:
    case Kind::rotation_gesture: return PressToDragStep::ignored;
  }
  return PressToDragStep::ignored;
}

}  // namespace i_tarno_core::items
