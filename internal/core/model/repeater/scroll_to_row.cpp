// The accelerate, jump and decelerate motion of a smooth scroll to a list view's row.
#include "core/model/repeater/scroll_to_row.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/internal_error.h"
#include "core/animations/animation_driver.h"
#include "core/items/flickable/flickable.h"

namespace i_tarno_core::model {

namespace {

using animations::Accelerate;
using animations::Decelerate;
using animations::Instant;

// The speed the content accelerates to, in view heights per second.
constexpr float kMaxViewsPerSecond = 8;
// A full-speed motion stops within this many view heights.
constexpr float kBrakingViews = 3;

// A null result means the Flickable has dropped or replaced the motion, which ends the request
// that asked. A cell marked as borrowed is an internal error, so no caller reads or changes a
// simulation that is in use elsewhere.
template <class S>
std::shared_ptr<animations::SimulationCell<S>> alive(const std::weak_ptr<animations::SimulationCell<S>>& motion) {
  std::shared_ptr<animations::SimulationCell<S>> state = motion.lock();
  if (state && state->borrowed) i_tarno_common::internal_error("already borrowed");
  return state;
}

// The Flickable the request scrolls, while its tree lives and its item is one.
struct FlickableItem {
  item_tree::ItemRc item;
  item_tree::ItemStrongMapped<items::Flickable> flickable;
};
// Gives none both when the item tree is gone and when the item is of another type. The result
// holds a strong reference, so the tree stays alive while the caller uses the Flickable.
std::optional<FlickableItem> flickable_of(const ScrollToRowRequest& request) {
  std::optional<item_tree::ItemRc> item = request.flickable.upgrade();
  if (!item) return std::nullopt;
  auto flickable = item->downcast<items::Flickable>();
  if (!flickable) return std::nullopt;
  return FlickableItem{*item, std::move(flickable)};
}

// A NaN distance matches neither direction, so a moving request starts again from rest instead of
// steering by it. With -300 remaining, a new distance of -120 keeps the motion and one of 40 does
// not.
bool same_direction(float distance, float remaining) {
  return !std::isnan(distance) && std::signbit(distance) == std::signbit(remaining);
}

// Hands `motion` to the request's Flickable, releasing the one it ran before.
template <class S>
std::optional<ScrollToRowRequest> drive(ScrollToRowRequest request, S motion, ScrollToRowPhase phase) {
  std::optional<FlickableItem> target = flickable_of(request);
  if (!target) return std::nullopt;
  auto shared = animations::share_simulation(std::move(motion));
  // The Flickable gets the strong reference and the request keeps a weak one. The motion member is
  // then set directly, not through the request's move assignment, which would stop the motion just
  // handed over.
  target->flickable->drive_content_y(shared);
  request.phase = phase;
  request.motion = std::weak_ptr<animations::SimulationCell<S>>(shared);
  return request;
}

// Speeds up from rest over `distance`.
std::optional<ScrollToRowRequest> accelerate(ScrollToRowRequest request, float distance, float view, Instant now) {
  Accelerate motion;
  motion.last_tick = now;
  motion.remaining = distance;
  // A view 600 high gives 4800 per second. The floor of 1 keeps the speed above zero for a view
  // without height.
  motion.max_velocity = kMaxViewsPerSecond * std::max(view, 1.0f);
  motion.ramp_duration = 0.25f;
  motion.done = distance == 0;
  return drive(std::move(request), motion, ScrollToRowPhase::accelerating);
}

// Brakes from `velocity` to rest exactly after `distance`.
std::optional<ScrollToRowRequest> decelerate(ScrollToRowRequest request, float distance, float velocity,
                                             Instant now) {
  Decelerate motion;
  motion.last_tick = now;
  motion.remaining = distance;
  // The speed already reached is carried over, so the content does not jerk when braking starts.
  motion.velocity = velocity;
  motion.done = distance == 0;
  return drive(std::move(request), motion, ScrollToRowPhase::decelerating);
}

}  // namespace

// The old motion is stopped first, while `flickable` still names the item it runs on. Without the
// self-assignment check a request would stop its own motion.
ScrollToRowRequest& ScrollToRowRequest::operator=(ScrollToRowRequest&& other) noexcept {
  if (this == &other) return *this;
  stop_motion();
  phase = other.phase;
  align_bottom = other.align_bottom;
  row = other.row;
  flickable = std::move(other.flickable);
  // The source is left without a motion, so its destructor cannot detach the one taken over here.
  motion = std::exchange(other.motion, std::monostate{});
  return *this;
}

std::optional<ScrollToRowRequest::Motion> ScrollToRowRequest::running_motion() const {
  if (const auto* acceleration = std::get_if<AccelerateMotion>(&motion)) {
    if (phase != ScrollToRowPhase::accelerating) return std::nullopt;
    const auto state = alive(*acceleration);
    if (!state) return std::nullopt;
    // The negated comparison lets a NaN velocity count as full speed.
    return Motion{state->simulation.done, !(state->simulation.velocity < state->simulation.max_velocity)};
  }
  if (const auto* deceleration = std::get_if<DecelerateMotion>(&motion)) {
    if (phase != ScrollToRowPhase::decelerating) return std::nullopt;
    const auto state = alive(*deceleration);
    if (!state) return std::nullopt;
    return Motion{state->simulation.done, false};
  }
  return std::nullopt;
}

void ScrollToRowRequest::stop_motion() noexcept {
  // Expired means that something else has taken the motion's place in the Flickable; that newer
  // motion is not this request's to stop. The check comes before the member is cleared below, as
  // it reads it.
  const bool running = std::visit(
      [](const auto& state) {
        if constexpr (std::is_same_v<std::decay_t<decltype(state)>, std::monostate>)
          return false;
        else
          return !state.expired();
      },
      motion);
  motion = std::monostate{};
  if (!running) return;
  if (std::optional<FlickableItem> target = flickable_of(*this)) target->flickable->stop_row_motion();
}

// The request is taken by value, so each return of none destroys it, and its destructor detaches a
// motion still running. Alignment and distance are worked out afresh at each step, because the
// row's place and height may have changed. With view 400, y 1000 and height 40 the row aligns to
// the bottom and the distance is 400 - 1040 = -640.
std::optional<ScrollToRowRequest> advance_scroll_to_row(ScrollToRowRequest request, bool jumped, float y,
                                                        float height, float view) {
  if (request.phase == ScrollToRowPhase::instant) return std::nullopt;
  // A NaN comparison counts as true.
  const bool align_bottom = !(height > view) && !(y < 0);
  float distance = 0;
  if (align_bottom) {
    if (y + height <= view) return std::nullopt;
    distance = view - (y + height);
  } else {
    if (y == 0) return std::nullopt;
    distance = -y;
  }
  request.align_bottom = align_bottom;
  // Tracked: the update that placed the row runs again as the clock advances.
  const Instant now = animations::current_tick();

  switch (request.phase) {
    case ScrollToRowPhase::not_started:
      return accelerate(std::move(request), distance, view, now);
    case ScrollToRowPhase::accelerating: {
      const auto* motion = std::get_if<AccelerateMotion>(&request.motion);
      const auto state = motion ? alive(*motion) : nullptr;
      // The motion was replaced since the last update, so the request gives way.
      if (!state) return std::nullopt;
      Accelerate& acceleration = state->simulation;
      // After a far jump the rest of the way is for braking, from the speed the content had before
      // it.
      if (jumped) return decelerate(std::move(request), distance, acceleration.velocity, now);
      if (!same_direction(distance, acceleration.remaining)) {
        // The row lies the other way now: speed up again from rest.
        acceleration.velocity = 0;
        // The ramp starts over together with the velocity.
        acceleration.elapsed = 0;
      } else {
        const float m = std::max(view, 1.0f);
        const float top_speed = kMaxViewsPerSecond * m;
        // The deceleration that stops the top speed within the braking distance.
        const float braking = top_speed * top_speed / (2 * kBrakingViews * m);
        const float v = acceleration.velocity;
        // Braking starts once the distance left is no more than the stopping distance. For a view
        // of 600 the top speed is 4800 and the braking 4800² / 3600 = 6400, so full speed needs
        // 1800, three views, and half speed only 450. A NaN also leads to braking.
        if (!(std::fabs(distance) > v * v / (2 * braking))) return decelerate(std::move(request), distance, v, now);
      }
      acceleration.remaining = distance;
      if (distance == 0) acceleration.done = true;
      return request;
    }
    case ScrollToRowPhase::decelerating: {
      const auto* motion = std::get_if<DecelerateMotion>(&request.motion);
      const auto state = motion ? alive(*motion) : nullptr;
      if (!state) return std::nullopt;
      // The row now lies on the other side, which braking cannot reach, so a new acceleration
      // replaces the deceleration.
      if (!same_direction(distance, state->simulation.remaining))
        return accelerate(std::move(request), distance, view, now);
      // Only the distance is corrected; the motion goes on from its present speed.
      state->simulation.remaining = distance;
      if (distance == 0) state->simulation.done = true;
      return request;
    }
    case ScrollToRowPhase::instant:
      break;
  }
  return std::nullopt;
}

}  // namespace i_tarno_core::model
