/*
 * Turns pointer and wheel events into motion of a scrollable item's content offsets, which lie
 * between viewport − content and 0 on each axis. An event first passes the filter, which decides
 * whether the children see it, and then the handler, which drags the content directly or installs
 * a simulation on the offset property. What must outlive one event sits in a lazily created
 * FlickableData; a short-lived Logic works on it while the entry point holds the block's borrow
 * flag. A press captures the momentum of a running fling and stops it, moves gather velocity
 * samples, and the release turns those into a fling or a spring back. Apart from events, a change
 * tracker watches offsets, sizes and geometry and brings content that ended up out of range back
 * to its limits.
 */
#include "core/items/flickable/flickable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "common/internal_error.h"
#include "core/animations/animation_driver.h"
#include "core/animations/physics_animation.h"
#include "core/context/tarno_context.h"
#include "core/item_rendering/item_renderer.h"
#include "core/item_tree/item_window.h"
#include "core/items/exclusive_borrow.h"
#include "core/items/flickable/velocity_tracker.h"
#include "core/items/input_items/input_items.h"
#include "core/items/window_item.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::items {

namespace {

using animations::Instant;
using LengthProperty = properties::Property<LogicalLength>;

// The distance from the press, on an axis that can scroll, that has to be exceeded before a press
// becomes a drag. The first step of a touch drag or a wheel gesture is also shortened by it.
constexpr float kDragThreshold = 8;
// The spring of a programmatic smooth scroll: critically damped, natural frequency √1500.
constexpr float kScrollToOmega = 38.72983f;
constexpr float kSpringBackOmega = 10.67037f;
constexpr float kDecayLog = 2.0024805f;  // -ln 0.135
constexpr float kRubberBand = 0.55f;
// A wheel notch scrolls its own distance over this long.
constexpr std::uint64_t kWheelNanoseconds = 180'000'000;

}  // namespace

// Outside the anonymous namespace, as the types of FlickableData's fields: the header
// declares FlickableData, which may not hold types without linkage.
enum class FlickGestureState : std::uint8_t { idle, pressed, dragging, gesture_started, gesture_scrolling };
// Tells what the held motion counts as. Flicks, wheel notches and spring backs are all fling, and
// their remaining speed or distance may carry over into the next gesture. Programmatic scrolls and
// row motions are scroll_to and pass nothing on.
enum class SimulationKind : std::uint8_t { none, fling, scroll_to };

// The motion of one axis: a flick (decaying or the platform fling curve) or the spring of
// a programmatic scroll.
struct PositionSimulation {
  std::variant<animations::FlickAnimation, animations::SpringFlick> motion;

  bool step(LogicalLength& value, Instant tick) {
    // Both alternatives are stepped through the same call, so a type added to the variant needs a
    // step with this signature, and a branch in remaining as well.
    return std::visit([&](auto& m) { return m.step(value, tick); }, motion);
  }
  // (distance still to go, velocity) at `tick`.
  std::pair<float, float> remaining(Instant tick) const {
    if (const auto* spring = std::get_if<animations::SpringFlick>(&motion))
      return {spring->remaining_distance(tick), spring->remaining_velocity(tick)};
    const auto& flick = std::get<animations::FlickAnimation>(motion);
    if (const auto* bounce = std::get_if<animations::BounceFlick>(&flick.motion))
      return {bounce->remaining_distance(tick), bounce->remaining_velocity(tick)};
    // The sampled position is the distance covered since the fling started, not a content offset,
    // so subtracting it from the total distance gives what is left.
    const auto& fling = std::get<animations::FlickAnimation::Fling>(flick.motion).flick;
    const auto [position, velocity] = fling.sample(animations::seconds_between(fling.start_tick, tick));
    return {fling.distance - position, velocity};
  }
};

using Simulation = animations::SharedSimulation<PositionSimulation>;

namespace {

// The values double as indices into the two-element simulation arrays of animate and scroll_to: x
// is 0 and y is 1.
enum class Axis : std::uint8_t { x, y };

// Gesture times and the start ticks of simulations both come from the animation clock, so they can
// be compared with each other.
std::uint64_t tick_now() { return animations::current_tick().nanoseconds; }

float component(LogicalPosition point, Axis axis) { return axis == Axis::x ? point.x : point.y; }

float towards_zero(float value, float amount) {
  // Shrinks the magnitude and stops at 0 without changing sign: with an amount of 8, 10 becomes 2,
  // -10 becomes -2 and -5 becomes 0.
  return value < 0 ? std::min(value + amount, 0.0f) : std::max(value - amount, 0.0f);
}

}  // namespace

// The state that lasts from one event to the next. Flickable::data() creates it on first use, and
// the entry points reach it through a Logic while they hold the borrow.
struct FlickableData {
  // Set for as long as an entry point runs. The change tracker's callback also reads it, to tell
  // whether it was reached from inside one.
  bool borrowed = false;
  // Empty when no press is being followed. The filter sets it, and a release or exit clears it in
  // the filter or the handler; moves are ignored by the handler without it.
  std::optional<std::uint64_t> pressed_time;
  LogicalPosition pressed_pos;
  // Time and pointer position of the latest scroll. A wheel event that follows soon enough and
  // close enough stays with this item.
  std::optional<std::pair<std::uint64_t, LogicalPosition>> last_scroll;
  SampleRing samples{sample_capacity_for_current_system()};
  // The same handles the offset properties are animated with, kept here so that a new gesture can
  // ask how far and how fast the motion would still go.
  Simulation simulation_x, simulation_y;
  // The vertical motion of a list view's scroll to a row, of its own type.
  std::shared_ptr<void> row_motion;
  SimulationKind simulation_kind = SimulationKind::none;
  // Velocity of the fling that the current press or gesture interrupted. A release in the same
  // direction may add it to its own velocity; a pause before a sample clears it.
  LogicalPosition captured_momentum;
  // Empty from the press to the first sampled move; until then the press position stands in for
  // it.
  std::optional<LogicalPosition> last_move_pos;
  // Gathered during an event and consumed by handle_event, which calls flicked once the borrow is
  // over.
  bool position_changed = false;
  // A pointer drag goes from idle to dragging, by way of pressed if the handler got the press
  // itself. A phased wheel gesture goes from idle through gesture_started to gesture_scrolling. A
  // single wheel notch is an updated phase that arrives in idle and leaves the state there.
  FlickGestureState state = FlickGestureState::idle;
  properties::ChangeTracker in_bound_change_tracker;
};

namespace {

// One axis of the item: its position property, viewport and content extent.
struct AxisView {
  // A live reference, so p() sees later changes, while viewport and content are the values of the
  // moment the view was made.
  LengthProperty& position;
  float viewport;
  float content;

