// The animation clock of a UI thread, the slow-motion switch, easing curves and the
// damped-spring mathematics of spring-eased animations.
//
// The tick is itself a property: every animation that reads it becomes a dependent, so
// advancing the clock marks exactly the running animations dirty and the next frame's
// reads re-evaluate them lazily. Each thread has its own driver, created on first use;
// nothing here knows the values being animated.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

#include "core/properties/property.h"

namespace i_tarno_core::animations {

// Nanoseconds on the animation time line: time since start divided by the slow-down
// factor.
struct Instant {
  std::uint64_t nanoseconds = 0;

  friend auto operator<=>(const Instant&, const Instant&) = default;
  // Whole milliseconds since `earlier`, 0 when `earlier` is later.
  std::uint64_t milliseconds_since(Instant earlier) const {
    return nanoseconds > earlier.nanoseconds ? (nanoseconds - earlier.nanoseconds) / 1'000'000 : 0;
  }
  // This instant moved back by `milliseconds`, not below 0.
  Instant minus_milliseconds(std::uint64_t milliseconds) const {
    std::uint64_t delta = milliseconds * 1'000'000;
    return Instant{nanoseconds > delta ? nanoseconds - delta : 0};
  }
  Instant plus_milliseconds(std::uint64_t milliseconds) const {
    return Instant{nanoseconds + milliseconds * 1'000'000};
  }
};

// The clock of one UI thread.
class AnimationDriver {
 public:
  AnimationDriver() : global_instant_(std::make_unique<properties::Property<Instant>>()) {}

  // Moves the clock forward; a tick that is not later than the current one changes
  // nothing. A forward move clears the active flag and marks the tick's dependents dirty.
  void update_animations(Instant new_tick);
  // The tick, read with dependency registration.
  Instant current_tick() const { return global_instant_->get(); }
  properties::Property<Instant>& global_instant() const { return *global_instant_; }

  bool has_active_animations() const { return active_animations_; }
  void set_has_active_animations() { active_animations_ = true; }
  // Renderers clear it for a frame to learn whether that frame ran animations.
  void set_has_active_animations(bool active) { active_animations_ = active; }

 private:
  // Boxed: bindings hold the address of the tick property.
  std::unique_ptr<properties::Property<Instant>> global_instant_;
  bool active_animations_ = false;
};

// The calling thread's driver.
AnimationDriver& current_animation_driver();

inline Instant current_tick() { return current_animation_driver().current_tick(); }
inline void set_has_active_animations() { current_animation_driver().set_has_active_animations(); }
inline bool has_active_animations() { return current_animation_driver().has_active_animations(); }
// The language's animation-tick(): whole milliseconds, and asks for another frame.
std::uint64_t animation_tick();

// From TARNO_SLOW_ANIMATIONS, read on every call: unset or not UTF-8 gives 1; an unsigned
// decimal n gives max(n, 1); anything else gives 2.
std::uint32_t slow_down_factor();

enum class EasingKind : std::int32_t {
  linear,
  cubic_bezier,
  ease_in_elastic,
  ease_out_elastic,
  ease_in_out_elastic,
  ease_in_bounce,
  ease_out_bounce,
  ease_in_out_bounce,
  spring,
};

// An easing curve: a kind and four payload numbers (the Bézier control points, or the
// spring's bounce in the first).
struct EasingCurve {
  EasingKind kind = EasingKind::linear;
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  static EasingCurve cubic_bezier(float x1, float y1, float x2, float y2) {
    return {EasingKind::cubic_bezier, x1, y1, x2, y2};
  }
  static EasingCurve spring(float bounce) { return {EasingKind::spring, bounce, 0, 0, 0}; }
  static EasingCurve of(EasingKind kind) { return {kind, 0, 0, 0, 0}; }
  float bounce() const { return x1; }
  friend bool operator==(const EasingCurve&, const EasingCurve&) = default;
};

// Eased progress for linear progress `t`. Springs are computed by the animation itself;
// passing one stops the program.
float easing_curve(const EasingCurve& curve, float t);

// Closed-form damped oscillator x'' + 2ζω x' + ω² x = 0; time in seconds.
struct Underdamped {
  float omega, zeta, omega_d, a, b;
  friend bool operator==(const Underdamped&, const Underdamped&) = default;
};
struct CriticallyDamped {
  float omega, a, b;
  friend bool operator==(const CriticallyDamped&, const CriticallyDamped&) = default;
};
struct Overdamped {
  float r1, r2, c1, c2;
  friend bool operator==(const Overdamped&, const Overdamped&) = default;
};

struct SpringRegime {
  std::variant<Underdamped, CriticallyDamped, Overdamped> regime;

  static SpringRegime make(float x0, float v0, float omega, float zeta);
  // (displacement, velocity) at `t`.
  std::pair<float, float> evaluate(float t) const;
  friend bool operator==(const SpringRegime&, const SpringRegime&) = default;
};

// (settled, progress): settled when |v| < 0.05 and |x| < 0.001; progress = x + 1.
std::pair<bool, float> spring_settle_progress(const SpringRegime& regime, float t);
// Continues from the state at `t` with damping raised enough to come to rest soon.
SpringRegime spring_settle_within(const SpringRegime& regime, float t, float omega);

}  // namespace i_tarno_core::animations
