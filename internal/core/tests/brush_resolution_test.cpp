// Brushes resolved for painting: stops cleaned into 0..1 and strictly increasing, and
// gradient geometry for the painted rectangle.
#include "core/graphics/brush_resolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/tests/graphics_printers.h"

namespace i_tarno_core::graphics {
namespace {

// std::span has no operator==, so the stops are copied into a vector that EXPECT_EQ can compare
// and print.
std::vector<GradientStop> copy(std::span<const GradientStop> stops) { return {stops.begin(), stops.end()}; }

TEST(SanitizeColorStops, CleansStopsAsTheTableSays) {
  // The next float after 0.5 is the smallest step that keeps two equal stops strictly increasing.
  // The comparison is exact, so a wider gap would fail.
  const float above_half = std::nextafter(0.5f, 1.0f);
  struct Case {
    const char* name;
    std::vector<GradientStop> stops;
    bool scale_to_fit;
    std::vector<GradientStop> expected;
    float end;
  };
  // A cut that falls between two stops gets a blended colour. In the row cut at 1, green at 0.5
  // and blue at 2 put 1 at (1 - 0.5) / 1.5 = 1/3 of the way, which gives green 170 and blue 85. A
  // lone stop has no neighbour to blend with and just moves to 1.
  const Case cases[] = {
      {"sorted", {{red, 0.5f}, {blue, 0.2f}}, false, {{blue, 0.2f}, {red, 0.5f}}, 1},
      {"equal positions separate", {{red, 0.5f}, {blue, 0.5f}}, false, {{red, 0.5f}, {blue, above_half}}, 1},
      {"two at 0 keep the second", {{red, 0}, {blue, 0}}, false, {{blue, 0}}, 1},
      {"a negative start is cut at 0", {{red, -0.5f}, {blue, 0.5f}}, false, {{{127, 0, 127, 255}, 0}, {blue, 0.5f}}, 1},
      {"scaled to fit", {{red, 0}, {blue, 2}}, true, {{red, 0}, {blue, 1}}, 2},
      {"cut at 1", {{red, 0}, {green, 0.5f}, {blue, 2}}, false, {{red, 0}, {green, 0.5f}, {{0, 170, 85, 255}, 1}}, 1},
      {"a single stop beyond 1", {{red, 3}}, false, {{red, 1}}, 1},
      {"stops past 1 dropped", {{red, 0}, {green, 1}, {blue, 1.5f}}, false, {{red, 0}, {green, 1}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [stops, end] = sanitize_color_stops(c.stops, c.scale_to_fit);
    // Each row needs some change, so the result has to own its stops instead of pointing at the
    // input.
    EXPECT_FALSE(stops.is_borrowed());
    EXPECT_EQ(copy(stops.stops()), c.expected);
    EXPECT_EQ(end, c.end);
  }
}

TEST(SanitizeColorStops, CleanStopsAreBorrowedAndNaNIsRepaired) {
  const std::vector<GradientStop> clean{{red, 0}, {blue, 1}};
  auto [stops, end] = sanitize_color_stops(clean, true);
  EXPECT_TRUE(stops.is_borrowed());
  // The same address proves that nothing was copied, which also means that clean must outlive
  // stops.
  EXPECT_EQ(stops.stops().data(), clean.data());
  EXPECT_EQ(end, 1);
  EXPECT_TRUE(sanitize_color_stops({}, false).first.is_borrowed());

  const std::vector<GradientStop> with_nan{{red, 0}, {blue, std::numeric_limits<float>::quiet_NaN()}};
  auto sanitized = sanitize_color_stops(with_nan, false);
  // The pair is kept in a named variable because the repaired stops live inside it. A span taken
  // from a temporary would dangle after this statement.
  std::span<const GradientStop> repaired = sanitized.first.stops();
  ASSERT_EQ(repaired.size(), 2u);
  // Every position increases strictly and stays within 0..1.
  EXPECT_LT(repaired[0].position, repaired[1].position);
  EXPECT_LE(repaired[1].position, 1);
}

TEST(ResolveBrush, SolidColours) {
  EXPECT_EQ(resolve_brush(Brush(Color{1, 2, 3, 0}), 10, 10, 1), std::nullopt);
  std::optional<ResolvedBrush> solid = resolve_brush(Brush(red), 10, 10, 1);
  ASSERT_TRUE(solid);
  EXPECT_EQ(std::get<Color>(*solid), red);
  // A gradient of transparent stops is still a gradient.
  EXPECT_TRUE(resolve_brush(Brush(LinearGradientBrush::make(0, {{Color{}, 0}, {Color{}, 1}})), 10, 10, 1));
}

TEST(ResolveBrush, LinearGradientLines) {
  struct Case {
    float angle;
    float width, height;
    float start_x, start_y, end_x, end_y;
  };
  // y grows downwards, so 0 degrees runs from the bottom edge to the top. At 45 degrees on 100 x
  // 50 the line reaches (100 + 50) / 4 = 37.5 from the centre (50, 25) along each axis, so its
  // ends lie outside the rectangle.
  const Case cases[] = {
      {90, 100, 50, 0, 25, 100, 25},
      {270, 100, 50, 100, 25, 0, 25},
      {0, 100, 50, 50, 50, 50, 0},
      {45, 100, 50, 12.5f, 62.5f, 87.5f, -12.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    const Brush brush(LinearGradientBrush::make(c.angle, {{red, 0}, {blue, 1}}));
    std::optional<ResolvedBrush> resolved = resolve_brush(brush, c.width, c.height, 1);
    ASSERT_TRUE(resolved);
    const auto& line = std::get<ResolvedLinearGradient>(*resolved);
    EXPECT_NEAR(line.start_x, c.start_x, 1e-3);
    EXPECT_NEAR(line.start_y, c.start_y, 1e-3);
    EXPECT_NEAR(line.end_x, c.end_x, 1e-3);
    EXPECT_NEAR(line.end_y, c.end_y, 1e-3);
  }
  // Stops reaching 2 are divided by 2 and the line doubled, so colours stay in place.
  const Brush twice(LinearGradientBrush::make(90, {{red, 0}, {blue, 2}}));
  std::optional<ResolvedBrush> doubled = resolve_brush(twice, 100, 50, 1);
  EXPECT_NEAR(std::get<ResolvedLinearGradient>(*doubled).end_x, 200, 1e-3);
}

TEST(ResolveBrush, RadialAndConicCentres) {
  const Brush circle(RadialGradientBrush::make(0, {{red, 0}, {blue, 2}}).with_radius(10).with_center(5, 6));
  std::optional<ResolvedBrush> resolved = resolve_brush(circle, 100, 50, 2);
  const auto& radial = std::get<ResolvedRadialGradient>(*resolved);
  EXPECT_EQ(radial.center_x, 10);
  EXPECT_EQ(radial.center_y, 12);
  // The explicit radius at scale 2, doubled again by the stops reaching 2.
  EXPECT_FLOAT_EQ(radial.radius_x, 40);
  const Brush turn(ConicGradientBrush::make(0, {{red, 0}, {blue, 1}}));
  std::optional<ResolvedBrush> conic = resolve_brush(turn, 100, 50, 2);
  // Without an explicit centre the middle of the 100 x 50 rectangle is used as it is. The scale of
  // 2 applies to explicit lengths such as the centre (5, 6) above, not to the painted size.
  EXPECT_EQ(std::get<ResolvedConicGradient>(*conic).center_x, 50);
  EXPECT_EQ(std::get<ResolvedConicGradient>(*conic).center_y, 25);
  EXPECT_TRUE(std::get<ResolvedConicGradient>(*conic).stops.is_borrowed());
}

}  // namespace
}  // namespace i_tarno_core::graphics
