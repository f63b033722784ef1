// The pointer and gesture items: TouchArea (presses, clicks, hover, moves, raw pointer and
// wheel events, the cursor), SwipeGestureHandler (a drag past the threshold in an enabled
// direction), ScaleRotateGestureHandler (touchpad pinch and rotation) and WindowMoveArea (a
// drag that moves the window). They answer the window's two mouse entries and change only
// their own properties and callbacks.
#include <cmath>
#include <optional>
#include <utility>

#include "core/context/tarno_context.h"
#include "core/item_tree/item_rc.h"
#include "core/items/input_items/input_items.h"
#include "core/items/input_items/press_to_drag.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::items {

namespace {

using input::MouseEvent;
using Kind = input::MouseEventKind;
using FilterKind = InputEventFilterResultKind;

constexpr float kThreshold = 8;

bool is_drag_and_drop(const MouseEvent& event) { return event.kind == Kind::drag_move || event.kind == Kind::drop; }
bool is_gesture(const MouseEvent& event) {
  return event.kind == Kind::pinch_gesture || event.kind == Kind::rotation_gesture;
}

// Reads the modifiers at the time of the call, so each pointer event carries the keys held when it
// is reported, not those held at the press.
input::PointerEvent pointer_event(PointerEventButton button, PointerEventKind kind, const item_tree::ItemRc& self,
                                  std::uint32_t finger) {
  return {button, kind, current_modifiers(self), static_cast<std::int32_t>(finger)};
}

// ---- TouchArea

// Disabling during a press ends it with one Cancel event.
void touch_area_cancel(TouchArea& area, const item_tree::ItemRc& self) {
  area.has_hover.set(false);
  if (!area.grabbed) return;
  // Cleared before the callback, so a handler that leads back here finds no grab and cannot cause
  // a second cancel.
  area.grabbed = false;
  area.pressed.set(false);
  area.pointer_event.call(pointer_event(PointerEventButton::other, PointerEventKind::cancel, self, 0));
}

// Runs before the children see the event and keeps hover, mouse position and cursor current even
// when a child then takes the event.
InputEventFilterResult touch_area_filter(item_tree::ItemRef item, const MouseEvent& event,
                                         const window::WindowAdapterRc&, const item_tree::ItemRc& self,
                                         MouseCursorInner& cursor) {
  TouchArea& area = item.as<TouchArea>();
  if (!area.enabled.get()) {
    touch_area_cancel(area, self);
    return of(FilterKind::forward_to_children_only);
  }
  if (is_drag_and_drop(event)) return of(FilterKind::forward_to_children_only);
  // Events without a position leave `mouse_x` and `mouse_y` at their last values.
  if (std::optional<LogicalPosition> position = event.event_position()) {
    area.mouse_x.set({position->x});
    area.mouse_y.set({position->y});
  }
  area.has_hover.set(event.kind != Kind::exit);
  if (event.kind != Kind::exit) cursor = area.mouse_cursor.get();
  return of(FilterKind::forward_and_watch_grab);
}

MouseEventResult touch_area_input(item_tree::ItemRef item, const MouseEvent& event, const window::WindowAdapterRc&,
                                  const item_tree::ItemRc& self, MouseCursorInner&) {
  TouchArea& area = item.as<TouchArea>();
  if (event.kind == Kind::exit) area.has_hover.set(false);
  if (!area.enabled.get()) return MouseEventResult::ignored;
  switch (event.kind) {
    case Kind::pressed:
      // Any button takes the grab, but only the left one sets `pressed` and the pressed position,
      // so `clicked` can follow only a left press.
      area.grabbed = true;
      if (event.button == PointerEventButton::left) {
        area.pressed_x.set({event.position.x});
        area.pressed_y.set({event.position.y});
        area.pressed.set(true);
      }
      area.pointer_event.call(pointer_event(event.button, PointerEventKind::down, self, event.pointer_id));
      // Read again because the `down` handler may have disabled the area. The press is then
      // cancelled at once and no grab is asked for.
      if (area.enabled.get()) return MouseEventResult::grab_pointer;
      touch_area_cancel(area, self);
      return MouseEventResult::ignored;
    case Kind::released: {
      if (event.button == PointerEventButton::left) {
        const LogicalRect geometry = self.geometry();
        // The position is relative to the item, so the valid range starts at 0 and excludes the
        // far edge: with a width of 100, x = 99.5 is inside and x = 100 is not.
        const bool inside = event.position.x >= 0 && event.position.x < geometry.width && event.position.y >= 0 &&
                            event.position.y < geometry.height;
        if (inside && area.pressed.get()) {
          // `clicked` runs while `pressed` is still true; the property is cleared afterwards and
          // the `up` event comes last.
          area.clicked.call();
          // The second, fourth, ... press of a series.
          if (event.click_count % 2 == 1) area.double_clicked.call();
        }
        area.pressed.set(false);
      }
      area.grabbed = false;
      area.pointer_event.call(pointer_event(event.button, PointerEventKind::up, self, event.pointer_id));
      return MouseEventResult::accepted;
    }
    case Kind::moved:
      // Raw move events are reported on plain hover too, whereas `moved` needs a grab.
      area.pointer_event.call(pointer_event(PointerEventButton::other, PointerEventKind::move, self, event.pointer_id));
      if (!area.grabbed) return MouseEventResult::accepted;
      area.moved.call();
      return MouseEventResult::grab_pointer;
    case Kind::wheel: {
      const EventResult answer =
          area.scroll_event.call(input::PointerScrollEvent{event.delta_x, event.delta_y, current_modifiers(self)});
      // A held press keeps its grab whatever the scroll handler answered. Otherwise a rejected
      // wheel event drops the hover and is passed on as ignored.
      if (area.grabbed) return MouseEventResult::grab_pointer;
      if (answer == EventResult::accept) return MouseEventResult::accepted;
      area.has_hover.set(false);
      return MouseEventResult::ignored;
    }
    case Kind::exit:
      area.pressed.set(false);
      // The cancel is sent only if a press was under way, so an ordinary leave produces no pointer
      // event.
      if (area.grabbed) {
        area.grabbed = false;
        area.pointer_event.call(pointer_event(PointerEventButton::other, PointerEventKind::cancel, self, 0));
      }
      return MouseEventResult::accepted;
    case Kind::drag_move:
    case Kind::drop:
    case Kind::pinch_gesture:
    case Kind::rotation_gesture:
      return MouseEventResult::ignored;
  }
  // The switch has no default, which lets compilers warn about an enumerator left out; this return
  // answers a value that matches no case.
  return MouseEventResult::ignored;
}

// ---- SwipeGestureHandler

// Forgets a tracked press; a swipe it carried ends with `cancelled`.
void end_swipe(SwipeGestureHandler& handler) {
  // Reading and clearing in one step means a second call, for example the filter's exit followed
  // by the input's exit, does nothing.
  const bool tracked = std::exchange(handler.press_tracked, false);
  if (!tracked || !handler.swiping.get()) return;
  handler.swiping.set(false);
  handler.cancelled.call();
}

// Decides for each event whether the children still get it. Until the threshold is passed they do;
// once `swiping` is set, moves and left releases are intercepted and go to swipe_input.
InputEventFilterResult swipe_filter(item_tree::ItemRef item, const MouseEvent& event, const window::WindowAdapterRc&,
                                    const item_tree::ItemRc&, MouseCursorInner&) {
  SwipeGestureHandler& handler = item.as<SwipeGestureHandler>();
  if (!handler.enabled.get()) {
    // A handler disabled in the middle of a swipe ends it here, on the next event that reaches the
    // filter.
    handler.press_tracked = false;
    if (handler.swiping.get()) {
      handler.swiping.set(false);
      handler.cancelled.call();
    }
    return of(FilterKind::forward_to_children_only);
  }
  switch (event.kind) {
    case Kind::pressed:
      if (event.button != PointerEventButton::left) return of(FilterKind::forward_to_children_only);
      handler.pressed_position.set(event.position);
      handler.press_tracked = true;
      // The delay gives the pointer time to move far enough for a swipe before the children learn
      // of the press.
      return InputEventFilterResult::forward_after_delay(kPressDelayMs);
    case Kind::released:
      if (event.button != PointerEventButton::left) return of(FilterKind::forward_to_children_only);
      // `press_tracked` stays set here, because swipe_input still has to finish the swipe. With no
      // swipe it is cleared below, and swipe_input then ignores the release.
      if (handler.swiping.get()) return of(FilterKind::intercept_event);
      handler.press_tracked = false;
      return of(FilterKind::forward_to_children);
    case Kind::moved:
      if (handler.swiping.get()) return of(FilterKind::intercept_event);
      if (!handler.press_tracked) return of(FilterKind::forward_to_children);
      // `swiping` is not set here. The filter only diverts the move, and swipe_input repeats the
      // test, sets the property and calls `moved`.
      return of(handler.is_over_threshold(event.position) ? FilterKind::intercept_event
                                                          : FilterKind::forward_and_watch_grab);
    case Kind::exit:
      end_swipe(handler);
      return of(FilterKind::forward_to_children_only);
    case Kind::wheel:
    case Kind::drag_move:
    case Kind::drop:
    case Kind::pinch_gesture:
    case Kind::rotation_gesture:
      return of(FilterKind::forward_to_children_only);
  }
  return of(FilterKind::forward_to_children_only);
}

MouseEventResult swipe_input(item_tree::ItemRef item, const MouseEvent& event, const window::WindowAdapterRc&,
                             const item_tree::ItemRc&, MouseCursorInner&) {
  SwipeGestureHandler& handler = item.as<SwipeGestureHandler>();
  switch (event.kind) {
    case Kind::pressed:
      return MouseEventResult::grab_pointer;
    case Kind::released:
      if (!handler.press_tracked && !handler.swiping.get()) return MouseEventResult::ignored;
      // The final position is stored before `swiped` runs, so its handler can compare it with
      // `pressed_position`.
      handler.current_position.set(event.position);
      handler.press_tracked = false;
      if (!handler.swiping.get()) return MouseEventResult::ignored;
      // Both flags are down before the callback, so a handler that calls cancel() does not also
      // get `cancelled`.
      handler.swiping.set(false);
      handler.swiped.call();
      return MouseEventResult::accepted;
    case Kind::moved:
      if (!handler.press_tracked) return MouseEventResult::accepted;
      handler.current_position.set(event.position);
      // The threshold matters only for starting. Once `swiping` is true, moving back towards the
      // press position does not end the swipe.
      if (handler.swiping.get() || handler.is_over_threshold(event.position)) {
        handler.swiping.set(true);
        handler.moved.call();
        return MouseEventResult::grab_pointer;
      }
      // A tracked move still short of the threshold also calls `moved`, but without `swiping` and
      // without grabbing the pointer.
      handler.moved.call();
      return MouseEventResult::accepted;
    case Kind::exit:
      end_swipe(handler);
      return MouseEventResult::ignored;
    case Kind::wheel:
    case Kind::drag_move:
    case Kind::drop:
    case Kind::pinch_gesture:
    case Kind::rotation_gesture:
      return MouseEventResult::ignored;
  }
  return MouseEventResult::ignored;
}

// ---- ScaleRotateGestureHandler

void init_scale_rotate(item_tree::ItemRef item, const item_tree::ItemRc&) {
  // Pinches multiply the scale, so it has to start at 1: a scale of 0 would stay 0 whatever the
  // deltas.
  item.as<ScaleRotateGestureHandler>().scale.set(1.0f);
}

InputEventFilterResult scale_rotate_filter(item_tree::ItemRef item, const MouseEvent& event,
                                           const window::WindowAdapterRc&, const item_tree::ItemRc&,
                                           MouseCursorInner&) {
  ScaleRotateGestureHandler& handler = item.as<ScaleRotateGestureHandler>();
  if (is_gesture(event) && handler.enabled.get()) return of(FilterKind::forward_to_children);
  // While a gesture is active, other events are kept from the children; otherwise this item takes
  // no part in them.
  return of(handler.active.get() ? FilterKind::intercept_event : FilterKind::forward_to_children_only);
}

// The phase step of an enabled gesture, after its values were applied.
MouseEventResult gesture_phase(ScaleRotateGestureHandler& handler, input::GesturePhase phase) {
  switch (phase) {
    case input::GesturePhase::started:
      // Pinch and rotation share `active`, so when both start together `started` fires once, and
      // the first of them to end ends the gesture for both.
      if (!handler.active.get()) {
        handler.active.set(true);
        handler.started.call();
      }
      return MouseEventResult::grab_pointer;
    case input::GesturePhase::updated:
      if (!handler.active.get()) return MouseEventResult::ignored;
      handler.updated.call();
      return MouseEventResult::grab_pointer;
    case input::GesturePhase::ended:
      return handler.end_impl();
    case input::GesturePhase::cancelled:
      handler.cancel_impl();
      return MouseEventResult::accepted;
  }
  return MouseEventResult::ignored;
}

MouseEventResult scale_rotate_input(item_tree::ItemRef item, const MouseEvent& event, const window::WindowAdapterRc&,
                                    const item_tree::ItemRc&, MouseCursorInner&) {
  ScaleRotateGestureHandler& handler = item.as<ScaleRotateGestureHandler>();
  if (event.kind == Kind::pinch_gesture) {
    if (!handler.enabled.get()) {
      handler.cancel_impl();
      return MouseEventResult::ignored;
    }
    // Deltas are relative, so they compound: from 1.0, two updates of 0.1 give 1.1 and then 1.21.
    // Rotation deltas are added instead. The values are applied before the phase step, so the
    // callbacks see them.
    handler.scale.set(handler.scale.get() * (1 + event.delta_x));
    handler.center.set(event.position);
    return gesture_phase(handler, event.phase);
  }
  if (event.kind == Kind::rotation_gesture) {
    if (!handler.enabled.get()) return MouseEventResult::ignored;
    handler.center.set(event.position);
    handler.rotation.set(handler.rotation.get() + event.delta_x);
    return gesture_phase(handler, event.phase);
  }
  return handler.active.get() ? MouseEventResult::grab_pointer : MouseEventResult::ignored;
}

// ---- WindowMoveArea

InputEventFilterResult window_move_filter(item_tree::ItemRef item, const MouseEvent& event,
                                          const window::WindowAdapterRc&, const item_tree::ItemRc&, MouseCursorInner&) {
  WindowMoveArea& area = item.as<WindowMoveArea>();
  // The filter and the input below work on the same two press fields, and the shared press-to-drag
  // helpers decide when a press has become a drag.
  return press_to_drag_filter(area.enabled.get(), {area.press_tracked, area.press_position}, event);
}

MouseEventResult window_move_input(item_tree::ItemRef item, const MouseEvent& event,
                                   const window::WindowAdapterRc& adapter, const item_tree::ItemRc&,
                                   MouseCursorInner&) {
  WindowMoveArea& area = item.as<WindowMoveArea>();
  switch (press_to_drag_input(area.enabled.get(), {area.press_tracked, area.press_position}, event)) {
    case PressToDragStep::accepted: return MouseEventResult::accepted;
    case PressToDragStep::ignored: return MouseEventResult::ignored;
    case PressToDragStep::start:
      // The move is optional: without an adapter or its internal interface nothing is started, yet
      // the event still counts as accepted.
      if (adapter)
        if (window::WindowAdapterInternal* internal = adapter->internal()) internal->start_window_move();
      return MouseEventResult::accepted;
  }
  return MouseEventResult::ignored;
}

}  // namespace

