/*
 * Pins down how brushes are built, compared, recoloured and blended, mostly by running tables of
 * named cases against exact results. Gradients come from the make factories, are adjusted through
 * with_ calls that return changed copies, and are read back directly or through a Brush. A
 * gradient keeps its parameters as leading bookkeeping entries in the same vector as its stops, so
 * some tests count entries or inspect the storage. Conic stops are also normalised and rotated
 * when the brush is made, so the expected list can differ from the given one. The tests share
 * constants and helpers but no changing state.
 */
#include "core/graphics/brush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "graphics_printers.h"

namespace i_tarno_core::graphics {
namespace {

// Used in two roles below: a conic stop within this distance of 0 or 1 can count as lying there,
// and stops that meet at one position after a rotation are set apart by this much.
constexpr float epsilon = std::numeric_limits<float>::epsilon();
// Halfway between red and blue. 127.5 is cut to 127 in both channels, so a change to rounding up
// would break many expected values.
const Color purple{127, 0, 127, 255};

// Returns a copy so that whole stop lists can be compared with ==. That comparison is exact and
// fails on a NaN position, so tests with NaN look at the position separately.
std::vector<GradientStop> stops_of(std::span<const GradientStop> stops) { return {stops.begin(), stops.end()}; }
using Stops = std::vector<GradientStop>;

TEST(Brush, Color) {
  struct Case {
    const char* name;
    Brush brush;
    Color expected;
  } cases[] = {
      {"solid", Brush(blue), blue},
      {"default", Brush(), Color{}},
      {"linear without stops", LinearGradientBrush::make(30, {}), Color{}},
      {"linear", LinearGradientBrush::make(30, {{green, 0}, {red, 1}}), green},
      {"radial", RadialGradientBrush::make(0, {{blue, 0.2f}, {red, 1}}).with_radius(5), blue},
      {"radial without stops", RadialGradientBrush::make(1, {}), Color{}},
      {"conic", ConicGradientBrush::make(0, {{red, 0}, {blue, 1}}), red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.brush.color(), c.expected);
  }
}

TEST(Brush, KindsAndBookkeeping) {
  LinearGradientBrush linear = LinearGradientBrush::make(45, {{red, 0.5f}, {blue, 0.2f}});
  EXPECT_EQ(linear.angle(), 45);
  EXPECT_EQ(stops_of(linear.stops()), (Stops{{red, 0.5f}, {blue, 0.2f}}));  // not sorted
  // The angle is stored in the position of a leading entry whose colour is unused, which is why
  // stops() and entries() differ.
  EXPECT_EQ(linear.entries()[0], (GradientStop{Color{}, 45}));
  EXPECT_EQ(Brush(linear).kind(), BrushKind::linear_gradient);

  RadialGradientBrush radial = RadialGradientBrush::make(1, {{red, 0}});
  // Five bookkeeping entries plus one stop.
  EXPECT_EQ(radial.entries().size(), 6u);
  EXPECT_FALSE(radial.explicit_center());
  EXPECT_FALSE(radial.explicit_radii());
  EXPECT_EQ(radial.shape(), 1);
  // A negative radius becomes 0 and does not count as missing. The chained calls each return a new
  // brush, and setting the centre keeps the shape.
  RadialGradientBrush placed = radial.with_center(3, 4).with_radii(5, -2);
  EXPECT_EQ(placed.explicit_center(), std::pair(3.0f, 4.0f));
  EXPECT_EQ(placed.explicit_radii(), std::pair(5.0f, 0.0f));
  EXPECT_EQ(placed.shape(), 1);
  // NaN also becomes an explicit radius of 0. A single radius makes the shape a circle, so shape
  // goes from 1 to 0 here, unlike with with_radii above.
  RadialGradientBrush circle = radial.with_radius(nan);
  EXPECT_EQ(circle.explicit_radii(), std::pair(0.0f, 0.0f));
  EXPECT_EQ(circle.shape(), 0);
  // The original never sees the edits of the copies.
  EXPECT_FALSE(radial.explicit_center());
  EXPECT_EQ(radial.shape(), 1);

  ConicGradientBrush conic = ConicGradientBrush::make(0, {{red, 0}, {blue, 1}}).with_center(7, 8);
  EXPECT_EQ(conic.explicit_center(), std::pair(7.0f, 8.0f));
  EXPECT_FALSE(ConicGradientBrush::make(0, {}).explicit_center());
  EXPECT_EQ(Brush(conic).kind(), BrushKind::conic_gradient);
}

TEST(Brush, ColourFunctionsKeepKindAndParameters) {
  const Brush linear = LinearGradientBrush::make(33, {{red, 0}, {Color{0, 0, 255, 40}, 0.7f}});
  const Brush radial = RadialGradientBrush::make(0, {{red, 0}, {blue, 1}}).with_radius(12).with_center(1, 2);
  const Brush conic = ConicGradientBrush::make(90, {{red, 0}, {blue, 1}}).with_center(5, 6);

  Brush half_linear = linear.with_alpha(0.5f);
  // with_alpha sets the alpha and does not multiply it: the second stop goes from 40 to 127, not
  // to 20.
  EXPECT_EQ(half_linear, Brush(LinearGradientBrush::make(33, {{{255, 0, 0, 127}, 0}, {{0, 0, 255, 127}, 0.7f}})));
  EXPECT_EQ(linear.as_linear_gradient()->stops()[0].color, red);
  // One entry for the angle and two for the stops. Growing the vector step by step could leave a
  // larger capacity and fail here.
  EXPECT_EQ(half_linear.as_linear_gradient()->entries().capacity(), 3u);  // one exact allocation

  for (const Brush* source : {&radial, &conic}) {
    SCOPED_TRACE(::testing::PrintToString(*source));
    const GradientStops& before =
        source->as_radial_gradient() ? source->as_radial_gradient()->entries() : source->as_conic_gradient()->entries();
    // The number of leading entries to skip, which must match the layout of each gradient: five
    // for radial, three for conic. If a parameter is added to either kind, this has to change with
    // it.
    const std::size_t bookkeeping = source->as_radial_gradient() ? 5 : 3;
    Brush half = source->with_alpha(0.5f);
    const GradientStops& after =
        half.as_radial_gradient() ? half.as_radial_gradient()->entries() : half.as_conic_gradient()->entries();
    ASSERT_EQ(after.size(), before.size());
    // A separate block shows that the recoloured brush does not write into storage that the source
    // still uses.
    EXPECT_NE(after.block(), before.block());
    for (std::size_t i = 0; i < after.size(); ++i) {
      // Bookkeeping entries hold numbers in their positions, so they must come through unchanged,
      // and their colours are not part of the contract checked here.
      if (i < bookkeeping) {
        EXPECT_EQ(after[i].position, before[i].position);
        continue;
      }
      EXPECT_EQ(after[i].position, before[i].position);
      EXPECT_EQ(after[i].color, before[i].color.with_alpha(0.5f));
      EXPECT_EQ(after[i].color.alpha, 127);
      EXPECT_EQ(before[i].color.alpha, 255);
    }
  }

  // A factor of 1 halves the channels when darkening, while 0.5 multiplies them by 1.5 when
  // brightening. transparentize is relative to the present alpha: 200 less a quarter is 150.
  EXPECT_EQ(Brush(red).darker(1), Brush(Color{127, 0, 0, 255}));
  EXPECT_EQ(Brush(Color{100, 50, 0, 255}).brighter(0.5f), Brush(Color{150, 75, 0, 255}));
  EXPECT_EQ(Brush(Color{1, 2, 3, 200}).transparentize(0.25f), Brush(Color{1, 2, 3, 150}));
  Brush darker = radial.darker(1);
  EXPECT_EQ(stops_of(darker.as_radial_gradient()->stops()), (Stops{{{127, 0, 0, 255}, 0}, {{0, 0, 127, 255}, 1}}));
  EXPECT_EQ(darker.as_radial_gradient()->explicit_radii(), std::pair(12.0f, 12.0f));
  // Taking away all of the alpha still leaves a conic gradient with its stops and rotation. It
  // does not collapse into a transparent solid colour.
  Brush faded = conic.transparentize(1);
  for (const GradientStop& stop : faded.as_conic_gradient()->stops()) EXPECT_EQ(stop.color.alpha, 0);
  EXPECT_EQ(faded.as_conic_gradient()->rotation(), 90);
}

TEST(Brush, Equality) {
  // NaN differs from itself, so the row that compares this brush with its own copy must give
  // false. An equality test that returned early on shared storage would break it.
  auto linear_nan = LinearGradientBrush::make(nan, {{red, 0}});
  auto radial = RadialGradientBrush::make(0, {{red, 0}, {blue, 1}});
  struct Case {
    const char* name;
    Brush a, b;
    bool equal;
  } cases[] = {
      {"solid", Brush(red), Brush(red), true},
      {"solid differs", Brush(red), Brush(Color{255, 0, 0, 254}), false},
      {"different kinds", Brush(Color{}), LinearGradientBrush::make(0, {}), false},
      {"linear", LinearGradientBrush::make(10, {{red, 0}}), LinearGradientBrush::make(10, {{red, 0}}), true},
      {"linear angle", LinearGradientBrush::make(10, {{red, 0}}), LinearGradientBrush::make(11, {{red, 0}}), false},
      {"linear NaN angle, even with itself", linear_nan, linear_nan, false},
      {"linear stop count", LinearGradientBrush::make(0, {{red, 0}}), LinearGradientBrush::make(0, {{red, 0}, {red, 0}}),
       false},
      {"radial NaN centres", radial, RadialGradientBrush::make(0, {{red, 0}, {blue, 1}}), true},
      {"radial centre", radial, radial.with_center(0, 0), false},
      {"radial radius", radial.with_radius(3), radial.with_radius(4), false},
      {"radial shape", radial, RadialGradientBrush::make(1, {{red, 0}, {blue, 1}}), false},
      {"radial stop", radial, RadialGradientBrush::make(0, {{red, 0}, {blue, 0.9f}}), false},
      {"radial vs conic", radial, ConicGradientBrush::make(0, {{red, 0}, {blue, 1}}), false},
      {"conic", ConicGradientBrush::make(20, {{red, 0}}), ConicGradientBrush::make(20, {{red, 0}}), true},
      {"conic rotation of whole turns", ConicGradientBrush::make(0, {{red, 0}, {blue, 1}}),
       ConicGradientBrush::make(360, {{red, 0}, {blue, 1}}), false},
      {"conic centre", ConicGradientBrush::make(0, {}).with_center(1, 1), ConicGradientBrush::make(0, {}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
  }
}

TEST(Brush, Opacity) {
  const Color clear{0, 0, 255, 0};
  struct Case {
    const char* name;
    Brush brush;
    bool transparent, opaque;
  } cases[] = {
      {"opaque solid", Brush(red), false, true},
      {"transparent solid", Brush(clear), true, false},
      {"translucent solid", Brush(Color{1, 1, 1, 128}), false, false},
      {"transparent gradient", LinearGradientBrush::make(0, {{clear, 0}, {clear, 1}}), false, false},
      {"gradient without stops", LinearGradientBrush::make(0, {}), false, false},
      {"opaque radial", RadialGradientBrush::make(0, {{red, 0}, {blue, 1}}), false, true},
      {"partly translucent conic", ConicGradientBrush::make(0, {{red, 0}, {clear, 1}}), false, false},
      {"opaque conic", ConicGradientBrush::make(45, {{red, 0.3f}}), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.brush.is_fully_transparent(), c.transparent);
    EXPECT_EQ(c.brush.is_fully_opaque(), c.opaque);
  }
}

TEST(RadialGradientBrush, RadiiOrDefaultScaled) {
  const RadialGradientBrush circle = RadialGradientBrush::make(0, {{red, 0}});
  const RadialGradientBrush ellipse = RadialGradientBrush::make(1, {{red, 0}});
  struct Case {
    const char* name;
    RadialGradientBrush brush;
    float width, height, scale;
    float radius_x, radius_y;
  } cases[] = {
      {"default circle", circle, 100, 50, 1, std::hypot(50.0f, 25.0f), std::hypot(50.0f, 25.0f)},
      {"default ellipse", ellipse, 100, 50, 1, 50 * 1.4142135f, 25 * 1.4142135f},
      {"shape other than 0 or 1", RadialGradientBrush::make(0.3f, {}), 100, 50, 1, 50 * 1.4142135f, 25 * 1.4142135f},
      {"zero radius", circle.with_radius(0), 100, 50, 1, 0.001f, 0.001f},
      {"explicit radius, scaled", circle.with_radius(10), 100, 50, 2, 20, 20},
      {"explicit radii", ellipse.with_radii(10, 4), 100, 50, 1.5f, 15, 6},
      {"off-centre circle", circle.with_center(100, 10), 100, 50, 1, std::hypot(100.0f, 40.0f),
       std::hypot(100.0f, 40.0f)},
      {"centre scaled", circle.with_center(50, 5), 100, 50, 2, std::hypot(100.0f, 40.0f), std::hypot(100.0f, 40.0f)},
      {"off-centre ellipse", ellipse.with_center(100, 10), 100, 50, 1, 100 * 1.4142135f, 40 * 1.4142135f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [radius_x, radius_y] = c.brush.radii_or_default_scaled(c.width, c.height, c.scale);
    EXPECT_FLOAT_EQ(radius_x, c.radius_x);
    EXPECT_FLOAT_EQ(radius_y, c.radius_y);
  }
  // A literal value guards against an error shared by the code and the hypot calls in the table.
  EXPECT_NEAR(circle.radii_or_default_scaled(100, 50, 1).first, 55.90f, 0.01f);
}

TEST(ConicGradientBrush, Normalisation) {
  const Color default_color{};
  struct Case {
    const char* name;
    // After normalisation there is a stop at 0 and one at 1. Missing ends repeat the nearest stop,
    // and ends crossed by a pair of stops are blended: red at -0.5 and blue at 0.5 meet 0 halfway,
    // which gives purple. With equal positions below 0 the later red is the one blended; green
    // would give a different colour.
    Stops given, expected;
  } cases[] = {
      {"no stops", {}, {{default_color, 0}, {default_color, 1}}},
      {"complete", {{red, 0}, {blue, 1}}, {{red, 0}, {blue, 1}}},
      {"inside", {{red, 0.2f}, {blue, 0.8f}}, {{red, 0}, {red, 0.2f}, {blue, 0.8f}, {blue, 1}}},
      {"below 0 dropped after bridging", {{red, -0.5f}, {blue, 0.5f}}, {{purple, 0}, {blue, 0.5f}, {blue, 1}}},
      {"above 1 dropped after bridging", {{red, 0.5f}, {blue, 1.5f}}, {{red, 0}, {red, 0.5f}, {purple, 1}}},
      {"only above 1", {{red, 1.5f}}, {{red, 0}, {red, 1}}},
      {"only below 0", {{red, -1}, {blue, -0.5f}}, {{blue, 0}, {blue, 1}}},
      // The largest negative position wins, the later of equal ones.
      {"ties below 0", {{green, -0.5f}, {red, -0.5f}, {blue, 0.5f}}, {{purple, 0}, {blue, 0.5f}, {blue, 1}}},
      {"nearly 0 and 1 count", {{red, epsilon / 2}, {blue, 1 - epsilon / 2}}, {{red, epsilon / 2}, {blue, 1 - epsilon / 2}}},
      {"unsorted kept unsorted", {{blue, 1}, {red, 0}}, {{blue, 1}, {red, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConicGradientBrush brush = ConicGradientBrush::make(0, c.given);
    EXPECT_EQ(stops_of(brush.stops()), c.expected);
    EXPECT_EQ(brush.rotation(), 0);
  }
}

TEST(ConicGradientBrush, NanPositionsLeaveOnlyWithOutOfRangeStops) {
  // With every other stop inside 0..1 nothing is filtered, so the NaN stop survives. It needs
  // isnan because NaN fails any equality check.
  ConicGradientBrush kept = ConicGradientBrush::make(0, {{red, 0}, {green, nan}, {blue, 1}});
  ASSERT_EQ(kept.stops().size(), 3u);
  EXPECT_TRUE(std::isnan(kept.stops()[1].position));
  // Blue at 2 starts the filtering, which removes the NaN stop as well. The end at 1 is then
  // blended from red at 0 and blue at 2, so t is 0.5 and green plays no part.
  ConicGradientBrush dropped = ConicGradientBrush::make(0, {{red, 0}, {green, nan}, {blue, 2}});
  EXPECT_EQ(stops_of(dropped.stops()), (Stops{{red, 0}, {ConicGradientBrush::interpolate_color(red, blue, 0.5f), 1}}));
}

TEST(ConicGradientBrush, Rotation) {
  // The colour three quarters of the way from red to blue: 63.75 and 191.25, both cut down. After
  // a quarter turn this is what lies at 0, since 0.75 moves on to 1.
  const Color quarter{63, 0, 191, 255};
  struct Case {
    const char* name;
    float rotation;
    Stops given, expected;
  } cases[] = {
      {"quarter turn", 90, {{red, 0}, {blue, 1}}, {{quarter, 0}, {blue, 0.25f}, {red, 0.25f + epsilon}, {quarter, 1}}},
      {"negative quarter turn is three quarters", -90, {{red, 0}, {blue, 1}},
       {{Color{191, 0, 63, 255}, 0}, {blue, 0.75f}, {red, 0.75f + epsilon}, {Color{191, 0, 63, 255}, 1}}},
      {"whole turn", 360, {{red, 0}, {green, 0.3f}, {blue, 1}}, {{red, 0}, {green, 0.3f}, {blue, 1}}},
      {"two whole turns back", -720, {{red, 0}, {green, 0.3f}, {blue, 1}}, {{red, 0}, {green, 0.3f}, {blue, 1}}},
      {"half turn", 180, {{red, 0}, {green, 0.5f}, {blue, 1}},
       {{green, 0}, {blue, 0.5f}, {red, 0.5f + epsilon}, {green, 1}}},
      // A hard edge (two colours at one position) is pulled apart, keeping its order.
      {"hard edge", 90, {{red, 0}, {red, 0.3f}, {blue, 0.3f}, {blue, 1}},
       {{blue, 0},
        {blue, 0.25f},
        {red, 0.25f + epsilon},
        {red, (0.3f + 0.25f) - epsilon},
        {blue, (0.3f + 0.25f) + epsilon},
        {blue, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConicGradientBrush brush = ConicGradientBrush::make(c.rotation, c.given);
    EXPECT_EQ(stops_of(brush.stops()), c.expected);
    // The rotation is reported as given, so -90 stays -90 and 360 stays 360, although the stops
    // are computed from the wrapped turn.
    EXPECT_EQ(brush.rotation(), c.rotation);
  }
}

TEST(ConicGradientBrush, RotationSortsManyStops) {
  Stops given;
  // The red channel serves as an identity for each stop, so that the stops can still be told apart
  // after sorting.
  for (int i = 0; i <= 30; ++i) given.push_back({Color{static_cast<std::uint8_t>(i), 0, 0, 255}, i / 30.0f});
  ConicGradientBrush brush = ConicGradientBrush::make(108, given);  // 0.3 of a turn
  std::span<const GradientStop> stops = brush.stops();
  for (std::size_t i = 1; i < stops.size(); ++i) EXPECT_LE(stops[i - 1].position, stops[i].position) << i;
  EXPECT_EQ(stops.front().position, 0);
  EXPECT_EQ(stops.back().position, 1);
  // Both ends mark the same point on the circle; different colours would show as a seam.
  EXPECT_EQ(stops.back().color, stops.front().color);
  // The sort neither loses nor duplicates a stop: the added ends are the only extras.
  int seen[31] = {};
  for (const GradientStop& stop : stops) ++seen[stop.color.red];
  // At least one and not exactly one, because an added end takes a red value from the range of its
  // neighbours and so may repeat one already counted.
  for (int i = 0; i <= 30; ++i) EXPECT_GE(seen[i], 1) << i;
  EXPECT_LE(stops.size(), 31u + 2u);
}

TEST(ConicGradientBrush, InterpolateColourIsPremultiplied) {
  struct Case {
    Color c1, c2;
    float t;
    Color expected;
  } cases[] = {
      {red, Color{0, 0, 255, 0}, 0.5f, {255, 0, 0, 127}},
      {red, blue, 0.5f, purple},
      {red, blue, 0.25f, {191, 0, 63, 255}},
      {Color{10, 10, 10, 0}, Color{0, 0, 0, 0}, 0.5f, Color{}},
      {red, blue, nan, Color{}},
      {red, blue, 2, {0, 0, 255, 255}},  // extrapolated channels are capped and floored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(ConicGradientBrush::interpolate_color(c.c1, c.c2, c.t), c.expected);
  }
}

TEST(BrushDeathTest, ShortGradientVectorStopsTheProgram) {
  // Only a moved-from gradient can lack its bookkeeping entries.
  LinearGradientBrush linear = LinearGradientBrush::make(10, {});
  // The move takes the vector along, including the entry for the angle, and leaves linear without
  // entry 0. That is what angle() reads.
  LinearGradientBrush taken = std::move(linear);
  EXPECT_EQ(taken.angle(), 10);
  // The statement runs in a child process, so the abort does not end the test run. The text is
  // matched against what the child writes to its error output.
  EXPECT_DEATH((void)linear.angle(), "internal error: gradient entry index out of range");
}

}  // namespace
}  // namespace i_tarno_core::graphics

namespace i_tarno_core::graphics {
namespace {

// For blended results, where positions come from float arithmetic and may be a few units in the
// last place off; colours must still match exactly. The size is asserted first because the loop
// indexes both lists, and a failure there leaves only this helper, not the calling test.
void expect_stops(std::span<const GradientStop> actual, const Stops& expected) {
  ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(stops_of(actual));
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].color, expected[i].color);
    EXPECT_FLOAT_EQ(actual[i].position, expected[i].position);
  }
}

TEST(BrushInterpolation, EndsAreTheTwoBrushes) {
  const Brush solid = red;
  const Brush linear = LinearGradientBrush::make(30, {{red, 0}, {blue, 1}});
  const Brush linear2 = LinearGradientBrush::make(120, {{green, 0.2f}, {Color{1, 2, 3, 40}, 0.9f}});
  const Brush radial = RadialGradientBrush::make(0, {{red, 0}, {blue, 1}});
  const Brush placed = RadialGradientBrush::make(1, {{blue, 0}, {green, 1}}).with_radii(4, 5).with_center(6, 7);
  const Brush conic = ConicGradientBrush::make(0, {{green, 0}, {blue, 1}});
  const Brush conic2 = ConicGradientBrush::make(0, {{red, 0}, {green, 1}}).with_center(1, 2);
  // Both sides of every pair have the same number of stops. With unequal counts a surplus stop
  // stays in the result at t = 0, so it would not equal the first brush. Pairs of a solid colour
  // and a gradient are left out because their solid end takes the form of the gradient.
  const Brush pairs[][2] = {
      {solid, Brush(blue)}, {linear, linear2}, {radial, placed}, {placed, radial}, {conic, conic2},
      {conic2, conic},      {linear, radial},  {radial, conic},  {conic, linear},
  };
  for (const auto& [from, to] : pairs) {
    SCOPED_TRACE(::testing::PrintToString(from) + " -> " + ::testing::PrintToString(to));
    EXPECT_EQ(from.interpolate(to, 0), from);
    EXPECT_EQ(from.interpolate(to, 1), to);
  }
}

TEST(BrushInterpolation, SolidAndGradient) {
  EXPECT_EQ(Brush(red).interpolate(blue, 0.5f), Brush(purple));
  const Brush gradient = LinearGradientBrush::make(90, {{blue, 0}, {green, 1}});
  // Towards the gradient: each stop from the start colour, weight t on the stop.
  Brush half = Brush(red).interpolate(gradient, 0.5f);
  // Red with the blue stop gives purple, and red with the green stop gives 127, 127, 0. Angle and
  // positions come from the gradient unchanged.
  EXPECT_EQ(half, Brush(LinearGradientBrush::make(90, {{purple, 0}, {{127, 127, 0, 255}, 1}})));
  // Away from the gradient: weight 1 - t on the stop.
  // A solid end takes the gradient's form throughout, in the solid colour.
  EXPECT_EQ(Brush(red).interpolate(gradient, 0), Brush(LinearGradientBrush::make(90, {{red, 0}, {red, 1}})));
  EXPECT_EQ(gradient.interpolate(red, 1), Brush(LinearGradientBrush::make(90, {{red, 0}, {red, 1}})));
  EXPECT_EQ(gradient.interpolate(red, 0), gradient);
  // A quarter of the way to red leaves each stop a weight of 0.75. The red share of 63.75 comes
  // out as 64 here but as 63 in the conic rotation test, so expected colours cannot be carried
  // over from one to the other.
  Brush quarter = gradient.interpolate(red, 0.25f);
  EXPECT_EQ(quarter, Brush(LinearGradientBrush::make(90, {{{64, 0, 191, 255}, 0}, {{64, 191, 0, 255}, 1}})));
  // The parameters of radial and conic gradients stay as they are.
  const RadialGradientBrush radial = RadialGradientBrush::make(1, {{blue, 0}}).with_radii(3, 4).with_center(5, 6);
  Brush faded = Brush(radial).interpolate(red, 0.5f);
  ASSERT_EQ(faded.kind(), BrushKind::radial_gradient);
  EXPECT_EQ(faded.as_radial_gradient()->explicit_radii(), std::pair(3.0f, 4.0f));
  EXPECT_EQ(faded.as_radial_gradient()->explicit_center(), std::pair(5.0f, 6.0f));
  EXPECT_EQ(faded.color(), purple);
}

TEST(BrushInterpolation, LinearAngleAndSurplusStops) {
  const Brush zero = LinearGradientBrush::make(0, {{red, 0}, {blue, 1}});
  const Brush ninety = LinearGradientBrush::make(90, {{red, 0}, {blue, 1}});
  EXPECT_EQ(zero.interpolate(ninety, 0.5f), Brush(LinearGradientBrush::make(45, {{red, 0}, {blue, 1}})));
  EXPECT_EQ(zero.interpolate(ninety, 2).as_linear_gradient()->angle(), 180);  // t is not clamped

  // The three-stop gradient is copied; its third stop slides in from position 1.
  const Brush two = LinearGradientBrush::make(0, {{red, 0}, {blue, 1}});
  const Brush three = LinearGradientBrush::make(180, {{red, 0}, {green, 0.5f}, {blue, 0.8f}});
  // Derived at t = 0.25: the second stop goes from blue at 1 towards green at 0.5, which gives 1 -
  // 0.125 = 0.875, and the third goes from 1 towards 0.8, which gives 0.95. The third keeps its
  // full blue because surplus linear stops do not fade.
  const Stops expected = {{red, 0}, {{0, 64, 191, 255}, 0.875f}, {blue, 0.95f}};
  // Swapping the brushes and using 1 - t must give the same result, whichever side has more stops.
  for (const Brush& result : {two.interpolate(three, 0.25f), three.interpolate(two, 0.75f)}) {
    ASSERT_EQ(result.kind(), BrushKind::linear_gradient);
    EXPECT_FLOAT_EQ(result.as_linear_gradient()->angle(), 45);
    expect_stops(result.as_linear_gradient()->stops(), expected);
  }
  // At t = 0 the surplus stop rests on the last one at position 1. The gradient looks like the
  // two-stop brush but has three stops, so comparing the brushes with == would fail.
  expect_stops(two.interpolate(three, 0).as_linear_gradient()->stops(), {{red, 0}, {blue, 1}, {blue, 1}});
}

TEST(BrushInterpolation, ConicCentreAndRotation) {
  const ConicGradientBrush plain = ConicGradientBrush::make(0, {{red, 0}, {blue, 1}});
  const ConicGradientBrush centred = ConicGradientBrush::make(0, {{blue, 0}, {red, 1}}).with_center(30, 40);
  Brush both = Brush(plain.with_center(10, 20)).interpolate(centred, 0.5f);
  EXPECT_EQ(both.as_conic_gradient()->explicit_center(), std::pair(20.0f, 30.0f));
  expect_stops(both.as_conic_gradient()->stops(), {{purple, 0}, {purple, 1}});
  // A centre only one side has jumps at the end, not before.
  EXPECT_FALSE(Brush(plain).interpolate(centred, 0.99f).as_conic_gradient()->explicit_center());
  EXPECT_EQ(Brush(plain).interpolate(centred, 1).as_conic_gradient()->explicit_center(), std::pair(30.0f, 40.0f));

  ConicGradientBrush turned = plain;
  // apply_rotation changes the brush in place, so it works on a copy of plain. The expected 45 is
  // the midpoint of the two stored rotations, 0 and 90.
  turned.apply_rotation(90);
  Brush rotation = Brush(ConicGradientBrush::make(0, {{red, 0}, {green, 0.5f}, {blue, 1}})).interpolate(turned, 0.5f);
  EXPECT_FLOAT_EQ(rotation.as_conic_gradient()->rotation(), 45);
}

TEST(BrushInterpolation, Radial) {
  const RadialGradientBrush plain = RadialGradientBrush::make(0, {{red, 0}, {blue, 1}});
  const RadialGradientBrush centred = plain.with_center(50, 50);
  // Only the target has an explicit centre: it is taken at t = 1, not before.
  EXPECT_FALSE(Brush(plain).interpolate(centred, 0.5f).as_radial_gradient()->explicit_center());
  EXPECT_EQ(Brush(plain).interpolate(centred, 1).as_radial_gradient()->explicit_center(), std::pair(50.0f, 50.0f));
  EXPECT_EQ(Brush(plain.with_center(10, 0)).interpolate(centred, 0.5f).as_radial_gradient()->explicit_center(),
            std::pair(30.0f, 25.0f));

  struct Case {
    const char* name;
    RadialGradientBrush from, to;
    float t;
    std::optional<std::pair<float, float>> radii;
    float shape;
  } cases[] = {
      {"circles", plain.with_radius(10), plain.with_radius(20), 0.5f, std::pair(15.0f, 15.0f), 0},
      {"circle to ellipse", plain.with_radius(10), plain.with_radii(20, 40), 0.5f, std::pair(15.0f, 25.0f), 1},
      {"circle to ellipse at the end", plain.with_radius(10), plain.with_radii(20, 40), 1, std::pair(20.0f, 40.0f), 1},
      {"ellipse to circle at the end", plain.with_radii(20, 40), plain.with_radius(10), 1, std::pair(10.0f, 10.0f), 0},
      {"only one explicit: self's until the end", plain.with_radius(10), RadialGradientBrush::make(1, {}), 0.9f,
       std::pair(10.0f, 10.0f), 0},
      {"only one explicit: target's at the end", plain.with_radius(10), RadialGradientBrush::make(1, {}), 1,
       std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Brush result = Brush(c.from).interpolate(c.to, c.t);
    ASSERT_EQ(result.kind(), BrushKind::radial_gradient);
    EXPECT_EQ(result.as_radial_gradient()->explicit_radii(), c.radii);
    EXPECT_EQ(result.as_radial_gradient()->shape(), c.shape);
  }
}

TEST(BrushInterpolation, SurplusStopsFadeOnlyInRadialGradients) {
  const Stops three = {{red, 0}, {green, 0.5f}, {blue, 1}};
  const Stops two = {{red, 0}, {red, 1}};
  Brush radial = Brush(RadialGradientBrush::make(0, three)).interpolate(RadialGradientBrush::make(0, two), 0.5f);
  // The third stop has no partner and fades towards the last stop of the smaller gradient, so blue
  // and red give purple at 1. The second pairs green at 0.5 with red at 1 and lands at 0.75.
  expect_stops(radial.as_radial_gradient()->stops(), {{red, 0}, {{127, 127, 0, 255}, 0.75f}, {purple, 1}});
  Brush linear = Brush(LinearGradientBrush::make(0, three)).interpolate(LinearGradientBrush::make(0, two), 0.5f);
  expect_stops(linear.as_linear_gradient()->stops(), {{red, 0}, {{127, 127, 0, 255}, 0.75f}, {blue, 1}});
  // Without stops in the smaller one, the surplus fades towards the default colour.
  Brush empty = Brush(RadialGradientBrush::make(0, {{red, 0}})).interpolate(RadialGradientBrush::make(0, {}), 0.5f);
  // The lone red stop moves from 0 towards 1 and is at 0.5 halfway. The default colour is
  // transparent, so only alpha drops and red stays 255.
  expect_stops(empty.as_radial_gradient()->stops(), {{{255, 0, 0, 127}, 0.5f}});
}

TEST(BrushInterpolation, DifferentKindsSwitchAtOneHalf) {
  const Brush linear = LinearGradientBrush::make(0, {{red, 0}, {blue, 1}});
  const Brush radial = RadialGradientBrush::make(0, {{green, 0}, {green, 1}}).with_radius(8);
  Brush before = linear.interpolate(radial, 0.25f);
  ASSERT_EQ(before.kind(), BrushKind::linear_gradient);
  // Halfway to the solid red.mix(green, 0.25) = (64, 191, 0).
  expect_stops(before.as_linear_gradient()->stops(), {{{159, 95, 0, 255}, 0}, {{32, 95, 127, 255}, 1}});
  Brush middle = linear.interpolate(radial, 0.5f);
  ASSERT_EQ(middle.kind(), BrushKind::radial_gradient);
  // At the switch the second half is at its start, so both radial stops show the solid mix of red
  // and green in full, while the radii already are those of the target.
  expect_stops(middle.as_radial_gradient()->stops(), {{{127, 127, 0, 255}, 0}, {{127, 127, 0, 255}, 1}});
  EXPECT_EQ(middle.as_radial_gradient()->explicit_radii(), std::pair(8.0f, 8.0f));
  EXPECT_EQ(linear.interpolate(radial, 0.75f).kind(), BrushKind::radial_gradient);
  // NaN is not less than 0.5, so it falls on the side of the target, as 0.75 does.
  EXPECT_EQ(linear.interpolate(radial, std::numeric_limits<float>::quiet_NaN()).kind(), BrushKind::radial_gradient);
}

}  // namespace
}  // namespace i_tarno_core::graphics
