// Brushes: what fills and strokes are painted with, a solid colour or a linear, radial or
// conic gradient, and the language's colour functions applied to them.
//
// A gradient is one shared vector of stops whose first entries are bookkeeping: their
// colour is the default colour and their position carries one parameter each (the angle;
// the centre, radii and shape; the rotation and centre). The real stops follow in the order
// given. Copies share the vector; every modification detaches it first, so a holder never
// sees its brush change. Reading a bookkeeping entry of a vector that lacks it is a broken
// invariant and stops the program. UI-thread values, but copies may be dropped anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "core/graphics/color.h"
#include "core/sharedvector/shared_vector.h"

namespace i_tarno_core::graphics {

struct GradientStop {
  Color color;
  // 0 at the start of the gradient, 1 at its end; values outside 0..1 are kept.
  float position = 0;
  // Positions compare as floats: a NaN position equals nothing.
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

using GradientStops = SharedVector<GradientStop>;
struct GradientAccess;

// Angle in degrees: 0 paints upwards (bottom edge to top edge), 90 to the right.
class LinearGradientBrush {
 public:
  static constexpr std::size_t bookkeeping_entries = 1;

  // Angle 0, no stops.
  LinearGradientBrush();
  // Nothing is sorted, clamped or validated.
  static LinearGradientBrush make(float angle, std::span<const GradientStop> stops);
  static LinearGradientBrush make(float angle, std::initializer_list<GradientStop> stops) {
    return make(angle, std::span<const GradientStop>(stops.begin(), stops.size()));
  }

  float angle() const;
  std::span<const GradientStop> stops() const;
  // The whole vector, bookkeeping first.
  const GradientStops& entries() const { return entries_; }

  // Every entry equal, the angle included (so a NaN angle is equal to nothing).
  friend bool operator==(const LinearGradientBrush& a, const LinearGradientBrush& b);

 private:
  friend struct GradientAccess;
  explicit LinearGradientBrush(GradientStops entries) : entries_(std::move(entries)) {}
  GradientStops entries_;
};

// Centre and radii are logical lengths from the painted rectangle's top-left corner. A NaN
// centre x means "the rectangle's centre", a negative radius x "no explicit radii".
class RadialGradientBrush {
 public:
  static constexpr std::size_t bookkeeping_entries = 5;

  // A circle without explicit centre or radii, no stops.
  RadialGradientBrush();
  // `shape`: 0 a circle, anything else an ellipse. No explicit centre or radii.
  static RadialGradientBrush make(float shape, std::span<const GradientStop> stops);
  static RadialGradientBrush make(float shape, std::initializer_list<GradientStop> stops) {
    return make(shape, std::span<const GradientStop>(stops.begin(), stops.size()));
  }

  // A circle of radius `radius` (0 when not positive, NaN included).
  RadialGradientBrush with_radius(float radius) const;
  // An ellipse; each radius that is not positive becomes 0.
  RadialGradientBrush with_radii(float radius_x, float radius_y) const;
  RadialGradientBrush with_center(float x, float y) const;

  std::optional<std::pair<float, float>> explicit_center() const;
  std::optional<std::pair<float, float>> explicit_radii() const;
  float shape() const;
  std::span<const GradientStop> stops() const;
  const GradientStops& entries() const { return entries_; }

  // (radius x, radius y) in physical pixels for a rectangle of `width` x `height` physical
  // pixels: explicit radii scaled, else reaching the farthest corner (circle) or the
  // farther sides times sqrt 2 (ellipse); never below 0.001.
  std::pair<float, float> radii_or_default_scaled(float width, float height, float scale_factor) const;

  // Two NaN centres are equal; radii and shape compare as floats.
  friend bool operator==(const RadialGradientBrush& a, const RadialGradientBrush& b);

 private:
  friend struct GradientAccess;
  explicit RadialGradientBrush(GradientStops entries) : entries_(std::move(entries)) {}
  GradientStops entries_;
};

// Stop positions are fractions of the full turn; they are stored already rotated, with
// stops at 0 and 1, and the rotation entry remembers the rotation that was applied.
class ConicGradientBrush {
 public:
  static constexpr std::size_t bookkeeping_entries = 3;

