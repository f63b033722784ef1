/*
 * Moves a scroll-like value over time, one step per tick, until it comes to rest or meets a limit.
 * Decelerate and Accelerate carry their state from step to step and advance by the time since the
 * last tick. The flicks instead compute their state in closed form from the time since their start
 * tick; BounceFlick writes the resulting position, while SpringFlick and the fling add only the
 * change since the last step. Creation reads the limit untracked, whereas the flick steps read it
 * with get. FlickAnimation chooses between a bounce and a fling.
 */
#include "core/animations/physics_animation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace i_tarno_core::animations {

namespace {

constexpr float decay_per_second = 0.135f;
// Must change together with decay_per_second: positions divide by this value while speeds are
// powers of the other.
constexpr float decay_log = 2.0024805f;  // -ln 0.135
constexpr float stop_speed = 10.0f;
constexpr float bounce_omega = 10.67037f;
constexpr float fling_constant = 778.35297f;
const float infinity = std::numeric_limits<float>::infinity();

// NaN stays NaN, zeros keep their sign.
float sign_of(float value) { return std::isnan(value) ? value : std::copysign(1.0f, value); }

// Strictly past the limit in the direction of travel; a position exactly on the limit does not
// count, unlike in reached below.
bool beyond(float position, float limit, bool towards_negative) {
  return towards_negative ? position < limit : position > limit;
}

bool reached(float position, float limit, bool towards_negative) {
  return towards_negative ? position <= limit : position >= limit;
}

// Moves `value` and `remaining` by a step of `distance` in the direction of `remaining`.
void advance(LogicalLength& value, float& remaining, float distance) {
  // The sign comes from what is left, so distance must be a magnitude no larger than |remaining|;
  // a larger one would overshoot and flip the direction.
  float direction = sign_of(remaining);
  value.value += direction * distance;
  remaining -= direction * distance;
}

// Tabulates position against time for 100 equal intervals. For each time fraction it bisects for
// the curve parameter, then evaluates the position curve there. The 101st entry lets a reader
// interpolate in the last interval.
std::array<float, 101> compute_spline() {
  std::array<float, 101> positions{};
  constexpr float p1 = 0.175f;
  constexpr float p2 = 0.35f;
  // Kept across iterations: the time curve rises with x, so the next, larger alpha cannot lie
  // below the lower bound already found.
  float x_min = 0;
  for (int i = 0; i < 100; ++i) {
    float alpha = static_cast<float>(i) / 100.0f;
    float x_max = 1;
    float x, coef;
    for (;;) {
      x = x_min + (x_max - x_min) / 2.0f;
      coef = 3.0f * x * (1.0f - x);
      float tx = coef * ((1.0f - x) * p1 + x * p2) + x * x * x;
      if (std::fabs(tx - alpha) < 1e-5f) break;
      if (tx > alpha)
        x_max = x;
      else
        x_min = x;
    }
    positions[static_cast<std::size_t>(i)] = coef * ((1.0f - x) * 0.5f + x) + x * x * x;
  }
  positions[100] = 1;
  return positions;
}

}  // namespace

