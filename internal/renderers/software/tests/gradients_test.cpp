#include "renderers/software/draw_functions/gradients.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

namespace i_tarno_renderer_software {
namespace {

using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::ConicGradientBrush;
using i_tarno_core::graphics::LinearGradientBrush;
using i_tarno_core::graphics::RadialGradientBrush;

constexpr Color red{255, 0, 0, 255};
constexpr Color blue{0, 0, 255, 255};

struct Made {
  PhysicalRect geometry;
  std::optional<AnyGradientCommand> command;
  GradientResult result;
};

Made make(const Brush& brush, FloatRect item, GradientStopPool& pool, RenderingRotation rotation = RenderingRotation::none,
          float scale = 1, std::uint8_t alpha = 255) {
  Made made;
  made.result = gradient_commands(brush, alpha, rotation, item, item, scale, pool,
                                  [&](const PhysicalRect& g, AnyGradientCommand c) {
                                    made.geometry = g;
                                    made.command = std::move(c);
                                  });
  return made;
}

template <class P = PremultipliedRgbaColor>
std::vector<std::vector<P>> draw(const Made& made) {
  std::vector<std::vector<P>> rows;
  for (std::int16_t line = made.geometry.y; line < made.geometry.bottom(); ++line) {
    std::vector<P> row(static_cast<std::size_t>(made.geometry.width));
    draw_line<P>(*made.command, made.geometry, line, std::span(row), 0, 0);
    rows.push_back(row);
  }
  return rows;
}

TEST(Gradients, SolidAndDegenerateBrushesAreColoursForTheCaller) {
  GradientStopPool pool;
  struct Case {
    const char* name;
    Brush brush;
    std::uint8_t alpha;
    Color expected;
  };
  const Case cases[] = {
      {"solid", Brush(Color{10, 20, 30, 200}), 255, {10, 20, 30, 200}},
      {"solid at half opacity", Brush(Color{10, 20, 30, 200}), 128, {10, 20, 30, 100}},
      {"one stop", Brush(LinearGradientBrush::make(90, {{blue, 0.3f}})), 255, blue},
      {"no stop", Brush(RadialGradientBrush::make(0, std::span<const i_tarno_core::graphics::GradientStop>())), 255, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Made made = make(c.brush, {0, 0, 10, 10}, pool, RenderingRotation::none, 1, c.alpha);
    EXPECT_FALSE(made.command);
    ASSERT_TRUE(std::holds_alternative<Color>(made.result));
    EXPECT_EQ(std::get<Color>(made.result), c.expected);
  }
}

TEST(Gradients, LinearNinetyDegreesRunsFromLeftToRightOnEveryRow) {
  GradientStopPool pool;
  const Made made = make(LinearGradientBrush::make(90, {{red, 0}, {blue, 1}}), {0, 0, 100, 10}, pool);
  ASSERT_TRUE(made.command);
  EXPECT_EQ(made.geometry, (PhysicalRect{0, 0, 100, 10}));
  const auto rows = draw(made);
  EXPECT_GE(rows[0][0].red, 250);
  EXPECT_LE(rows[0][0].blue, 5);
  EXPECT_GE(rows[0][99].blue, 250);
  EXPECT_LE(rows[0][99].red, 5);
  for (std::size_t x = 1; x < 100; ++x) EXPECT_LE(rows[0][x].red, rows[0][x - 1].red) << x;
  for (const auto& row : rows) EXPECT_EQ(row, rows[0]);
}

TEST(Gradients, LinearAnglesZeroAndOneEightyRunVertically) {
  GradientStopPool pool;
  const auto zero = draw(make(LinearGradientBrush::make(0, {{red, 0}, {blue, 1}}), {0, 0, 10, 50}, pool));
  EXPECT_GE(zero.back()[5].red, 245);
  EXPECT_GE(zero.front()[5].blue, 245);
  const auto half_turn = draw(make(LinearGradientBrush::make(180, {{red, 0}, {blue, 1}}), {0, 0, 10, 50}, pool));
  EXPECT_GE(half_turn.front()[5].red, 245);
  EXPECT_GE(half_turn.back()[5].blue, 245);
  for (const auto& row : zero) EXPECT_EQ(row.front(), row.back());
}

TEST(Gradients, StopsOutOfOrderAreDrawnInTheOrderOfTheirPositions) {
  GradientStopPool pool;
  const Color green{0, 255, 0, 255};
  const std::vector<i_tarno_core::graphics::GradientStop> stops = {{red, 0}, {green, 0.5f}, {blue, 0.25f}};
  // Red to blue over the first quarter, blue to green over the second, then green.
  const auto expect_in_order = [](std::span<const PremultipliedRgbaColor> row, std::size_t quarter) {
    EXPECT_GE(row[quarter / 2].red, 100);
    EXPECT_GE(row[quarter / 2].blue, 100);
    EXPECT_GE(row[quarter].blue, 240);
    EXPECT_GE(row[quarter * 3 / 2].green, 100);
    EXPECT_GE(row[quarter * 3 / 2].blue, 100);
    EXPECT_EQ(row[quarter * 3].green, 255);
    EXPECT_EQ(row[quarter * 3].blue, 0);
  };
  expect_in_order(draw(make(LinearGradientBrush::make(90, stops), {0, 0, 100, 1}, pool))[0], 25);
  // Radii of 100 from the left edge's middle: a row of positions 0 to 1 on its right half.
  const auto radial = draw(make(RadialGradientBrush::make(0, stops).with_radius(100).with_center(0, 0), {0, 0, 100, 1}, pool));
  expect_in_order(radial[0], 25);
}

TEST(Gradients, RadialStopsPastTheRadiusReachBeyondIt) {
  GradientStopPool pool;
  // Red at the centre, blue at twice the radius of 50: halfway at 50, blue at 100.
  const auto rows = draw(make(RadialGradientBrush::make(0, {{red, 0}, {blue, 2}}).with_radius(50).with_center(0, 0),
                              {0, 0, 120, 1}, pool));
  EXPECT_NEAR(rows[0][50].red, 128, 3);
  EXPECT_NEAR(rows[0][50].blue, 128, 3);
  EXPECT_GE(rows[0][100].blue, 252);
  EXPECT_EQ(rows[0][110].blue, 255);
}

TEST(Gradients, RadialCentreDefaultsToTheMiddleWhateverTheScale) {
  GradientStopPool pool;
  const Brush brush(RadialGradientBrush::make(0, {{red, 0}, {blue, 1}}));
  for (float scale : {1.0f, 2.0f}) {
    const Made made = make(brush, {0, 0, 200, 100}, pool, RenderingRotation::none, scale);
    const auto& radial = std::get<RadialGradientCommand>(*made.command);
    EXPECT_FLOAT_EQ(radial.center_x, 100);
    EXPECT_FLOAT_EQ(radial.center_y, 50);
  }
  const Made made = make(brush, {0, 0, 200, 100}, pool);
  const auto rows = draw(made);
  // Around the centre the first stop, at the farthest corner the last one.
  EXPECT_GE(rows[50][100].red, 250);
  EXPECT_GE(rows[0][0].blue, 250);
  EXPECT_GE(rows[99][199].blue, 250);
}

// The colour at gradient position `t` by the plain rule: `t` floored to 16 fractional
// bits and clamped to 0 to 1, then mixed between the enclosing stops.
PremultipliedRgbaColor color_by_rule(std::span<const PreparedGradientStop> stops, float t) {
  if (stops.size() == 1) return stops[0].color;
  std::int64_t p = 0;
  if (std::signbit(t) || std::isnan(t) || t < 5.9604645e-8f) {
    p = 0;
  } else if (t >= 1) {
    p = 65536;
  } else {
    p = static_cast<std::int64_t>(std::floor(static_cast<double>(t * 65536)));
  }
  PremultipliedRgbaColor color = stops[0].color;
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const PreparedGradientStop& a = stops[i];
    const PreparedGradientStop& b = stops[i + 1];
    if (a.position <= p && p <= b.position) {
      const std::int64_t f = ((p - a.position) * a.inv_span + 32768) >> 16;
      const auto mix = [f](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(x + (((std::int64_t{y} - x) * f) >> 12));
      };
      return {mix(a.color.red, b.color.red), mix(a.color.green, b.color.green), mix(a.color.blue, b.color.blue),
              mix(a.color.alpha, b.color.alpha)};
    }
    if (p > b.position) color = b.color;
  }
  return color;
}

// Every pixel of a radial gradient has the colour of the plain rule at its distance
// from the centre, blended onto what lay beneath by the target's own blend: stops
// inside, outside and at the ends of the gradient, translucent ones, a centre on a
// pixel and radii that put most pixels past the last stop, over target pixels of any
// value (their alpha-like byte below their colour bytes too), on every 32-bit target.
template <class P>
void expect_radial_pixels_follow_the_rule() {
  const Color half_green{0, 255, 0, 128}, clear{255, 80, 20, 0};
  std::vector<std::vector<i_tarno_core::graphics::GradientStop>> stop_sets = {
      {{red, 0}, {blue, 1}},
      {{red, 0.2f}, {half_green, 0.5f}, {blue, 0.9f}},
      {{clear, -0.5f}, {red, 0.3f}, {red, 0.3f}, {half_green, 1.5f}},
      {{Color{255, 200, 80, 255}, 0}, {clear, 1}},
  };
  // Hundreds of stops in order, some at one position, found by halving; and stops out of
  // order, by the walk.
  std::vector<i_tarno_core::graphics::GradientStop> many, unordered;
  for (int i = 0; i < 600; ++i) {
    const Color color{static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 11), static_cast<std::uint8_t>(255 - i),
                      static_cast<std::uint8_t>(i % 3 == 0 ? 255 : 100 + i % 150)};
    many.push_back({color, -0.2f + static_cast<float>(i / 2) / 240.0f});
    if (i < 30) unordered.push_back({color, static_cast<float>((i * 7) % 30) / 25.0f});
  }
  stop_sets.push_back(many);
  stop_sets.push_back(unordered);
  // Apart, from a tenth on: the pixels nearest the centre come before every stop.
  for (std::size_t i = 0; i < many.size(); ++i) many[i].position = 0.1f + static_cast<float>(i) / 2400.0f;
  stop_sets.push_back(many);
  std::uint32_t seed = 99;
  for (std::size_t set = 0; set < stop_sets.size(); ++set) {
    // The largest item is large enough for a table of the colours even of stops in order.
    for (const FloatRect item : {FloatRect{0, 0, 120, 120}, FloatRect{3, 1, 41, 17}, FloatRect{0, 0, 9, 400},
                                 FloatRect{0, 0, 200, 100}}) {
      SCOPED_TRACE(testing::Message() << "stops " << set << ", item " << item.width << " x " << item.height);
      GradientStopPool pool;
      const Made made = make(Brush(RadialGradientBrush::make(0, stop_sets[set])), item, pool);
      ASSERT_TRUE(made.command);
      const auto& radial = std::get<RadialGradientCommand>(*made.command);
      const PhysicalRect& g = made.geometry;
      for (std::int16_t line = g.y; line < g.bottom(); ++line) {
        std::vector<P> row(static_cast<std::size_t>(g.width));
        for (P& pixel : row) {
          seed = seed * 1664525u + 1013904223u;
          pixel = std::bit_cast<P>(seed);
        }
        std::vector<P> expected = row;
        draw_line<P>(*made.command, g, line, std::span(row), 0, 0);
        const float inv_rx = 1 / radial.radius_x, inv_ry = 1 / radial.radius_y;
        const float dy = (static_cast<float>(line) - (static_cast<float>(g.y) + radial.center_y - 0.5f)) * inv_ry;
        for (std::size_t i = 0; i < expected.size(); ++i) {
          const float dx = static_cast<float>(g.x + static_cast<int>(i)) - (static_cast<float>(g.x) + radial.center_x - 0.5f);
          const float ex = dx * inv_rx;
          const PremultipliedRgbaColor c = color_by_rule(radial.stops.stops(), std::sqrt(ex * ex + dy * dy));
          if (c.alpha == 255) {
            expected[i] = P::opaque_rgb(c.red, c.green, c.blue);
          } else {
            expected[i].blend(c);
          }
        }
        ASSERT_EQ(row, expected) << "line " << line;
      }
    }
  }
}

TEST(Gradients, RadialPixelsFollowThePlainRule) {
  expect_radial_pixels_follow_the_rule<PremultipliedRgbaColor>();
  expect_radial_pixels_follow_the_rule<DumbBufferPixelXrgb888>();
  expect_radial_pixels_follow_the_rule<DumbBufferPixelBgra8888>();
}

// What the target's own write makes of a gradient colour: RGB565 dithered by the seed,
// opaque colours stored, the others blended.
template <class P>
void write_by_rule(P& pixel, PremultipliedRgbaColor c, std::uint32_t seed) {
  if constexpr (std::is_same_v<P, Rgb565Pixel>) {
    const std::uint32_t noise = (((seed >> 16) * 54254u) >> 18) & 255u;
    const auto dither = [&](std::uint8_t channel, std::uint32_t amount) {
      return static_cast<std::uint8_t>(std::min<std::uint32_t>({channel + amount, 255u, c.alpha}));
    };
    c = {dither(c.red, noise >> 5), dither(c.green, noise >> 6), dither(c.blue, noise >> 5), c.alpha};
  }
  if (c.alpha == 255) {
    pixel = P::opaque_rgb(c.red, c.green, c.blue);
  } else {
    pixel.blend(c);
  }
}

// A line of a linear gradient by the plain walk over every stop: the row cut into
// segments where its pixels pass each stop in the step's direction, solid before the
// first and past the last, ramps between anchored at their clamped last pixel.
template <class P>
void linear_line_by_rule(const LinearGradientCommand& command, const PhysicalRect& g, std::int16_t line, std::span<P> pixels,
                         std::int16_t extra_left) {
  const auto stops = command.stops.stops();
  const std::size_t n = stops.size();
  const std::int64_t step = command.x_step, width = g.width;
  const auto p0 = static_cast<std::int32_t>(static_cast<std::uint32_t>(command.start) +
                                            static_cast<std::uint32_t>(line - g.y) * static_cast<std::uint32_t>(command.y_step));
  const auto ordered = [&](std::size_t j) -> const LinearGradientStop& { return step > 0 ? stops[j] : stops[n - 1 - j]; };
  const auto bound = [&](std::size_t j) {
    const std::int64_t position = ordered(j).position;
    std::int64_t b = 0;
    if (step > 0 && position > p0) b = (position - p0 + step - 1) / step;
    if (step < 0 && p0 >= position) b = (p0 - position) / -step + 1;
    return std::min(b, width);
  };
  std::vector<PremultipliedRgbaColor> row(static_cast<std::size_t>(width));
  const auto solid = [&](std::int64_t from, std::int64_t to, PremultipliedRgbaColor c) {
    for (std::int64_t i = from; i < to; ++i) row[static_cast<std::size_t>(i)] = c;
  };
  std::int64_t u = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::int64_t v = bound(k);
    if (k == 0) {
      solid(u, v, ordered(0).color);
    } else {
      const LinearGradientStop& stop = step > 0 ? stops[k - 1] : stops[n - 1 - k];
      const auto pu = static_cast<std::int32_t>(std::int64_t{p0} + u * step);
      const auto distance = static_cast<std::int32_t>(static_cast<std::uint32_t>(pu) - static_cast<std::uint32_t>(stop.position));
      const std::uint32_t t = ((static_cast<std::uint32_t>(distance >> 8) * stop.inv_span) >> 16) & ~7u;
      const std::uint8_t base[4] = {stop.color.red, stop.color.green, stop.color.blue, stop.color.alpha};
      for (std::int64_t i = u; i < v; ++i) {
        std::uint8_t channel[4];
        for (int c = 0; c < 4; ++c) {
          const std::int64_t from = base[c], to = from + stop.delta[c];
          const std::int64_t lo = std::min(from, to) * 32768, hi = std::max(from, to) * 32768 + 32767;
          const std::int64_t first = std::clamp(from * 32768 + std::int64_t{stop.delta[c]} * t, lo, hi);
          const std::int64_t last = std::clamp(first + (v - u - 1) * stop.step[c], lo, hi);
          channel[c] = static_cast<std::uint8_t>((last - (v - 1 - i) * stop.step[c]) >> 15);
        }
        row[static_cast<std::size_t>(i)] = {channel[0], channel[1], channel[2], channel[3]};
      }
    }
    u = std::max(u, v);
  }
  solid(u, width, ordered(n - 1).color);
  std::uint32_t seed = dither_seed(g.x + extra_left, line);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    write_by_rule(pixels[i], row[i + static_cast<std::size_t>(extra_left)], seed);
    seed += 0x112E285Cu;
  }
}

