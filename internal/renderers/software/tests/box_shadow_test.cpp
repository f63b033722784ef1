/*
 * Checks how a box shadow is prepared and drawn, from the table of Gaussian tails up to finished
 * pixels. Beyond the two lowest-level tests, an item from options_for and a position from
 * placement go to process_drop_shadow, which answers with std::monostate for nothing to draw, a
 * ShadowRectangle without blur or a BlurredShadow with it. Blurred shadows go on to draw_line, and
 * the alphas are compared with values that follow from the geometry or with a second way of
 * drawing. The pool handed to process_drop_shadow stays in scope until the drawing is done.
 */
#include "renderers/software/box_shadow/box_shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace i_tarno_renderer_software {
namespace {

using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::item_rendering::BorderRectLayout;
using i_tarno_core::item_rendering::BoxShadowOptions;

TEST(BoxShadow, GaussianTailFollowsItsFormula) {
  for (std::size_t i = 0; i < gaussian_tail.size(); ++i) {
    // Entry i is the part of a normal distribution more than i / 64 deviations above its mean, in
    // units of 1/32768. Entry 64 is one deviation: 0.15866 * 32768 = 5198.8, stored as 5199. Entry
    // 192 is three: 0.00135 * 32768 = 44.2, stored as 44.
    const double q = 0.5 * std::erfc(static_cast<double>(i) / 64 / std::sqrt(2.0));
    EXPECT_EQ(gaussian_tail[i], static_cast<std::uint16_t>(std::lround(32768 * q))) << i;
  }
  EXPECT_EQ(gaussian_tail[0], 16384);
  EXPECT_EQ(gaussian_tail[64], 5199);
  EXPECT_EQ(gaussian_tail[192], 44);
}

TEST(BoxShadow, BandsOfAShapeAroundALine) {
  const std::int32_t sigma = 4 * 256;
  const std::uint32_t inv = 536870912u / sigma;
  std::array<ShadowBand, 16> bands{};
  // Four corner radii, then left, top, right, bottom and the strength. Lengths are in 1/256 pixel,
  // so this shape spans 10 to 90 across and 10 to 200 down.
  const ShadowShape square{0, 0, 0, 0, 10 * 256, 10 * 256, 90 * 256, 200 * 256, 32768};
  // More than 3 sigma above the top.
  EXPECT_EQ(shape_bands(square, sigma, inv, -3 * sigma - 10, bands), 0u);
  // Deep inside the straight part: one band, the rectangle's edges, the whole weight.
  ASSERT_EQ(shape_bands(square, sigma, inv, 100 * 256, bands), 1u);
  EXPECT_EQ(bands[0].band_left, 10 * 256);
  EXPECT_EQ(bands[0].band_right, 90 * 256);
  EXPECT_EQ(bands[0].band_weight, 32768);
  // At the top edge about half of the Gaussian falls on the shape.
  bands = {};
  ASSERT_EQ(shape_bands(square, sigma, inv, 10 * 256, bands), 1u);
  EXPECT_NEAR(bands[0].band_weight, 16384, 200);
  // Large corners against a small sigma: several bands, never more than 16.
  const ShadowShape rounded{60 * 256, 60 * 256, 60 * 256, 60 * 256, 0, 0, 200 * 256, 200 * 256, 16384};
  bands = {};
  const std::size_t count = shape_bands(rounded, 256, 536870912u / 256, 2 * 256, bands);
  EXPECT_GT(count, 1u);
  EXPECT_LE(count, 16u);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += bands[i].band_weight;
  // However the corners are cut into bands, the weights add up to the share of the Gaussian within
  // the shape's height. Two deviations below the top that is about 0.977, or 16011 of 16384,
  // within 400 of the 16220 asked for.
  EXPECT_NEAR(total, 16384 * 0.99, 400);
}

BoxShadowOptions options_for(float width, float height, std::optional<Brush> background, float border_width = 0,
                             Brush border = Color{}, float blur = 0, float radius = 0) {
  BoxShadowOptions options;
  options.width = width;
  options.height = height;
  options.blur = blur;
  options.color = Color{0, 0, 0, 200};
  options.source_background = std::move(background);
  BorderRectLayout layout;
  layout.border_brush = std::move(border);
  layout.outer_width = width;
  layout.outer_height = height;
  layout.outer_radii = {radius, radius, radius, radius};
  // The background is inset by the whole border width, the border rectangle by half of it, so that
  // a stroke centred on that rectangle fills the border. For 100 x 100 with a border of 10 they
  // are {10, 10, 80, 80} and {5, 5, 90, 90}.
  layout.background_rect = {border_width, border_width, width - 2 * border_width, height - 2 * border_width};
  layout.background_radii = layout.outer_radii;
  layout.border_rect = {border_width / 2, border_width / 2, width - border_width, height - border_width};
  layout.border_radii = layout.outer_radii;
  layout.border_width = border_width;
  options.shape = layout;
  return options;
}

DropShadowPlacement placement(float x, float y, Color color = {0, 0, 0, 200}) {
  DropShadowPlacement p;
  p.color = color;
  p.physical_clip = PhysicalRect{0, 0, 400, 300};
  p.offset_x = x;
  p.offset_y = y;
  p.screen_width = 400;
  p.screen_height = 300;
  return p;
}

TEST(BoxShadow, AnUnblurredShadowIsARoundedRectangle) {
  std::vector<std::uint8_t> pool;
  struct Case {
    const char* name;
    Brush background;
    std::uint8_t alpha;
  };
  const Case cases[] = {{"opaque", Color{255, 0, 0, 255}, 255}, {"translucent", Color{255, 0, 0, 128}, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DropShadow shadow = process_drop_shadow(options_for(50, 20, c.background), placement(10, 5), pool);
    ASSERT_TRUE(std::holds_alternative<ShadowRectangle>(shadow));
    const auto& rect = std::get<ShadowRectangle>(shadow);
    EXPECT_EQ(rect.rect.x, 10);
    EXPECT_EQ(rect.rect.y, 5);
    EXPECT_EQ(rect.rect.width, 50);
    EXPECT_EQ(rect.rect.height, 20);
    // This is the background's alpha; the shadow colour's own 200 is not multiplied into it.
    EXPECT_EQ(rect.alpha, c.alpha);
  }
  // Rotated by 90 degrees on a 400 × 300 screen.
  DropShadowPlacement rotated = placement(10, 5);
  rotated.rotation = RenderingRotation::rotate_90;
  const auto turned = std::get<ShadowRectangle>(process_drop_shadow(options_for(50, 20, Color{0, 0, 0, 255}), rotated, pool));
  // The quarter turn measures the old vertical extent from the far end of the 300 pixels: 300 - 5
  // - 20 = 275. The old x becomes y, and width and height swap.
  EXPECT_EQ(turned.rect.x, 300 - 5 - 20);
  EXPECT_EQ(turned.rect.y, 10);
  EXPECT_EQ(turned.rect.width, 20);
  EXPECT_EQ(turned.rect.height, 50);
}

// Draws each line of the geometry over fresh pixels. The result is indexed from the geometry's
// corner: screen pixel (x, y) is rows[y - geometry.y][x - geometry.x].
std::vector<std::vector<PremultipliedRgbaColor>> draw(const BlurredShadow& shadow) {
  std::vector<std::vector<PremultipliedRgbaColor>> rows;
  for (std::int16_t line = shadow.geometry.y; line < shadow.geometry.bottom(); ++line) {
    std::vector<PremultipliedRgbaColor> row(static_cast<std::size_t>(shadow.geometry.width));
    draw_line<PremultipliedRgbaColor>(shadow.command, shadow.geometry, line, std::span(row), 0, 0);
    rows.push_back(row);
  }
  return rows;
}

TEST(BoxShadow, ABlurredEdgeIsHalfCoveredAndFadesOutwards) {
  std::vector<std::uint8_t> pool;
  const DropShadow shadow = process_drop_shadow(options_for(100, 100, Color{0, 0, 0, 255}, 0, Color{}, 8), placement(50, 50), pool);
  ASSERT_TRUE(std::holds_alternative<BlurredShadow>(shadow));
  const auto blurred = std::get<BlurredShadow>(shadow);
  EXPECT_EQ(blurred.geometry, (PhysicalRect{42, 42, 116, 116}));
  const auto rows = draw(blurred);
  const std::size_t middle = 100 - 42;
  // The pixels either side of the left edge at x = 50, and the full interior.
  EXPECT_NEAR(rows[middle][7].alpha + rows[middle][8].alpha, 200, 6);
  EXPECT_EQ(rows[middle][middle].alpha, 200);
  // The box reaches the blur (two deviations) out: a faint tail is left there.
  EXPECT_LE(rows[middle][0].alpha, 8);
  EXPECT_LE(rows[0][middle].alpha, 8);
  for (std::size_t x = 1; x < 8; ++x) EXPECT_LE(rows[middle][x - 1].alpha, rows[middle][x].alpha);
}

TEST(BoxShadow, ABorderAloneCastsARing) {
  std::vector<std::uint8_t> pool;
  const DropShadow shadow =
      process_drop_shadow(options_for(100, 100, Color{}, 10, Color{0, 0, 0, 255}, 4), placement(50, 50), pool);
  const auto blurred = std::get<BlurredShadow>(shadow);
  // The ring is two shapes, the outer outline at full strength and the hole at the negative of it,
  // which cancel where both cover a pixel fully.
  EXPECT_EQ(blurred.command.shape_count, 2);
  EXPECT_EQ(blurred.command.shapes[0].strength, 32768);
  EXPECT_EQ(blurred.command.shapes[1].strength, -32768);
  const auto rows = draw(blurred);
  const std::size_t centre = 100 - blurred.geometry.x;
  EXPECT_EQ(rows[centre][centre].alpha, 0);
  EXPECT_GT(rows[centre][55 - blurred.geometry.x].alpha, 150);
}

TEST(BoxShadow, ALargeBlurOnASmallRectangleHasNoInterior) {
  std::vector<std::uint8_t> pool;
  const auto blurred = std::get<BlurredShadow>(
      process_drop_shadow(options_for(10, 10, Color{0, 0, 0, 255}, 0, Color{}, 40), placement(100, 100), pool));
  const auto rows = draw(blurred);
  const std::size_t cx = 105 - blurred.geometry.x, cy = 105 - blurred.geometry.y;
  // The deviation is 20, so a 10 pixel side holds about 0.197 of the Gaussian at its centre. Both
  // ways together that is 0.039, an alpha near 8 of 200.
  EXPECT_GT(rows[cy][cx].alpha, 0);
  EXPECT_LT(rows[cy][cx].alpha, 100);
}

// A blur so wide that the shadow's strongest pixel would take no colour is not drawn; one
// whose shape is wide enough for its pixels to show still is.
TEST(BoxShadow, AShadowBlurredPastAnyPixelIsNotDrawn) {
  std::vector<std::uint8_t> pool;
  // With a deviation of 500 the centre gets about 0.008 each way: 0.008 * 0.008 * 200 = 0.013, far
  // below one step of alpha.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      process_drop_shadow(options_for(10, 10, Color{0, 0, 0, 255}, 0, Color{}, 1000), placement(100, 100), pool)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      process_drop_shadow(options_for(300, 200, Color{0, 0, 0, 255}, 0, Color{}, 200000), placement(0, 0), pool)));
  const auto wide = std::get<BlurredShadow>(
      process_drop_shadow(options_for(300, 200, Color{0, 0, 0, 255}, 0, Color{}, 2000), placement(50, 50), pool));
  const auto rows = draw(wide);
  const std::size_t cx = 200 - wide.geometry.x, cy = 150 - wide.geometry.y;
  EXPECT_GT(rows[cy][cx].alpha, 0);
}

TEST(BoxShadow, OutsideTheClipNothingIsDrawn) {
  std::vector<std::uint8_t> pool;
  DropShadowPlacement away = placement(1000, 1000);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      process_drop_shadow(options_for(10, 10, Color{0, 0, 0, 255}, 0, Color{}, 4), away, pool)));
  away = placement(1e9f, 0);
  // This clip spans x from -32768 to -1, while the shadow runs from about 1e9 to 1.1e10, past the
  // range of a 32-bit integer. A position that wrapped around could land inside the clip.
  away.physical_clip = PhysicalRect{-32768, 0, 32767, 100};
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      process_drop_shadow(options_for(1e10f, 10, Color{0, 0, 0, 255}, 0, Color{}, 4), away, pool)));
}