float seconds_between(Instant from, Instant to) {
  // A tick that is not later than the start counts as 0 seconds, so unsigned subtraction cannot
  // wrap. Otherwise whole seconds and the rest are converted apart: 2'500'000'000 gives 0.5 + 2.
  std::uint64_t nanoseconds = to.nanoseconds > from.nanoseconds ? to.nanoseconds - from.nanoseconds : 0;
  return static_cast<float>(nanoseconds % 1'000'000'000) / 1e9f +
         static_cast<float>(nanoseconds / 1'000'000'000);
}

bool Decelerate::step(LogicalLength& value, Instant tick) {
  if (done) return true;
  float dt = seconds_between(last_tick, tick);
  last_tick = tick;
  float d = std::fabs(remaining);
  float c = velocity;
  float f = acceleration;
  float h = c * c * 0.25f - d * f / 3.0f;
  // No real stopping time exists for this rate of slowing, so the plan restarts with a rate of 0.
  if (h < 0) {
    acceleration = f = 0;
    h = c * c * 0.25f;
  }
  // Stays the full distance when there is no forward velocity or dt covers the whole plan, which
  // ends the motion on the target.
  float s = d;
  if (c > 0) {
    float t = 2.0f * d / (std::sqrt(h) + c * 0.5f);
    float j = dt / t;
    float m = t * f;
    if (j < 1) {
      s = ((j * j * j * 0.5f + 1 - j * j) * c * j - (0.5f - 2 * j / 3.0f + j * j * 0.25f) * j * j * m) * t;
      velocity = ((2 * j + 1) * c - m * j) * (1 - j) * (1 - j);
      acceleration = (6 * c * j / t + (1 - 3 * j) * f) * (1 - j);
    }
  }
  if (s >= d) {
    s = d;
    velocity = acceleration = 0;
    done = true;
  }
  advance(value, remaining, s);
  return done;
}

float Decelerate::remaining_velocity(Instant) const { return done ? 0 : sign_of(remaining) * velocity; }

// Speed follows a smooth ramp up to max_velocity and then stays there. The lambda is the integral
// of that ramp, and each step moves by the difference of two integrals, so the path does not
// depend on how time is divided. With a 1 s ramp and maximum 100, 50 is covered after 1 s and 150
// after 2 s.
bool Accelerate::step(LogicalLength& value, Instant tick) {
  if (done) return true;
  float dt = seconds_between(last_tick, tick);
  last_tick = tick;
  float e0 = elapsed;
  float e1 = e0 + dt;
  elapsed = e1;
  float ramp = ramp_duration;
  auto distance = [ramp](float e) {
    float capped = std::fmin(e, ramp);
    float u = ramp <= 0 ? 1.0f : capped / ramp;
    return ramp * u * u * u * (1 - u / 2) + (e - capped);
  };
  float s = (distance(e1) - distance(e0)) * max_velocity;
  // Also taken for a ramp of 0, which keeps the division below away from zero.
  if (ramp <= e1) {
    velocity = max_velocity;
  } else {
    float q = e1 / ramp;
    velocity = max_velocity * q * q * (3 - 2 * q);
  }
  if (s >= std::fabs(remaining)) {
    s = std::fabs(remaining);
    done = true;
  }
  advance(value, remaining, s);
  return done;
}

// The velocity field keeps its last value after the end, so done decides that the answer is 0.
float Accelerate::remaining_velocity(Instant) const { return done ? 0 : sign_of(remaining) * velocity; }

BounceFlick BounceFlick::decay(LimitProperty limit, float position, float velocity, bool towards_negative,
                               Instant start_tick) {
  BounceFlick flick;
  flick.start_position = position;
  flick.start_velocity = velocity;
  flick.limit = std::move(limit);
  flick.start_tick = start_tick;
  flick.towards_negative = towards_negative;
  flick.last_value = position;
  // The plan starts from the free decay at time 0.
  flick.impact_time = infinity;
  // Must follow the assignments above, because plan samples motion_at(0) from these fields; the
  // infinite impact time keeps that sample off the spring, which is not set yet. The limit is read
  // through flick.limit since the parameter has been moved from.
  flick.plan(0, flick.limit->get_untracked());
  return flick;
}

// State at t seconds after the start: free decay or linear motion before impact_time, a spring
// around limit_value from then on.
BounceFlick::Motion BounceFlick::motion_at(float t) const {
  if (t >= impact_time) {
    auto [x, v] = spring.evaluate(t - impact_time);
    return {limit_value + x, v, std::fabs(v) < 1 && std::fabs(x) < 0.5f};
  }
  if (linear) return {start_position + t * start_velocity, start_velocity, false};
  float v0 = start_velocity;
  if (std::fabs(v0) <= stop_speed) return {start_position, 0, true};
  float tau = t - decay_origin;
  // Solves |v0| * 0.135^t = stop_speed. A start at 1000 reaches 10 after about 2.3 s, having
  // travelled (1000 - 10) / decay_log, about 494.
  float stop_time = std::log(stop_speed / std::fabs(v0)) / -decay_log;
  float w, speed;
  if (tau < stop_time) {
    w = speed = v0 * std::pow(decay_per_second, tau);
  } else {
    // w keeps its value from the stopping moment, so the position stays put while the reported
    // speed is 0.
    w = v0 * std::pow(decay_per_second, stop_time);
    speed = 0;
  }
  return {start_position + (v0 - w) / decay_log, speed, std::fabs(speed) < 1};
}

void BounceFlick::plan(float at, float limit_now) {
  // Sampled before any field is overwritten, since motion_at reads the plan being replaced.
  Motion state = motion_at(at);
  float o = state.position;
  float r = state.velocity;
  decay_origin = at;
  start_position = o;
  start_velocity = r;
  linear = false;
  limit_value = limit_now;
  // Already past the limit: the spring takes over at once, starting from the current overshoot and
  // velocity.
  if (beyond(o, limit_now, towards_negative)) {
    spring = SpringRegime::make(o - limit_now, r, bounce_omega, 1.0f);
    impact_time = at;
    return;
  }
  float w = std::fabs(r) <= stop_speed
                ? r
                : std::pow(decay_per_second, std::log(stop_speed / std::fabs(r)) / -decay_log) * r;
  float resting = o - w / decay_log + r / decay_log;
  float time_to_impact = infinity;
  if (r != 0 && beyond(resting, limit_now, towards_negative)) {
    // Inverts the decay distance for the time of impact. From 0 at velocity 1000 with the limit at
    // 200 it is about 0.5995, so impact comes after 0.256 s at velocity 599.5. A value of 0 or
    // less has no logarithm and leaves the time infinite.
    float argument = 1 + (limit_now - o) * -decay_log / r;
    if (argument > 0) time_to_impact = std::log(argument) / -decay_log;
  }
  float impact_velocity =
      std::isinf(time_to_impact) ? 0 : std::clamp(std::pow(decay_per_second, time_to_impact) * r, -5000.0f, 5000.0f);
  spring = SpringRegime::make(0, impact_velocity, bounce_omega, 1.0f);
  impact_time = at + time_to_impact;
}

bool BounceFlick::step(LogicalLength& value, Instant tick) {
  float limit_now = limit->get();
  // A changed limit re-plans from the last elapsed time, so the motion goes on from the state it
  // had reached.
  if (limit_now != limit_value || value.value != last_value) plan(last_elapsed, limit_now);
  float t = seconds_between(start_tick, tick);
  Motion motion = motion_at(t);
  // The spring counts as done within 0.5 of the limit; this puts the value exactly on it.
  if (motion.done && t >= impact_time) motion.position = limit_value;
  value.value = motion.position;
  last_value = motion.position;
  last_elapsed = t;
  return motion.done;
}

float BounceFlick::remaining_distance(Instant tick) const {
  Motion motion = motion_at(seconds_between(start_tick, tick));
  // With an impact planned, the motion ends at the limit; otherwise it ends where the decay
  // reaches stop_speed, computed below.
  if (linear || std::isfinite(impact_time)) return limit_value - motion.position;
  float v0 = start_velocity;
  float resting = start_position;
  if (std::fabs(v0) > stop_speed) {
    float stop_time = std::log(stop_speed / std::fabs(v0)) / -decay_log;
    resting += (v0 - v0 * std::pow(decay_per_second, stop_time)) / decay_log;
  }
  return resting - motion.position;
}

float BounceFlick::remaining_velocity(Instant tick) const {
  return motion_at(seconds_between(start_tick, tick)).velocity;
}

AndroidFlick AndroidFlick::make(LimitProperty limit, float position, float velocity) {
  AndroidFlick flick;
  flick.start_tick = current_tick();
  float limit_now = limit->get_untracked();
  // Away from the limit, the direction always points to it and overrides the sign of the velocity:
  // position 100, limit 0 and velocity 500 give -500. On the limit, the velocity decides.
  if (position != limit_now) {
    flick.towards_negative = position >= limit_now;
    velocity = flick.towards_negative ? -std::fabs(velocity) : std::fabs(velocity);
  } else {
    flick.towards_negative = velocity < 0;
  }
  flick.limit = std::move(limit);
  flick.velocity = velocity;
  // Zero would send the logarithm to minus infinity, and a non-finite velocity has no usable
  // duration or distance.
  if (std::isfinite(velocity) && velocity != 0) {
    float l = std::log(std::fabs(velocity) * 0.35f / fling_constant);
    auto milliseconds = static_cast<std::uint64_t>(1000.0f * std::exp(l / 1.3582017f));
    flick.duration_nanoseconds = milliseconds * 1'000'000;
    float distance = sign_of(velocity) * fling_constant * std::exp(1.7362676f * l);
    // Truncates to a whole distance towards zero: -123.7 becomes -123.
    flick.distance = static_cast<float>(static_cast<std::int32_t>(
        std::clamp(std::trunc(distance), static_cast<float>(INT32_MIN), static_cast<float>(INT32_MAX))));
  }
  return flick;
}

AndroidFlick AndroidFlick::over(LimitProperty limit, float position, float distance,
                                std::uint64_t duration_nanoseconds) {
  AndroidFlick flick;
  flick.start_tick = current_tick();
  const float limit_now = limit->get_untracked();
  flick.towards_negative = position != limit_now ? position >= limit_now : distance < 0;
  if (position != limit_now) distance = flick.towards_negative ? -std::fabs(distance) : std::fabs(distance);
  flick.limit = std::move(limit);
  flick.power_curve = true;
  if (!std::isfinite(distance) || duration_nanoseconds == 0) return flick;
  flick.distance = distance;
  flick.duration_nanoseconds = duration_nanoseconds;
  // The slope of the power curve at its start, so the reported velocity agrees with the motion
  // that sample produces.
  flick.velocity = flick.power * distance / flick.duration_seconds();
  return flick;
}

float AndroidFlick::duration_seconds() const {
  return static_cast<float>(duration_nanoseconds % 1'000'000'000) / 1e9f +
         static_cast<float>(duration_nanoseconds / 1'000'000'000);
}

const float* android_spline_positions() {
  // Computed on the first call, with thread-safe initialisation; the returned pointer stays valid
  // until the program's statics are destroyed.
  static const std::array<float, 101> positions = compute_spline();
  return positions.data();
}

// Returns the offset from the starting position, not a position, together with the velocity at
// that time.
std::pair<float, float> AndroidFlick::sample(float elapsed) const {
  float duration = duration_seconds();
  if (finished || elapsed >= duration) return {distance, 0};
  if (elapsed == 0) return {0, velocity};
  float f = elapsed / duration;
  if (power_curve)
    return {(1 - std::pow(1 - f, power)) * distance, std::pow(1 - f, power - 1) * velocity};
  auto index = static_cast<int>(std::floor(100 * f));
  // Rounding can bring 100 * f up to 100 just before the end, and p[index + 1] would then read
  // past the table.
  if (index >= 100) return {distance, 0};
  const float* p = android_spline_positions();
  float at = static_cast<float>(index) / 100.0f;
  float slope = (p[index + 1] - p[index]) / (static_cast<float>(index + 1) / 100.0f - at);
  // Linear interpolation between two entries: f = 0.255 lies halfway between entries 25 and 26.
  return {((f - at) * slope + p[index]) * distance, slope * distance / duration};
}

bool SpringFlick::step(LogicalLength& value, Instant tick) {
  if (finished) return true;
  auto [x, v] = spring.evaluate(seconds_between(start_tick, tick));
  if (std::fabs(v) < 0.05f && std::fabs(x) < 0.001f) x = v = 0;
  float offset = x - offset_origin;
  // Adds only the change since the last step, so a change made to value from elsewhere between
  // steps is kept.
  value.value += offset - last_offset;
  last_offset = offset;
  float limit_now = limit->get();
  if (reached(value.value, limit_now, towards_negative)) {
    finished = true;
    value.value = limit_now;
    return true;
  }
  // x is 0 both at rest and when the spring swings through its target; only the velocity tells
  // them apart.
  if (x == 0) finished = v == 0;
  return false;
}

float SpringFlick::remaining_distance(Instant tick) const {
  // The displacement is measured from the target, so -50 means 50 still to go.
  return -spring.evaluate(seconds_between(start_tick, tick)).first;
}

float SpringFlick::remaining_velocity(Instant tick) const {
  return spring.evaluate(seconds_between(start_tick, tick)).second;
}

bool FlickAnimation::step(LogicalLength& value, Instant tick) {
  if (auto* bounce = std::get_if<BounceFlick>(&motion)) return bounce->step(value, tick);
  auto& fling = std::get<Fling>(motion);
  AndroidFlick& flick = fling.flick;
  if (flick.finished) return true;
  float elapsed = seconds_between(flick.start_tick, tick);
  float position = flick.sample(elapsed).first;
  // Applies the difference between two samples, which keeps changes made to value by others.
  value.value += position - fling.last_position;
  fling.last_position = position;
  float limit_now = flick.limit->get();
  if (reached(value.value, limit_now, flick.towards_negative)) {
    flick.finished = true;
    value.value = limit_now;
    return true;
  }
  // Tested after the move: at or past the duration, sample returns the full distance, so the last
  // step lands on it before the fling ends.
  flick.finished = elapsed >= flick.duration_seconds();
  return flick.finished;
}

}  // namespace i_tarno_core::animations