input::KeyboardModifiers current_modifiers(const item_tree::ItemRc& item) {
  // `own` has to outlive `context`, which may point into it. The thread's context is used only if
  // the tree supplied none, and with neither, no modifier counts as held.
  std::optional<context::TarnoContext> own;
  item.item_tree().vtable()->tarno_context(item.item_tree().borrow(), own);
  const context::TarnoContext* context = own ? &*own : context::current_context();
  if (context == nullptr) return {};
  const context::ModifierState& state = context->platform_context().modifier_state;
  auto held = [&](context::ModifierKey left, context::ModifierKey right) {
    return state[static_cast<std::size_t>(left)] || state[static_cast<std::size_t>(right)];
  };
  using Key = context::ModifierKey;
  return {held(Key::Alt, Key::Alt), held(Key::Control, Key::ControlR), held(Key::Shift, Key::ShiftR),
          held(Key::Meta, Key::MetaR)};
}

void SwipeGestureHandler::cancel() {
  // Does nothing without a tracked press, so it may be called at any time. `swiping` is cleared
  // before `cancelled` runs.
  if (!std::exchange(press_tracked, false)) return;
  if (!swiping.get()) return;
  swiping.set(false);
  cancelled.call();
}

// A direction passes when its distance is more than 8 and more than half of the other axis. Moving
// by dx = 20, dy = 9 passes for right (20 > 4.5) but not for down (9 is not above 10). Moving by
// exactly 8 does not pass. By dx = 20, dy = 12 both pass, so one enabled direction is enough.
bool SwipeGestureHandler::is_over_threshold(LogicalPosition position) const {
  const LogicalPosition pressed = pressed_position.get();
  const float dx = position.x - pressed.x, dy = position.y - pressed.y;
  return (handle_swipe_down.get() && dy > kThreshold && dy > std::fabs(dx) / 2) ||
         (handle_swipe_up.get() && dy < -kThreshold && dy < -std::fabs(dx) / 2) ||
         (handle_swipe_left.get() && dx < -kThreshold && dx < -std::fabs(dy) / 2) ||
         (handle_swipe_right.get() && dx > kThreshold && dx > std::fabs(dy) / 2);
}

