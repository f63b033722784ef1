/*
 * Draws one horizontal line of a rectangle with rounded corners and an optional border into a span
 * of pixels. The line's distance to the top and bottom edges selects a corner radius for each
 * side, and `corner_edges` turns each into an outer and an inner edge with a ramp of partly
 * covered columns. The line is then painted from left to right as ramps, which blend pixel by
 * pixel, and solid runs between them, which go through `fill_span`. Positions along the line are
 * in columns of the whole rectangle, clipped parts included, and are cut to the span only when
 * painting.
 */
#include "renderers/software/draw_functions/rounded_rectangle.h"

#include <algorithm>

#include "renderers/software/draw_functions/arc_edge.h"
#include "renderers/software/saturating.h"

namespace i_tarno_renderer_software {

// Outside the anonymous namespace: the lambdas of the drawing template, which has linkage,
// capture it.
struct CornerEdges {
  // Both are measured inward from their own side, positions in sixteenths of a column and ramps in
  // whole columns, so the same values can serve left and right.
  ArcEdge outer, inner;
};

namespace {

// r = 0 is a side without a corner: a vertical outer edge on the side, the inner edge
// `border` sixteenths in.
CornerEdges corner_edges(std::int32_t radius, std::int32_t distance, std::uint32_t border) {
  if (radius <= 0) {
    const std::int64_t b = border;
    return {{0, 8192, 0, 0}, {border, 8192, ramp_low(b - 16), ramp_high(b + 15)}};
  }
  const std::uint32_t outer_radius = 16 * static_cast<std::uint32_t>(radius);
  // Height of the line's centre above or below the arc's centre: radius 10 at distance 0 gives 160
  // − 0 − 8 = 152 sixteenths.
  const std::int64_t dy = std::int64_t{outer_radius} - 16 * std::int64_t{distance} - 8;
  const ArcEdge outer = arc_edge(outer_radius, outer_radius, dy);
  if (border == 0) return {outer, outer};
  // Radius 10 with a border of 3 columns leaves 160 − 48 = 112. The test keeps the unsigned
  // subtraction from wrapping when the border is as thick as the radius or thicker.
  const std::uint32_t inner_radius = border >= outer_radius ? 0 : outer_radius - border;
  return {outer, arc_edge(outer_radius, inner_radius, dy)};
}

// The border colour at weight 255 − k mixed with the inner colour at weight k.
PremultipliedRgbaColor mix(PremultipliedRgbaColor border, PremultipliedRgbaColor inner, std::uint32_t k) {
  // The weights add up to 255, so k = 0 returns the border colour exactly and k = 255 the inner
  // one. Alpha and colour channels share them, which keeps the result premultiplied.
  const std::uint32_t t = border.alpha * (255 - k) + inner.alpha * k;
  if (t == 0) return {};
  const auto channel = [&](std::uint8_t b, std::uint8_t i) {
    return static_cast<std::uint8_t>((b * (255 - k) + i * k) / 255);
  };
  return {channel(border.red, inner.red), channel(border.green, inner.green), channel(border.blue, inner.blue),
          static_cast<std::uint8_t>(t / 255)};
}

}  // namespace

template <BlendablePixel P>
void draw_rounded_rectangle_line(std::int16_t top, std::int16_t height, std::int16_t line, const RoundedRectangle& command,
                                 std::span<P> pixels, std::int16_t extra_left, std::int16_t extra_right) {
  const std::int32_t y1 = saturating_add16(std::int32_t{line} - top, command.top_clip);
  const std::int32_t y2 = std::int32_t{saturating_add16(std::int32_t{top} + height - line, command.bottom_clip)} - 1;
  const std::int32_t y = std::min(y1, y2);
  const auto pick = [&](std::int16_t top_radius, std::int16_t bottom_radius) -> std::pair<std::int32_t, std::int32_t> {
    // The top corner wins where both radii reach the line.
    if (y1 < top_radius) return {top_radius, y1};
    if (y2 < bottom_radius) return {bottom_radius, y2};
    return {0, 0};
  };
  const auto [left_radius, left_distance] = pick(command.radius.top_left, command.radius.bottom_left);
  const auto [right_radius, right_distance] = pick(command.radius.top_right, command.radius.bottom_right);

  const auto n = static_cast<std::int64_t>(pixels.size());
  // Columns hidden on the left: with lc = 5, n = 90 and rc = 5 the full width is 100 and pixels[0]
  // is column 5.
  const std::int64_t lc = saturating_add16(command.left_clip, extra_left);
  const std::int64_t rc = saturating_add16(command.right_clip, extra_right);
  const std::int64_t w = lc + n + rc;
  // Turns a distance from the right side into a column, which swaps the ends of a range: at w =
  // 100 the ramp 3 to 7 becomes columns 93 to 97.
  const auto mirrored = [w](std::int64_t v) { return v > w ? 0 : w - v; };

  const std::int32_t width = std::max<std::int16_t>(command.width, 0);
  const std::uint32_t border = 16 * static_cast<std::uint32_t>(width);
  const CornerEdges left = corner_edges(left_radius, left_distance, border);
  const CornerEdges right = left_radius == right_radius && left_distance == right_distance
                                ? left
                                : corner_edges(right_radius, right_distance, border);
  const PremultipliedRgbaColor outer_color = width > 0 ? command.border_color : command.inner_color;

  // Every range is in columns of the full rectangle, cut to the visible ones.
  const auto visible = [&](std::int64_t from, std::int64_t to) -> std::pair<std::int64_t, std::int64_t> {
    return {std::max(from, lc), std::min(to, lc + n)};
  };
  const auto fill = [&](std::int64_t from, std::int64_t to, PremultipliedRgbaColor color) {
    const auto [a, b] = visible(from, to);
    if (a < b) fill_span(pixels.subspan(static_cast<std::size_t>(a - lc), static_cast<std::size_t>(b - a)), color);
  };
  const auto left_coverage = [](const ArcEdge& e, std::int64_t c) {
    return edge_coverage(e.slope, 16 * c + 8 - e.position);
  };
  // Distance from the pixel's centre to the right edge; at position 0 the last column gets 8
  // sixteenths, as column 0 does on the left.
  const auto right_coverage = [w](const ArcEdge& e, std::int64_t c) {
    return edge_coverage(e.slope, 16 * w - e.position - 16 * c - 8);
  };
  const auto each = [&](std::int64_t from, std::int64_t to, auto&& paint) {
    const auto [a, b] = visible(from, to);
    for (std::int64_t c = a; c < b; ++c) paint(pixels[static_cast<std::size_t>(c - lc)], c);
  };

  each(left.outer.ramp_start, left.outer.ramp_end,
       [&](P& p, std::int64_t c) { p.blend(outer_color.scaled(left_coverage(left.outer, c))); });
  // Within the top or bottom border no inner colour shows, so the run between the outer ramps is
  // solid.
  if (y < width) {
    fill(left.outer.ramp_end, mirrored(right.outer.ramp_end), command.border_color);
  } else if (left.inner.ramp_end > mirrored(right.inner.ramp_end)) {
    // The two inner ramps overlap here, so one loop covers both and each pixel is blended once
    // with the smaller coverage: l = 200 and r = 90 mix in the inner colour at 90.
    const std::int64_t meet_start = std::min<std::int64_t>(left.inner.ramp_start, mirrored(right.inner.ramp_end));
    const std::int64_t meet_end = std::max<std::int64_t>(left.inner.ramp_end, mirrored(right.inner.ramp_start));
    fill(left.outer.ramp_end, meet_start, command.border_color);
    each(meet_start, meet_end, [&](P& p, std::int64_t c) {
      const std::uint32_t l = c < left.inner.ramp_start ? 0 : c >= left.inner.ramp_end ? 255 : left_coverage(left.inner, c);
      const std::uint32_t r = c < mirrored(right.inner.ramp_end)     ? 255
                              : c >= mirrored(right.inner.ramp_start) ? 0
                                                                      : right_coverage(right.inner, c);
      p.blend(mix(command.border_color, command.inner_color, std::min(l, r)));
    });
    fill(meet_end, mirrored(right.outer.ramp_end), command.border_color);
  } else {
    if (width > 0) {
      fill(left.outer.ramp_end, left.inner.ramp_start, command.border_color);
      // Border and inner colour are mixed first and blended once; two successive blends would let
      // the background show through where they meet.
      each(left.inner.ramp_start, left.inner.ramp_end, [&](P& p, std::int64_t c) {
        p.blend(mix(command.border_color, command.inner_color, left_coverage(left.inner, c)));
      });
    }
    if (command.inner_color.alpha != 0) {
      fill(left.inner.ramp_end, mirrored(right.inner.ramp_end), command.inner_color);
    }
    if (width > 0) {
      each(mirrored(right.inner.ramp_end), mirrored(right.inner.ramp_start), [&](P& p, std::int64_t c) {
        p.blend(mix(command.border_color, command.inner_color, right_coverage(right.inner, c)));
      });
      fill(mirrored(right.inner.ramp_start), mirrored(right.outer.ramp_end), command.border_color);
    }
  }
  each(mirrored(right.outer.ramp_end), mirrored(right.outer.ramp_start),
       [&](P& p, std::int64_t c) { p.blend(outer_color.scaled(right_coverage(right.outer, c))); });
}

// The template's body is visible only in this source file, so each pixel type that callers use has
// to be instantiated here.
#define TARNO_INSTANTIATE(P)                                                                                          \
  template void draw_rounded_rectangle_line<P>(std::int16_t, std::int16_t, std::int16_t, const RoundedRectangle&,    \
                                               std::span<P>, std::int16_t, std::int16_t);
TARNO_FOR_EACH_TARGET_PIXEL(TARNO_INSTANTIATE)
#undef TARNO_INSTANTIATE

}  // namespace i_tarno_renderer_software
