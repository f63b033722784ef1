// Brushes of the run-time library: a solid colour or a gradient over colour stops.
//
// Gradient stops live in a SharedVector, so copying a gradient brush only increments a
// reference count; a brush is compared by kind, geometry and stops, element by element.
// The default brush is the solid all-zero (transparent) colour.
#pragma once

#include <utility>
#include <variant>

#include "core/graphics/color.h"
#include "core/sharedvector/shared_vector.h"

namespace i_tarno_core::graphics {

// `position` is the stop's place along the gradient, 0 at its start and 1 at its end.
struct GradientStop {
  Color color;
  float position = 0;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

using GradientStops = sharedvector::SharedVector<GradientStop>;

// `angle` in degrees, the direction the gradient runs in.
struct LinearGradient {
  float angle = 0;
  GradientStops stops;
  friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

// Circular, from the centre outwards.
struct RadialGradient {
  GradientStops stops;
  friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};

// Around the centre, clockwise from the top.
struct ConicGradient {
  GradientStops stops;
  friend bool operator==(const ConicGradient&, const ConicGradient&) = default;
};

class Brush {
 public:
  using Variant = std::variant<Color, LinearGradient, RadialGradient, ConicGradient>;

  Brush() = default;
  // Implicit: wherever a brush is expected, a colour paints solid.
  Brush(Color color) : value_(color) {}
  Brush(LinearGradient gradient) : value_(std::move(gradient)) {}
  Brush(RadialGradient gradient) : value_(std::move(gradient)) {}
  Brush(ConicGradient gradient) : value_(std::move(gradient)) {}

  const Variant& variant() const { return value_; }

  // The brush at progress `t` from `from` to `to`; `t` is clamped to [0, 1] as colour mixing
  // clamps its weight, and the ends return copies of `from` and `to` themselves.
  // Solid colours mix. Gradients interpolate stop by stop, the shorter list padded with
  // copies of its last stop (an empty list with transparent stops at the partner's
  // positions); a solid colour stands for a gradient of the partner's kind and geometry
  // whose stops all have that colour. Between two gradients of different kinds the
  // target's kind is taken; two linear gradients also interpolate their angles.
  // Allocates one stop block when the result is a gradient strictly between the ends.
  static Brush interpolate(const Brush& from, const Brush& to, float t);

  friend bool operator==(const Brush&, const Brush&) = default;

 private:
  Variant value_;
};

}  // namespace i_tarno_core::graphics
