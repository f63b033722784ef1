#include "renderers/glcanvas/canvas/canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>
#include <optional>

#include "renderers/glcanvas/canvas/glyph_tiles.h"
#include "renderers/glcanvas/canvas/shader_dialect.h"
#include "renderers/glcanvas/tests/egl_context.h"

namespace i_tarno_renderer_glcanvas::canvas {
namespace {

using testing::EglContext;

// A canvas of `size` × `size` over a fresh context, or the reason there is none.
struct Fixture {
  std::unique_ptr<EglContext> context;
  std::unique_ptr<Canvas> canvas;
  std::string missing;

  explicit Fixture(std::uint32_t size = 32) {
    auto made = EglContext::make(size, size);
    if (!made) {
      missing = made.error();
      return;
    }
    context = std::move(*made);
    auto c = Canvas::create([&](const char* name) { return context->get_proc_address(name); }, nullptr);
    if (!c) {
      missing = c.error();
      return;
    }
    canvas = std::move(*c);
    canvas->set_size(size, size, 1);
    canvas->clear_rect(0, 0, size, size, {0, 0, 0, 0});
  }
  std::array<int, 4> at(const Pixels& p, std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* q = &p.rgba[(std::size_t{y} * p.width + x) * 4];
    return {q[0], q[1], q[2], q[3]};
  }
};

#define REQUIRE_CONTEXT(f) \
  if (!(f).canvas) GTEST_SKIP() << "no OpenGL context: " << (f).missing

::testing::AssertionResult near(std::array<int, 4> actual, std::array<int, 4> expected, int tolerance = 2) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(actual[i] - expected[i]) > tolerance) {
      return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                                           << actual[3] << ") instead of (" << expected[0] << ", " << expected[1]
                                           << ", " << expected[2] << ", " << expected[3] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Canvas, FillsRectanglesPremultipliedWithSharpOrSmoothEdges) {
  Fixture f;
  REQUIRE_CONTEXT(f);
  Path path;
  path.rect(4, 4, 10.5f, 8);
  Paint paint = Paint::color({1, 0, 0, 0.5f});
  paint.anti_alias = false;
  f.canvas->fill_path(path, paint);
  Path smooth;
  smooth.rect(20, 4, 8.5f, 8);
  f.canvas->fill_path(smooth, Paint::color({0, 0, 1, 1}));
  auto pixels = f.canvas->screenshot();
  ASSERT_TRUE(pixels) << pixels.error();
  EXPECT_TRUE(near(f.at(*pixels, 5, 5), {128, 0, 0, 128}));
  EXPECT_TRUE(near(f.at(*pixels, 3, 5), {0, 0, 0, 0}));
  // Without anti-aliasing a pixel is in or out by its centre.
  EXPECT_TRUE(near(f.at(*pixels, 14, 5), {0, 0, 0, 0}));
  // With it, the half-covered column is half blue.
  EXPECT_TRUE(near(f.at(*pixels, 28, 6), {0, 0, 128, 128}, 6));
  EXPECT_TRUE(near(f.at(*pixels, 27, 6), {0, 0, 255, 255}));
  // The top row is drawn on top.
  EXPECT_TRUE(near(f.at(*pixels, 5, 4), {128, 0, 0, 128}));
}

// An opaque paint's inside is written over what lies beneath without blending, its
// anti-aliased edge blended; a paint that lets anything through is blended whole. The
// pixels are the same either way.
TEST(Canvas, OpaqueInsidesAreDrawnWithoutBlending) {
  Fixture f;
  REQUIRE_CONTEXT(f);
  const std::uint8_t solid[] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  const std::uint8_t holed[] = {0, 255, 0, 255, 0, 255, 0, 0, 0, 255, 0, 255, 0, 255, 0, 255};
  const ImageId opaque_image = *f.canvas->create_image({PixelFormat::rgba8, solid, 2, 2, 2}, image_flags::nearest);
  const ImageId holed_image = *f.canvas->create_image({PixelFormat::rgba8, holed, 2, 2, 2}, image_flags::nearest);
  const GradientStop opaque_stops[] = {{0, {0, 1, 0, 1}}, {1, {0, 1, 0, 1}}};
  const GradientStop fading_stops[] = {{0, {0, 1, 0, 1}}, {1, {0, 1, 0, 0}}};
  struct Case {
    const char* name;
    Paint paint;
    float alpha;
    bool scissored;
    bool unblended;
    std::array<int, 4> inside;
  };
  const Case cases[] = {
      {"opaque colour", Paint::color({0, 1, 0, 1}), 1, false, true, {0, 255, 0, 255}},
      {"translucent colour", Paint::color({0, 1, 0, 0.5f}), 1, false, false, {0, 128, 64, 191}},
      {"faded by the global alpha", Paint::color({0, 1, 0, 1}), 0.5f, false, false, {0, 128, 64, 191}},
      {"scissored", Paint::color({0, 1, 0, 1}), 1, true, false, {0, 255, 0, 255}},
      {"opaque gradient", Paint::linear_gradient(0, 0, 32, 0, opaque_stops), 1, false, true, {0, 255, 0, 255}},
      {"gradient to transparent", Paint::linear_gradient(0, 0, 32, 0, fading_stops), 1, false, false, {0, 171, 42, 213}},
      {"opaque image", Paint::image(opaque_image, 0, 0, 32, 32, 0, 1), 1, false, true, {0, 255, 0, 255}},
      {"image with a hole", Paint::image(holed_image, 0, 0, 32, 32, 0, 1), 1, false, false, {0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Half-transparent blue beneath.
    f.canvas->clear_rect(0, 0, 32, 32, {0, 0, 1, 0.5f});
    const std::uint64_t before = f.canvas->counters().unblended_draws;
    f.canvas->save();
    f.canvas->set_global_alpha(c.alpha);
    if (c.scissored) f.canvas->intersect_scissor(0, 0, 32, 32);
    Path shape;
    shape.rounded_rect(4, 4, 24.5f, 24.5f, 6);
    f.canvas->fill_path(shape, c.paint);
    f.canvas->restore();
    auto pixels = f.canvas->screenshot();
    ASSERT_TRUE(pixels) << pixels.error();
    EXPECT_EQ(f.canvas->counters().unblended_draws - before, c.unblended ? 1u : 0u);
    EXPECT_TRUE(near(f.at(*pixels, 10, 10), c.inside, 3));
    // The half-covered right edge blends with the blue beneath.
    const std::array<int, 4> edge = f.at(*pixels, 28, 16);
    EXPECT_GT(edge[2], 0);
    EXPECT_LT(edge[3], 255);
    EXPECT_GT(edge[3], 128);
  }
}

// Channels of two pictures that differ by more than `tolerance`, as a message.
::testing::AssertionResult same_picture(const Pixels& a, const Pixels& b, int tolerance) {
  if (a.width != b.width || a.height != b.height) return ::testing::AssertionFailure() << "the sizes differ";
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    if (std::abs(int{a.rgba[i]} - int{b.rgba[i]}) > tolerance) {
      const std::size_t pixel = i / 4;
      return ::testing::AssertionFailure() << "at (" << pixel % a.width << ", " << pixel / a.width << ") channel " << i % 4
                                           << ": " << int{a.rgba[i]} << " against " << int{b.rgba[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

// The opaque inside of a linear gradient that lies between two of its stops (or beyond its
// ends) takes its colours from the vertices; the picture is the one the whole gradient
// paints, which a scissor over everything makes the canvas draw pixel by pixel.
TEST(Canvas, AGradientInsideBetweenTwoStopsPaintsWhatTheWholeGradientPaints) {
  const GradientStop two[] = {{0, {1, 0, 0, 1}}, {1, {0, 0.5f, 1, 1}}};
  const GradientStop hard[] = {{0, {1, 0, 0, 1}}, {0.5f, {1, 1, 0, 1}}, {0.5f, {0, 0, 1, 1}}, {1, {0, 1, 0, 1}}};
  struct Case {
    const char* name;
    Paint paint;
  };
  const Case cases[] = {
      {"between the two stops", Paint::linear_gradient(0, 2, 0, 30, two)},
      {"askew", Paint::linear_gradient(0, 0, 32, 24, two)},
      {"before the first stop", Paint::linear_gradient(40, 0, 60, 0, two)},
      {"past the last stop", Paint::linear_gradient(-30, 0, -10, 0, two)},
      {"across a hard stop", Paint::linear_gradient(0, 0, 32, 0, hard)},
      {"within one half of it", Paint::linear_gradient(-16, 0, 48, 0, hard)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Pixels> pictures[2];
    for (const bool scissored : {false, true}) {
      Fixture f;
      REQUIRE_CONTEXT(f);
      f.canvas->clear_rect(0, 0, 32, 32, {0, 0, 1, 0.5f});
      if (scissored) f.canvas->intersect_scissor(-100, -100, 300, 300);
      Path shape;
      shape.rounded_rect(3.5f, 4, 24, 23.5f, 6);
      f.canvas->fill_path(shape, c.paint);
      auto shot = f.canvas->screenshot();
      ASSERT_TRUE(shot) << shot.error();
      pictures[scissored] = std::move(*shot);
    }
    EXPECT_TRUE(same_picture(*pictures[0], *pictures[1], 1));
  }
}

// An image whose texels land one on one on the pixels is sampled nearest, which gives the
// texels themselves, as the linear filter does there; drawn anywhere else it is filtered.
TEST(Canvas, AnImageDrawnPixelForPixelShowsItsTexels) {
  Fixture f;
  REQUIRE_CONTEXT(f);
  std::vector<std::uint8_t> texels(8 * 8 * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : (i * 37) % 256);
  const auto id = f.canvas->create_image({PixelFormat::rgba8, texels.data(), 8, 8, 8}, 0);
  ASSERT_TRUE(id) << id.error();
  const auto place = [&](float x, float y, float scale) {
    f.canvas->save();
    f.canvas->translate(x, y);
    f.canvas->scale(scale, scale);
    Path rect;
    rect.rect(0, 0, 8, 8);
    f.canvas->fill_path(rect, Paint::image(*id, 0, 0, 8, 8, 0, 1));
    f.canvas->restore();
  };
  place(3, 2, 1);
  // Then, in the same frame, twice as large: the filter is linear again.
  place(0, 16, 2);
  auto shot = f.canvas->screenshot();
  ASSERT_TRUE(shot);
  for (std::uint32_t y = 1; y < 7; ++y) {
    for (std::uint32_t x = 1; x < 7; ++x) {
      const std::uint8_t* t = &texels[(y * 8 + x) * 4];
      EXPECT_TRUE(near(f.at(*shot, x + 3, y + 2), {t[0], t[1], t[2], 255}, 0)) << x << ", " << y;
    }
  }
  // Pixel (5, 16 + 5) lies a quarter of a texel right of and below texel (2, 2)'s centre.
  const auto texel = [&](std::uint32_t x, std::uint32_t y, int channel) { return static_cast<float>(texels[(y * 8 + x) * 4 + static_cast<std::uint32_t>(channel)]); };
  for (int channel = 0; channel < 3; ++channel) {
    const float expected = 0.5625f * texel(2, 2, channel) + 0.1875f * (texel(3, 2, channel) + texel(2, 3, channel)) +
                           0.0625f * texel(3, 3, channel);
    EXPECT_NEAR(f.at(*shot, 5, 21)[static_cast<std::size_t>(channel)], expected, 2) << channel;
  }
}

// A rectangle on whole pixels has no fringe to draw: each of its pixels is painted once,
// a translucent one blended once over an opaque one beneath, as without anti-aliasing; half
// a pixel off, its edge is half covered.
TEST(Canvas, ARectangleOnWholePixelsIsPaintedOncePerPixel) {
  std::optional<Pixels> pictures[2];
  for (const bool smooth : {true, false}) {
    Fixture f;
    REQUIRE_CONTEXT(f);
    Path under;
    under.rect(2, 2, 28, 28);
    f.canvas->fill_path(under, Paint::color({0, 0, 1, 1}));
    Path over;
    over.rect(6, 6, 12, 10);
    Paint half = Paint::color({1, 0, 0, 0.5f});
    half.anti_alias = smooth;
    f.canvas->fill_path(over, half);
    auto shot = f.canvas->screenshot();
    ASSERT_TRUE(shot);
    pictures[smooth] = std::move(*shot);
  }
  EXPECT_TRUE(same_picture(*pictures[0], *pictures[1], 0));
  Fixture f;
  REQUIRE_CONTEXT(f);
  const std::array<int, 4> blended{128, 0, 127, 255}, beneath{0, 0, 255, 255};
  EXPECT_TRUE(near(f.at(*pictures[1], 6, 6), blended));
  EXPECT_TRUE(near(f.at(*pictures[1], 17, 15), blended));
  EXPECT_TRUE(near(f.at(*pictures[1], 5, 10), beneath));
  EXPECT_TRUE(near(f.at(*pictures[1], 18, 10), beneath));
  Path off;
  off.rect(6.5f, 6, 12, 10);
  f.canvas->fill_path(off, Paint::color({1, 0, 0, 1}));
  auto shot = f.canvas->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(near(f.at(*shot, 6, 10), {128, 0, 0, 128}));
  EXPECT_TRUE(near(f.at(*shot, 10, 10), {255, 0, 0, 255}));
}

// A border drawn as one band per edge: at pixel centres a line as wide as a pixel covers its
// row whole, half a pixel covers it half, two and a half pixels cover the rows beside a
// quarter less than whole.
TEST(Canvas, ABorderBandCoversThePixelsItsWidthCovers) {
  const struct {
    float width;
    int middle, beside;
  } cases[] = {{1, 255, 0}, {0.5f, 128, 0}, {2.5f, 255, 191}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Fixture f;
    REQUIRE_CONTEXT(f);
    Path border;
    border.rect(4.5f, 8.5f, 23, 16);
    Paint pen = Paint::color({1, 1, 1, 1});
    pen.line_width = c.width;
    f.canvas->stroke_path(border, pen);
    auto shot = f.canvas->screenshot();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(near(f.at(*shot, 16, 8), {c.middle, c.middle, c.middle, c.middle}, 3));
    EXPECT_TRUE(near(f.at(*shot, 16, 7), {c.beside, c.beside, c.beside, c.beside}, 3));
    EXPECT_TRUE(near(f.at(*shot, 16, 9), {c.beside, c.beside, c.beside, c.beside}, 3));
    EXPECT_TRUE(near(f.at(*shot, 4, 16), {c.middle, c.middle, c.middle, c.middle}, 3));
    EXPECT_TRUE(near(f.at(*shot, 16, 16), {0, 0, 0, 0}));
  }
}

TEST(Canvas, FillRulesDecideWhetherAnInnerSquareIsAHole) {
  struct Case {
    FillRule rule;
    Solidity inner;
    bool middle_filled;
  };
  for (const Case c : {Case{FillRule::nonzero, Solidity::hole, false}, Case{FillRule::nonzero, Solidity::solid, true},
                       Case{FillRule::evenodd, Solidity::solid, false}}) {
    Fixture f;
    REQUIRE_CONTEXT(f);
    Path path;
    path.move_to(2, 2);
    path.line_to(30, 2);
    path.line_to(30, 30);
    path.line_to(2, 30);
    path.close();
    path.set_solidity(Solidity::solid);
    path.move_to(10, 10);
    path.line_to(22, 10);
    path.line_to(22, 22);
    path.line_to(10, 22);
    path.close();
    path.set_solidity(c.inner);
    Paint paint = Paint::color({0, 1, 0, 1});
    paint.fill_rule = c.rule;
    f.canvas->fill_path(path, paint);
    auto pixels = f.canvas->screenshot();
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(near(f.at(*pixels, 5, 5), {0, 255, 0, 255}));
    EXPECT_TRUE(near(f.at(*pixels, 16, 16), c.middle_filled ? std::array{0, 255, 0, 255} : std::array{0, 0, 0, 0}));
    EXPECT_TRUE(near(f.at(*pixels, 1, 1), {0, 0, 0, 0}));
  }
}

TEST(Canvas, GradientsScissorsAndTransforms) {
  Fixture f;
  REQUIRE_CONTEXT(f);
  const GradientStop stops[] = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
  Path band;
  band.rect(0, 0, 32, 8);
  f.canvas->fill_path(band, Paint::linear_gradient(0, 0, 32, 0, stops));
  f.canvas->save();
  f.canvas->translate(16, 16);
  f.canvas->intersect_scissor(0, 0, 8, 8);
  Path square;
  square.rect(-8, -8, 16, 16);
  f.canvas->fill_path(square, Paint::color({1, 1, 1, 1}));
  f.canvas->restore();
  auto pixels = f.canvas->screenshot();
  ASSERT_TRUE(pixels);
  EXPECT_TRUE(near(f.at(*pixels, 0, 3), {251, 0, 4, 255}, 4));
  EXPECT_TRUE(near(f.at(*pixels, 16, 3), {125, 0, 130, 255}, 4));
  EXPECT_TRUE(near(f.at(*pixels, 20, 20), {255, 255, 255, 255}));
  EXPECT_TRUE(near(f.at(*pixels, 12, 12), {0, 0, 0, 0}));
}

// Hard stops stay where they lie on gradients of every kind and size, however long: each
// pixel shows the band its centre lies in, exactly, but within a third of a pixel of an
// edge, where a rasteriser's rounding may tip it either way.
TEST(Canvas, HardStopsStayHardOnGradientsOfAnySize) {
  constexpr double pi = 3.141592653589793;
  const std::array<ColorF, 3> colors{ColorF{0.9f, 0.1f, 0.1f, 1}, ColorF{0.1f, 0.6f, 0.2f, 1}, ColorF{0.1f, 0.2f, 0.8f, 1}};
  const auto band = [&](float from, float to) {
    return std::vector<GradientStop>{{0, colors[0]}, {from, colors[0]}, {from, colors[1]},
                                     {to, colors[1]},  {to, colors[2]},   {1, colors[2]}};
  };
  struct Case {
    const char* name;
    Paint paint;
    float from, to;
    // The pixel centre's position along the gradient, and the pixels one unit of it spans there.
    std::function<std::pair<double, double>(double x, double y)> place;
  };
  const auto linear = [](double x0, double y0, double x1, double y1) {
    return [=](double x, double y) {
      const double dx = x1 - x0, dy = y1 - y0, l2 = dx * dx + dy * dy;
      return std::pair{((x - x0) * dx + (y - y0) * dy) / l2, std::sqrt(l2)};
    };
  };
  const auto radial = [](double cx, double cy, double radius, double y_scale) {
    return [=](double x, double y) {
      return std::pair{std::hypot(x - cx, (y - cy) / y_scale) / radius, radius * std::min(1.0, y_scale)};
    };
  };
  const auto conic = [&](double cx, double cy, double start) {
    return [=](double x, double y) {
      const double turns = (std::atan2(y - cy, x - cx) - start) / (2 * pi);
      return std::pair{turns - std::floor(turns), 2 * pi * std::hypot(x - cx, y - cy)};
    };
  };
  const std::vector<GradientStop> near_band = band(0.3f, 0.55f), far_band = band(0.5f, 0.5001f);
  const std::vector<GradientStop> radial_band = band(0.0006f, 0.0009f), conic_band = band(0.4999f, 0.5008f);
  const Case cases[] = {
      {"linear across the canvas", Paint::linear_gradient(2, 5, 60, 40, near_band), 0.3f, 0.55f, linear(2, 5, 60, 40)},
      {"linear 100,000 px long, turned", Paint::linear_gradient(-50000, -30000, 50000, 30000, far_band), 0.5f, 0.5001f,
       linear(-50000, -30000, 50000, 30000)},
      {"radial round the canvas", Paint::radial_gradient(30, 34, 0, 40, near_band), 0.3f, 0.55f, radial(30, 34, 40, 1)},
      {"elliptic, 50,000 px across", Paint::radial_gradient(32, 30, 0, 50000, radial_band, 0.6f), 0.0006f, 0.0009f,
       radial(32, 30, 50000, 0.6)},
      {"conic round the canvas", Paint::conic_gradient(33, 30, 0.4f, near_band), 0.3f, 0.55f, conic(33, 30, 0.4)},
      {"conic round a centre 5,000 px away", Paint::conic_gradient(20, -5000, -1.5707964f, conic_band), 0.4999f, 0.5008f,
       conic(20, -5000, -1.5707964)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(64);
    REQUIRE_CONTEXT(f);
    Path all;
    all.rect(0, 0, 64, 64);
    Paint paint = c.paint;
    paint.anti_alias = false;
    f.canvas->fill_path(all, paint);
    auto shot = f.canvas->screenshot();
    ASSERT_TRUE(shot) << shot.error();
    int wrong = 0, banded = 0;
    for (std::uint32_t y = 0; y < 64; ++y) {
      for (std::uint32_t x = 0; x < 64; ++x) {
        const auto [t, pixels_per_unit] = c.place(x + 0.5, y + 0.5);
        const std::size_t expected = t < c.from ? 0 : t < c.to ? 1 : 2;
        const double to_edge = std::min(std::abs(t - c.from), std::abs(t - c.to)) * pixels_per_unit;
        const std::array<int, 4> drawn = f.at(*shot, x, y);
        bool matched = false;
        for (std::size_t k = 0; k < 3; ++k) {
          const std::array<int, 4> want{static_cast<int>(std::lround(colors[k].r * 255)), static_cast<int>(std::lround(colors[k].g * 255)),
                                        static_cast<int>(std::lround(colors[k].b * 255)), 255};
          if (!near(drawn, want, 1)) continue;
          matched = true;
          if (k != expected && to_edge > 0.35) ++wrong;
          banded += k == 1;
        }
        if (!matched) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
    // The middle band shows: the case draws all three.
    EXPECT_GT(banded, 0);
  }
}

// Equal stop lists share a ramp, kept for later frames; more distinct gradients than the
// ramps hold at once are drawn all the same, in the order they were queued.
TEST(Canvas, GradientRampsAreSharedKeptAndReusedWhenAllAreTaken) {
  Fixture f(64);
  REQUIRE_CONTEXT(f);
  const GradientStop stops[] = {{0, {1, 0, 0, 1}}, {0.5f, {0, 1, 0, 1}}, {1, {0, 0, 1, 1}}};
  Path left, right;
  left.rect(0, 0, 32, 64);
  right.rect(32, 0, 32, 64);
  const auto draw_two = [&] {
    f.canvas->fill_path(left, Paint::linear_gradient(0, 0, 32, 0, stops));
    f.canvas->fill_path(right, Paint::radial_gradient(48, 32, 0, 40, stops));
    f.canvas->flush();
  };
  draw_two();
  EXPECT_EQ(f.canvas->counters().ramp_rows_filled, 1u);
  draw_two();
  EXPECT_EQ(f.canvas->counters().ramp_rows_filled, 1u);

  // 700 one-pixel squares, each a gradient of its own colour.
  constexpr int count = 700;
  const auto color_of = [](int i) {
    return ColorF{static_cast<float>(i % 256) / 255, static_cast<float>(i / 256 * 80) / 255, 0.5f, 1};
  };
  for (int i = 0; i < count; ++i) {
    const GradientStop solid[] = {{0, color_of(i)}, {1, color_of(i)}};
    Path pixel;
    pixel.rect(static_cast<float>(i % 64), static_cast<float>(i / 64), 1, 1);
    // Radial: a linear one's opaque inside between two stops would take its colours from
    // the vertices rather than the ramp.
    f.canvas->fill_path(pixel, Paint::radial_gradient(0, 0, 0, 100, solid));
  }
  auto shot = f.canvas->screenshot();
  ASSERT_TRUE(shot) << shot.error();
  for (int i = 0; i < count; ++i) {
    const ColorF c = color_of(i);
    ASSERT_TRUE(near(f.at(*shot, static_cast<std::uint32_t>(i % 64), static_cast<std::uint32_t>(i / 64)),
                     {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)), 128, 255}, 1))
        << "square " << i;
  }
}

// Positions that are not numbers or infinite, stops that go back, shapes of no size and
// places far out draw what their stops allow, without fault.
TEST(Canvas, GradientsOfHostileStopsAndPlacesDraw) {
  Fixture f(32);
  REQUIRE_CONTEXT(f);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const GradientStop odd[] = {{nan, {1, 0, 0, 1}}, {inf, {0, 0, 1, 1}}, {-inf, {0, 1, 0, 1}}, {0.5f, {1, 1, 0, 1}}};
  const GradientStop green[] = {{0.5f, {0, 1, 0, 1}}};
  Path all;
  all.rect(0, 0, 32, 32);
  for (const Paint& paint : {Paint::linear_gradient(0, 0, 32, 0, odd), Paint::linear_gradient(5, 5, 5, 5, odd),
                             Paint::radial_gradient(16, 16, 10, 10, odd), Paint::radial_gradient(16, 16, 0, 1e30f, odd, 0),
                             Paint::conic_gradient(1e30f, -1e30f, nan, odd), Paint::linear_gradient(0, 0, nan, inf, odd),
                             Paint::linear_gradient(0, 0, 32, 0, {})}) {
    f.canvas->fill_path(all, paint);
  }
  f.canvas->fill_path(all, Paint::radial_gradient(16, 16, 0, 100, green));
  auto shot = f.canvas->screenshot();
  ASSERT_TRUE(shot) << shot.error();
  EXPECT_TRUE(near(f.at(*shot, 16, 16), {0, 255, 0, 255}));
}

TEST(Canvas, ImagesAreUploadedOnceAndDrawnAsPaint) {
  Fixture f;
  REQUIRE_CONTEXT(f);
  const std::uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  auto id = f.canvas->create_image({PixelFormat::rgba8, pixels, 2, 2, 2}, image_flags::nearest);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(f.canvas->counters().texture_uploads, 1u);
  EXPECT_EQ(f.canvas->image_size(*id), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
  Path rect;
  rect.rect(0, 0, 8, 8);
  f.canvas->fill_path(rect, Paint::image(*id, 0, 0, 8, 8, 0, 1));
  auto shot = f.canvas->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(near(f.at(*shot, 1, 1), {255, 0, 0, 255}));
  EXPECT_TRUE(near(f.at(*shot, 6, 1), {0, 255, 0, 255}));
  EXPECT_TRUE(near(f.at(*shot, 1, 6), {0, 0, 255, 255}));
  // Straight alpha is premultiplied on the way.
  EXPECT_TRUE(near(f.at(*shot, 6, 6), {128, 128, 128, 128}));
  f.canvas->delete_image(*id);
  EXPECT_FALSE(f.canvas->image_size(*id));
  EXPECT_FALSE(f.canvas->create_image_empty(0, 4, PixelFormat::rgba8, 0));
  EXPECT_FALSE(f.canvas->create_image_empty(f.canvas->max_texture_size() + 1, 4, PixelFormat::rgba8, 0));
}

// A released target keeps its pixels once the queue is drawn, and is drawn into again
// (through a stencil, made anew) as any image is.
TEST(Canvas, AReleasedTargetKeepsItsPixelsAndIsDrawnIntoAgain) {
  Fixture f;
  REQUIRE_CONTEXT(f);
  auto layer = f.canvas->create_image_empty(16, 16, PixelFormat::rgba8, image_flags::flip_y | image_flags::premultiplied);
  ASSERT_TRUE(layer);
  f.canvas->set_render_target(RenderTarget::of(*layer));
  f.canvas->clear_rect(0, 0, 16, 16, {0, 0, 0, 0});
  Path top;
  top.rect(0, 0, 16, 4);
  f.canvas->fill_path(top, Paint::color({1, 0, 0, 1}));
  f.canvas->release_target(*layer);
  f.canvas->flush();
  // A concave shape needs the stencil the release let go of.
  Path notch;
  notch.move_to(0, 8);
  notch.line_to(16, 8);
  notch.line_to(16, 16);
  notch.line_to(8, 10);
  notch.line_to(0, 16);
  notch.close();
  f.canvas->fill_path(notch, Paint::color({0, 1, 0, 1}));
  f.canvas->set_render_target(RenderTarget::screen());
  Path place;
  place.rect(0, 0, 16, 16);
  f.canvas->fill_path(place, Paint::image(*layer, 0, 0, 16, 16, 0, 1));
  auto shot = f.canvas->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(near(f.at(*shot, 4, 1), {255, 0, 0, 255}));
  EXPECT_TRUE(near(f.at(*shot, 2, 9), {0, 255, 0, 255}));
  // Inside the notch: nothing.
  EXPECT_TRUE(near(f.at(*shot, 8, 14), {0, 0, 0, 0}));
  EXPECT_TRUE(near(f.at(*shot, 4, 6), {0, 0, 0, 0}));
}

// A flush of many large draws waits for the GL between them, so that what it holds binned
// stays bounded; every draw is still blended in order.
TEST(Canvas, AFlushOfManyLargeDrawsWaitsBetweenThemAndDrawsThemAll) {
  constexpr std::uint32_t size = 512;
  Fixture f(size);
  REQUIRE_CONTEXT(f);
  const std::uint64_t before = f.canvas->counters().drawn_waits;
  // 300 canvases of translucent pixels (none hides another): past 64 Mpx handed over.
  std::array<double, 4> expected{0, 0, 0, 0};
  for (int i = 0; i < 300; ++i) {
    Path all;
    all.rect(0, 0, size, size);
    const std::array<double, 4> colour = i % 3 == 0 ? std::array<double, 4>{0.5, 0, 0, 0.5}
                                         : i % 3 == 1 ? std::array<double, 4>{0, 0.5, 0, 0.5}
                                                      : std::array<double, 4>{0, 0, 0.5, 0.5};
    f.canvas->fill_path(all, Paint::color(ColorF{static_cast<float>(colour[0] * 2), static_cast<float>(colour[1] * 2),
                                                 static_cast<float>(colour[2] * 2), 0.5f}));
    for (int c = 0; c < 4; ++c) expected[c] = colour[c] + expected[c] * 0.5;
  }
  auto shot = f.canvas->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_GE(f.canvas->counters().drawn_waits - before, 1u);
  const std::array<int, 4> want{static_cast<int>(std::lround(expected[0] * 255)), static_cast<int>(std::lround(expected[1] * 255)),
                                static_cast<int>(std::lround(expected[2] * 255)), static_cast<int>(std::lround(expected[3] * 255))};
  EXPECT_TRUE(near(f.at(*shot, 10, 10), want, 3));
  EXPECT_TRUE(near(f.at(*shot, 500, 500), want, 3));
}

TEST(Canvas, RenderTargetsCompositeOperationsAndBlur) {
  Fixture f;
  REQUIRE_CONTEXT(f);
  auto layer = f.canvas->create_image_empty(16, 16, PixelFormat::rgba8, image_flags::flip_y | image_flags::premultiplied);
  ASSERT_TRUE(layer);
  f.canvas->set_render_target(RenderTarget::of(*layer));
  f.canvas->clear_rect(0, 0, 16, 16, {0, 0, 0, 0});
  Path top;
  top.rect(0, 0, 16, 4);
  f.canvas->fill_path(top, Paint::color({1, 0, 0, 1}));
  Path all;
  all.rect(0, 0, 16, 16);
  f.canvas->set_global_composite_operation(CompositeOperation::source_in);
  f.canvas->fill_path(all, Paint::color({0, 0, 1, 1}));
  f.canvas->set_global_composite_operation(CompositeOperation::source_over);
  f.canvas->set_render_target(RenderTarget::screen());
  Path place;
  place.rect(0, 0, 16, 16);
  f.canvas->fill_path(place, Paint::image(*layer, 0, 0, 16, 16, 0, 1));
  auto blurred = f.canvas->create_image_empty(16, 16, PixelFormat::rgba8, image_flags::flip_y | image_flags::premultiplied);
  ASSERT_TRUE(blurred);
  f.canvas->filter_image(*blurred, *layer, 2);
  Path right;
  right.rect(16, 0, 16, 16);
  f.canvas->fill_path(right, Paint::image(*blurred, 16, 0, 16, 16, 0, 1));
  auto shot = f.canvas->screenshot();
  ASSERT_TRUE(shot);
  // The layer comes back upright, recoloured where it was drawn.
  EXPECT_TRUE(near(f.at(*shot, 4, 1), {0, 0, 255, 255}));
  EXPECT_TRUE(near(f.at(*shot, 4, 10), {0, 0, 0, 0}));
  // The blur spreads the band downwards and keeps it on top.
  const auto inside = f.at(*shot, 20, 1), below = f.at(*shot, 20, 6);
  EXPECT_GT(inside[2], 150);
  EXPECT_LT(inside[2], 255);
  EXPECT_GT(below[2], 5);
  EXPECT_LT(below[2], inside[2]);
  EXPECT_TRUE(near(f.at(*shot, 20, 14), {0, 0, 0, 0}));
}

TEST(Canvas, StrokesWithCapsAndDashes) {
  Fixture f;
  REQUIRE_CONTEXT(f);
  Path line;
  line.move_to(4, 8);
  line.line_to(28, 8);
  Paint pen = Paint::color({1, 1, 1, 1});
  pen.line_width = 4;
  pen.line_cap = LineCap::butt;
  f.canvas->stroke_path(line, pen);
  Path dashed;
  dashed.move_to(4, 20);
  dashed.line_to(28, 20);
  const float dashes[] = {4, 4};
  pen.set_line_dash(dashes);
  pen.line_cap = LineCap::square;
  pen.line_width = 2;
  f.canvas->stroke_path(dashed, pen);
  auto shot = f.canvas->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(near(f.at(*shot, 10, 7), {255, 255, 255, 255}));
  EXPECT_TRUE(near(f.at(*shot, 10, 10), {0, 0, 0, 0}));
  EXPECT_TRUE(near(f.at(*shot, 2, 8), {0, 0, 0, 0}));
  // Dash 4..8 with square caps covers 3..9; the gap from 9 to 11 stays empty.
  EXPECT_TRUE(near(f.at(*shot, 6, 20), {255, 255, 255, 255}));
  EXPECT_TRUE(near(f.at(*shot, 10, 20), {0, 0, 0, 0}));
  // Translucent strokes are drawn once where segments overlap.
  Fixture g;
  Path corner;
  corner.move_to(4, 4);
  corner.line_to(20, 4);
  corner.line_to(20, 20);
  Paint half = Paint::color({1, 0, 0, 0.5f});
  half.line_width = 6;
  g.canvas->stroke_path(corner, half);
  auto corner_shot = g.canvas->screenshot();
  ASSERT_TRUE(corner_shot);
  EXPECT_TRUE(near(g.at(*corner_shot, 20, 4), {128, 0, 0, 128}));
}

// A pattern far finer than a pixel along a line ten million pixels long is cut into a
// bounded number of dashes; the rest of the line is drawn undashed.
TEST(Canvas, AFinePatternOnALongLineIsCutIntoBoundedDashes) {
  Fixture f;
  REQUIRE_CONTEXT(f);
  Path line;
  line.move_to(-1e7f, 8);
  line.line_to(28, 8);
  Paint pen = Paint::color({1, 1, 1, 1});
  pen.line_width = 4;
  const float dashes[] = {0.01f, 0.01f};
  pen.set_line_dash(dashes);
  f.canvas->stroke_path(line, pen);
  auto shot = f.canvas->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(near(f.at(*shot, 10, 8), {255, 255, 255, 255}));
  EXPECT_TRUE(near(f.at(*shot, 10, 14), {0, 0, 0, 0}));
}

// The strokes of one frame share a budget of 32,768 dashes: lines of 14,900 dashes each are
// dashed until one runs out of it, which is drawn undashed from there, as are the later
// ones; the next frame starts the budget again.
TEST(Canvas, TheStrokesOfAFrameShareABudgetOfDashes) {
  Fixture f;
  REQUIRE_CONTEXT(f);
  Path line;
  line.move_to(-270, 8);
  line.line_to(28, 8);
  Paint pen = Paint::color({1, 1, 1, 1});
  pen.line_width = 4;
  const auto drawn = [&](const Paint& paint) {
    f.canvas->clear_rect(0, 0, 32, 32, {0, 0, 0, 0});
    f.canvas->stroke_path(line, paint);
    auto shot = f.canvas->screenshot();
    EXPECT_TRUE(shot);
    return shot ? shot->rgba : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> solid = drawn(pen);
  const float dashes[] = {0.01f, 0.01f};
  pen.set_line_dash(dashes);
  struct Line {
    bool dashed_in_view;
    bool ran_out;
  };
  const std::vector<Line> lines = {{true, false}, {true, false}, {false, true}, {false, true}};
  for (int frame = 0; frame < 2; ++frame) {
    f.canvas->start_frame();
    EXPECT_FALSE(f.canvas->dashes_ran_out());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(frame) + ", line " + std::to_string(i));
      const std::vector<std::uint8_t> pixels = drawn(pen);
      EXPECT_EQ(pixels != solid, lines[i].dashed_in_view);
      EXPECT_EQ(f.canvas->dashes_ran_out(), lines[i].ran_out);
    }
  }
}

TEST(Canvas, BackdropBlurSmoothsWhatLiesBeneath) {
  Fixture f;
  REQUIRE_CONTEXT(f);
  Path left;
  left.rect(0, 0, 16, 32);
  f.canvas->fill_path(left, Paint::color({1, 1, 1, 1}));
  Path area;
  area.rect(8, 8, 16, 16);
  f.canvas->fill_path_with_backdrop_blur(area, 3);
  auto shot = f.canvas->screenshot();
  ASSERT_TRUE(shot);
  const auto edge_left = f.at(*shot, 14, 16), edge_right = f.at(*shot, 17, 16);
  EXPECT_LT(edge_left[0], 250);
  EXPECT_GT(edge_right[0], 10);
  EXPECT_GT(edge_left[0], edge_right[0]);
  // Outside the path nothing changes.
  EXPECT_TRUE(near(f.at(*shot, 17, 4), {0, 0, 0, 0}));
  EXPECT_TRUE(near(f.at(*shot, 14, 4), {255, 255, 255, 255}));
}

TEST(Canvas, DiscardDropsQueuedDrawing) {
  Fixture f;
  REQUIRE_CONTEXT(f);
  f.canvas->flush();
  Path rect;
  rect.rect(0, 0, 32, 32);
  f.canvas->fill_path(rect, Paint::color({1, 1, 1, 1}));
  f.canvas->discard();
  auto shot = f.canvas->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(near(f.at(*shot, 5, 5), {0, 0, 0, 0}));
}

// The header each context's version strings choose, by its first line and what it spells.
TEST(ShaderDialect, FollowsTheContextsVersionStrings) {
  struct Case {
    const char* version;
    const char* glsl;
    const char* first_line;
    bool modern;
  };
  const Case cases[] = {
      {"OpenGL ES 3.2 Mesa 22.3.6", "OpenGL ES GLSL ES 3.20", "#version 100", false},
      {"OpenGL ES 2.0 Mesa 22.3.6", "OpenGL ES GLSL ES 1.0.16", "#version 100", false},
      {nullptr, nullptr, "#version 100", false},
      {"4.5 (Compatibility Profile) Mesa 22.3.6", "4.50", "#version 150", true},
      {"4.5 (Core Profile) Mesa 22.3.6", "4.50", "#version 150", true},
      {"3.1 Mesa 22.3.6", "1.40", "#version 130", true},
      {"3.0 Mesa 22.3.6", "1.30", "#version 130", true},
      {"2.1 Mesa 22.3.6", "1.20", "#version 120", false},
      {"2.1 Mesa 22.3.6", nullptr, "#version 120", false},
      {"2.1 Mesa 22.3.6", "garbage", "#version 120", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version ? c.version : "no version") + " / " + (c.glsl ? c.glsl : "no GLSL version"));
    const ShaderDialect d = shader_dialect(c.version, c.glsl);
    EXPECT_EQ(d.vertex_header.substr(0, d.vertex_header.find('\n')), c.first_line);
    EXPECT_EQ(d.fragment_header.substr(0, d.fragment_header.find('\n')), c.first_line);
    EXPECT_EQ(d.vertex_array, c.modern);
    EXPECT_EQ(d.fragment_output.empty(), !c.modern);
    EXPECT_EQ(d.fragment_header.find("gl_FragColor") == std::string::npos, c.modern);
    // Only GLSL ES takes (and needs) a default float precision.
    EXPECT_EQ(d.fragment_header.find("precision highp float;") != std::string::npos,
              std::string_view(c.first_line) == "#version 100");
  }
}


}  // namespace
}  // namespace i_tarno_renderer_glcanvas::canvas

namespace canvas = i_tarno_renderer_glcanvas::canvas;

namespace {

struct ThinningCase {
  const char* name;
  std::function<void(canvas::Path&)> build;
  std::size_t at_most;  // points of the flattened path
};

}  // namespace

// Segments far shorter than a pixel, or lying along one line, are flattened into a few
// chords that stay within an eighth of a pixel of every point left out; points that turn
// by more are kept.
TEST(Canvas, PathsOfManyTinySegmentsFlattenIntoFewPoints) {
  constexpr int n = 10'000;
  const ThinningCase cases[] = {
      {"a line of 10,000 collinear segments",
       [](canvas::Path& p) {
         p.move_to(0, 0);
         for (int i = 1; i <= n; ++i) p.line_to(400.0f * i / n, 300.0f * i / n);
       },
       n / 16},
      {"a circle of 10,000 segments",
       [](canvas::Path& p) {
         p.move_to(120, 100);
         for (int i = 1; i < n; ++i) {
           const double a = 2 * 3.14159265358979 * i / n;
           p.line_to(static_cast<float>(100 + 20 * std::cos(a)), static_cast<float>(100 + 20 * std::sin(a)));
         }
         p.close();
       },
       n / 16},
      {"a zigzag of a pixel", [](canvas::Path& p) {
         p.move_to(0, 0);
         for (int i = 1; i <= 1000; ++i) p.line_to(static_cast<float>(i), static_cast<float>(i % 2));
       },
       1001},
  };
  for (const ThinningCase& c : cases) {
    SCOPED_TRACE(c.name);
    canvas::Path path;
    c.build(path);
    canvas::FlatPath flat;
    canvas::flatten(path, canvas::Transform2D{}, flat);
    ASSERT_EQ(flat.contours.size(), 1u);
    EXPECT_LE(flat.points.size(), c.at_most);
    EXPECT_GE(flat.points.size(), c.at_most == 1001 ? 1001u : 8u);
    // Every original point lies within an eighth of a pixel of the thinned polyline.
    std::vector<canvas::Point> original;
    for (const canvas::Path::Command& command : path.commands())
      if (command.verb == canvas::Path::Verb::line || command.verb == canvas::Path::Verb::move)
        original.push_back({command.v[0], command.v[1]});
    float worst = 0;
    for (const canvas::Point& p : original) {
      float best = 1e9f;
      for (std::size_t i = 0; i + 1 < flat.points.size(); ++i) {
        const canvas::Point a = flat.points[i], b = flat.points[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
        const float t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0f, 1.0f) : 0.0f;
        best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
      }
      worst = std::max(worst, best);
    }
    EXPECT_LE(worst, 0.13f);
  }
}

namespace i_tarno_renderer_glcanvas::canvas {
namespace {

std::vector<std::uint8_t> dejavu_sans() {
  std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Glyph ids of DejaVu Sans.
constexpr std::uint32_t glyph_h = 43, glyph_o = 50;

// Frames of glyphs at hundreds of sizes keep the atlas within its pages: the least
// recently drawn pages are emptied for new glyphs, and a glyph whose page was emptied is
// rasterised again and drawn.
TEST(Canvas, TheGlyphAtlasStaysWithinItsBudgetAcrossManySizes) {
  Fixture f(64);
  REQUIRE_CONTEXT(f);
  const std::vector<std::uint8_t> bytes = dejavu_sans();
  if (bytes.empty()) GTEST_SKIP() << "DejaVuSans.ttf is missing";
  Canvas& c = *f.canvas;
  const FontId font = *c.text_context()->add_font(nullptr, bytes, 0);
  const PositionedGlyph glyphs[] = {{glyph_h, 2, 60}, {glyph_o, 2, 60}};
  const auto draw_at = [&](float size) {
    Paint ink = Paint::color({0, 0, 0, 1});
    ink.font_size = size;
    c.fill_glyphs(font, glyphs, ink);
  };
  const auto ink_drawn = [&] {
    const Pixels p = *c.screenshot();
    std::size_t inked = 0;
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) inked += p.rgba[i] > 128;
    return inked;
  };
  draw_at(40);
  const std::size_t first_ink = ink_drawn();
  ASSERT_GT(first_ink, 100u);
  for (int frame = 0; frame < 3; ++frame) {
    c.start_frame();
    for (float size = 20; size <= 190; size += 0.05f) draw_at(size);
    c.flush();
    EXPECT_LE(c.glyph_atlas_bytes(), Canvas::max_atlas_pages * 1024 * 1024 + Canvas::max_scratch_pages * 2048 * 2048);
  }
  EXPECT_GT(c.counters().glyph_atlas_evictions, 0u);
  // The first glyphs' page was emptied long ago.
  const std::uint64_t misses = c.counters().glyph_atlas_misses;
  c.clear_rect(0, 0, 64, 64, {0, 0, 0, 0});
  draw_at(40);
  EXPECT_EQ(ink_drawn(), first_ink);
  EXPECT_EQ(c.counters().glyph_atlas_misses, misses + 2);
}

// A glyph far larger than the atlas is drawn where the target shows it, a tile at a time,
// also in a frame of so many that their tiles, with no room to keep them, fill the scratch
// pages again and again, and turned.
TEST(Canvas, GlyphsTooLargeForTheAtlasAreDrawnWhereTheTargetShowsThem) {
  Fixture f(64);
  REQUIRE_CONTEXT(f);
  const std::vector<std::uint8_t> bytes = dejavu_sans();
  if (bytes.empty()) GTEST_SKIP() << "DejaVuSans.ttf is missing";
  Canvas& c = *f.canvas;
  const FontId font = *c.text_context()->add_font(nullptr, bytes, 0);
  // The 'H' of 3,000 px, its left stem over the target.
  const PositionedGlyph h[] = {{glyph_h, -300, 2000}};
  Paint ink = Paint::color({0, 0, 1, 1});
  ink.font_size = 3000;
  c.start_frame();
  c.fill_glyphs(font, h, ink);
  const Pixels one = *c.screenshot();
  EXPECT_TRUE(near(f.at(one, 10, 32), {0, 0, 255, 255}));
  EXPECT_GT(c.counters().large_glyph_tiles, 0u);
  EXPECT_EQ(c.counters().glyph_atlas_misses, 0u);
  c.clear_rect(0, 0, 64, 64, {0, 0, 0, 0});
  const std::uint64_t refills = c.counters().scratch_refills;
  c.limit_glyph_tile_pages(0);
  // The stem's left edge across the middle, slanted, its cells partly inked.
  const PositionedGlyph edge[] = {{glyph_h, -270, 2000}};
  c.save();
  c.translate(32, 32);
  c.rotate(0.5f);
  c.translate(-32, -32);
  for (int i = 0; i < 40000; ++i) {
    Paint faint = Paint::color({0, 0, 1, 0.5f});
    faint.font_size = 3000;
    c.fill_glyphs(font, edge, faint);
  }
  c.restore();
  const Pixels many = *c.screenshot();
  EXPECT_GT(c.counters().scratch_refills, refills);
  EXPECT_GT(f.at(many, 50, 32)[3], 250);
  EXPECT_EQ(f.at(many, 5, 32)[3], 0);
  c.clear_rect(0, 0, 64, 64, {0, 0, 0, 0});
  c.save();
  c.translate(64, 0);
  c.rotate(static_cast<float>(M_PI / 2));
  c.fill_glyphs(font, h, ink);
  c.restore();
  const Pixels turned = *c.screenshot();
  EXPECT_TRUE(near(f.at(turned, 32, 10), {0, 0, 255, 255}));
}

// A large glyph drawn many times over in one frame, with no room to keep its tiles, has
// them rasterised once for the frame, not once a draw.
TEST(Canvas, ALargeGlyphDrawnOverAndOverIsRasterisedOnceAFrame) {
  Fixture f(64);
  REQUIRE_CONTEXT(f);
  const std::vector<std::uint8_t> bytes = dejavu_sans();
  if (bytes.empty()) GTEST_SKIP() << "DejaVuSans.ttf is missing";
  Canvas& c = *f.canvas;
  const FontId font = *c.text_context()->add_font(nullptr, bytes, 0);
  c.limit_glyph_tile_pages(0);
  const PositionedGlyph edge[] = {{glyph_h, -270, 2000}};
  const auto frame = [&](int draws) {
    const std::uint64_t before = c.counters().large_glyph_tiles;
    c.start_frame();
    c.clear_rect(0, 0, 64, 64, {0, 0, 0, 0});
    for (int i = 0; i < draws; ++i) {
      Paint faint = Paint::color({0, 0, 1, 0.02f});
      faint.font_size = 3000;
      c.fill_glyphs(font, edge, faint);
    }
    const Pixels picture = *c.screenshot();
    return std::pair{c.counters().large_glyph_tiles - before, picture};
  };
  const auto [once, faint] = frame(1);
  ASSERT_GT(once, 0u);
  const auto [many, dense] = frame(2000);
  EXPECT_EQ(many, once);
  // The stem's inside builds up (eight-bit blending stalls short of full); left of its
  // edge stays clear.
  EXPECT_GT(f.at(dense, 50, 32)[3], 200);
  EXPECT_LT(f.at(faint, 50, 32)[3], 10);
  EXPECT_EQ(f.at(dense, 5, 32)[3], 0);
}

// Large texts of every kind, each over the last: upright, turned, stroked, translucent,
// clipped, a fraction of a pixel apart, and one far beyond the target's edges.
void draw_large_texts(Canvas& c, FontId font, float shift_x = 0) {
  const PositionedGlyph glyphs[] = {{glyph_h, 0, 0}, {glyph_o, 250, 0}};
  struct Text {
    ColorF color;
    float size, x, y, angle;
    bool stroke, clip;
  };
  const Text texts[] = {
      {{0.2f, 0.3f, 0.9f, 1}, 300, -20.3f, 250.6f, 0, false, false},
      {{0.9f, 0.2f, 0.1f, 1}, 300.5f, -20.1f, 250.8f, 0, false, false},
      {{0.9f, 0.8f, 0.1f, 0.6f}, 300, 12.55f, 250.6f, 0, false, false},
      {{0.1f, 0.6f, 0.2f, 0.5f}, 420, -70.7f, 330.2f, 0, false, false},
      {{0, 0, 0, 1}, 260, 10.5f, 200.25f, 0.4f, false, true},
      {{0.5f, 0, 0.5f, 1}, 350, -40, 300, 0, true, false},
      {{0.1f, 0.1f, 0.1f, 1}, 5000, -900, 3900, 0, false, false},
  };
  for (const Text& t : texts) {
    Paint ink = Paint::color(t.color);
    ink.font_size = t.size;
    ink.line_width = 6;
    c.save();
    if (t.clip) c.intersect_scissor(20, 14, 50, 61);
    c.translate(t.x + shift_x, t.y);
    c.rotate(t.angle);
    if (t.stroke) {
      c.stroke_glyphs(font, glyphs, ink);
    } else {
      c.fill_glyphs(font, glyphs, ink);
    }
    c.restore();
  }
}

// A tile of a large glyph has the same coverage however much of its band is rasterised
// with it: from the band's left to the tile, or the whole band, or (for the first band)
// the whole glyph; upright, turned or stroked.
TEST(TextContext, ATilesCoverageFollowsFromItsPlaceAlone) {
  const std::vector<std::uint8_t> bytes = dejavu_sans();
  if (bytes.empty()) GTEST_SKIP() << "DejaVuSans.ttf is missing";
  TextContext text;
  const FontId font = *text.add_font(nullptr, bytes, 0);
  struct Case {
    const char* name;
    std::uint32_t glyph;
    std::array<float, 4> matrix;
    float stroke;
  };
  const Case cases[] = {
      {"upright", glyph_o, {1, 0, 0, 1}, 0},
      {"turned", glyph_h, {0.8f, 0.6f, -0.6f, 0.8f}, 0},
      {"stroked", glyph_o, {1, 0, 0, 1}, 9},
  };
  const auto rasterised = [&](const std::shared_ptr<const DeviceOutline>& outline, TextContext::Region r) {
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(r.x1 - r.x0) * static_cast<std::size_t>(r.y1 - r.y0), 7);
    TextContext::TileRequest request{outline.get(), r, coverage.data()};
    text.rasterize_tiles({&request, 1});
    EXPECT_TRUE(request.rasterised);
    return coverage;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto outline = text.device_outline(font, k.glyph, 2400, k.matrix, 37, 11, k.stroke, {});
    ASSERT_TRUE(outline);
    const TextContext::Region box = TextContext::ink_box(*outline);
    ASSERT_GT(box.x1 - box.x0, glyph_band_columns * glyph_tile_size);
    const std::vector<std::uint8_t> whole = rasterised(outline, box);
    std::size_t differ = 0, inked = 0;
    for (std::int32_t row = 3; row < 6; ++row) {
      for (std::int32_t column = 0; column < 2 * glyph_band_columns; ++column) {
        const TextContext::Region tile = glyph_tile_rect(box, column, row);
        const std::int32_t left = glyph_band_left(box, column);
        const TextContext::Region band{left, tile.y0, std::min(left + glyph_band_columns * glyph_tile_size, box.x1), tile.y1};
        const std::vector<std::uint8_t> up_to = rasterised(outline, {left, tile.y0, tile.x1, tile.y1});
        const std::vector<std::uint8_t> all = rasterised(outline, band);
        for (std::int32_t y = tile.y0; y < tile.y1; ++y) {
          for (std::int32_t x = tile.x0; x < tile.x1; ++x) {
            const auto at = [&](const std::vector<std::uint8_t>& c, std::int32_t x0, std::int32_t x1, std::int32_t y0) {
              return c[static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(x1 - x0) + static_cast<std::size_t>(x - x0)];
            };
            const std::uint8_t value = at(up_to, left, tile.x1, tile.y0);
            differ += value != at(all, band.x0, band.x1, band.y0);
            if (left == box.x0) differ += value != at(whole, box.x0, box.x1, box.y0);
            inked += value != 0;
          }
        }
      }
    }
    EXPECT_GT(inked, 5000u);
    EXPECT_EQ(differ, 0u);
  }
}

// A stream of tiles is made on the context's threads while the caller goes on: each tile
// waited for is cut once, with the coverage it has rasterised alone; one skipped, or left
// when the stream ends, is either made whole before that or not at all; and nothing of an
// ended stream is cut once the next has begun.
TEST(TextContext, AStreamOfTilesCutsEachOnceWithItsOwnCoverage) {
  const std::vector<std::uint8_t> bytes = dejavu_sans();
  if (bytes.empty()) GTEST_SKIP() << "DejaVuSans.ttf is missing";
  TextContext text;
  const FontId font = *text.add_font(nullptr, bytes, 0);
  const auto outline = text.device_outline(font, glyph_o, 2400, {1, 0, 0, 1}, 5, 40, 0, {});
  ASSERT_TRUE(outline);
  const TextContext::Region box = TextContext::ink_box(*outline);
  std::vector<TextContext::TileRequest> tiles;
  for (std::int32_t row = 0; glyph_tile_size * row < box.y1 - box.y0; ++row) {
    for (std::int32_t column = 0; glyph_tile_size * column < box.x1 - box.x0; ++column)
      tiles.push_back({outline.get(), glyph_tile_rect(box, column, row), nullptr});
  }
  ASSERT_GT(tiles.size(), 100u);
  const auto alone = [&](const TextContext::Region& r) {
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(r.x1 - r.x0) * static_cast<std::size_t>(r.y1 - r.y0));
    TextContext::TileRequest request{outline.get(), r, coverage.data()};
    text.rasterize_tiles({&request, 1});
    return coverage;
  };
  struct Case {
    const char* name;
    std::function<bool(std::size_t)> skipped;
    // Tiles waited for before the stream ends, the rest left.
    std::size_t waited;
  };
  const Case cases[] = {
      {"every tile waited for", [](std::size_t) { return false; }, SIZE_MAX},
      {"every third skipped", [](std::size_t i) { return i % 3 == 1; }, SIZE_MAX},
      {"ended halfway", [](std::size_t) { return false; }, 40},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::vector<std::uint8_t>> cut(tiles.size());
    std::unique_ptr<std::atomic<int>[]> cuts(new std::atomic<int>[tiles.size()]);
    for (std::size_t i = 0; i < tiles.size(); ++i) cuts[i] = 0;
    text.start_tiles(tiles, [&](std::size_t i, bool rasterised, const std::uint8_t* coverage) {
      EXPECT_TRUE(rasterised);
      const TextContext::Region& r = tiles[i].rect;
      cut[i].assign(coverage, coverage + static_cast<std::size_t>(r.x1 - r.x0) * static_cast<std::size_t>(r.y1 - r.y0));
      ++cuts[i];
    });
    std::vector<bool> made(tiles.size(), false);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      if (k.skipped(i)) text.skip_tile(i);
    }
    for (std::size_t i = 0; i < std::min(k.waited, tiles.size()); ++i) made[i] = text.wait_tile(i);
    text.end_tiles();
    int total = 0;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      total += cuts[i];
      EXPECT_LE(cuts[i], 1) << "tile " << i;
      if (!k.skipped(i) && i < k.waited) {
        EXPECT_TRUE(made[i]) << "tile " << i;
      }
      if (made[i]) {
        EXPECT_EQ(cuts[i], 1) << "tile " << i;
      }
      if (cuts[i] == 1) {
        EXPECT_EQ(cut[i], alone(tiles[i].rect)) << "tile " << i;
      }
    }
    // A stream after it: nothing more of this one is cut.
    std::vector<TextContext::TileRequest> next(tiles.begin(), tiles.begin() + 8);
    text.start_tiles(next, [](std::size_t, bool, const std::uint8_t*) {});
    for (std::size_t i = 0; i < next.size(); ++i) EXPECT_TRUE(text.wait_tile(i));
    text.end_tiles();
    int after = 0;
    for (std::size_t i = 0; i < tiles.size(); ++i) after += cuts[i];
    EXPECT_EQ(after, total);
  }
}

// The tiles of large glyphs are kept: the next frame of the same texts rasterises none and
// gives the same pixels, as does one whose texts moved by whole pixels, and both give the
// pixels of tiles drawn from the scratch pages with none kept.
TEST(Canvas, TheTilesOfLargeGlyphsAreKeptFromFrameToFrame) {
  const std::vector<std::uint8_t> bytes = dejavu_sans();
  if (bytes.empty()) GTEST_SKIP() << "DejaVuSans.ttf is missing";
  constexpr std::uint32_t size = 96;
  struct Drawn {
    Pixels picture;
    std::uint64_t rasterised = 0, found = 0;
  };
  const auto frames = [&](std::size_t pages, float shift_x) {
    std::vector<Drawn> drawn;
    Fixture f(size);
    if (!f.canvas) return drawn;
    Canvas& c = *f.canvas;
    c.limit_glyph_tile_pages(pages);
    const FontId font = *c.text_context()->add_font(nullptr, bytes, 0);
    for (int frame = 0; frame < 3; ++frame) {
      const CanvasCounters before = c.counters();
      c.start_frame();
      c.clear_rect(0, 0, size, size, {0.95f, 0.95f, 0.9f, 1});
      draw_large_texts(c, font, frame == 2 ? shift_x : 0);
      drawn.push_back({*c.screenshot(), c.counters().large_glyph_tiles - before.large_glyph_tiles,
                       c.counters().large_glyph_tile_hits - before.large_glyph_tile_hits});
      EXPECT_LE(c.glyph_tile_pages(), pages);
    }
    return drawn;
  };
  const std::vector<Drawn> kept = frames(Canvas::max_tile_pages, 0);
  if (kept.empty()) GTEST_SKIP() << "no OpenGL context";
  EXPECT_GT(kept[0].rasterised, 0u);
  EXPECT_EQ(kept[1].rasterised, 0u);
  EXPECT_EQ(kept[1].found, kept[0].rasterised);
  EXPECT_TRUE(same_picture(kept[0].picture, kept[1].picture, 0));
  const std::vector<Drawn> scratch = frames(0, 0);
  EXPECT_EQ(scratch[1].rasterised, scratch[0].rasterised);
  EXPECT_EQ(scratch[1].found, 0u);
  EXPECT_TRUE(same_picture(kept[0].picture, scratch[0].picture, 0));
  // Moved right by 3 px: the same tiles, the picture moved.
  const std::vector<Drawn> moved = frames(Canvas::max_tile_pages, 3);
  EXPECT_EQ(moved[2].rasterised, 0u);
  std::size_t differ = 0;
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 3; x < size; ++x) {
      const std::uint8_t* a = &moved[2].picture.rgba[(std::size_t{y} * size + x) * 4];
      const std::uint8_t* b = &moved[0].picture.rgba[(std::size_t{y} * size + x - 3) * 4];
      // The clipped text's scissor stays where it was.
      const bool near_clip = x >= 17 && x < 76 && y >= 11 && y < 78;
      if (!near_clip && !std::equal(a, a + 4, b)) ++differ;
    }
  }
  EXPECT_EQ(differ, 0u);
}

// Kept tiles stay within their pages: frames whose tiles outgrow a page give up the least
// recently drawn page for the next, never one the frame draws from, so that a frame of more
// than the pages hold finds the same part of its tiles kept each time, and draws the same
// pixels as with room for all.
TEST(Canvas, KeptTilesOfLargeGlyphsStayWithinTheirPages) {
  const std::vector<std::uint8_t> bytes = dejavu_sans();
  if (bytes.empty()) GTEST_SKIP() << "DejaVuSans.ttf is missing";
  constexpr std::uint32_t size = 512;
  const auto frame = [&](Canvas& c, FontId font, float first_size) {
    c.start_frame();
    c.clear_rect(0, 0, size, size, {1, 1, 1, 1});
    // Sizes a pixel apart, each 'o' edge beside the last: many partly inked tiles.
    for (int i = 0; i < 40; ++i) {
      const PositionedGlyph o[] = {{glyph_o, -40, 480}};
      Paint ink = Paint::color({0, 0, 0, 0.2f});
      ink.font_size = first_size + static_cast<float>(i);
      c.fill_glyphs(font, o, ink);
    }
    return *c.screenshot();
  };
  Fixture roomy(size), tight(size);
  REQUIRE_CONTEXT(roomy);
  REQUIRE_CONTEXT(tight);
  const FontId roomy_font = *roomy.canvas->text_context()->add_font(nullptr, bytes, 0);
  const FontId tight_font = *tight.canvas->text_context()->add_font(nullptr, bytes, 0);
  // A page of 256 px: a frame's edges need several.
  tight.canvas->limit_glyph_tile_pages(1, 256);
  const Pixels expected = frame(*roomy.canvas, roomy_font, 600);
  std::uint64_t rasterised[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t before = tight.canvas->counters().large_glyph_tiles;
    EXPECT_TRUE(same_picture(frame(*tight.canvas, tight_font, 600), expected, 0));
    rasterised[i] = tight.canvas->counters().large_glyph_tiles - before;
    EXPECT_EQ(tight.canvas->glyph_tile_pages(), 1u);
  }
  // More than a page: some tiles are drawn from the scratch pages each frame, the kept
  // ones stay.
  EXPECT_GT(rasterised[1], 0u);
  EXPECT_LT(rasterised[1], rasterised[0]);
  EXPECT_EQ(rasterised[2], rasterised[1]);
  // Other sizes: the page is given up for them, and the first sizes are made anew.
  frame(*tight.canvas, tight_font, 900);
  frame(*tight.canvas, tight_font, 900);
  EXPECT_EQ(tight.canvas->glyph_tile_pages(), 1u);
  const std::uint64_t before = tight.canvas->counters().large_glyph_tiles;
  EXPECT_TRUE(same_picture(frame(*tight.canvas, tight_font, 600), expected, 0));
  EXPECT_EQ(tight.canvas->counters().large_glyph_tiles - before, rasterised[0]);
}

// A scene drawn in one flush, where later opaque drawing hides earlier drawing, gives the
// pixels it gives drawn a step at a time with a flush after each (which hides nothing),
// and leaves out what is hidden: whole draws, small glyphs, tiles and cells of large ones.
TEST(Canvas, DrawingHiddenUnderLaterOpaqueDrawingIsLeftOutWithTheSamePixels) {
  const std::vector<std::uint8_t> bytes = dejavu_sans();
  if (bytes.empty()) GTEST_SKIP() << "DejaVuSans.ttf is missing";
  constexpr std::uint32_t size = 96;
  using Step = std::function<void(Canvas&, FontId)>;
  const auto text = [](ColorF color, float font_size, float x, float y, float angle = 0) {
    return Step([=](Canvas& c, FontId font) {
      const PositionedGlyph glyphs[] = {{glyph_h, 0, 0}, {glyph_o, font_size * 0.75f, 0}};
      Paint ink = Paint::color(color);
      ink.font_size = font_size;
      c.save();
      c.translate(x, y);
      c.rotate(angle);
      c.fill_glyphs(font, glyphs, ink);
      c.restore();
    });
  };
  const auto rect = [](ColorF color, float x, float y, float w, float h) {
    return Step([=](Canvas& c, FontId) {
      Path path;
      path.rect(x, y, w, h);
      c.fill_path(path, Paint::color(color));
    });
  };
  const auto clear = [](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    return Step([=](Canvas& c, FontId) { c.clear_rect(x, y, w, h, {1, 1, 0, 0.5f}); });
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool hides;
  };
  const Case cases[] = {
      {"small texts under a rectangle",
       {text({1, 0, 0, 1}, 20, 4, 30), text({0, 0, 1, 0.5f}, 30, 10, 60), rect({0, 0.5f, 0, 1}, 0, 0, 96, 70.5f)},
       true},
      {"large texts under a larger opaque one",
       {text({1, 0, 0, 1}, 300, -20, 230), text({0, 1, 0, 0.6f}, 500, -60, 380), text({0, 0, 1, 1}, 900, -90, 700)},
       true},
      {"a turned large text under a clear",
       {text({1, 0, 0, 1}, 200, -20, 150, -0.3f), rect({0, 0, 1, 1}, 10.5f, 10.5f, 30, 30), clear(0, 0, 96, 50)},
       true},
      {"translucent large texts hide nothing",
       {text({1, 0, 0, 0.5f}, 300, -20, 230), text({0, 0, 1, 0.99f}, 600, -80, 450)},
       false},
      {"large texts over small ones over a rectangle",
       {rect({1, 1, 1, 1}, 0, 0, 96, 96), text({0, 0, 0, 1}, 12, 2, 20), text({0, 0, 0, 1}, 20, 28, 92),
        text({0.2f, 0.3f, 0.9f, 1}, 700, -60, 560)},
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Pixels pictures[2];
    std::uint64_t hidden[2] = {};
    for (int stepwise = 0; stepwise < 2; ++stepwise) {
      Fixture f(size);
      REQUIRE_CONTEXT(f);
      Canvas& c = *f.canvas;
      const FontId font = *c.text_context()->add_font(nullptr, bytes, 0);
      c.clear_rect(0, 0, size, size, {0.9f, 0.9f, 0.9f, 1});
      c.flush();
      const std::uint64_t before = c.counters().hidden_draws;
      for (const Step& step : k.steps) {
        step(c, font);
        if (stepwise) c.flush();
      }
      pictures[stepwise] = *c.screenshot();
      hidden[stepwise] = c.counters().hidden_draws - before;
    }
    EXPECT_TRUE(same_picture(pictures[0], pictures[1], 1));
    EXPECT_EQ(hidden[1], 0u);
    EXPECT_EQ(hidden[0] > 0, k.hides);
  }
}

// Glyphs, small or large, turned or not, leave the pixels outside the scissor alone.
// Which cells of the large glyphs' tiles later drawing hides is decided in strips of the
// target's rows on several threads: however many strips, and whether the tiles are kept or
// drawn from the scratch pages, a frame gives the pixels of one strip and hides as much,
// where a glyph's cells and the rectangles, clears and scissors hiding them cross the
// strips' edges, on the window and on an image drawn into.
TEST(Canvas, HiddenCellsOfLargeGlyphsDecidedInStripsGiveThePixelsOfOneStrip) {
  const std::vector<std::uint8_t> bytes = dejavu_sans();
  if (bytes.empty()) GTEST_SKIP() << "DejaVuSans.ttf is missing";
  constexpr std::uint32_t size = 200;
  const auto text = [](Canvas& c, FontId font, ColorF color, float font_size, float x, float y, float angle = 0) {
    const PositionedGlyph glyphs[] = {{glyph_h, 0, 0}, {glyph_o, font_size * 0.75f, 0}};
    Paint ink = Paint::color(color);
    ink.font_size = font_size;
    c.save();
    c.translate(x, y);
    c.rotate(angle);
    c.fill_glyphs(font, glyphs, ink);
    c.restore();
  };
  const auto rect = [](Canvas& c, ColorF color, float x, float y, float w, float h) {
    Path path;
    path.rect(x, y, w, h);
    c.fill_path(path, Paint::color(color));
  };
  // Opaque texts over one another, each edge beside the next, a translucent one, a turned
  // one under a half-pixel rectangle and a clear, one within a scissor.
  const auto scene = [&](Canvas& c, FontId font) {
    c.clear_rect(0, 0, size, size, {0.9f, 0.9f, 0.9f, 1});
    for (int i = 0; i < 12; ++i) text(c, font, {0.1f * static_cast<float>(i % 3), 0, 0.5f, 1}, 300 + 7.5f * i, -40, 230 + 3 * i);
    text(c, font, {1, 0, 0, 0.5f}, 250, -10, 200);
    text(c, font, {0, 0.6f, 0, 1}, 280, -30, 190, -0.3f);
    rect(c, {0, 0, 1, 1}, 20.5f, 37.5f, 60, 41);
    c.clear_rect(120, 90, 50, 33, {1, 1, 0, 1});
    c.save();
    c.intersect_scissor(30.5f, 110.25f, 120, 61);
    text(c, font, {0.2f, 0.2f, 0.2f, 1}, 400, -50, 330);
    c.restore();
    text(c, font, {0.8f, 0.4f, 0, 1}, 900, -120, 650);
  };
  struct Drawn {
    Pixels window, image;
    std::uint64_t hidden = 0;
  };
  const auto draw = [&](std::size_t strips, bool kept) -> std::optional<Drawn> {
    Fixture f(size);
    if (!f.canvas) return std::nullopt;
    Canvas& c = *f.canvas;
    // Room for no tile: every one drawn from the scratch pages.
    if (!kept) c.limit_glyph_tile_pages(0);
    c.set_hiding_strips(strips);
    const FontId font = *c.text_context()->add_font(nullptr, bytes, 0);
    Drawn drawn;
    const std::uint64_t hidden = c.counters().hidden_draws;
    const ImageId image = *c.create_image_empty(size, size, PixelFormat::rgba8, image_flags::premultiplied);
    c.set_render_target(RenderTarget::of(image));
    scene(c, font);
    c.set_render_target(RenderTarget::screen());
    scene(c, font);
    drawn.window = *c.screenshot();
    c.set_render_target(RenderTarget::of(image));
    drawn.image = *c.screenshot();
    drawn.hidden = c.counters().hidden_draws - hidden;
    return drawn;
  };
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept tiles" : "tiles not kept");
    const std::optional<Drawn> one = draw(1, kept);
    if (!one) GTEST_SKIP() << "no OpenGL context";
    EXPECT_GT(one->hidden, 0u);
    for (const std::size_t strips : {2u, 3u, 7u, 8u}) {
      SCOPED_TRACE(strips);
      const std::optional<Drawn> split = draw(strips, kept);
      ASSERT_TRUE(split);
      EXPECT_TRUE(same_picture(split->window, one->window, 1));
      EXPECT_TRUE(same_picture(split->image, one->image, 1));
      // A cell across a strip's edge is hidden, or not, in each strip.
      EXPECT_GE(split->hidden, one->hidden);
    }
  }
}

TEST(Canvas, GlyphsStayInsideTheScissorTurnedOrNot) {
  const std::vector<std::uint8_t> bytes = dejavu_sans();
  if (bytes.empty()) GTEST_SKIP() << "DejaVuSans.ttf is missing";
  for (const float size : {40.0f, 300.0f}) {
    for (const float angle : {0.0f, 0.5f}) {
      SCOPED_TRACE(std::to_string(size) + " px turned by " + std::to_string(angle));
      Fixture f(64);
      REQUIRE_CONTEXT(f);
      Canvas& c = *f.canvas;
      const FontId font = *c.text_context()->add_font(nullptr, bytes, 0);
      c.save();
      c.intersect_scissor(16, 16, 32, 32);
      c.translate(8, 56);
      c.rotate(angle);
      const PositionedGlyph glyphs[] = {{glyph_h, -size / 10, 0}, {glyph_o, size * 0.6f, 0}};
      Paint ink = Paint::color({0, 0, 0, 1});
      ink.font_size = size;
      c.fill_glyphs(font, glyphs, ink);
      c.restore();
      const Pixels p = *c.screenshot();
      std::size_t inside = 0, outside = 0;
      for (std::uint32_t y = 0; y < 64; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
          const bool in = x >= 16 && x < 48 && y >= 16 && y < 48;
          (in ? inside : outside) += f.at(p, x, y)[3] > 0;
        }
      }
      EXPECT_GT(inside, 0u);
      EXPECT_EQ(outside, 0u);
    }
  }
}

// A scissor turned against the one it narrows meets it exactly: nothing is drawn outside
// either, where a turned box pokes out of the clip around it or a clip turned inside
// another leaves corners.
TEST(Canvas, TurnedScissorsMeetExactly) {
  struct Case {
    const char* name;
    float angle;
    float x, y, w, h;
  };
  const Case cases[] = {
      {"a small turned box poking out of its clip", 0.5f, 0, 0, 20, 10},
      {"a large turned clip in a small one", 0.8f, -10, -10, 40, 40},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f(64);
    REQUIRE_CONTEXT(f);
    Canvas& c = *f.canvas;
    c.save();
    c.intersect_scissor(16, 16, 32, 32);
    c.translate(20, 20);
    c.rotate(k.angle);
    c.intersect_scissor(k.x, k.y, k.w, k.h);
    Path all;
    all.rect(-100, -100, 300, 300);
    c.fill_path(all, Paint::color({0, 0, 0, 1}));
    const Transform2D to_box = c.transform().inverse();
    c.restore();
    const Pixels p = *c.screenshot();
    std::size_t stray = 0, inside = 0;
    for (std::uint32_t y = 0; y < 64; ++y) {
      for (std::uint32_t x = 0; x < 64; ++x) {
        float bx = 0, by = 0;
        to_box.apply(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, bx, by);
        // A pixel's centre a pixel or more outside either rectangle is left alone.
        const bool outside = x + 1 < 16 || x > 48 || y + 1 < 16 || y > 48 || bx < k.x - 1.5f || bx > k.x + k.w + 1.5f ||
                             by < k.y - 1.5f || by > k.y + k.h + 1.5f;
        const int alpha = f.at(p, x, y)[3];
        if (outside && alpha > 0) ++stray;
        if (!outside && alpha == 255) ++inside;
      }
    }
    EXPECT_EQ(stray, 0u);
    EXPECT_GT(inside, 20u);
  }
}

// What reads a target sees what was drawn into it before, though drawing after the read
// covers it: an image drawn onto the window, then painted over, shows its first picture.
TEST(Canvas, DrawingAnImageReadsItBeforeLaterDrawingHidesAnything) {
  Fixture f(32);
  REQUIRE_CONTEXT(f);
  Canvas& c = *f.canvas;
  const ImageId layer = *c.create_image_empty(32, 32, PixelFormat::rgba8, image_flags::premultiplied | image_flags::flip_y);
  c.flush();
  c.set_render_target(RenderTarget::of(layer));
  c.clear_rect(0, 0, 32, 32, {0, 0, 0, 0});
  Path all;
  all.rect(0, 0, 32, 32);
  c.fill_path(all, Paint::color({1, 0, 0, 1}));
  c.set_render_target(RenderTarget::screen());
  c.fill_path(all, Paint::image(layer, 0, 0, 32, 32, 0, 1));
  c.set_render_target(RenderTarget::of(layer));
  c.fill_path(all, Paint::color({0, 0, 1, 1}));
  c.set_render_target(RenderTarget::screen());
  const Pixels screen = *c.screenshot();
  EXPECT_TRUE(near(f.at(screen, 16, 16), {255, 0, 0, 255}));
  c.set_render_target(RenderTarget::of(layer));
  const Pixels image = *c.screenshot();
  EXPECT_TRUE(near(f.at(image, 16, 16), {0, 0, 255, 255}));
}

}  // namespace
}  // namespace i_tarno_renderer_glcanvas::canvas