  // Read untracked, so that looking at the offset in event code does not create a dependency on
  // it.
  float p() const { return position.get_untracked().value; }
  // The most negative offset. A viewport of 300 over content of 1000 gives -700; content of 200
  // gives 0, so content that fits has no range at all.
  float lower_limit() const { return std::min(viewport - content, 0.0f); }
  // Content that fits but is displaced still counts, so that it can be dragged back to 0.
  bool can_scroll() const { return content > viewport || p() != 0; }
  bool out_of_range() const { return p() > 0 || p() < lower_limit(); }
  // clamp(p, V − C, 0), with an empty range giving 0.
  float clamped(float value) const { return std::min(std::max(value, viewport - content), 0.0f); }
};

AxisView axis_view(Flickable& flickable, LogicalRect viewport, Axis axis) {
  // The content sizes are read untracked here, which is why the change tracker reads them once
  // more by itself.
  if (axis == Axis::x) return {flickable.content_x, viewport.width, flickable.content_width.get_untracked().value};
  return {flickable.content_y, viewport.height, flickable.content_height.get_untracked().value};
}

// Ends a running animation or simulation on the property, keeping its current value.
void stop_animation(LengthProperty& property) {
  // Has to come before the binding is removed: this read evaluates the running animation and
  // yields the offset it has reached by now.
  const LogicalLength value = property.get_untracked();
  property.handle().remove_binding();
  property.set(value);
}

// Made afresh for one entry point and dropped when it returns. It keeps references to its
// arguments, and its viewport is measured once at construction, so it must not be stored for later
// events.
class Logic {
 public:
  Logic(Flickable& flickable, FlickableData& data, const item_tree::ItemRc& self)
      : flickable_(flickable), data_(data), self_(self), viewport_(Flickable::geometry_without_virtual_keyboard(self)) {}

  InputEventFilterResult filter(const input::MouseEvent& event);
  MouseEventResult handle(const input::MouseEvent& event);
  LogicalPosition scroll_to(bool animate, LogicalPosition position);
  void move_within_limits(bool x_out, bool y_out);

 private:
  using Kind = input::MouseEventKind;
  using FilterKind = InputEventFilterResultKind;

  AxisView axis(Axis which) { return axis_view(flickable_, viewport_, which); }
  // The far edge still counts as inside: with a width of 300, x = 300 is in and 300.5 is out.
  bool outside(LogicalPosition p) const {
    return p.x < 0 || p.y < 0 || p.x > viewport_.width || p.y > viewport_.height;
  }
  // A non-interactive Flickable leaves everything but the wheel alone, and one without
  // mouse panning leaves the mouse's presses, moves and releases alone too.
  bool not_handled(const input::MouseEvent& event) const {
    switch (event.kind) {
      case Kind::pressed:
      case Kind::released:
      case Kind::moved:
        return !flickable_.interactive.get() ||
               (event.pointer_id == 0 && !flickable_.mouse_drag_pan_enabled.get());
      case Kind::wheel:
        return false;
      case Kind::drag_move:
      case Kind::drop:
      case Kind::pinch_gesture:
      case Kind::rotation_gesture:
      case Kind::exit:
        return !flickable_.interactive.get();
    }
    return false;
  }
  bool can_scroll_any() { return axis(Axis::x).can_scroll() || axis(Axis::y).can_scroll(); }

  MouseEventResult handle_wheel(const input::MouseEvent& event);
  InputEventFilterResult filter_wheel(const input::MouseEvent& event);
  LogicalPosition scroll_delta(const input::MouseEvent& event) const;
  bool should_capture_scroll(std::uint64_t max_ms, LogicalPosition position) const;
  bool is_allowed_scroll_direction(LogicalPosition delta);
  bool scroll_move(LogicalPosition pointer, LogicalPosition delta);
  LogicalPosition capture_momentum();
  void drop_simulation();
  void stop_content_animations();
  void clear_samples() { data_.samples.clear(); }
  void push_sample(std::uint64_t time, LogicalPosition delta);
  void sample_velocity(const input::MouseEvent& event);
  LogicalPosition release_velocity(std::uint64_t now) const;
  void animate(std::uint64_t now);
  animations::LimitProperty flick_limits(Axis which, float direction);
  Simulation flick(Axis which, float velocity, animations::LimitProperty limit, bool elastic);
  Simulation spring_back(Axis which, float velocity);
  Simulation wheel_simulation(Axis which, float delta);
  void install(Axis which, Simulation simulation);
  void start_spring_back(Axis which);
  // Content that fits its viewport is never stretched, whatever the overscroll setting, so its
  // offset is clamped instead.
  bool elastic(Axis which) {
    const AxisView view = axis(which);
    return flickable_.overscroll_behavior.get() == OverscrollBehavior::elastic && view.content > view.viewport;
  }

