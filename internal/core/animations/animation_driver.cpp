/*
 * Keeps one clock per thread and supplies the mathematics that turns elapsed time into eased
 * progress or spring motion. A forward tick clears the active flag and then sets the tick
 * property; code that still animates raises the flag again when it runs. Easing curves are pure
 * functions of progress. Springs take another path: SpringRegime::make fits constants to a
 * starting displacement and velocity, evaluate reads the state at a later time, and the settle
 * functions build on evaluate.
 */
#include "core/animations/animation_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "common/internal_error.h"

namespace i_tarno_core::animations {

namespace {

// One object per thread, destroyed when its thread ends, so a reference from
// current_animation_driver must not outlive the thread that asked for it.
thread_local AnimationDriver current_driver;

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: 0xC3 >> 5 is 6, hence 2 bytes. A stray continuation
    // byte such as 0x80 matches no pattern and gives 0.
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // Strips the length marker from the lead byte; for 2 bytes the mask is 0x1F, for 4 bytes 0x07.
    std::uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 0x2) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by length: the smallest code that needs that many bytes. It rejects overlong forms,
    // for example C0 80, which decodes to 0 although 2 bytes must encode at least 0x80.
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps value within 32 bits, so the next multiplication by ten
    // cannot overflow the 64-bit accumulator.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Four parabolas joined end to end, each later one shifted to its own centre and lifted. The
// pieces meet at 1: just below u = 0.727 the second gives 7.5625 * 0.1818² + 0.75, about 1.
float bounce_out(float u) {
  constexpr float n = 7.5625f;
  if (u < 0.36363637f) return n * u * u;
  if (u < 0.72727275f) {
    u -= 0.54545456f;
    return n * u * u + 0.75f;
  }
  if (u < 0.90909094f) {
    u -= 0.8181818f;
    return n * u * u + 0.9375f;
  }
  u -= 0.95454544f;
  return n * u * u + 0.984375f;
}

// Finds the curve parameter s whose x equals t, then returns y at that s. The end points are fixed
// at (0, 0) and (1, 1). If both x1 and x2 lie outside 0..1, t comes back unchanged.
float cubic_bezier(float x1, float y1, float x2, float y2, float t) {
  auto inside = [](float x) { return x >= 0.0f && x <= 1.0f; };
  if (!inside(x1) && !inside(x2)) return t;
  auto curve = [](float p1, float p2, float s) {
    float r = 1.0f - s;
    return 3.0f * p1 * s * r * r + 3.0f * p2 * s * s * r + s * s * s;
  };
  auto x_at = [&](float s) { return curve(x1, x2, s); };
  float s;
  if (t <= 0.0f) {
    s = 0.0f;
  } else if (t >= 1.0f) {
    s = 1.0f;
  } else {
    s = t;
    bool flat = false;
    for (int i = 0; i < 8; ++i) {
      float d = x1 * (9 * s * s - 12 * s + 3) + x2 * (6 * s - 9 * s * s) + 3 * s * s;
      // A slope near zero or below it would make the Newton step huge or send it the wrong way, so
      // the search switches to bisection.
      if (d <= 1.1920929e-7f) {
        flat = true;
        break;
      }
      float step = (x_at(s) - t) / d;
      s -= step;
      if (std::fabs(step) <= 0.01f) break;
    }
    s = std::clamp(s, 0.0f, 1.0f);
    if (flat) {
      // Newton's progress is discarded: bisection starts over on the whole range.
      float lo = 0.0f, hi = 1.0f;
      s = 0.5f;
      while (std::fabs(x_at(s) - t) >= 0.01f) {
        if (t > x_at(s))
          lo = s;
        else
          hi = s;
        s = (hi - lo) * 0.5f + lo;
        if (!(lo < hi)) break;
      }
    }
  }
  return curve(y1, y2, s);
}

}  // namespace

void AnimationDriver::update_animations(Instant new_tick) {
  // Read untracked, so that comparing ticks does not make a running binding depend on the clock.
  if (global_instant_->get_untracked() >= new_tick) return;
  // Cleared before the tick is set; the other order would erase a request raised while dependents
  // are being notified.
  active_animations_ = false;
  global_instant_->set(new_tick);
}

AnimationDriver& current_animation_driver() { return current_driver; }

std::uint64_t animation_tick() {
  AnimationDriver& driver = current_animation_driver();
  driver.set_has_active_animations();
  return driver.current_tick().nanoseconds / 1'000'000;
}

std::uint32_t slow_down_factor() {
  const char* value = std::getenv("TARNO_SLOW_ANIMATIONS");
  if (value == nullptr || !is_valid_utf8(value)) return 1;
  std::optional<std::uint32_t> factor = parse_unsigned(value);
  // Words, signed or fractional numbers and values above 4294967295 all end here: "-1" and "2.5"
  // give 2.
  if (!factor) return 2;
  return std::max<std::uint32_t>(*factor, 1);
}

