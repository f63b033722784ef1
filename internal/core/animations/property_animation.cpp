/*
 * Computes the animated angle, in degrees, for each interpolation mode: linear follows the raw
 * difference unwrapped, while the others choose a signed sweep of at most one turn and wrap the
 * result towards the range 0 to 360.
 */
#include "core/animations/property_animation.h"

namespace i_tarno_core::animations {

namespace {

float wrap_degrees(float angle) {
  float wrapped = std::fmod(angle, 360.0f);
  return wrapped < 0 ? wrapped + 360.0f : wrapped;
}

float shorter_distance(float w, float d) { return (w > 180 || (w == 180 && d < 0)) ? w - 360 : w; }

}  // namespace

float interpolate_angle(float from, float to, float t, AngleInterpolation mode) {
  float d = to - from;
  if (mode == AngleInterpolation::linear) return from + t * d;
  float w = wrap_degrees(d);
  float s = 0;
  switch (mode) {
    case AngleInterpolation::linear:
      break;
    case AngleInterpolation::shorter:
      s = shorter_distance(w, d);
      break;
    // From 350 to 10 the raw difference is -340, which wraps to 20: shorter sweeps +20, and longer
    // takes 20 - 360 = -340.
    case AngleInterpolation::longer: {
      float s0 = shorter_distance(w, d);
      if (s0 > 0)
        s = s0 - 360;
      else if (s0 < 0)
        s = s0 + 360;
      else
        s = d > 0 ? 360.0f : d < 0 ? -360.0f : 0.0f;
      break;
    }
    case AngleInterpolation::increasing:
      s = (w == 0 && from != to) ? 360.0f : w;
      break;
    case AngleInterpolation::decreasing:
      s = w != 0 ? w - 360 : (from != to ? -360.0f : 0.0f);
      break;
  }
  return wrap_degrees(from + t * s);
}

}  // namespace i_tarno_core::animations