  Flickable& flickable_;
  FlickableData& data_;
  const item_tree::ItemRc& self_;
  LogicalRect viewport_;
};

// Runs before the children get the event. Besides choosing the route, it records the press and
// halts a running motion, so the handler relies on pressed_time and pressed_pos having been set
// here.
InputEventFilterResult Logic::filter(const input::MouseEvent& event) {
  const auto of = InputEventFilterResult::of;
  // Children reaching past the viewport must not get events from there. While a press is followed
  // the check is skipped, so a drag may leave the item and still be tracked.
  if (event.kind != Kind::exit && outside(event.position) && !data_.pressed_time)
    return of(FilterKind::intercept_event);
  if (not_handled(event)) return of(FilterKind::forward_to_children_only);
  switch (event.kind) {
    case Kind::pressed: {
      if (event.button != PointerEventButton::left) return of(FilterKind::forward_to_children_only);
      // With nothing to scroll, the press is not even recorded, and the moves after it go to the
      // children.
      if (data_.state == FlickGestureState::idle && !can_scroll_any()) return of(FilterKind::forward_to_children_only);
      const std::uint64_t now = tick_now();
      data_.pressed_time = now;
      data_.pressed_pos = event.position;
      data_.samples.clear();
      // A zero movement that marks the start time for the velocity estimate, on the backend's
      // clock if it supplied a time.
      data_.samples.push({event.backend_token.value_or(now), {}});
      data_.last_move_pos.reset();
      // The momentum has to be read first, since dropping the simulations loses it. Stopping the
      // animations then freezes the content where the press caught it.
      capture_momentum();
      drop_simulation();
      stop_content_animations();
      if (data_.state == FlickGestureState::idle) return InputEventFilterResult::forward_after_delay(kPressDelayMs);
      return of(FilterKind::intercept_event);
    }
    case Kind::released:
      if (event.button != PointerEventButton::left) return of(FilterKind::forward_to_children_only);
      [[fallthrough]];
    case Kind::exit:
      // Cleared before the state is looked at, so that the press is over for an intercepted
      // release as well as for a forwarded one.
      data_.pressed_time.reset();
      if (data_.state != FlickGestureState::idle) return of(FilterKind::intercept_event);
      // The press may have stopped a spring back halfway, leaving the content past its limit. No
      // drag came of it, so the way back is started again here.
      move_within_limits(axis(Axis::x).out_of_range(), axis(Axis::y).out_of_range());
      return of(FilterKind::forward_to_children);
    case Kind::moved: {
      if (data_.state != FlickGestureState::idle) return of(FilterKind::intercept_event);
      if (!data_.pressed_time) return of(FilterKind::forward_to_children);
      const std::uint64_t now = tick_now();
      // A press held for more than 500 ms without becoming a drag stays with the children, however
      // far it moves afterwards. The first comparison keeps the unsigned subtraction from
      // wrapping.
      if (now > *data_.pressed_time && now - *data_.pressed_time > 500 * kMillisecond)
        return of(FilterKind::forward_and_watch_grab);
      // Measured from the press and not from the previous move, so slow movement adds up: three
      // moves of 3 make 9 and pass the threshold of 8. Distance along an axis that cannot scroll
      // does not count.
      const float dx = event.position.x - data_.pressed_pos.x, dy = event.position.y - data_.pressed_pos.y;
      if ((std::fabs(dx) > kDragThreshold && axis(Axis::x).can_scroll()) ||
          (std::fabs(dy) > kDragThreshold && axis(Axis::y).can_scroll()))
        return of(FilterKind::intercept_event);
      return of(FilterKind::forward_and_watch_grab);
    }
    case Kind::wheel:
      return filter_wheel(event);
    case Kind::drag_move:
    case Kind::drop:
      return of(FilterKind::forward_to_children_only);
    case Kind::pinch_gesture:
    case Kind::rotation_gesture:
      return of(FilterKind::forward_to_children);
  }
  return of(FilterKind::forward_to_children);
}

InputEventFilterResult Logic::filter_wheel(const input::MouseEvent& event) {
  const auto of = InputEventFilterResult::of;
  const LogicalPosition delta = scroll_delta(event);
  switch (event.phase) {
    case input::GesturePhase::started:
      return of(FilterKind::forward_to_children);
    case input::GesturePhase::updated:
      // Once a gesture scrolls this item it stays here, even if the pointer comes to lie over a
      // scrollable child.
      if (data_.state == FlickGestureState::gesture_scrolling) return of(FilterKind::intercept_event);
      // Nothing to scroll along this axis: the recent scroll is forgotten and a gesture that had
      // merely started is given up, so that later wheel events are not held here.
      if (!is_allowed_scroll_direction(delta)) {
        data_.last_scroll.reset();
        if (data_.state == FlickGestureState::gesture_started) data_.state = FlickGestureState::idle;
        return of(FilterKind::forward_to_children);
      }
      // Shortly after a scroll at nearly the same place, further notches stay with this item
      // instead of going to a child that moved under the pointer. In a gesture that has just
      // started, the children still come first.
      if (should_capture_scroll(800, event.position))
        return of(data_.state == FlickGestureState::idle ? FilterKind::intercept_event : FilterKind::forward_to_children);
      return of(FilterKind::forward_to_children);
    case input::GesturePhase::ended:
      return of(data_.state == FlickGestureState::idle ? FilterKind::forward_to_children : FilterKind::intercept_event);
    case input::GesturePhase::cancelled:
      if (is_allowed_scroll_direction(delta) && should_capture_scroll(800, event.position))
        return of(FilterKind::intercept_event);
      data_.last_scroll.reset();
      return of(FilterKind::forward_to_children);
  }
  return of(FilterKind::forward_to_children);
}

MouseEventResult Logic::handle(const input::MouseEvent& event) {
  if (not_handled(event)) return MouseEventResult::ignored;
  // A press or wheel step has to begin inside the item; moves and releases are let through,
  // because a drag may end anywhere.
  if ((event.kind == Kind::pressed || event.kind == Kind::wheel) && outside(event.position))
    return MouseEventResult::ignored;
  switch (event.kind) {
    case Kind::pressed:
      data_.state = FlickGestureState::pressed;
      return MouseEventResult::grab_pointer;
    case Kind::released:
    case Kind::exit:
      data_.pressed_time.reset();
      if (data_.state == FlickGestureState::pressed) {
        // The state goes to idle first, since move_within_limits starts a spring back in that
        // state alone.
        data_.state = FlickGestureState::idle;
        move_within_limits(axis(Axis::x).out_of_range(), axis(Axis::y).out_of_range());
        return MouseEventResult::accepted;
      }
      if (data_.state == FlickGestureState::dragging) {
        // Samples carry the backend's time when there is one, so a release that has one must be
        // measured on the same clock. An exit uses the animation clock.
        const bool timed = event.kind == Kind::released && event.backend_token;
        animate(timed ? *event.backend_token : tick_now());
        // Has to follow animate, which returns at once in the idle state.
        data_.state = FlickGestureState::idle;
        return MouseEventResult::accepted;
      }
      return MouseEventResult::ignored;
    case Kind::moved: {
      if (!data_.pressed_time) return MouseEventResult::ignored;
      // Taken before sample_velocity, which overwrites last_move_pos with the new position and
      // would make the step zero.
      const LogicalPosition previous = data_.last_move_pos.value_or(data_.pressed_pos);
      sample_velocity(event);
      LogicalPosition step;
      if (data_.state == FlickGestureState::pressed || data_.state == FlickGestureState::dragging) {
        step = {event.position.x - previous.x, event.position.y - previous.y};
      } else {
        // The filter took over a press that the children had, so this first step covers the whole
        // way from the press. For a movement of (10, 3) a mouse passes on (10, 3) and a finger (2,
        // 0).
        LogicalPosition d{event.position.x - data_.pressed_pos.x, event.position.y - data_.pressed_pos.y};
        const bool passes = (std::fabs(d.x) > kDragThreshold && axis(Axis::x).can_scroll()) ||
                            (std::fabs(d.y) > kDragThreshold && axis(Axis::y).can_scroll());
        if (!passes) return MouseEventResult::accepted;
        // A finger's first step leaves out the threshold it had to cross.
        if (event.pointer_id != 0) d = {towards_zero(d.x, kDragThreshold), towards_zero(d.y, kDragThreshold)};
        step = d;
      }
      // The scroll stands on the left of the ||, as it must run even when the flag is already set;
      // the other way round the content would stop following.
      data_.position_changed = scroll_move(event.position, step) || data_.position_changed;
      data_.state = FlickGestureState::dragging;
      return MouseEventResult::grab_pointer;
    }
    case Kind::wheel:
      return handle_wheel(event);
    case Kind::drag_move:
    case Kind::drop:
    case Kind::pinch_gesture:
    case Kind::rotation_gesture:
      return MouseEventResult::ignored;
  }
  return MouseEventResult::ignored;
}

MouseEventResult Logic::handle_wheel(const input::MouseEvent& event) {
  LogicalPosition delta = scroll_delta(event);
  const bool zero = delta.x == 0 && delta.y == 0;
  // A step along an axis without overflow ends whatever was running and is left to others. Zero
  // deltas pass, so that an ended phase without movement is still handled below.
  if (event.phase != input::GesturePhase::started && !zero && !is_allowed_scroll_direction(delta)) {
    data_.state = FlickGestureState::idle;
    data_.last_scroll.reset();
    stop_content_animations();
    drop_simulation();
    clear_samples();
    return MouseEventResult::ignored;
  }
  const std::uint64_t now = tick_now();
  // Has to happen before the simulations are dropped below. If 40 of an earlier notch are still to
  // go and 60 arrive, the new motion covers 100.
  if (event.phase == input::GesturePhase::updated && data_.state == FlickGestureState::idle &&
      data_.simulation_kind == SimulationKind::fling) {
    // A new notch continues from where the running scroll would have ended.
    if (data_.simulation_x) delta.x += data_.simulation_x->simulation.remaining(Instant{now}).first;
    if (data_.simulation_y) delta.y += data_.simulation_y->simulation.remaining(Instant{now}).first;
  }
  if (event.phase == input::GesturePhase::started) capture_momentum();
  // An ended phase leaves a running animation in place: animate replaces it if needed, and
  // move_within_limits does not touch an offset that has a binding.
  if (event.phase != input::GesturePhase::ended) {
    stop_content_animations();
    drop_simulation();
  }
  switch (event.phase) {
    case input::GesturePhase::started:
      clear_samples();
      data_.state = FlickGestureState::gesture_started;
      data_.last_scroll = {{now, event.position}};
      return MouseEventResult::ignored;
    case input::GesturePhase::updated:
      // The first step of a gesture leaves out the threshold, so a delta of 20 moves the content
      // by 12. The shortened value is also what the velocity estimate sees.
      if (data_.state == FlickGestureState::gesture_started)
        delta = {towards_zero(delta.x, kDragThreshold), towards_zero(delta.y, kDragThreshold)};
      if (data_.state == FlickGestureState::gesture_started || data_.state == FlickGestureState::gesture_scrolling) {
        // Comes before scroll_move, which sets last_scroll to now. The other way round,
        // push_sample could not notice a pause, and old momentum would survive it.
        push_sample(now, delta);
        data_.position_changed = scroll_move(event.position, delta) || data_.position_changed;
        data_.state = FlickGestureState::gesture_scrolling;
      } else if (Flickable::reduced_motion(self_)) {
        const AxisView x = axis(Axis::x), y = axis(Axis::y);
        const float old_x = x.p(), old_y = y.p();
        // scroll_to takes scroll positions, which are the negated offsets: an offset of -100 with
        // a delta of -30 asks for position 130.
        scroll_to(false, {-(old_x + delta.x), -(old_y + delta.y)});
        if (x.p() != old_x || y.p() != old_y) data_.position_changed = true;
        data_.last_scroll = {{now, event.position}};
      } else {
        Simulation sx = wheel_simulation(Axis::x, delta.x);
        Simulation sy = wheel_simulation(Axis::y, delta.y);
        // Set although the content has not moved yet, because the animation installed below moves
        // it after this event.
        if (!zero) data_.position_changed = true;
        install(Axis::x, std::move(sx));
        install(Axis::y, std::move(sy));
        data_.simulation_kind = SimulationKind::fling;
        data_.last_scroll = {{now, event.position}};
      }
      break;
    case input::GesturePhase::ended: {
      // The state is reset after this choice and not before, as animate does nothing in idle.
      if (data_.state == FlickGestureState::gesture_scrolling)
        animate(now);
      else
        move_within_limits(axis(Axis::x).out_of_range(), axis(Axis::y).out_of_range());
      data_.state = FlickGestureState::idle;
      return should_capture_scroll(400, event.position) ? MouseEventResult::accepted : MouseEventResult::ignored;
    }
    case input::GesturePhase::cancelled:
      push_sample(now, delta);
      data_.position_changed = scroll_move(event.position, delta) || data_.position_changed;
      break;
  }
  // An updated or cancelled step has just renewed last_scroll at this very position, so it is
  // accepted even if the content already sat at its limit and did not move.
  if (data_.position_changed || should_capture_scroll(400, event.position)) return MouseEventResult::accepted;
  data_.last_scroll.reset();
  return MouseEventResult::ignored;
}

LogicalPosition Logic::scroll_delta(const input::MouseEvent& event) const {
  // Shift swaps the axes, so a vertical wheel scrolls sideways.
  if (current_modifiers(self_).shift) return {event.delta_y, event.delta_x};
  return {event.delta_x, event.delta_y};
}

bool Logic::should_capture_scroll(std::uint64_t max_ms, LogicalPosition position) const {
  if (!data_.last_scroll) return false;
  const auto [time, at] = *data_.last_scroll;
  const std::uint64_t now = tick_now();
  // A stored time that is not in the past counts as fresh, which also keeps the unsigned
  // difference from wrapping.
  if (now > time && now - time >= max_ms * kMillisecond) return false;
  const float dx = at.x - position.x, dy = at.y - position.y;
  // Compares squares, so the pointer must be less than 2 away: a shift of (1, 1) gives 2 and is
  // captured, (2, 0) gives 4 and is not.
  return dx * dx + dy * dy < 4;
}

bool Logic::is_allowed_scroll_direction(LogicalPosition delta) {
  const AxisView x = axis(Axis::x), y = axis(Axis::y);
  // Looks at the axis and its overflow, not at the sign of the delta or the current offset, so
  // scrolling further at the end of the content still counts as allowed.
  return (delta.y != 0 && y.content > y.viewport) || (delta.x != 0 && x.content > x.viewport);
}

// One axis of a drag or scroll step: clamped into range, or stretched past it like a
// rubber band for an elastic axis.
float moved_position(const AxisView& view, float delta, bool elastic) {
  const float p = view.p(), lower = view.lower_limit(), v = view.viewport;
  if (!elastic) return std::min(std::max(p + delta, lower), 0.0f);
  // Without an extent there is nothing to scale the stretch by, so the step is applied as it is.
  if (v <= 0) return p + delta;
  float q = p;
  // An offset already past a limit shows the damped stretch. This inverts the curve below to
  // recover the undamped pull, so that many small steps end where one large step would. The floor
  // of 0.001 keeps the divisor positive when the stretch reaches the viewport size.
  if (p > 0) q = v * p / (std::max(v - p, 0.001f) * kRubberBand);
  if (p < lower) q = v * (p - lower) / (std::max(v - std::fabs(p - lower), 0.001f) * kRubberBand) + lower;
  const float r = q + delta;
  // The further the pull, the less the content follows, and the stretch stays below the viewport
  // size. In a viewport of 400, a pull of 100 shows as 400 * 55 / 455, about 48.4.
  if (r > 0) return v * (kRubberBand * r) / (kRubberBand * r + v);
  if (r < lower) return kRubberBand * v * (r - lower) / (kRubberBand * std::fabs(r - lower) + v) + lower;
  return r;
}

bool Logic::scroll_move(LogicalPosition pointer, LogicalPosition delta) {
  bool changed = false;
  for (Axis which : {Axis::x, Axis::y}) {
    const AxisView view = axis(which);
    const float old = view.p();
    const float next = moved_position(view, component(delta, which), elastic(which));
    view.position.set({next});
    // Compared by reading the property back, so a step that was clamped away entirely does not
    // count as a change.
    changed = changed || view.p() != old;
  }
  // Renewed even if nothing moved, so that a scroll pushing against a limit stays captured.
  data_.last_scroll = {{tick_now(), pointer}};
  return changed;
}

LogicalPosition Logic::capture_momentum() {
  LogicalPosition momentum;
  // Without a fling the stored momentum becomes zero, which also clears what an earlier gesture
  // left behind.
  if (data_.simulation_kind == SimulationKind::fling) {
    const Instant now{tick_now()};
    if (data_.simulation_x) momentum.x = data_.simulation_x->simulation.remaining(now).second;
    if (data_.simulation_y) momentum.y = data_.simulation_y->simulation.remaining(now).second;
  }
  data_.captured_momentum = momentum;
  return momentum;
}

// Lets go of the handles without touching the offset properties. Ending the animation there takes
// stop_animation or a new value, which is why callers do both.
void Logic::drop_simulation() {
  data_.simulation_x.reset();
  data_.simulation_y.reset();
  data_.row_motion.reset();
  data_.simulation_kind = SimulationKind::none;
}

void Logic::stop_content_animations() {
  stop_animation(flickable_.content_x);
  stop_animation(flickable_.content_y);
}

void Logic::push_sample(std::uint64_t time, LogicalPosition delta) {
  const std::uint64_t reference = std::max(data_.pressed_time.value_or(0),
                                           data_.last_scroll ? data_.last_scroll->first : 0);
  const bool known = data_.pressed_time || data_.last_scroll;
  // More than 100 ms between the later of press and last scroll and this sample means the content
  // was held, so the interrupted fling no longer counts. Exactly 100 ms still keeps its momentum.
  if (!known || (time > reference && time - reference >= 100 * kMillisecond + 1)) data_.captured_momentum = {};
  data_.samples.push({time, delta});
}

void Logic::sample_velocity(const input::MouseEvent& event) {
  LogicalPosition previous = data_.last_move_pos.value_or(data_.pressed_pos);
  auto take = [&](LogicalPosition point, std::uint64_t time) {
    // Times are raised to that of the newest sample, so the ring stays in time order even when a
    // source reports an earlier one.
    if (!data_.samples.empty()) time = std::max(time, data_.samples.newest().time);
    push_sample(time, {point.x - previous.x, point.y - previous.y});
    previous = point;
  };
  // The intermediate points go in first and the event's own position last. Since previous moves
  // along, the deltas add up to the whole way since the last move.
  for (const auto& [point, time] : event.samples) take(point, time);
  take(event.position, event.backend_token.value_or(tick_now()));
  data_.last_move_pos = event.position;
}

LogicalPosition Logic::release_velocity(std::uint64_t now) const {
  // If the least-squares fit gives no result the velocity is zero, and no fling follows.
  if (uses_least_squares_velocity()) return least_squares_velocity(data_.samples, now).value_or(LogicalPosition{});
  return weighted_average_velocity(data_.samples, now);
}

void Logic::animate(std::uint64_t now) {
  if (data_.state == FlickGestureState::idle) return;
  if (Flickable::reduced_motion(self_)) {
    const float old_x = axis(Axis::x).p(), old_y = axis(Axis::y).p();
    // Passes the current offset back as the target, which does no more than clamp it: with reduced
    // motion there is neither a fling nor a spring back.
    scroll_to(false, {-old_x, -old_y});
    if (axis(Axis::x).p() != old_x || axis(Axis::y).p() != old_y) data_.position_changed = true;
    return;
  }
  // If the newest sample is too old, the pointer was at rest before the release and its earlier
  // speed must not start a fling.
  const bool recent = newest_sample_recent(data_.samples, now);
  const LogicalPosition velocity = release_velocity(now);
  Simulation simulations[2];
  for (Axis which : {Axis::x, Axis::y}) {
    const AxisView view = axis(which);
    float v = component(velocity, which);
    Simulation& simulation = simulations[static_cast<std::size_t>(which)];
    // Past a limit the axis springs back whether or not the pointer was moving; the release speed
    // just shapes the way back.
    if (view.out_of_range()) {
      simulation = spring_back(which, recent ? v : 0);
      continue;
    }
    if (!recent || std::fabs(v) < 50) continue;
    const float captured = component(data_.captured_momentum, which);
    // Equal signs are required: 300 captured and 500 released give 800, while -300 captured leaves
    // 500 as it is.
    if (flickable_.momentum_behavior.get() == MomentumBehavior::accumulate && captured * v > 0) v += captured;
    simulation = flick(which, v, flick_limits(which, v), elastic(which));
  }
  // Dropped after both motions are computed and before they are installed, since installing stores
  // the new handles in the same fields.
  drop_simulation();
  if (!simulations[0] && !simulations[1]) return;
  data_.position_changed = true;
  install(Axis::x, std::move(simulations[0]));
  install(Axis::y, std::move(simulations[1]));
  data_.simulation_kind = SimulationKind::fling;
}

// The limit that a motion in the given direction runs towards: 0 for a positive or zero direction,
// otherwise the far end of the content.
animations::LimitProperty Logic::flick_limits(Axis which, float direction) {
  auto limit = std::make_shared<properties::Property<float>>(0.0f);
  if (direction >= 0) return limit;
  const float viewport = axis(which).viewport;
  // The far end is a binding that reads the content size tracked, so it moves when the content
  // grows or shrinks during a motion, while the viewport stays as it was at the start. The weak
  // handle keeps a running motion from holding the item alive; without the item the limit is 0.
  limit->set_binding([weak = self_.downgrade(), which, viewport]() -> float {
    std::optional<item_tree::ItemRc> item = weak.upgrade();
    if (!item) return 0;
    auto flickable = item->downcast<Flickable>();
    if (!flickable) return 0;
    const float content =
        (which == Axis::x ? flickable->content_width : flickable->content_height).get().value;
    // A viewport of 300 and content of 1000 give max(-700, -1000) = -700. Content of 200 gives
    // max(100, -200) = 100, which the outer min turns into 0.
    return std::min(std::max(viewport - content, -content), 0.0f);
  });
  return limit;
}

// A flick of the axis at `velocity` towards `limit`: the platform fling curve when
// clamped, an exponential decay that bounces on the limit when elastic.
Simulation Logic::flick(Axis which, float velocity, animations::LimitProperty limit, bool elastic) {
  const float position = axis(which).p();
  if (!elastic) {
    animations::AndroidFlick fling = animations::AndroidFlick::make(std::move(limit), position, velocity);
    return animations::share_simulation(
        PositionSimulation{animations::FlickAnimation{animations::FlickAnimation::Fling{std::move(fling), 0}}});
  }
  // Read before the limit is moved into the simulation below.
  const float limit_value = limit->get_untracked();
  float v = velocity;
  // The decay has to head for its limit, so the sign of the velocity follows from where the limit
  // lies and the magnitude is kept: from -200 towards -700 it is negative.
  if (position > limit_value) v = -std::fabs(velocity);
  if (position < limit_value) v = std::fabs(velocity);
  auto bounce = animations::BounceFlick::decay(std::move(limit), position, v, v < 0, Instant{tick_now()});
  return animations::share_simulation(PositionSimulation{animations::FlickAnimation{std::move(bounce)}});
}

// Callers make sure that the offset is out of range. Its sign then picks the limit: 0 for a
// positive offset, the far end for a negative one.
Simulation Logic::spring_back(Axis which, float velocity) {
  const AxisView view = axis(which);
  const float p = view.p();
  animations::LimitProperty limit = flick_limits(which, p);
  const float lm = limit->get_untracked();
  const float diff = p - lm;
  const float v = view.viewport;
  float e = 0;
  if (v > 0) {
    // Inverts the rubber band, as moved_position does, to get the pull behind the visible stretch.
    const float stretched = std::fabs(v * diff / (std::max(v - std::fabs(diff), 0.001f) * kRubberBand));
    const float k = v / (kRubberBand * stretched + v);
    // The slope of the rubber band curve at that pull turns pointer speed into content speed. With
    // a viewport of 400 and a pull of 100, k is 400 / 455 and the factor 0.55 * k * k is about
    // 0.43, so 1000 becomes about 425.
    e = kRubberBand * k * k * velocity;
  }
  // Speed is kept only if it leads further out; a release that already moves back starts from
  // rest.
  const float h = e * diff > 0 ? e : 0;
  // The stretch after 0.007 s of straight motion at speed h, which is where the spring takes over.
  const float l = 0.007f * h + diff;
  float m = l;
  if (h != 0) {
    const float o = 3000 * diff * diff / (diff * diff + 4900);
    // Scales the pull of the spring down for fast releases. Up to a speed of 400 the factor is 1;
    // at a stretch of 70, o is 1500 and a speed of 1150 gives 1 - 750 / 1500 = 0.5. The tiny floor
    // avoids a division by zero when the stretch is almost nothing.
    m = std::clamp(1 - (std::fabs(velocity) - 400) / std::max(o, 0x1p-23f), 0.0f, 1.0f) * l;
  }
  // The spring's starting velocity: the outward speed less a pull back towards the limit, whose
  // factor rises from about 5.47 for a small stretch towards about 10.3 for a large one.
  const float u = h - (4.825567f * l * l / (l * l + 27511.396f) + 5.470122f) * m;
  animations::BounceFlick bounce;
  bounce.linear = true;
  bounce.start_position = p;
  bounce.start_velocity = h;
  bounce.limit = std::move(limit);
  bounce.start_tick = Instant{tick_now()};
  bounce.limit_value = lm;
  // The same 0.007 s that l was computed with; if the two differed, the offset would jump when the
  // spring takes over.
  bounce.impact_time = 0.007f;
  bounce.spring = animations::SpringRegime::make(l, u, kSpringBackOmega, 1);
  bounce.last_value = p;
  bounce.towards_negative = diff < 0;
  return animations::share_simulation(PositionSimulation{animations::FlickAnimation{std::move(bounce)}});
}

Simulation Logic::wheel_simulation(Axis which, float delta) {
  // An empty simulation, which install skips, so the axis is left alone.
  if (delta == 0) return {};
  const AxisView view = axis(which);
  animations::LimitProperty limit = flick_limits(which, delta);
  // Equal signs mean that the content is already past the limit this notch pushes towards, so it
  // returns instead of going further out.
  if ((view.p() - limit->get_untracked()) * delta > 0) return spring_back(which, 0);
  if (!elastic(which)) {
    animations::AndroidFlick fling =
        animations::AndroidFlick::over(std::move(limit), view.p(), delta, kWheelNanoseconds);
    return animations::share_simulation(
        PositionSimulation{animations::FlickAnimation{animations::FlickAnimation::Fling{std::move(fling), 0}}});
  }
  // A decay at rate k covers v / k in total, so multiplying by k gives the speed for the wanted
  // distance; the extra 10 follows the sign of the delta. A notch of 60 starts at about 130.2, one
  // of -60 at about -130.2.
  const float velocity = kDecayLog * delta + (delta > 0 ? 10.0f : -10.0f);
  return flick(which, velocity, std::move(limit), true);
}

void Logic::install(Axis which, Simulation simulation) {
  if (!simulation) return;
  LengthProperty& property = axis(which).position;
  animations::set_physics_animation(property, simulation);
  (which == Axis::x ? data_.simulation_x : data_.simulation_y) = std::move(simulation);
}

void Logic::start_spring_back(Axis which) {
  const AxisView view = axis(which);
  if (Flickable::reduced_motion(self_)) {
    view.position.set({view.clamped(view.p())});
    return;
  }
  // The other axis may be springing back already under the fling kind, and its handle must
  // survive. Motions of another kind are dropped first.
  if (data_.simulation_kind != SimulationKind::fling) {
    drop_simulation();
    data_.simulation_kind = SimulationKind::fling;
  }
  install(which, spring_back(which, 0));
}

void Logic::move_within_limits(bool x_out, bool y_out) {
  for (Axis which : {Axis::x, Axis::y}) {
    if (!(which == Axis::x ? x_out : y_out)) continue;
    const AxisView view = axis(which);
    // The flags may come from a deferred notification, so the offset is checked again. An offset
    // with a binding is already being moved and is left to that.
    if (!view.out_of_range() || view.position.handle().has_binding()) continue;
    if (!elastic(which)) {
      view.position.set({view.clamped(view.p())});
      continue;
    }
    // During a press, drag or gesture an elastic axis may stay stretched; the release takes care
    // of it.
    if (data_.state == FlickGestureState::idle) start_spring_back(which);
  }
}

// Takes a scroll position, counted positive from the start of the content, and returns the clamped
// offset it leads to. For position 900 with a viewport of 300 and content of 1000 that is -700,
// returned at once even if the animation has yet to run.
LogicalPosition Logic::scroll_to(bool animate, LogicalPosition position) {
  LogicalPosition target;
  for (Axis which : {Axis::x, Axis::y}) {
    const AxisView view = axis(which);
    float t = -component(position, which);
    // An unordered comparison keeps the unclamped value.
    if (t < view.viewport - view.content) t = view.viewport - view.content;
    t = std::min(t, 0.0f);
    (which == Axis::x ? target.x : target.y) = t;
  }
  if (!animate || Flickable::reduced_motion(self_)) {
    drop_simulation();
    for (Axis which : {Axis::x, Axis::y}) {
      const AxisView view = axis(which);
      if (view.p() != component(target, which)) view.position.set({component(target, which)});
    }
    return target;
  }
  Simulation simulations[2];
  for (Axis which : {Axis::x, Axis::y}) {
    const AxisView view = axis(which);
    // The spring works on the distance from the target and runs it down to 0: from -100 to a
    // target of -700 it starts at 600.
    const float offset = view.p() - component(target, which);
    if (offset == 0) continue;
    stop_animation(view.position);
    animations::SpringFlick spring;
    spring.spring = animations::SpringRegime::make(offset, 0, kScrollToOmega, 1);
    // A negative distance means that the offset has to rise, so the limit is 0; otherwise it is
    // the far end.
    spring.limit = flick_limits(which, offset < 0 ? 1 : -1);
    spring.start_tick = Instant{tick_now()};
    spring.offset_origin = offset;
    spring.finished = std::fabs(offset) < 0.001f;
    spring.towards_negative = offset > 0;
    simulations[static_cast<std::size_t>(which)] = animations::share_simulation(PositionSimulation{std::move(spring)});
  }
  drop_simulation();
  install(Axis::x, std::move(simulations[0]));
  install(Axis::y, std::move(simulations[1]));
  // Keeps a later press or notch from taking this motion's speed or remaining distance for that of
  // a fling.
  data_.simulation_kind = SimulationKind::scroll_to;
  return target;
}

void init_flickable(item_tree::ItemRef item, const item_tree::ItemRc& self) { item.as<Flickable>().init(self); }

InputEventFilterResult flickable_filter(item_tree::ItemRef item, const input::MouseEvent& event,
                                        const window::WindowAdapterRc&, const item_tree::ItemRc& self,
                                        MouseCursorInner&) {
  return item.as<Flickable>().filter_event(event, self);
}

MouseEventResult flickable_input(item_tree::ItemRef item, const input::MouseEvent& event,
                                 const window::WindowAdapterRc&, const item_tree::ItemRc& self, MouseCursorInner&) {
  return item.as<Flickable>().handle_event(event, self);
}

RenderingDecision render_flickable(item_tree::ItemRef, item_rendering::ItemRenderer& renderer, const item_tree::ItemRc&,
                                   LogicalSize size) {
  renderer.combine_clip({0, 0, size.width, size.height}, {}, {});
  return RenderingDecision::draw_children;
}

// The viewport always cuts off the content.
bool flickable_clips_children(item_tree::ItemRef) { return true; }

// (x out of range, y out of range, viewport geometry); all empty for a gone item.
using InBound = std::tuple<bool, bool, LogicalRect>;

constexpr float kLargest = std::numeric_limits<float>::max();

// The shift along one axis that brings [low, high] (content coordinates) into a view of
// `view` pixels of content `content` at offset `offset`: the one nearest 0.
float visible_shift(float low, float high, float offset, float view, float content) {
  // A shift s moves the content to offset - s, so both edges are in view if s lies in [lo, hi].
  // With a view of 300, an offset of -100 and an item from 450 to 480, lo is 80 and hi is 350. The
  // largest finite values bound the result if an edge is infinite.
  const float lo = std::fmax(std::fmax(high + offset - view, low + offset - view), -kLargest);
  const float hi = std::fmin(std::fmin(high + offset, low + offset), kLargest);
  if (lo > hi) return 0;  // larger than the view: leave it
  // Shifts from offset to end keep the content within its limits: the first leads to its start,
  // the second to its far end.
  const float end = offset + std::max(content - view, 0.0f);
  const float lowest = std::fmax(lo, offset), highest = std::fmin(hi, end);
  // Takes the bound nearest 0 and stays at 0 if that is allowed. In the example 80 is the least
  // shift that works; it puts the lower edge at 300, exactly at the end of the view.
  if (highest >= lowest) return lowest > 0 ? lowest : std::min(highest, 0.0f);
  // No shift within the limits shows the whole item, so the content goes to the limit closest to
  // doing so.
  return end < lo ? end : offset;
}

// The corners come in relative to the viewport and go out the same way, updated to where the
// rectangle will be once the scroll is finished.
void flickable_scroll_into_view(item_tree::ItemRef item, const item_tree::ItemRc& own, LogicalPosition& low,
                                LogicalPosition& high, bool animate) {
  Flickable& flickable = item.as<Flickable>();
  const LogicalPosition offset{flickable.content_x.get().value, flickable.content_y.get().value};
  const LogicalRect view = Flickable::geometry_without_virtual_keyboard(own);
  low = {low.x - offset.x, low.y - offset.y};
  high = {high.x - offset.x, high.y - offset.y};
  const LogicalPosition shift{
      visible_shift(low.x, high.x, offset.x, view.width, flickable.content_width.get().value),
      visible_shift(low.y, high.y, offset.y, view.height, flickable.content_height.get().value)};
  LogicalPosition now = offset;
  // Without a shift scroll_to is not called, so a motion that is already running goes on.
  if (shift.x != 0 || shift.y != 0)
    now = flickable.scroll_to(own, animate ? ScrollBehavior::smooth : ScrollBehavior::instant,
                              {shift.x - offset.x, shift.y - offset.y});
  // Uses the target offset, so the result does not depend on how far an animated scroll has got.
  low = {low.x + now.x, low.y + now.y};
  high = {high.x + now.x, high.y + now.y};
}

}  // namespace