float easing_curve(const EasingCurve& curve, float t) {
  constexpr float c4 = 2.0943952f;
  constexpr float c5 = 1.3962635f;
  switch (curve.kind) {
    case EasingKind::linear:
      return t;
    case EasingKind::cubic_bezier:
      return cubic_bezier(curve.x1, curve.y1, curve.x2, curve.y2, t);
    case EasingKind::ease_in_elastic:
      // The formula leaves a small residue at t = 0, about -0.0005, so the end points are returned
      // exactly.
      if (t == 0.0f || t == 1.0f) return t;
      return std::exp2(10 * t - 10) * std::sin((10 * t - 10.75f) * -c4);
    case EasingKind::ease_out_elastic:
      if (t == 0.0f || t == 1.0f) return t;
      return std::exp2(-10 * t) * std::sin((10 * t - 0.75f) * c4) + 1;
    case EasingKind::ease_in_out_elastic: {
      if (t == 0.0f || t == 1.0f) return t;
      float s = std::sin((20 * t - 11.125f) * c5);
      if (t < 0.5f) return -0.5f * std::exp2(20 * t - 10) * s;
      return 0.5f * std::exp2(10 - 20 * t) * s + 1;
    }
    case EasingKind::ease_in_bounce:
      return 1 - bounce_out(1 - t);
    case EasingKind::ease_out_bounce:
      return bounce_out(t);
    case EasingKind::ease_in_out_bounce:
      // The first half is a mirrored bounce at half height: t = 0.25 gives (1 - bounce_out(0.5)) /
      // 2 = (1 - 0.765625) / 2, about 0.117.
      if (t < 0.5f) return (1 - bounce_out(1 - 2 * t)) * 0.5f;
      return (1 + bounce_out(2 * t - 1)) * 0.5f;
    case EasingKind::spring:
      i_tarno_common::internal_error("Springs are handled separately");
  }
  i_tarno_common::internal_error("unknown easing curve kind");
}

SpringRegime SpringRegime::make(float x0, float v0, float omega, float zeta) {
  // Close to 1 the other two forms divide by a value near zero (omega_d or r1 - r2), so this band
  // uses the critical form.
  if (std::fabs(zeta - 1.0f) < 0.001f) return {CriticallyDamped{omega, x0, v0 + omega * x0}};
  if (zeta < 1.0f) {
    float omega_d = omega * std::sqrt(1 - zeta * zeta);
    return {Underdamped{omega, zeta, omega_d, x0, (v0 + zeta * omega * x0) / omega_d}};
  }
  float h = std::sqrt(zeta * zeta - 1);
  float r1 = (h - zeta) * omega;
  float r2 = (-zeta - h) * omega;
  // c1 and c2 solve c1 + c2 = x0 and r1 * c1 + r2 * c2 = v0, so evaluate(0) returns the starting
  // state.
  float c1 = (v0 - x0 * r2) / (r1 - r2);
  return {Overdamped{r1, r2, c1, x0 - c1}};
}

std::pair<float, float> SpringRegime::evaluate(float t) const {
  if (const auto* u = std::get_if<Underdamped>(&regime)) {
    float decay = std::exp(-u->zeta * u->omega * t);
    float sine = std::sin(u->omega_d * t);
    float cosine = std::cos(u->omega_d * t);
    float zo = u->zeta * u->omega;
    return {decay * (u->a * cosine + u->b * sine),
            decay * ((-zo * u->b - u->omega_d * u->a) * sine + (u->omega_d * u->b - zo * u->a) * cosine)};
  }
  if (const auto* c = std::get_if<CriticallyDamped>(&regime)) {
    float decay = std::exp(-c->omega * t);
    return {decay * (c->a + c->b * t), (c->b - (c->a + c->b * t) * c->omega) * decay};
  }
  const auto& o = std::get<Overdamped>(regime);
  float e1 = std::exp(o.r1 * t);
  float e2 = std::exp(o.r2 * t);
  return {o.c1 * e1 + o.c2 * e2, o.r1 * o.c1 * e1 + o.r2 * o.c2 * e2};
}

std::pair<bool, float> spring_settle_progress(const SpringRegime& regime, float t) {
  auto [x, v] = regime.evaluate(t);
  // Both limits are needed: a spring swinging through rest has x = 0 at high speed, and one at its
  // turning point has v = 0 far from rest. A displacement of -1 is progress 0.
  return {std::fabs(v) < 0.05f && std::fabs(x) < 0.001f, x + 1};
}

// Position and velocity carry over without a jump. Time in the returned regime starts at 0, so the
// caller must measure from the moment t. A damping ratio below 0.13 is raised to it; critical and
// overdamped springs continue as critical.
SpringRegime spring_settle_within(const SpringRegime& regime, float t, float omega) {
  auto [x, v] = regime.evaluate(t);
  const auto* underdamped = std::get_if<Underdamped>(&regime.regime);
  float zeta = underdamped != nullptr ? std::max(underdamped->zeta, 0.13f) : 1.0f;
  return SpringRegime::make(x, v, omega, zeta);
}

}  // namespace i_tarno_core::animations