// Every pixel of a linear gradient is what the plain walk gives, on every target and
// for any part of a line: thousands of stops to a pixel, stops at one position, stops out
// of order (which take the largest position before them), a few stops far apart and
// stops beyond both ends, at angles whose step is positive, negative, tiny or huge.
template <class P>
void expect_linear_pixels_follow_the_rule() {
  const Color half_green{0, 255, 0, 128}, clear{255, 80, 20, 0};
  std::vector<std::vector<i_tarno_core::graphics::GradientStop>> stop_sets = {
      {{red, 0}, {blue, 1}},
      {{red, 0.2f}, {half_green, 0.5f}, {blue, 0.9f}},
      {{clear, -0.5f}, {red, 0.3f}, {red, 0.3f}, {half_green, 1.5f}},
  };
  std::vector<i_tarno_core::graphics::GradientStop> many, equal, unordered;
  for (int i = 0; i < 3000; ++i) {
    const Color color{static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 11), static_cast<std::uint8_t>(255 - i),
                      static_cast<std::uint8_t>(i % 3 == 0 ? 255 : 100 + i % 150)};
    many.push_back({color, static_cast<float>(i) / 3000.0f});
    equal.push_back({color, static_cast<float>(i / 40) / 75.0f - 0.1f});
    unordered.push_back({color, static_cast<float>((i * 7919) % 3001) / 2500.0f - 0.1f});
  }
  stop_sets.push_back(many);
  stop_sets.push_back(equal);
  stop_sets.push_back(unordered);
  many.resize(40);
  stop_sets.push_back(many);
  std::uint32_t seed = 7;
  for (std::size_t set = 0; set < stop_sets.size(); ++set) {
    for (const float angle : {90.0f, 35.0f, 1.0f, 135.0f, 200.0f, 269.5f, 300.0f, 89.99f}) {
      for (const FloatRect item : {FloatRect{0, 0, 300, 4}, FloatRect{3.3f, 1, 41, 17}, FloatRect{0, 0, 3, 40}}) {
        SCOPED_TRACE(testing::Message() << "stops " << set << ", angle " << angle << ", item " << item.width << " x "
                                        << item.height);
        GradientStopPool pool;
        const Made made = make(Brush(LinearGradientBrush::make(angle, stop_sets[set])), item, pool);
        ASSERT_TRUE(made.command);
        const auto& linear = std::get<LinearGradientCommand>(*made.command);
        const PhysicalRect& g = made.geometry;
        for (std::int16_t line = g.y; line < g.bottom(); ++line) {
          for (const std::int16_t left : {std::int16_t{0}, std::int16_t{1}, static_cast<std::int16_t>(g.width / 2)}) {
            std::vector<P> row(static_cast<std::size_t>(g.width - left));
            for (P& pixel : row) {
              seed = seed * 1664525u + 1013904223u;
              pixel = std::bit_cast<P>(static_cast<std::conditional_t<sizeof(P) == 2, std::uint16_t, std::uint32_t>>(seed));
            }
            std::vector<P> expected = row;
            draw_line<P>(*made.command, g, line, std::span(row), left, 0);
            linear_line_by_rule<P>(linear, g, line, std::span(expected), left);
            ASSERT_EQ(row, expected) << "line " << line << " from " << left;
          }
        }
      }
    }
  }
}