constinit const ItemVTable FlickableVTable = [] {
  ItemVTable table = standard::vtable(standard::Layout::stretchy, standard::Filter::children_only,
                                      standard::Bounds::geometry);
  table.init = &init_flickable;
  table.input_event_filter_before_children = &flickable_filter;
  table.input_event = &flickable_input;
  table.render = &render_flickable;
  table.clips_children = &flickable_clips_children;
  table.scroll_into_view = &flickable_scroll_into_view;
  return table;
}();

const ItemVTable& Flickable::static_vtable() { return FlickableVTable; }

// Constructor and destructor are defined here and not in the header because the unique_ptr to
// FlickableData needs the complete type to delete it.
Flickable::Flickable() = default;
Flickable::~Flickable() = default;

// The item's geometry with its height cut where the virtual keyboard covers it. Without an
// adapter, a window item or a keyboard of some size, the plain geometry is returned. The
// keyboard's size and position are read tracked, so the change tracker runs again when it appears.
LogicalRect Flickable::geometry_without_virtual_keyboard(const item_tree::ItemRc& self) {
  LogicalRect geometry = self.geometry();
  window::WindowAdapterRc adapter;
  self.item_tree().vtable()->window_adapter(self.item_tree().borrow(), false, adapter);
  if (!adapter) return geometry;
  std::optional<item_tree::ItemRc> root = item_tree::window_of(*adapter).window_item_rc();
  if (!root) return geometry;
  auto window_item = root->downcast<WindowItem>();
  if (!window_item) return geometry;
  const LogicalSize keyboard = window_item->virtual_keyboard_size.get();
  if (keyboard.width == 0 || keyboard.height == 0) return geometry;
  const float top = window_item->virtual_keyboard_position.get().y;
  const float bottom = self.map_to_native_window({}).y + geometry.height;
  // With the item's lower edge at 800, the keyboard's top at 500 and a height of 600, 300 remain.
  // An overlap larger than the item gives 0 and not a negative height.
  if (bottom > top) geometry.height = std::max(geometry.height - (bottom - top), 0.0f);
  return geometry;
}