  // Rotation 0, two default-colour stops at 0 and 1.
  ConicGradientBrush();
  // Normalises the stops, then rotates them when the rotation is not (nearly) 0.
  static ConicGradientBrush make(float rotation, std::span<const GradientStop> stops);
  static ConicGradientBrush make(float rotation, std::initializer_list<GradientStop> stops) {
    return make(rotation, std::span<const GradientStop>(stops.begin(), stops.size()));
  }

  ConicGradientBrush with_center(float x, float y) const;

  // Guarantees stops at 0 and 1 (interpolated from their neighbours where possible) and
  // drops stops outside 0..1. Does not sort.
  void normalize_stops();
  // Turns the stops by `rotation` degrees, re-sorts them and closes the turn at 0 and 1.
  void apply_rotation(float rotation);

  // Interpolation in premultiplied alpha, truncating: a transparent end keeps the hue of
  // the visible one. A result without opacity (or NaN) is the default colour.
  static Color interpolate_color(const Color& c1, const Color& c2, float t);

  float rotation() const;
  std::optional<std::pair<float, float>> explicit_center() const;
  std::span<const GradientStop> stops() const;
  const GradientStops& entries() const { return entries_; }

  // Rotation as float, two NaN centres equal, then the real stops.
  friend bool operator==(const ConicGradientBrush& a, const ConicGradientBrush& b);

 private:
  friend struct GradientAccess;
  explicit ConicGradientBrush(GradientStops entries) : entries_(std::move(entries)) {}
  GradientStops entries_;
};

// The variants in their fixed order; the numbering is the brush's tag.
enum class BrushKind : std::uint8_t { solid_color, linear_gradient, radial_gradient, conic_gradient };

class Brush {
 public:
  // Transparent black.
  Brush() = default;
  // A colour is a brush, as in the language.
  Brush(Color color) : value_(color) {}
  Brush(LinearGradientBrush gradient) : value_(std::move(gradient)) {}
  Brush(RadialGradientBrush gradient) : value_(std::move(gradient)) {}
  Brush(ConicGradientBrush gradient) : value_(std::move(gradient)) {}

  BrushKind kind() const { return static_cast<BrushKind>(value_.index()); }
  const Color* as_solid_color() const { return std::get_if<Color>(&value_); }
  const LinearGradientBrush* as_linear_gradient() const { return std::get_if<LinearGradientBrush>(&value_); }
  const RadialGradientBrush* as_radial_gradient() const { return std::get_if<RadialGradientBrush>(&value_); }
  const ConicGradientBrush* as_conic_gradient() const { return std::get_if<ConicGradientBrush>(&value_); }

  // The solid colour, or a gradient's first real stop colour (default without stops).
  Color color() const;

  // The colour operation of the same name on every colour; the kind, positions and
  // parameters stay.
  Brush with_alpha(float alpha) const;
  Brush transparentize(float factor) const;
  Brush darker(float factor) const;
  Brush brighter(float factor) const;

  // Only a solid colour with alpha 0; a gradient never is, even with transparent stops.
  bool is_fully_transparent() const;
  // A solid colour with alpha 255, or a gradient with stops that are all opaque.
  bool is_fully_opaque() const;

  // The brush at progress `t` (not clamped) from this one (0) to `target` (1), for property
  // animations: solids mix, same kinds blend parameters and stops by index (surplus stops
  // slide in from position 1), different kinds pass through a solid colour at t = 0.5,
  // where the kind switches. Allocates one vector for a gradient result.
  Brush interpolate(const Brush& target, float t) const;

  friend bool operator==(const Brush& a, const Brush& b) { return a.value_ == b.value_; }

 private:
  std::variant<Color, LinearGradientBrush, RadialGradientBrush, ConicGradientBrush> value_;
};

}  // namespace i_tarno_core::graphics