MouseEventResult ScaleRotateGestureHandler::end_impl() {
  if (!active.get()) return MouseEventResult::ignored;
  // `ended` runs before the reset, so its handler can still read the final scale and rotation,
  // with `active` true.
  ended.call();
  active.set(false);
  scale.set(1.0f);
  rotation.set(0);
  return MouseEventResult::accepted;
}

void ScaleRotateGestureHandler::cancel_impl() {
  if (!active.get()) return;
  // Unlike in end_impl, `active` is already false when the callback runs; scale and rotation still
  // hold the gesture's values until it returns.
  active.set(false);
  cancelled.call();
  scale.set(1.0f);
  rotation.set(0);
}

namespace {

// The catalogue's answers with the item's own two mouse entries.
constexpr ItemVTable pointer_item(decltype(ItemVTable::input_event_filter_before_children) filter,
                                  decltype(ItemVTable::input_event) input) {
  ItemVTable table = standard::vtable(standard::Layout::stretchy, standard::Filter::children_then_self,
                                      standard::Bounds::empty);
  table.input_event_filter_before_children = filter;
  table.input_event = input;
  return table;
}

}  // namespace

constinit const ItemVTable TouchAreaVTable = pointer_item(&touch_area_filter, &touch_area_input);
constinit const ItemVTable SwipeGestureHandlerVTable = pointer_item(&swipe_filter, &swipe_input);
// Needs its own step for `init`, which pointer_item does not set.
constinit const ItemVTable ScaleRotateGestureHandlerVTable = [] {
  ItemVTable table = pointer_item(&scale_rotate_filter, &scale_rotate_input);
  table.init = &init_scale_rotate;
  return table;
}();
constinit const ItemVTable WindowMoveAreaVTable = pointer_item(&window_move_filter, &window_move_input);

const ItemVTable& TouchArea::static_vtable() { return TouchAreaVTable; }
const ItemVTable& SwipeGestureHandler::static_vtable() { return SwipeGestureHandlerVTable; }
const ItemVTable& ScaleRotateGestureHandler::static_vtable() { return ScaleRotateGestureHandlerVTable; }
const ItemVTable& WindowMoveArea::static_vtable() { return WindowMoveAreaVTable; }

}  // namespace i_tarno_core::items