// The context of the item's own tree decides if there is one, then the current context; with
// neither, motion is not reduced.
bool Flickable::reduced_motion(const item_tree::ItemRc& self) {
  std::optional<context::TarnoContext> own;
  self.item_tree().vtable()->tarno_context(self.item_tree().borrow(), own);
  if (own) return own->motion_preference() != 0;
  const context::TarnoContext* current = context::current_context();
  return current != nullptr && current->motion_preference() != 0;
}

FlickableData& Flickable::data() {
  if (!data_) data_ = std::make_unique<FlickableData>();
  return *data_;
}

InputEventFilterResult Flickable::filter_event(const input::MouseEvent& event, const item_tree::ItemRc& self) {
  FlickableData& block = data();
  // Held until the call returns, so a nested entry into this item during filtering raises the
  // internal error.
  ExclusiveBorrow borrow(block.borrowed);
  return Logic(*this, block, self).filter(event);
}

MouseEventResult Flickable::handle_event(const input::MouseEvent& event, const item_tree::ItemRc& self) {
  FlickableData& block = data();
  MouseEventResult result;
  {
    ExclusiveBorrow borrow(block.borrowed);
    result = Logic(*this, block, self).handle(event);
  }
  // Released first: the handler may scroll this item again.
  if (std::exchange(block.position_changed, false)) flicked.call();
  return result;
}

