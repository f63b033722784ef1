#include "core/graphics/brush.h"

#include <algorithm>
#include <optional>
#include <type_traits>

#include "common/internal_error.h"

namespace i_tarno_core::graphics {

namespace {

float lerp(float from, float to, float t) { return from * (1 - t) + to * t; }

// One end of a brush interpolation seen as a list of stops: a solid colour has no list and
// fills in with its colour; an empty gradient is drawn transparent and fills in with that.
struct Side {
  const GradientStops* stops = nullptr;
  Color fill;
};

Side side_of(const Brush& brush) {
  return std::visit(
      [](const auto& value) -> Side {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Color>)
          return {nullptr, value};
        else
          return {&value.stops, Color{}};
      },
      brush.variant());
}

std::size_t stop_count(const Side& side) { return side.stops == nullptr ? 0 : side.stops->size(); }

// The side's own stop at `index`, padded with its last stop; none when it has no stops.
std::optional<GradientStop> own_stop(const Side& side, std::size_t index) {
  std::size_t count = stop_count(side);
  if (count == 0) return std::nullopt;
  return (*side.stops)[std::min(index, count - 1)];
}

GradientStops interpolate_stops(const Side& from, const Side& to, float t) {
  std::size_t count = std::max(stop_count(from), stop_count(to));
  auto stops = GradientStops::alloc_with_capacity(count);
  for (std::size_t index = 0; index < count; ++index) {
    std::optional<GradientStop> start = own_stop(from, index);
    std::optional<GradientStop> end = own_stop(to, index);
    // Within `count` at least one side has a stop of its own; the other takes its place.
    if (!start) start = GradientStop{from.fill, end->position};
    if (!end) end = GradientStop{to.fill, start->position};
    stops.push({end->color.mix(start->color, t), lerp(start->position, end->position, t)});
  }
  return stops;
}

}  // namespace

Brush Brush::interpolate(const Brush& from, const Brush& to, float t) {
  // `!(t > 0)` also sends NaN to the start, where colour mixing has no defined answer.
  if (!(t > 0)) return from;
  if (t >= 1) return to;

  const auto* from_color = std::get_if<Color>(&from.value_);
  const auto* to_color = std::get_if<Color>(&to.value_);
  if (from_color != nullptr && to_color != nullptr) return to_color->mix(*from_color, t);

  GradientStops stops = interpolate_stops(side_of(from), side_of(to), t);
  // The shape is the target's, or the start's when the target is a solid colour.
  const Variant& shape = to_color == nullptr ? to.value_ : from.value_;
  return std::visit(
      [&](const auto& gradient) -> Brush {
        using Gradient = std::decay_t<decltype(gradient)>;
        if constexpr (std::is_same_v<Gradient, Color>) {
          i_tarno_common::internal_error("brush interpolation chose a solid colour as the shape");
        } else if constexpr (std::is_same_v<Gradient, LinearGradient>) {
          const auto* from_linear = std::get_if<LinearGradient>(&from.value_);
          const auto* to_linear = std::get_if<LinearGradient>(&to.value_);
          float angle = from_linear != nullptr && to_linear != nullptr
                            ? lerp(from_linear->angle, to_linear->angle, t)
                            : gradient.angle;
          return LinearGradient{angle, std::move(stops)};
        } else {
          return Gradient{std::move(stops)};
        }
      },
      shape);
}

}  // namespace i_tarno_core::graphics
