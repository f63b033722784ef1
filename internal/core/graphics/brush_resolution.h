// What renderers paint a brush with: `resolve_brush` turns a brush into a solid colour or
// a gradient with cleaned stops and its geometry in physical pixels for the painted
// rectangle, and `sanitize_color_stops` cleans stops for renderers that need positions
// strictly increasing within 0..1.
//
// Stops already clean are borrowed from the brush without allocating, so the brush must
// outlive the result. Called once per paint of a gradient; UI thread.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/graphics/brush.h"

namespace i_tarno_core::graphics {

// The brush's own stops, borrowed, or a cleaned copy.
class ColorStops {
 public:
  explicit ColorStops(std::span<const GradientStop> borrowed) : borrowed_(borrowed) {}
  explicit ColorStops(std::vector<GradientStop> owned) : owned_(std::move(owned)), is_owned_(true) {}
  std::span<const GradientStop> stops() const { return is_owned_ ? std::span<const GradientStop>(owned_) : borrowed_; }
  bool is_borrowed() const { return !is_owned_; }

 private:
  std::span<const GradientStop> borrowed_;
  std::vector<GradientStop> owned_;
  bool is_owned_ = false;
};

// Stops are drawn in the order of their positions, whatever order they were given in:
// whether they already are (positions never decreasing in the IEEE total order, NaNs
// at the ends by their sign), and a stable sort into it.
bool stops_in_position_order(std::span<const GradientStop> stops);
void sort_stops_by_position(std::vector<GradientStop>& stops);

// Sorted, within 0..1 and strictly increasing, with the end position the stops were
// divided by (`scale_to_fit`, when they reached beyond 1) or 1.
std::pair<ColorStops, float> sanitize_color_stops(std::span<const GradientStop> stops, bool scale_to_fit);

struct ResolvedLinearGradient {
  ColorStops stops;
  float start_x = 0, start_y = 0, end_x = 0, end_y = 0;
};
struct ResolvedRadialGradient {
  ColorStops stops;
  float center_x = 0, center_y = 0, radius_x = 0, radius_y = 0;
};
struct ResolvedConicGradient {
  ColorStops stops;
  float center_x = 0, center_y = 0;
};
using ResolvedBrush = std::variant<Color, ResolvedLinearGradient, ResolvedRadialGradient, ResolvedConicGradient>;

// Nothing for a fully transparent solid colour; a gradient is resolved even when all its
// stops are transparent. `width` and `height` are the painted rectangle in physical pixels.
std::optional<ResolvedBrush> resolve_brush(const Brush& brush, float width, float height, float scale_factor);

}  // namespace i_tarno_core::graphics