TEST(Gradients, LinearPixelsFollowThePlainWalk) {
  expect_linear_pixels_follow_the_rule<PremultipliedRgbaColor>();
  expect_linear_pixels_follow_the_rule<DumbBufferPixelXrgb888>();
  expect_linear_pixels_follow_the_rule<Rgb565Pixel>();
}

// Every pixel of a conic gradient has the colour of the plain rule at its angle, whether
// its stops are searched or looked up in a table: stops in order, out of order, thousands
// of them, several at one position.
TEST(Gradients, ConicPixelsFollowThePlainRule) {
  std::vector<std::vector<i_tarno_core::graphics::GradientStop>> stop_sets = {{{red, 0}, {blue, 0.5f}, {red, 1}}};
  std::vector<i_tarno_core::graphics::GradientStop> many, unordered;
  for (int i = 0; i < 3000; ++i) {
    const Color color{static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 11), static_cast<std::uint8_t>(255 - i),
                      static_cast<std::uint8_t>(i % 3 == 0 ? 255 : 100 + i % 150)};
    many.push_back({color, static_cast<float>(i / 3) / 1000.0f});
    unordered.push_back({color, static_cast<float>((i * 7919) % 3001) / 2800.0f - 0.05f});
  }
  stop_sets.push_back(many);
  stop_sets.push_back(unordered);
  for (std::size_t set = 0; set < stop_sets.size(); ++set) {
    for (const FloatRect item : {FloatRect{0, 0, 40, 30}, FloatRect{0, 0, 200, 120}}) {
      SCOPED_TRACE(testing::Message() << "stops " << set << ", item " << item.width << " x " << item.height);
      GradientStopPool pool;
      // The brush keeps its stops in order as given: the stops are the command's own.
      Made made;
      const Brush brush(ConicGradientBrush::make(0, stop_sets[set]));
      made = make(brush, item, pool);
      ASSERT_TRUE(made.command);
      const auto& conic = std::get<ConicGradientCommand>(*made.command);
      const PhysicalRect& g = made.geometry;
      const auto turns = [](float r) { return ((0.012627131f * r * r - 0.04594641f) * r * r + 0.15841612f) * r; };
      for (std::int16_t line = g.y; line < g.bottom(); ++line) {
        std::vector<PremultipliedRgbaColor> row(static_cast<std::size_t>(g.width)), expected(row.size());
        draw_line<PremultipliedRgbaColor>(*made.command, g, line, std::span(row), 0, 0);
        const float dy = static_cast<float>(line) - (conic.center_y + static_cast<float>(g.y) - 0.5f);
        for (std::size_t i = 0; i < expected.size(); ++i) {
          const float dx = static_cast<float>(g.x + static_cast<int>(i)) - (conic.center_x + static_cast<float>(g.x) - 0.5f);
          const float a = std::fabs(dx), b = std::fabs(dy);
          float position = 0.25f;
          if (a != 0 || b != 0) {
            float u = a < b ? 0.25f - turns(a / b) : turns(b / a);
            if (std::signbit(dx)) u = 0.5f - u;
            if (std::signbit(dy)) u = -u;
            position = u + 0.25f;
            if (std::signbit(position)) position += 1;
            else if (position >= 1) position -= 1;
          }
          expected[i].blend(color_by_rule(conic.stops.stops(), position));
        }
        ASSERT_EQ(row, expected) << "line " << line;
      }
    }
  }
}

