// The state of one property animation and the interpolation of every animatable type.
//
// The animated bindings hold one PropertyValueAnimationData each and compute it on every
// evaluation; reading the clock with tracking makes them dependents of the tick, so they
// are re-evaluated after each clock advance. Nothing here allocates per computation.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "common/internal_error.h"
#include "core/animations/animation_driver.h"
#include "core/graphics/brush.h"
#include "core/graphics/color.h"
#include "core/lengths.h"

namespace i_tarno_core::animations {

enum class AnimationDirection : std::int32_t { normal, reverse, alternate, alternate_reverse };
enum class AngleInterpolation : std::int32_t { linear, shorter, longer, increasing, decreasing };

// The parameters of an animation, as the language's builtin structure of that name.
struct PropertyAnimation {
  std::int32_t delay = 0;     // milliseconds; <= 0: none
  std::int32_t duration = 0;  // milliseconds of one iteration; <= 0: finishes at once
  float iteration_count = 1.0f;  // negative: infinite
  AnimationDirection direction = AnimationDirection::normal;
  EasingCurve easing{};
  bool enabled = true;  // false: the target is taken at once
  AngleInterpolation angle_interpolation = AngleInterpolation::linear;
  friend bool operator==(const PropertyAnimation&, const PropertyAnimation&) = default;
};

enum class AnimationStateKind { delaying, animating, done };

// `iteration` is the current iteration while animating, the last one when done.
struct AnimationState {
  AnimationStateKind kind = AnimationStateKind::delaying;
  std::uint64_t iteration = 0;
};

float interpolate_angle(float from, float to, float t, AngleInterpolation mode);

// Interpolation per value type; `t` is the eased progress, outside [0, 1] extrapolates where
// the type allows it. `value_span` is what a spring's progress velocity is scaled by: the
// distance for numbers, 0 for colours and brushes (whose springs always start at rest).
inline float interpolate_value(float from, float to, float t, AngleInterpolation mode) {
  return interpolate_angle(from, to, t, mode);
}
inline LogicalLength interpolate_value(LogicalLength from, LogicalLength to, float t,
                                       AngleInterpolation) {
  return from + (to - from) * t;
}
template <class Integer>
  requires std::is_integral_v<Integer>
Integer interpolate_value(Integer from, Integer to, float t, AngleInterpolation) {
  using Unsigned = std::make_unsigned_t<Integer>;
  auto difference = static_cast<Integer>(static_cast<Unsigned>(to) - static_cast<Unsigned>(from));
  float step = std::round(static_cast<float>(difference) * t);
  Integer delta;
  if (std::isnan(step))
    delta = 0;
  else if (step >= static_cast<float>(std::numeric_limits<Integer>::max()))
    delta = std::numeric_limits<Integer>::max();
  else if (step <= static_cast<float>(std::numeric_limits<Integer>::min()))
    delta = std::numeric_limits<Integer>::min();
  else
    delta = static_cast<Integer>(step);
  return static_cast<Integer>(static_cast<Unsigned>(from) + static_cast<Unsigned>(delta));
}
inline graphics::Color interpolate_value(const graphics::Color& from, const graphics::Color& to,
                                         float t, AngleInterpolation) {
  return to.mix(from, t);
}
inline graphics::Brush interpolate_value(const graphics::Brush& from, const graphics::Brush& to,
                                         float t, AngleInterpolation) {
  return from.interpolate(to, t);
}

inline float value_span(float from, float to) { return to - from; }
inline float value_span(LogicalLength from, LogicalLength to) { return to.value - from.value; }
template <class Integer>
  requires std::is_integral_v<Integer>
float value_span(Integer from, Integer to) {
  return static_cast<float>(to) - static_cast<float>(from);
}
inline float value_span(const graphics::Color&, const graphics::Color&) { return 0; }
inline float value_span(const graphics::Brush&, const graphics::Brush&) { return 0; }

// What an animatable type provides: its interpolation and its span. The animation data is
// instantiated for every such type alike.
template <class T>
concept InterpolatedPropertyValue = requires(const T& value, float t, AngleInterpolation mode) {
  { interpolate_value(value, value, t, mode) } -> std::convertible_to<T>;
  { value_span(value, value) } -> std::convertible_to<float>;
};
static_assert(InterpolatedPropertyValue<graphics::Color> && InterpolatedPropertyValue<graphics::Brush>);

// The spring of an animation from `from` to `to` carrying velocity `velocity` (value units
// per second); none unless the easing is a spring with a positive duration.
template <class T>
std::optional<SpringRegime> start_spring(const PropertyAnimation& details, const T& from,
                                         const T& to, float velocity) {
  if (details.easing.kind != EasingKind::spring || details.duration <= 0) return std::nullopt;
  float span = value_span(from, to);
  float v0 = span == 0 ? 0 : velocity / span;
  float omega = 6.2831855f / (static_cast<float>(details.duration) / 1000.0f);
  return SpringRegime::make(-1, v0, omega, 1 - details.easing.bounce());
}

template <class T>
struct PropertyValueAnimationData {
  AnimationState state;
  // Absent only in the placeholder of an animated binding before its first change.
  std::optional<T> to_value;
  T from_value{};
  std::optional<SpringRegime> spring;
  Instant start_time;
  // Applied to every produced value (the interpreter's integer properties round).
  T (*map)(const T&) = nullptr;
  PropertyAnimation details;
  bool settle_extended = false;

