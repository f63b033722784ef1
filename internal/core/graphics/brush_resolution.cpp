/*
 * Each brush kind takes its own branch: a solid colour passes through or yields nothing, while a
 * gradient has its stops cleaned first and its geometry computed afterwards. Cleaning sorts the
 * stops, cuts them at 0, scales or cuts them at 1, then separates equal positions, and each step
 * relies on the order the previous one left. When positions were divided to fit, the divisor
 * travels back with the stops and the geometry is stretched by it, so the colours stay where they
 * were.
 */
#include "core/graphics/brush_resolution.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace i_tarno_core::graphics {
namespace {

// IEEE total order: negative NaN, −∞, …, −0, +0, …, +∞, positive NaN.
std::int32_t total_order_key(float value) {
  // For a negative float the shift yields 0x7FFFFFFF, which flips every bit but the sign, so
  // larger magnitudes give smaller keys: −0 becomes −1, just below +0 at 0.
  auto bits = std::bit_cast<std::int32_t>(value);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

bool already_clean(std::span<const GradientStop> stops) {
  // Needs at least one stop. The negated comparisons make a NaN position count as not clean.
  if (!(stops.front().position >= 0) || !(stops.back().position <= 1)) return false;
  for (std::size_t i = 1; i < stops.size(); ++i)
    if (!(stops[i].position > stops[i - 1].position)) return false;
  return true;
}

// c1 + (c2 − c1) × t per channel, alpha included, floored at 0, capped at 255, truncated.
Color straight_mix(const Color& c1, const Color& c2, float t) {
  auto channel = [t](std::uint8_t a, std::uint8_t b) {
    // The subtraction is done in floats because it may be negative: 200 to 100 at t = 0.5 gives
    // 150. Clamping comes before the cast, since converting an out-of-range float to an integer is
    // undefined.
    float value = static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t;
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
  };
  return {channel(c1.red, c2.red), channel(c1.green, c2.green), channel(c1.blue, c2.blue), channel(c1.alpha, c2.alpha)};
}

}  // namespace

bool stops_in_position_order(std::span<const GradientStop> stops) {
  return std::is_sorted(stops.begin(), stops.end(), [](const GradientStop& a, const GradientStop& b) {
    return total_order_key(a.position) < total_order_key(b.position);
  });
}

void sort_stops_by_position(std::vector<GradientStop>& stops) {
  // Comparing keys rather than floats keeps the ordering valid with NaN positions. Stability
  // matters because two stops at one position form a hard edge whose sides would otherwise swap.
  std::stable_sort(stops.begin(), stops.end(), [](const GradientStop& a, const GradientStop& b) {
    return total_order_key(a.position) < total_order_key(b.position);
  });
}

std::pair<ColorStops, float> sanitize_color_stops(std::span<const GradientStop> stops, bool scale_to_fit) {
  // The empty test must come first, as the check and the code below read the first stop.
  if (stops.empty() || already_clean(stops)) return {ColorStops(stops), 1.0f};
  std::vector<GradientStop> out(stops.begin(), stops.end());
  sort_stops_by_position(out);

  while (out.size() >= 2 && out[1].position <= 0) out.erase(out.begin());
  if (out.front().position < 0) {
    if (out.size() >= 2) {
      // Replaces the last stop before 0 with the colour the gradient has at 0: stops at −0.5 and
      // 0.5 give t = 0.5, an even mix.
      const float p1 = out[0].position, p2 = out[1].position;
      const float t = p2 > p1 ? std::min((0 - p1) / (p2 - p1), 1.0f) : 0.0f;
      out[0] = {straight_mix(out[0].color, out[1].color, t), 0};
    } else {
      out[0].position = 0;
    }
  }

  float end = out.back().position;
  if (!(end > 1)) {
    end = 1;
  } else if (scale_to_fit) {
    // Stops at 0, 0.5 and 2 become 0, 0.25 and 1, and 2 is returned as the divisor.
    for (GradientStop& stop : out) stop.position /= end;
  } else {
    while (out.size() >= 2 && out[out.size() - 2].position >= 1) out.pop_back();
    if (out.size() == 1) {
      if (out[0].position > 1) out[0].position = 1;
    } else if (const float last = out.back().position; last > 1) {
      const GradientStop& before = out[out.size() - 2];
      const float h = before.position;
      // The last stop is pulled back to 1 with the colour found there: neighbours at 0.5 and 1.5
      // give t = 0.5.
      const float t = h >= last ? 0.0f : std::clamp((1 - h) / (last - h), 0.0f, 1.0f);
      out.back() = {straight_mix(before.color, out.back().color, t), 1};
    }
    end = 1;
  }

  float previous = -std::numeric_limits<float>::infinity();
  for (GradientStop& stop : out) {
    // Equal positions move apart by the smallest float step, which keeps a hard edge visually
    // sharp.
    if (!(stop.position > previous)) stop.position = std::nextafter(previous, std::numeric_limits<float>::infinity());
    previous = stop.position;
  }
  // The forward pass can push stops past 1, so this one walks back from the end: two stops at 1
  // finish as the float just below 1 and 1 itself.
  float bound = std::nextafter(1.0f, 2.0f);
  for (auto stop = out.rbegin(); stop != out.rend(); ++stop) {
    if (stop->position >= bound) stop->position = std::nextafter(bound, -std::numeric_limits<float>::infinity());
    bound = stop->position;
  }
  return {ColorStops(std::move(out)), end};
}

std::optional<ResolvedBrush> resolve_brush(const Brush& brush, float width, float height, float scale_factor) {
  auto center_of = [&](std::optional<std::pair<float, float>> explicit_center) {
    if (!explicit_center) return std::pair{width / 2, height / 2};
    return std::pair{explicit_center->first * scale_factor, explicit_center->second * scale_factor};
  };
  switch (brush.kind()) {
    case BrushKind::solid_color: {
      const Color color = *brush.as_solid_color();
      if (color.alpha == 0) return std::nullopt;
      return color;
    }
    case BrushKind::linear_gradient: {
      const LinearGradientBrush& gradient = *brush.as_linear_gradient();
      auto [stops, end] = sanitize_color_stops(gradient.stops(), true);
      const float radians = (gradient.angle() + 90) * 0.017453292f;
      const float s = std::sin(radians), c = std::cos(radians);
      ResolvedLinearGradient out{std::move(stops), 0, 0, 0, 0};
      // Horizontal gradients: angle 90 gives c = −1 and runs left to right, angle −90 gives c = 1
      // and runs right to left.
      if (std::abs(s) < std::numeric_limits<float>::epsilon()) {
        out.start_x = c < 0 ? 0 : width;
        out.end_x = c < 0 ? width : 0;
        out.start_y = out.end_y = height / 2;
      } else {
        // (sin θ, −cos θ) is (−c, −s) with (s, c) taken at θ + 90°.
        const float half = (std::abs(width * c) + std::abs(height * s)) / 2;
        const float dx = -c * half, dy = -s * half;
        out.start_x = width / 2 - dx;
        out.start_y = height / 2 - dy;
        out.end_x = width / 2 + dx;
        out.end_y = height / 2 + dy;
      }
      if (end != 1) {
        // Only the end moves: with a divisor of 2 the line doubles, and a stop given at 1, now
        // stored at 0.5, still falls on the original end.
        out.end_x = out.start_x + (out.end_x - out.start_x) * end;
        out.end_y = out.start_y + (out.end_y - out.start_y) * end;
      }
      return out;
    }
    case BrushKind::radial_gradient: {
      const RadialGradientBrush& gradient = *brush.as_radial_gradient();
      auto [stops, end] = sanitize_color_stops(gradient.stops(), true);
      auto [cx, cy] = center_of(gradient.explicit_center());
      auto [rx, ry] = gradient.radii_or_default_scaled(width, height, scale_factor);
      return ResolvedRadialGradient{std::move(stops), cx, cy, rx * end, ry * end};
    }
    case BrushKind::conic_gradient: {
      const ConicGradientBrush& gradient = *brush.as_conic_gradient();
      auto [cx, cy] = center_of(gradient.explicit_center());
      // A turn cannot be lengthened, so stops are cut at 1 instead of scaled, and the divisor,
      // then 1, is dropped.
      return ResolvedConicGradient{sanitize_color_stops(gradient.stops(), false).first, cx, cy};
    }
  }
  return std::nullopt;
}

}  // namespace i_tarno_core::graphics
