// Physics animations of scroll positions: a decelerating motion, an accelerating one, a
// flick that decays and bounces on its limit, the platform fling curve and a spring back
// onto the limit, and the binding that drives a length property from one of them.
//
// The creator (the scrollable item, list-view scrolling) keeps the only strong reference to
// the simulation and queries it while the motion runs; the binding holds it weakly and
// finishes quietly once it is gone. A plain set of the property keeps the binding: the
// value is stored and incremental simulations continue from it. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "core/animations/animation_driver.h"
#include "core/lengths.h"
#include "core/properties/property.h"

namespace i_tarno_core::animations {

// The scrollable's limit of the position, shared with the simulation.
using LimitProperty = std::shared_ptr<const properties::Property<float>>;

// Seconds between two instants, 0 when `to` is earlier.
float seconds_between(Instant from, Instant to);

// Brings the value to rest exactly after `remaining`, starting at speed `velocity`.
struct Decelerate {
  Instant last_tick;
  float remaining = 0;
  float velocity = 0;
  float acceleration = 0;
  bool done = false;

  // Moves `value` on (incrementally) to `tick`; true once done.
  bool step(LogicalLength& value, Instant tick);
  float remaining_distance(Instant) const { return remaining; }
  float remaining_velocity(Instant) const;
};

// Ramps up to `max_velocity` over `ramp_duration` seconds, then keeps the speed until
// `remaining` is covered.
struct Accelerate {
  Instant last_tick;
  float remaining = 0;
  float velocity = 0;
  float max_velocity = 0;
  float ramp_duration = 0;
  float elapsed = 0;
  bool done = false;

  bool step(LogicalLength& value, Instant tick);
  float remaining_distance(Instant) const { return remaining; }
  float remaining_velocity(Instant) const;
};

// An exponentially decaying flick that turns into a critically damped spring where it
// meets the limit; re-plans when the limit or the position is changed under it.
struct BounceFlick {
  bool linear = false;
  float start_position = 0;
  float start_velocity = 0;
  float decay_origin = 0;
  SpringRegime spring;
  LimitProperty limit;
  Instant start_tick;
  float limit_value = 0;
  float impact_time = 0;
  float last_value = 0;
  float last_elapsed = 0;
  bool towards_negative = false;

  // A decaying flick from `position` at `velocity`, planned against the limit now.
  static BounceFlick decay(LimitProperty limit, float position, float velocity, bool towards_negative,
                           Instant start_tick);

  struct Motion {
    float position;
    float velocity;
    bool done;
  };
  Motion motion_at(float t) const;

  // Writes the absolute position at `tick`.
  bool step(LogicalLength& value, Instant tick);
  float remaining_distance(Instant tick) const;
  float remaining_velocity(Instant tick) const;

 private:
  void plan(float at, float limit_now);
};

// The fling curve of the Android scroller (constants for 160 dots per inch).
struct AndroidFlick {
  std::uint64_t duration_nanoseconds = 0;
  LimitProperty limit;
  float velocity = 0;
  float friction = 0.015f;
  Instant start_tick;
  float distance = 0;
  float power = 2.3582015f;
  bool towards_negative = false;
  bool power_curve = false;
  bool finished = false;

  // A fling from `position` at `velocity`; towards the limit when not on it.
  static AndroidFlick make(LimitProperty limit, float position, float velocity);
  // A motion of `distance` over `duration_nanoseconds` on the power curve, as a wheel
  // notch scrolls: it starts at 2.3582015 × distance ÷ duration and slows to a stop.
  static AndroidFlick over(LimitProperty limit, float position, float distance, std::uint64_t duration_nanoseconds);
  float duration_seconds() const;
  // (position relative to the start, velocity) after `elapsed` seconds.
  std::pair<float, float> sample(float elapsed) const;
};

// The 101 points of the fling spline.
const float* android_spline_positions();

// A spring that pulls over-scrolled content back onto the limit.
struct SpringFlick {
  SpringRegime spring;
  LimitProperty limit;
  Instant start_tick;
  float last_offset = 0;
  float offset_origin = 0;
  bool finished = false;
  bool towards_negative = false;

  bool step(LogicalLength& value, Instant tick);
  float remaining_distance(Instant tick) const;
  float remaining_velocity(Instant tick) const;
};

// A flick of the scrollable item: a bounce flick, or a fling sampled incrementally.
struct FlickAnimation {
  struct Fling {
    AndroidFlick flick;
    float last_position = 0;
  };
  std::variant<BounceFlick, Fling> motion;

  bool step(LogicalLength& value, Instant tick);
};

// A simulation behind a re-entrancy guard, shared by its creator.
template <class S>
struct SimulationCell {
  S simulation;
  bool borrowed = false;
};

template <class S>
using SharedSimulation = std::shared_ptr<SimulationCell<S>>;

template <class S>
SharedSimulation<S> share_simulation(S simulation) {
  return std::make_shared<SimulationCell<S>>(SimulationCell<S>{std::move(simulation)});
}

enum class PhysicsRunState : std::uint8_t { not_started, running, finished };

// The binding that drives a length from a simulation on the animation clock.
template <class S>
struct PropertyPhysicsAnimationData {
  PhysicsRunState state = PhysicsRunState::not_started;
  std::weak_ptr<SimulationCell<S>> simulation;
  bool borrowed = false;

  properties::BindingOutcome evaluate(void* value) {
    if (borrowed) i_tarno_common::internal_error("already borrowed");
    if (state == PhysicsRunState::finished) return properties::BindingOutcome::remove;
    state = PhysicsRunState::running;
    SharedSimulation<S> alive = simulation.lock();
    if (!alive) {
      state = PhysicsRunState::finished;
      return properties::BindingOutcome::remove;
    }
    if (alive->borrowed) i_tarno_common::internal_error("already borrowed");
    borrowed = alive->borrowed = true;
    bool done = alive->simulation.step(*static_cast<LogicalLength*>(value), current_tick());
    borrowed = alive->borrowed = false;
    if (done) {
      state = PhysicsRunState::finished;
      return properties::BindingOutcome::remove;
    }
    set_has_active_animations();
    return properties::BindingOutcome::keep;
  }
  bool intercept_set(properties::BindingHolder&, const void*) { return true; }
};

// Installs the physics binding of `simulation` on `property`.
template <class S>
void set_physics_animation(properties::Property<LogicalLength>& property,
                           const SharedSimulation<S>& simulation) {
  property.set_binding_holder(properties::alloc_binding_holder(
      PropertyPhysicsAnimationData<S>{PhysicsRunState::not_started, simulation, false}));
}

}  // namespace i_tarno_core::animations