  // (value, finished), advancing the state machine to the current tick.
  std::pair<T, bool> compute_interpolated_value();
  // The rate of change of a running spring in value units per second.
  std::optional<float> current_velocity() const;

 private:
  bool reversed(std::uint64_t iteration) const {
    switch (details.direction) {
      case AnimationDirection::normal: return false;
      case AnimationDirection::reverse: return true;
      case AnimationDirection::alternate: return iteration % 2 == 1;
      case AnimationDirection::alternate_reverse: return iteration % 2 == 0;
    }
    return false;
  }
  std::pair<T, bool> result(T value, bool finished) const {
    if (map != nullptr) value = map(value);
    return {std::move(value), finished};
  }
  T interpolated(float t) const {
    return interpolate_value(from_value, *to_value, t, details.angle_interpolation);
  }
};

template <class T>
std::pair<T, bool> PropertyValueAnimationData<T>::compute_interpolated_value() {
  if (!to_value) i_tarno_common::internal_error("The animation should have a to_value");
  if (!details.enabled) return result(*to_value, true);
  const Instant now = current_tick();
  const auto duration = static_cast<std::uint64_t>(std::max(details.duration, 0));
  for (;;) {
    std::uint64_t elapsed = now.milliseconds_since(start_time);
    switch (state.kind) {
      case AnimationStateKind::delaying: {
        if (details.delay <= 0) {
          state = {AnimationStateKind::animating, 0};
          continue;
        }
        auto delay = static_cast<std::uint64_t>(details.delay);
        if (elapsed < delay) return result(reversed(0) ? *to_value : from_value, false);
        start_time = now.minus_milliseconds(elapsed - delay);
        state = {AnimationStateKind::animating, 0};
        continue;
      }
      case AnimationStateKind::animating: {
        std::uint64_t n = state.iteration;
        if (details.easing.kind != EasingKind::spring) {
          if (duration == 0 || details.iteration_count == 0.0f) {
            state = {AnimationStateKind::done, 0};
            continue;
          }
          std::uint64_t rest = elapsed;
          if (elapsed >= duration) {
            n += elapsed / duration;
            rest = elapsed % duration;
            start_time = now.minus_milliseconds(rest);
          }
          if (details.iteration_count < 0 ||
              static_cast<double>(n) * static_cast<double>(duration) + static_cast<double>(rest) <
                  static_cast<double>(duration) * static_cast<double>(details.iteration_count)) {
            state = {AnimationStateKind::animating, n};
            float progress = std::min(1.0f, static_cast<float>(rest) / static_cast<float>(duration));
            if (reversed(n)) progress = 1 - progress;
            return result(interpolated(easing_curve(details.easing, progress)), false);
          }
          state = {AnimationStateKind::done, n == 0 ? 0 : n - 1};
          continue;
        }
        if (details.iteration_count == 0.0f || !spring) {
          state = {AnimationStateKind::done, 0};
          continue;
        }
        bool more = details.iteration_count < 0 ||
                    static_cast<double>(details.iteration_count) > static_cast<double>(n + 1);
        float period = static_cast<float>(duration) / 1000.0f;
        float omega = 6.2831855f / period;
        if (more && elapsed >= duration) {
          auto [x, v] = spring->evaluate(period);
          bool alternating = details.direction == AnimationDirection::alternate ||
                             details.direction == AnimationDirection::alternate_reverse;
          spring = SpringRegime::make(alternating ? -(x + 1) : -1, v, omega, 1 - details.easing.bounce());
          start_time = start_time.plus_milliseconds(duration);
          state = {AnimationStateKind::animating, n + 1};
          continue;
        }
        auto [settled, progress] = spring_settle_progress(*spring, static_cast<float>(elapsed) / 1000.0f);
        if (settled) {
          if (more) {
            start_time = now;
            state = {AnimationStateKind::animating, n + 1};
          } else {
            state = {AnimationStateKind::done, n};
          }
          continue;
        }
        if (!settle_extended && elapsed >= duration) {
          // Once, past the duration: enough damping to come to rest soon.
          settle_extended = true;
          spring = spring_settle_within(*spring, period, omega);
          start_time = start_time.plus_milliseconds(duration);
          continue;
        }
        if (reversed(n)) progress = 1 - progress;
        return result(interpolated(progress), false);
      }
      case AnimationStateKind::done:
        return result(reversed(state.iteration) ? from_value : *to_value, true);
    }
  }
}

template <class T>
std::optional<float> PropertyValueAnimationData<T>::current_velocity() const {
  if (state.kind != AnimationStateKind::animating || !spring) return std::nullopt;
  if (!to_value) i_tarno_common::internal_error("The animation should have a to_value");
  float seconds = static_cast<float>(current_tick().milliseconds_since(start_time)) / 1000.0f;
  return spring->evaluate(seconds).second * value_span(from_value, *to_value);
}

}  // namespace i_tarno_core::animations