TEST(Gradients, ConicParameterStartsAtTwelveOClockAndTurnsClockwise) {
  GradientStopPool pool;
  // Red grows with the parameter, so it reads back the position of each pixel.
  const Made made = make(ConicGradientBrush::make(0, {{Color{0, 0, 0, 255}, 0}, {Color{255, 0, 0, 255}, 1}}), {0, 0, 21, 21},
                         pool);
  const auto rows = draw(made);
  struct Case {
    const char* name;
    std::size_t x, y;
    int red;
  };
  const Case cases[] = {
      {"centre", 10, 10, 63}, {"above", 10, 0, 0}, {"right", 20, 10, 63}, {"below", 10, 20, 127}, {"left", 0, 10, 191},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(rows[c.y][c.x].red, c.red, 1);
  }
  // Just left of twelve o'clock is nearly a full turn.
  EXPECT_GE(rows[0][9].red, 245);
}

template <class P>
void expect_parts_match_the_whole_line(const Made& made) {
  for (std::int16_t line = made.geometry.y; line < made.geometry.bottom(); ++line) {
    std::vector<P> whole(static_cast<std::size_t>(made.geometry.width), P::opaque_rgb(90, 90, 90));
    draw_line<P>(*made.command, made.geometry, line, std::span(whole), 0, 0);
    for (std::int16_t left : {1, 17, 40}) {
      std::vector<P> part(static_cast<std::size_t>(made.geometry.width - left - 3), P::opaque_rgb(90, 90, 90));
      draw_line<P>(*made.command, made.geometry, line, std::span(part), left, 3);
      for (std::size_t i = 0; i < part.size(); ++i) ASSERT_EQ(part[i], whole[i + static_cast<std::size_t>(left)]) << line << " " << i;
    }
  }
}