// Draws a line whole, then again with some pixels cut off at the left and 2 at the right, and
// expects equal values where they overlap. The geometry must be at least 52 pixels wide, or the
// unsigned size of the part wraps.
template <class P>
void expect_parts_match(const BlurredShadow& shadow) {
  for (std::int16_t line = shadow.geometry.y; line < shadow.geometry.bottom(); line += 3) {
    std::vector<P> whole(static_cast<std::size_t>(shadow.geometry.width), P::opaque_rgb(200, 200, 200));
    draw_line<P>(shadow.command, shadow.geometry, line, std::span(whole), 0, 0);
    for (std::int16_t left : {1, 13, 50}) {
      std::vector<P> part(whole.size() - static_cast<std::size_t>(left) - 2, P::opaque_rgb(200, 200, 200));
      draw_line<P>(shadow.command, shadow.geometry, line, std::span(part), left, 2);
      for (std::size_t i = 0; i < part.size(); ++i) ASSERT_EQ(part[i], whole[i + static_cast<std::size_t>(left)]) << line << " " << i;
    }
  }
}

TEST(BoxShadow, APixelIsTheSameWhateverSpanItIsDrawnIn) {
  std::vector<std::uint8_t> pool;
  // Small and large blurs (the latter samples every few columns), rounded and square.
  for (float blur : {3.0f, 70.0f}) {
    for (float radius : {0.0f, 12.0f}) {
      const auto shadow = std::get<BlurredShadow>(
          process_drop_shadow(options_for(120, 90, Color{0, 0, 0, 255}, 0, Color{}, blur, radius), placement(130, 100), pool));
      expect_parts_match<PremultipliedRgbaColor>(shadow);
      expect_parts_match<Rgb565Pixel>(shadow);
    }
  }
}

TEST(BoxShadow, TheStraightRowProfileAgreesWithTheBands) {
  std::vector<std::uint8_t> pool;
  const auto shadow = std::get<BlurredShadow>(
      process_drop_shadow(options_for(120, 200, Color{0, 0, 0, 255}, 0, Color{}, 10, 6), placement(50, 20), pool));
  ASSERT_TRUE(shadow.command.profile);
  BoxShadowCommand without = shadow.command;
  without.profile.reset();
  // The shape runs from y = 20 to 220, so this line is 100 pixels, or 20 deviations, from its top
  // and bottom. Just the left and right edges shape the row.
  const std::int16_t line = 120;
  std::vector<PremultipliedRgbaColor> fast(static_cast<std::size_t>(shadow.geometry.width));
  std::vector<PremultipliedRgbaColor> slow(fast.size());
  draw_line<PremultipliedRgbaColor>(shadow.command, shadow.geometry, line, std::span(fast), 0, 0);
  draw_line<PremultipliedRgbaColor>(without, shadow.geometry, line, std::span(slow), 0, 0);
  for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_NEAR(fast[i].alpha, slow[i].alpha, 1) << i;
}

}  // namespace
}  // namespace i_tarno_renderer_software