LogicalPosition Flickable::scroll_to(const item_tree::ItemRc& self, ScrollBehavior behavior, LogicalPosition position) {
  FlickableData& block = data();
  ExclusiveBorrow borrow(block.borrowed);
  return Logic(*this, block, self).scroll_to(behavior == ScrollBehavior::smooth, position);
}

// Keeps a list view's row motion alive in place of the two simulations. The offset property is not
// touched here.
void Flickable::hold_row_motion(std::shared_ptr<void> motion) {
  FlickableData& block = data();
  ExclusiveBorrow borrow(block.borrowed);
  block.simulation_x.reset();
  block.simulation_y.reset();
  block.row_motion = std::move(motion);
  block.simulation_kind = SimulationKind::scroll_to;
}

void Flickable::stop_row_motion() {
  // The last read, while the motion lives, moves the content by what it covered since.
  stop_animation(content_y);
  FlickableData& block = data();
  ExclusiveBorrow borrow(block.borrowed);
  block.simulation_x.reset();
  block.simulation_y.reset();
  block.row_motion.reset();
  block.simulation_kind = SimulationKind::none;
}

void Flickable::init(const item_tree::ItemRc& self) {
  // The tracker is stored in the item's own data, so it gets a weak handle; a strong one would
  // keep the item alive through itself.
  data().in_bound_change_tracker.init<InBound>(
      self.downgrade(),
      [](const item_tree::ItemWeak& weak) -> InBound {
        std::optional<item_tree::ItemRc> item = weak.upgrade();
        if (!item) return {};
        auto flickable = item->downcast<Flickable>();
        if (!flickable) return {};
        const LogicalRect geometry = geometry_without_virtual_keyboard(*item);
        const AxisView x = axis_view(*flickable, geometry, Axis::x);
        const AxisView y = axis_view(*flickable, geometry, Axis::y);
        auto out = [](const AxisView& view) {
          // Read tracked, unlike p(), so that the tracker runs again when the offset changes.
          const float p = view.position.get().value;
          return p > 0 || p < view.lower_limit();
        };
        // Read tracked, so the tracker follows the content sizes as well.
        (void)flickable->content_width.get();
        (void)flickable->content_height.get();
        // The geometry goes along with the flags so that the callback can clamp with the viewport
        // they were computed from.
        return {out(x), out(y), geometry};
      },
      [](const item_tree::ItemWeak& weak, const InBound& in_bound) {
        std::optional<item_tree::ItemRc> item = weak.upgrade();
        if (!item) return;
        auto flickable = item->downcast<Flickable>();
        if (!flickable) return;
        auto [x_out, y_out, geometry] = in_bound;
        FlickableData& block = flickable->data();
        // An entry point is running further up the call stack, so taking the borrow again would
        // raise the internal error. The offset is written directly without touching the shared
        // state.
        if (block.borrowed) {
          // The change surfaced during an input event: no spring back, the clamped target.
          for (Axis which : {Axis::x, Axis::y}) {
            if (!(which == Axis::x ? x_out : y_out)) continue;
            const AxisView view = axis_view(*flickable, geometry, which);
            if (!view.position.handle().has_binding()) view.position.set({view.clamped(view.p())});
          }
          return;
        }
        ExclusiveBorrow borrow(block.borrowed);
        // The state may have changed since the flags were computed, which is why
        // move_within_limits checks the offset again.
        Logic(*flickable, block, *item).move_within_limits(x_out, y_out);
      },
      properties::ChangeTrackerMode::deferred);
}

}  // namespace i_tarno_core::items
