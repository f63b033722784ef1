// Where a rounded corner's arc crosses one line, in sixteenths of a pixel, and the
// anti-aliasing ramp around it: shared by rounded rectangles and rounded clips, which
// place their edges by the same integer arithmetic.
//
// The arithmetic is 64-bit, so radii of any 16-bit size keep their exact values (a
// 32-bit product of radii of 4,096 px and more would wrap).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace i_tarno_renderer_software {

struct ArcEdge {
  // Measured inward from the shape's outer side.
  std::uint32_t position = 0;
  // The horizontal component of the edge's normal; 8192 for a vertical edge.
  std::uint32_t slope = 8192;
  // Columns [ramp_start, ramp_end) are partly covered; before: outside, from the end: inside.
  std::int32_t ramp_start = 0, ramp_end = 0;
  friend bool operator==(const ArcEdge&, const ArcEdge&) = default;
};

// floor(√n) rounded to the nearest integer.
constexpr std::uint64_t rounded_sqrt(std::uint64_t n) {
  auto f = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
  while (f * f > n) --f;
  while ((f + 1) * (f + 1) <= n) ++f;
  return n - f * f > f ? f + 1 : f;
}

// The first column of a ramp that is not wholly outside, and the first wholly inside.
constexpr std::int32_t ramp_low(std::int64_t v) { return v < 0 ? 0 : static_cast<std::int32_t>((v >> 4) + 1); }
constexpr std::int32_t ramp_high(std::int64_t v) { return v < 0 ? 0 : static_cast<std::int32_t>(v >> 4); }

// The arc of radius `rho` (sixteenths) centred `dy` sixteenths from the line's centre,
// its straight side `outer_radius` sixteenths from the outer edge. A circle that does not
// reach the line leaves an empty ramp at the corner's centre column.
constexpr ArcEdge arc_edge(std::uint32_t outer_radius, std::uint32_t rho, std::int64_t dy) {
  if (dy < 0 || static_cast<std::uint64_t>(dy) >= rho) {
    return {outer_radius, 8192, ramp_low(std::int64_t{outer_radius} - 16), ramp_high(outer_radius)};
  }
  const std::uint64_t d = static_cast<std::uint64_t>(dy);
  const std::uint64_t s = rounded_sqrt((rho + d) * (rho - d));
  const std::int64_t position = std::int64_t{outer_radius} - static_cast<std::int64_t>(s);
  const std::uint64_t slope = s * 8192 / rho;
  const auto q = static_cast<std::int64_t>(8 * std::uint64_t{rho} / s);
  return {static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(slope), ramp_low(position - q - 8),
          ramp_high(position + q + 7)};
}

// 0 to 255, 128 on the edge: floor(slope × distance / 512) clamped to [−128, 127], plus
// 128. `distance` is in sixteenths, positive on the inner side.
constexpr std::uint32_t edge_coverage(std::uint32_t slope, std::int64_t distance) {
  std::int64_t t = (std::int64_t{slope} * distance) >> 9;
  t = std::clamp<std::int64_t>(t, -128, 127);
  return static_cast<std::uint32_t>(t + 128);
}

}  // namespace i_tarno_renderer_software
