/*
 * Checks how one line of a picture is cut by rounded corners: first by shape clips laid over any
 * drawing, then by a rounded rectangle's own border and inside. Each test draws a single line into
 * a small pixel vector through a helper and compares it with pinned numbers, or with another
 * drawing that must agree: its mirror image, the whole line, or the same shape cut differently.
 * The helpers start from fresh pixels on each call, so the order of the tests and of their lines
 * does not matter.
 */
#include "renderers/software/draw_functions/line_clip.h"

#include <gtest/gtest.h>

#include <vector>

#include "renderers/software/draw_functions/rounded_rectangle.h"

namespace i_tarno_renderer_software {
namespace {

constexpr PremultipliedRgbaColor white{255, 255, 255, 255};

// Opaque white drawn through the clips onto transparent pixels: each pixel's alpha is the
// coverage it was drawn with, 0 where nothing was drawn.
std::vector<int> coverage_of_line(const PhysicalRect& geometry, std::int16_t line, std::span<const ShapeClip> clips,
                                  std::size_t length, std::int16_t extra_left = 0, std::int16_t extra_right = 0) {
  // Callers pass as length the geometry's width less both extras: a 40 px wide geometry cut by 3
  // and 7 leaves 30 pixels, the first of them at column 3.
  std::vector<PremultipliedRgbaColor> pixels(length);
  int direct_calls = 0;
  draw_line_with_clips<PremultipliedRgbaColor>(geometry, line, clips, pixels, extra_left, extra_right,
                                               [&](auto span, std::int16_t, std::int16_t) {
                                                 if constexpr (std::is_same_v<decltype(span), std::span<PremultipliedRgbaColor>>) {
                                                   if (span.data() >= pixels.data() && span.data() < pixels.data() + pixels.size()) {
                                                     ++direct_calls;
                                                   }
                                                 }
                                                 fill_span(span, white);
                                               });
  std::vector<int> alphas;
  for (const PremultipliedRgbaColor& p : pixels) alphas.push_back(p.alpha);
  return alphas;
}

TEST(LineClip, ArcEdgeOfTheOutermostLineOfARadiusEightCorner) {
  // Lengths are in sixteenths of a pixel: radius 8 is 128, and the centre of the outermost line
  // lies 7.5 px, or 120, from the corner's centre. The arc crosses there at 128 − √(128² − 120²) ≈
  // 83.46, kept as 83, about 5.2 px in, within the ramp from pixel 4 to 7.
  EXPECT_EQ(arc_edge(128, 128, 120), (ArcEdge{83, 2880, 4, 7}));
  // A circle that does not reach the line leaves an empty ramp at the corner's centre.
  EXPECT_EQ(arc_edge(128, 0, 120), (ArcEdge{128, 8192, 8, 8}));
}

TEST(LineClip, CornerCoverageOfTheFirstLines) {
  const PhysicalRect geometry{0, 0, 20, 20};
  struct Case {
    const char* name;
    ShapeClip clip;
    std::int16_t line;
    // Only this many pixels from the left are compared, so a case lists the ramp and the first
    // full pixels after it.
    std::vector<int> first_pixels;
  };
  const Case cases[] = {
      {"radius 4, first line", {{4, 0, 0, 0}}, 0, {0, 58, 182, 255, 255}},
      {"radius 4, second line", {{4, 0, 0, 0}}, 1, {53, 255, 255}},
      {"radius 10, first line", {{10, 0, 0, 0}}, 0, {0, 0, 0, 0, 0, 18, 98, 178, 255}},
      {"hard edge along the inner arc", {{4, 0, 0, 0}, 0, 0, 0, 0, 1}, 0, {0, 0, 0, 0, 255, 255}},
      {"bottom-left on the last line", {{0, 0, 0, 4}}, 19, {0, 58, 182, 255}},
      {"only the straight part", {{4, 0, 0, 0}}, 10, {255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> line = coverage_of_line(geometry, c.line, std::span(&c.clip, 1), 20);
    EXPECT_EQ(std::vector<int>(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(c.first_pixels.size())),
              c.first_pixels);
    // Nothing on the right side, which has no corner.
    EXPECT_EQ(line.back(), 255);
  }
}

TEST(LineClip, TheRightCornerMirrorsTheLeftOne) {
  const ShapeClip clip{{6, 6, 6, 6}};
  const std::vector<int> line = coverage_of_line({0, 0, 30, 30}, 1, std::span(&clip, 1), 30);
  for (std::size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i], line[line.size() - 1 - i]) << i;
}

TEST(LineClip, ARunInsideTheGeometryMatchesTheWholeLine) {
  // The geometry starts 2 px right of the clip's left edge and ends 5 px before its right edge, so
  // the arcs must be measured from the clip and not from the geometry. The slice's extras come on
  // top of these distances.
  const ShapeClip clip{{7, 3, 0, 0}, 2, 5, 0, 0};
  const PhysicalRect geometry{40, 10, 40, 20};
  const std::vector<int> whole = coverage_of_line(geometry, 11, std::span(&clip, 1), 40);
  const std::vector<int> part = coverage_of_line(geometry, 11, std::span(&clip, 1), 30, 3, 7);
  EXPECT_EQ(part, std::vector<int>(whole.begin() + 3, whole.end() - 7));
}

TEST(LineClip, OverlappingClipsTakeTheSmallerCoverageEvenBeyondFourClips) {
  const ShapeClip weak{{4, 0, 0, 0}};
  const ShapeClip strong{{10, 0, 0, 0}};
  const ShapeClip two[] = {weak, strong};
  // The strong clip comes last, as the fifth: if clips past the fourth were dropped, the line
  // would show the radius 4 ramp, already full at pixel 3, where radius 10 still gives 0.
  const ShapeClip five[] = {weak, weak, weak, weak, strong};
  const std::vector<int> expected = coverage_of_line({0, 0, 20, 20}, 0, std::span(&strong, 1), 20);
  EXPECT_EQ(coverage_of_line({0, 0, 20, 20}, 0, two, 20), expected);
  EXPECT_EQ(coverage_of_line({0, 0, 20, 20}, 0, five, 20), expected);
}

TEST(LineClip, ShapeClipsAreKeptOnlyForPrimitivesReachingACorner) {
  const RoundedClip clip{{10, 10, 100, 50}, {8, 0, 0, 8}};
  std::vector<ShapeClip> out;
  // The primitive spans x 40 to 60 and y 20 to 30, while the left corners end at x 18, so no clip
  // is needed.
  append_shape_clips(std::span(&clip, 1), {40, 20, 20, 10}, out);
  EXPECT_TRUE(out.empty());
  // This one spans x 12 to 22 and y 30 to 59, and so reaches into the bottom-left corner, at x 10
  // to 18 and y 52 to 60.
  append_shape_clips(std::span(&clip, 1), {12, 30, 10, 29}, out);
  ASSERT_EQ(out.size(), 1u);
  // After the radii come the distances from the clip's edges to the primitive's: left 12 − 10 = 2,
  // right 110 − 22 = 88, top 30 − 10 = 20, bottom 60 − 59 = 1. The top-left radius stays although
  // the primitive does not reach that corner.
  EXPECT_EQ(out[0], (ShapeClip{{8, 0, 0, 8}, 2, 88, 20, 1, 0}));
  // The top-right corner has no radius.
  out.clear();
  append_shape_clips(std::span(&clip, 1), {100, 10, 10, 10}, out);
  EXPECT_TRUE(out.empty());
}

TEST(LineClip, TransparentScratchPixelsLeaveTheTarget) {
  const ShapeClip clip{{4, 0, 0, 0}};
  std::vector<PremultipliedRgbaColor> pixels(8, {0, 0, 200, 200});
  // The callback paints nothing, so the target must come out unchanged even under the corner;
  // copying scratch pixels back instead of blending them would erase it.
  draw_line_with_clips<PremultipliedRgbaColor>({0, 0, 8, 8}, 0, std::span(&clip, 1), pixels, 0, 0,
                                               [](auto, std::int16_t, std::int16_t) {});
  for (const PremultipliedRgbaColor& p : pixels) EXPECT_EQ(p, (PremultipliedRgbaColor{0, 0, 200, 200}));
}

// The rounded rectangle's own corners use the same arcs.
std::vector<PremultipliedRgbaColor> rounded_line(const RoundedRectangle& r, std::int16_t height, std::int16_t line,
                                                 std::size_t length, std::int16_t extra_left = 0,
                                                 std::int16_t extra_right = 0) {
  std::vector<PremultipliedRgbaColor> pixels(length);
  draw_rounded_rectangle_line<PremultipliedRgbaColor>(0, height, line, r, pixels, extra_left, extra_right);
  return pixels;
}

constexpr PremultipliedRgbaColor red_pixel{255, 0, 0, 255};
constexpr PremultipliedRgbaColor blue_pixel{0, 0, 255, 255};

TEST(RoundedRectangle, MiddleLinesPaintBorderColumnsAndTheInside) {
  // The first colour is the border's and the second the inside's; with a border width of 0 the
  // first must not appear at all.
  RoundedRectangle r{{4, 4, 4, 4}, 0, 0, 0, 0, red_pixel, blue_pixel, 0};
  for (const PremultipliedRgbaColor& p : rounded_line(r, 20, 10, 12)) EXPECT_EQ(p, blue_pixel);
  r.width = 3;
  const auto line = rounded_line(r, 20, 10, 12);
  for (std::size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i], i < 3 || i >= 9 ? red_pixel : blue_pixel) << i;
}

TEST(RoundedRectangle, TheBorderBandIsBorderColouredBetweenTheOuterRamps) {
  const RoundedRectangle r{{8, 8, 8, 8}, 0, 0, 0, 0, red_pixel, blue_pixel, 2};
  const auto line = rounded_line(r, 30, 1, 30);
  for (std::size_t i = 8; i < 22; ++i) EXPECT_EQ(line[i], red_pixel) << i;
  EXPECT_EQ(line[0], PremultipliedRgbaColor{});
}

TEST(RoundedRectangle, ShapeIsSymmetricAndClippedPartsMatchTheWhole) {
  // Four different radii, so that a corner drawn with another's radius shows, and a translucent
  // border, so that blending it twice would show too.
  const RoundedRectangle full{{6, 3, 9, 2}, 0, 0, 0, 0, {0, 128, 0, 128}, {40, 40, 200, 255}, 2};
  const std::int16_t width = 40, height = 30;
  std::vector<std::vector<PremultipliedRgbaColor>> rows;
  for (std::int16_t line = 0; line < height; ++line) rows.push_back(rounded_line(full, height, line, width));
  // Same radius on opposite corners: the picture is symmetric through its centre.
  const RoundedRectangle symmetric{{6, 6, 6, 6}, 0, 0, 0, 0, {0, 128, 0, 128}, {40, 40, 200, 255}, 2};
  for (std::int16_t line = 0; line < height; ++line) {
    const auto a = rounded_line(symmetric, height, line, width);
    const auto b = rounded_line(symmetric, height, static_cast<std::int16_t>(height - 1 - line), width);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[a.size() - 1 - i]) << line << " " << i;
  }
  // The same rectangle cut 30 columns on the left and 5 lines at the top by its geometry.
  RoundedRectangle cut = full;
  cut.left_clip = 30;
  cut.top_clip = 5;
  for (std::int16_t line = 0; line < height - 5; ++line) {
    std::vector<PremultipliedRgbaColor> pixels(10);
    draw_rounded_rectangle_line<PremultipliedRgbaColor>(0, static_cast<std::int16_t>(height - 5), line, cut, pixels, 0, 0);
    for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], rows[line + 5][30 + i]) << line << " " << i;
  }
  // And through the slice's own extra clips.
  for (std::int16_t line = 0; line < height; ++line) {
    // 12 columns skipped, 20 drawn and 8 left over make up the full 40.
    const auto part = rounded_line(full, height, line, 20, 12, 8);
    for (std::size_t i = 0; i < part.size(); ++i) ASSERT_EQ(part[i], rows[line][12 + i]);
  }
}

TEST(RoundedRectangle, HugeRadiiStayExact) {
  // Radii of 14,000 px on a 30,000 px square: the chord products need more than 32 bits.
  const RoundedRectangle r{{14000, 14000, 14000, 14000}, 0, 0, 0, 0, red_pixel, blue_pixel, 0};
  std::vector<PremultipliedRgbaColor> line(64);
  draw_rounded_rectangle_line<PremultipliedRgbaColor>(0, 30000, 7000, r, std::span(line), 0, 29936);
  // 7,000 px below the top, the arc lies 14000 − √(14000² − 7000²) ≈ 1875 px in.
  for (const PremultipliedRgbaColor& p : line) EXPECT_EQ(p, PremultipliedRgbaColor{});
  // Columns 1860 to 1923 straddle the arc at about 1875: the first pixel is still outside and the
  // last well inside. The vector is reused without clearing, which works because the draw before
  // left it transparent.
  draw_rounded_rectangle_line<PremultipliedRgbaColor>(0, 30000, 7000, r, std::span(line), 1860, 28076);
  EXPECT_EQ(line[0], PremultipliedRgbaColor{});
  EXPECT_EQ(line[63], blue_pixel);
}

}  // namespace
}  // namespace i_tarno_renderer_software