TEST(Gradients, APixelGetsTheSameColourAndDitherWhateverTheSpanItIsDrawnIn) {
  GradientStopPool pool;
  const Color translucent{200, 100, 0, 128};
  // Many stops to a pixel, which the walk passes by galloping, from either end.
  std::vector<i_tarno_core::graphics::GradientStop> many;
  for (int i = 0; i < 900; ++i)
    many.push_back({Color{static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 5),
                          static_cast<std::uint8_t>(128 + i % 128)},
                    static_cast<float>(i / 3) / 300.0f + (i % 7 == 0 ? 0.0f : 0.001f)});
  const Brush brushes[] = {
      LinearGradientBrush::make(30, {{red, 0}, {translucent, 0.4f}, {blue, 1}}),
      LinearGradientBrush::make(250, {{red, 0.1f}, {blue, 0.9f}}),
      RadialGradientBrush::make(1, {{red, 0}, {translucent, 1}}),
      ConicGradientBrush::make(45, {{red, 0}, {blue, 0.5f}, {red, 1}}),
      LinearGradientBrush::make(80, many),
      LinearGradientBrush::make(260, many),
      ConicGradientBrush::make(10, many),
  };
  for (const Brush& brush : brushes) {
    const Made made = make(brush, {3, 7, 64, 9}, pool);
    ASSERT_TRUE(made.command);
    expect_parts_match_the_whole_line<Rgb565Pixel>(made);
    expect_parts_match_the_whole_line<DumbBufferPixelXrgb888>(made);
    expect_parts_match_the_whole_line<PremultipliedRgbaColor>(made);
  }
}

TEST(Gradients, Rgb565OutputIsDithered) {
  GradientStopPool pool;
  // A colour between two RGB565 steps comes out as a mix of both on one row.
  const Made made = make(LinearGradientBrush::make(90, {{Color{100, 100, 100, 255}, 0}, {Color{101, 101, 101, 255}, 1}}),
                         {0, 0, 64, 1}, pool);
  const auto rows = draw<Rgb565Pixel>(made);
  bool differ = false;
  for (const Rgb565Pixel& p : rows[0]) differ |= p != rows[0][0];
  EXPECT_TRUE(differ);
}

}  // namespace
}  // namespace i_tarno_renderer_software
