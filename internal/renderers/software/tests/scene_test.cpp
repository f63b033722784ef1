/*
 * Draws the same scenes by two routes and requires equal pixels from both. RenderToBuffer paints
 * straight into a full picture, while PrepareScene first collects items into a Scene, which
 * render_scene_line_by_line then walks line by line. The functions that issue primitives take a
 * ProcessScene reference, so one body of code feeds either route. On the collecting route the
 * order is fixed: issue everything, start the scene with its region, then render. The full
 * pictures are 96 by 64 in row order, and that stride is repeated as a literal throughout. Two
 * further tests set scene items by hand to check when they become active and when they leave.
 */
#include "renderers/software/scene/scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <variant>
#include <vector>

#include "renderers/software/scene/render_to_buffer.h"

namespace i_tarno_renderer_software {
namespace {

using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::ConicGradientBrush;
using i_tarno_core::graphics::LinearGradientBrush;
using i_tarno_core::graphics::RadialGradientBrush;
using i_tarno_core::item_rendering::BoxShadowOptions;

// Boxes are given as two corners with the end excluded, unlike PhysicalRect, which takes an origin
// and a size. The list must fit into region.boxes; the callers here pass at most three.
PhysicalRegion physical_region_of(std::initializer_list<PhysicalBox> boxes) {
  PhysicalRegion region;
  for (const PhysicalBox& box : boxes) region.boxes[region.count++] = box;
  return region;
}

// The primitives of a small gallery, issued to either processor.
void issue_gallery(ProcessScene& processor, const std::vector<std::uint8_t>& image_bytes) {
  const PhysicalRect screen{0, 0, 96, 64};
  const Color red{220, 30, 30, 255}, blue{20, 40, 200, 255}, half_green{0, 200, 0, 128};
  DrawRectangleArgs background;
  background.width = 96;
  background.height = 64;
  background.background = LinearGradientBrush::make(90, {{Color{250, 250, 250, 255}, 0}, {Color{200, 210, 230, 255}, 1}});
  processor.process_rectangle(background, screen, {});

  BoxShadowOptions shadow;
  shadow.width = 30;
  shadow.height = 20;
  shadow.blur = 6;
  shadow.color = Color{0, 0, 0, 160};
  shadow.source_background = Brush(red);
  i_tarno_core::item_rendering::BorderRectLayout layout;
  layout.outer_width = 30;
  layout.outer_height = 20;
  layout.outer_radii = {5, 5, 5, 5};
  layout.background_rect = {0, 0, 30, 20};
  layout.background_radii = layout.outer_radii;
  shadow.shape = layout;
  DropShadowPlacement placement{shadow.color, screen, 12, 10, RenderingRotation::none, 96, 64};
  const DropShadow drop = process_drop_shadow(shadow, placement, processor.pools().shadow_profiles);
  // Only the blurred alternative of the result is issued. It is worked out with the processor's
  // own pools, so each route uses its own profile storage.
  if (const auto* blurred = std::get_if<BlurredShadow>(&drop)) processor.process_box_shadow(blurred->geometry, blurred->command, {});

  DrawRectangleArgs card;
  // The fractional x runs the card from 12.3 to 42.3, so both vertical edges fall inside a pixel
  // and need partial coverage.
  card.x = 12.3f;
  card.y = 10;
  card.width = 30;
  card.height = 20;
  card.radius = {5, 5, 5, 5};
  card.border_width = 2;
  card.background = Brush(red);
  card.border = Brush(half_green);
  processor.process_rectangle(card, screen, {});

  // Children of a rounded clip: a radial and a conic gradient, a texture and a plain fill.
  const RoundedClip clip_list[] = {{{50, 6, 40, 50}, {10, 0, 14, 6}}};
  const RoundedClips clips(clip_list);
  const PhysicalRect inside{50, 6, 40, 50};
  DrawRectangleArgs radial;
  // Starts two pixels left of and above the clip at (50, 6), so the gradient must be evaluated
  // from its own origin and not from the first visible pixel.
  radial.x = 48;
  radial.y = 4;
  radial.width = 30;
  radial.height = 30;
  radial.background = RadialGradientBrush::make(0, {{blue, 0}, {half_green, 1}});
  processor.process_rectangle(radial, inside, clips);
  // The copy keeps the 30 by 30 size. Placed at (70, 30) it reaches x 100 and y 60, past the
  // clip's ends at 90 and 56 and past the picture's right edge at 96.
  DrawRectangleArgs conic = radial;
  conic.x = 70;
  conic.y = 30;
  conic.radius = {4, 4, 4, 4};
  conic.border_width = 3;
  conic.border = Brush(Color{0, 0, 0, 255});
  conic.background = ConicGradientBrush::make(30, {{red, 0}, {blue, 0.5f}, {red, 1}});
  processor.process_rectangle(conic, inside, clips);
  TargetTexture texture;
  // The row stride is in bytes: 8 pixels of 4 bytes give 32. The source borrows image_bytes, so
  // the caller must keep them alive until the texture has been read for the last time.
  texture.source = BorrowedTextureSource{image_bytes, 8 * 4, 8, 8, i_tarno_common::TexturePixelFormat::rgba};
  // An 8 by 8 image over 24 by 24 pixels is magnified three times.
  texture.target = {55, 36, 24, 24};
  texture.alpha = 200;
  processor.process_target_texture(texture, inside, clips);
  processor.process_simple_rectangle({52, 20, 30, 3}, {10, 10, 10, 128}, clips);

  DrawRectangleArgs bar;
  bar.x = 4;
  bar.y = 40;
  bar.width = 40;
  bar.height = 16;
  bar.border_width = 1;
  bar.background = LinearGradientBrush::make(0, {{Color{255, 200, 0, 255}, 0}, {Color{255, 80, 0, 180}, 1}});
  bar.border = Brush(Color{0, 0, 0, 255});
  // Two radii of 8 fill the height of 16, so the bar's ends are full half circles inside a border
  // one pixel wide.
  bar.radius = {8, 8, 8, 8};
  processor.process_rectangle(bar, screen, {});
}

// Builds 8 by 8 pixels of four bytes, 256 in all. Cell (0, 0) has an even sum and gives 30, 90, 0,
// 255; cell (1, 0) gives 240, 90, 30, 100. The lighter cells are translucent, so blending is
// tested along with sampling.
std::vector<std::uint8_t> checker_rgba() {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool dark = (x + y) % 2 == 0;
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(dark ? 30 : 240), 90, static_cast<std::uint8_t>(x * 30),
                                 static_cast<std::uint8_t>(dark ? 255 : 100)});
    }
  }
  return bytes;
}

// Lends a fresh line buffer per range and copies it into a whole picture afterwards.
template <class P>
struct CopyingTarget {
  std::vector<P>& pixels;
  std::vector<P> line;
  template <class Draw>
  void fill_line(std::int16_t y, LineRange range, Draw&& draw) {
    // Refills the buffer with a colour of its own before each range. A pixel the renderer failed
    // to paint would keep it and show up as a difference from the other route.
    line.assign(static_cast<std::size_t>(range.end - range.start), P::opaque_rgb(1, 2, 3));
    draw(std::span<P>(line));
    // Range positions are relative to the row: y 2 with start 5 lands at index 2 * 96 + 5 = 197.
    std::copy(line.begin(), line.end(), pixels.begin() + y * 96 + range.start);
  }
};

// Lends the picture's own pixels.
template <class P>
struct DirectTarget {
  std::vector<P>& pixels;
  template <class Draw>
  void fill_line(std::int16_t y, LineRange range, Draw&& draw) {
    // The renderer sees what the picture already held here, with no refill as in CopyingTarget, so
    // a pixel it skips keeps its earlier value.
    draw(std::span<P>(pixels).subspan(static_cast<std::size_t>(y * 96 + range.start),
                                      static_cast<std::size_t>(range.end - range.start)));
  }
};

struct CountingTarget {
  int calls = 0;
  template <class Draw>
  void fill_line(std::int16_t, LineRange, Draw&&) {
    // The draw callback is deliberately not run; only the request for a line counts.
    ++calls;
  }
};

template <class P>
std::vector<P> whole_buffer(const PhysicalRegion& region, P background, P untouched) {
  // Everything starts as the untouched colour, so a write outside the region can be told from one
  // inside it.
  std::vector<P> pixels(96 * 64, untouched);
  FramePools pools;
  RenderToBuffer<P> processor(TargetPixelSlice<P>{pixels, 96}, region, 1, pools);
  // The background must go in before the gallery, because translucent primitives blend with what
  // the buffer holds at that moment.
  processor.fill_region({0, 0, 96, 64}, background);
  issue_gallery(processor, checker_rgba());
  return pixels;
}

template <class P>
std::vector<P> line_by_line(const PhysicalRegion& region, P background, P untouched) {
  std::vector<P> pixels(96 * 64, untouched);
  FramePools pools;
  Scene scene;
  // The processor fills the scene's own items and store, so scene has to be declared first and
  // outlive it.
  PrepareScene prepare(1, pools, scene.items, scene.store);
  // Kept in a named variable because the borrowed bytes are read during rendering, after
  // issue_gallery has returned. A temporary in that call would be gone by then.
  const std::vector<std::uint8_t> image = checker_rgba();
  issue_gallery(prepare, image);
  // Has to follow the last primitive, since starting picks the active items out of those already
  // collected.
  scene.start(region);
  CopyingTarget<P> target{pixels, {}};
  render_scene_line_by_line(scene, background, target);
  return pixels;
}

template <class P>
void expect_both_paths_agree(const PhysicalRegion& region) {
  const P background = P::from_premultiplied({40, 40, 40, 255});
  const P untouched = P::opaque_rgb(7, 77, 177);
  const std::vector<P> a = whole_buffer<P>(region, background, untouched);
  const std::vector<P> b = line_by_line<P>(region, background, untouched);
  std::size_t differing = 0;
  // Counting the mismatches reports one number instead of up to 6144 separate failures.
  for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
  EXPECT_EQ(differing, 0u);
  // The picture is not trivial.
  std::vector<P> distinct;
  for (const P& p : a) {
    if (std::find(distinct.begin(), distinct.end(), p) == distinct.end()) distinct.push_back(p);
  }
  // Two blank pictures would agree as well; asking for more than 30 colours rules that out.
  EXPECT_GT(distinct.size(), 30u);
}

TEST(Scene, WholeBufferAndLineByLineGiveTheSameBytesForEveryPixelFormat) {
  // The second and third regions leave whole lines uncovered, such as 20 to 24 and 9 to 39, so the
  // line route has to jump over gaps.
  const PhysicalRegion regions[] = {
      physical_region_of({{0, 0, 96, 64}}),
      physical_region_of({{0, 0, 40, 20}, {30, 25, 96, 50}, {10, 55, 60, 64}}),
      physical_region_of({{5, 2, 50, 9}, {60, 40, 90, 64}}),
  };
  for (const PhysicalRegion& region : regions) {
    expect_both_paths_agree<PremultipliedRgbaColor>(region);
    expect_both_paths_agree<Rgb565Pixel>(region);
    expect_both_paths_agree<DumbBufferPixelXrgb888>(region);
    expect_both_paths_agree<DumbBufferPixelBgra8888>(region);
  }
}

TEST(Scene, NothingOutsideTheDirtyRegionIsWritten) {
  const PhysicalRegion region = physical_region_of({{10, 10, 30, 20}});
  const auto untouched = PremultipliedRgbaColor{1, 2, 3, 4};
  for (const auto& pixels : {whole_buffer<PremultipliedRgbaColor>(region, {}, untouched),
                             line_by_line<PremultipliedRgbaColor>(region, {}, untouched)}) {
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 96; ++x) {
        // The ends are excluded: x 29 belongs to the box and x 30 does not.
        const bool inside = x >= 10 && x < 30 && y >= 10 && y < 20;
        if (!inside) {
          ASSERT_EQ(pixels[static_cast<std::size_t>(y * 96 + x)], untouched) << x << " " << y;
        }
      }
    }
  }
}

SceneItem item(std::int16_t y, std::uint16_t height, std::uint32_t z) {
  SceneItem i;
  i.y = y;
  i.height = height;
  i.width = 10;
  i.z = z;
  return i;
}

// Keeps the scene's own order and does not sort, so the tests can check that order.
std::vector<std::uint32_t> active_z(const Scene& scene) {
  std::vector<std::uint32_t> z;
  for (const SceneItem& i : scene.active_items()) z.push_back(i.z);
  return z;
}

TEST(Scene, ItemsJoinAndLeaveTheActiveSetInStackingOrder) {
  Scene scene;
  scene.items = {item(0, 20, 7), item(3, 5, 5), item(3, 5, 2), item(3, 5, 9), item(30, 5, 1)};
  scene.start(physical_region_of({{0, 0, 10, 10}, {0, 40, 10, 50}}));
  EXPECT_EQ(active_z(scene), (std::vector<std::uint32_t>{7}));
  while (scene.current_line < 3) scene.next_line();
  // The highest z comes first, so the topmost item leads.
  EXPECT_EQ(active_z(scene), (std::vector<std::uint32_t>{9, 7, 5, 2}));
  while (scene.current_line < 8) scene.next_line();
  EXPECT_EQ(active_z(scene), (std::vector<std::uint32_t>{7}));
  // After line 9 the gap is skipped; the item inside it never becomes active.
  while (scene.current_line < 9) scene.next_line();
  scene.next_line();
  EXPECT_EQ(scene.current_line, 40);
  EXPECT_TRUE(active_z(scene).empty());
  // With no item left to join or leave, the limit is the largest 16-bit signed value.
  EXPECT_EQ(scene.items_valid_until, 32767);
}

TEST(Scene, AnItemEndingOnTheFirstLineIsDroppedAndEmptyRegionsDrawNothing) {
  Scene scene;
  scene.items = {item(0, 5, 0), item(0, 6, 1)};
  scene.start(physical_region_of({{0, 5, 10, 10}}));
  EXPECT_EQ(scene.items.size(), 1u);
  EXPECT_EQ(active_z(scene), (std::vector<std::uint32_t>{1}));

  Scene empty;
  empty.items = {item(0, 5, 0)};
  empty.start({});
  EXPECT_EQ(empty.current_line, 0);
  EXPECT_TRUE(empty.current_line_ranges.empty());
  CountingTarget target;
  render_scene_line_by_line(empty, PremultipliedRgbaColor{}, target);
  EXPECT_EQ(target.calls, 0);
}

TEST(Scene, AnOpaqueRectangleHidesWhatLiesBelowIt) {
  FramePools pools;
  Scene scene;
  PrepareScene prepare(1, pools, scene.items, scene.store);
  prepare.process_simple_rectangle({0, 0, 10, 1}, {255, 0, 0, 255}, {});
  // A rectangle of zero width must add no item, which the count of one below confirms.
  prepare.process_simple_rectangle({0, 0, 0, 1}, {0, 255, 0, 255}, {});
  EXPECT_EQ(scene.items.size(), 1u);
  prepare.process_simple_rectangle({0, 0, 10, 1}, {0, 0, 255, 255}, {});
  scene.start(physical_region_of({{0, 0, 10, 1}}));
  // The slice starts with a value used by neither the background nor a rectangle, so leftovers can
  // be recognised.
  std::vector<PremultipliedRgbaColor> pixels(10, PremultipliedRgbaColor{9, 9, 9, 9});
  DirectTarget<PremultipliedRgbaColor> target{pixels};
  render_scene_line_by_line(scene, PremultipliedRgbaColor{1, 1, 1, 1}, target);
  // Neither the background nor the red rectangle was drawn into the slice.
  for (const PremultipliedRgbaColor& p : pixels) EXPECT_EQ(p, (PremultipliedRgbaColor{0, 0, 255, 255}));
}

TEST(Scene, RandomScenesNeverWriteOutsideTheBufferAndAgreeAcrossPaths) {
  std::mt19937 random(1234);
  for (int round = 0; round < 30; ++round) {
    // The seed is drawn once and captured by value. Each call restarts its own generator from it,
    // so both routes receive the same twelve rectangles.
    const auto issue = [&, seed = random()](ProcessScene& processor) {
      std::mt19937 local(seed);
      const auto c = [&](float spread) { return std::uniform_real_distribution<float>(-spread, spread)(local); };
      const auto b = [&] { return static_cast<std::uint8_t>(local() & 255); };
      for (int i = 0; i < 12; ++i) {
        DrawRectangleArgs args;
        // About one rectangle in four spreads up to a million pixels either way, far beyond the
        // 16-bit range of scene coordinates.
        const float spread = (local() % 4 == 0) ? 1e6f : 120.0f;
        args.x = c(spread);
        args.y = c(spread);
        args.width = std::abs(c(spread));
        args.height = std::abs(c(spread));
        // Radii of up to 40 may be larger than the rectangle itself, and are mixed with square
        // corners.
        for (float& r : args.radius) r = local() % 2 ? std::abs(c(40)) : 0;
        args.border_width = std::abs(c(20));
        const Color color{b(), b(), b(), b()};
        switch (local() % 4) {
          case 0: args.background = Brush(color); break;
          // Stop positions run from -2 to 2, so they may lie outside 0 to 1 or come in descending
          // order.
          case 1: args.background = LinearGradientBrush::make(c(360), {{color, c(2)}, {Color{b(), 0, b(), 255}, c(2)}}); break;
          case 2: args.background = RadialGradientBrush::make(float(local() % 2), {{color, 0}, {Color{0, b(), 0, b()}, 1}}); break;
          default: args.background = ConicGradientBrush::make(c(360), {{color, 0}, {Color{b(), b(), 0, 255}, 1}}); break;
        }
        args.border = Brush(Color{b(), b(), b(), b()});
        args.alpha = b();
        // The clip can start at x 59 and y 39, which takes its far edges to 109 and 69, beyond the
        // picture.
        const RoundedClip clip{{static_cast<std::int16_t>(local() % 60), static_cast<std::int16_t>(local() % 40), 50, 30},
                               {static_cast<std::int16_t>(local() % 20), static_cast<std::int16_t>(local() % 20), 0, 9}};
        const bool clipped = local() % 2;
        processor.process_rectangle(args, {0, 0, 96, 64}, clipped ? RoundedClips(&clip, 1) : RoundedClips());
      }
    };
    const PhysicalRegion region = physical_region_of({{0, 0, 96, 64}});
    // Both start from the default colour, which is also the background given to the line route, so
    // the first route needs no fill_region.
    std::vector<PremultipliedRgbaColor> a(96 * 64), b(96 * 64);
    {
      FramePools pools;
      RenderToBuffer<PremultipliedRgbaColor> processor(TargetPixelSlice<PremultipliedRgbaColor>{a, 96}, region, 1, pools);
      issue(processor);
    }
    {
      FramePools pools;
      Scene scene;
      PrepareScene prepare(1, pools, scene.items, scene.store);
      issue(prepare);
      scene.start(region);
      DirectTarget<PremultipliedRgbaColor> target{b};
      render_scene_line_by_line(scene, PremultipliedRgbaColor{}, target);
    }
    ASSERT_EQ(a, b) << round;
  }
}

// Small glyph masks as a frame of thousands of texts draws them, one over the other and
// over their neighbours, translucent, a rectangle now and then between them, and a few
// magnified or turned: the whole-buffer processor draws the masks in batches on its
// workers, which must give each pixel what drawing them one at a time gives it.
TEST(Scene, ThousandsOfSmallGlyphsDrawnInBatchesGiveTheBytesOfDrawingEachInTurn) {
  std::mt19937 random(87);
  std::vector<SharedBufferData> masks;
  for (int m = 0; m < 12; ++m) {
    const std::uint32_t width = 3 + random() % 9, height = 4 + random() % 10;
    std::vector<std::uint8_t> bytes(width * height);
    for (std::uint8_t& byte : bytes) byte = random() % 3 == 0 ? 0 : static_cast<std::uint8_t>(random());
    // The height is not stored; it is recovered later as the byte count divided by the row width,
    // which divides evenly here.
    masks.push_back(SharedBytes{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), width, false});
  }
  const auto issue = [&](ProcessScene& processor) {
    std::mt19937 local(4321);
    for (int i = 0; i < 40'000; ++i) {
      // Falls due at i = 0, 3001, 6002 and so on, 14 times in all. Glyphs on either side overlap
      // the rectangle, so drawing them across it in the wrong order would change pixels.
      if (i % 3'001 == 0) processor.process_simple_rectangle({static_cast<std::int16_t>(local() % 60), 0, 30, 64},
                                                             {0, 40, 0, 200}, {});
      const SharedBufferData& mask = masks[local() % masks.size()];
      const auto& shared = std::get<SharedBytes>(mask);
      const auto width = static_cast<std::int32_t>(shared.row_width);
      const auto height = static_cast<std::int32_t>(shared.bytes->size() / shared.row_width);
      TargetTexture texture;
      const std::int32_t scale = i % 997 == 0 ? 3 : 1;
      // Most at the window's top, as texts of a repeater placed nowhere are.
      texture.target = {static_cast<std::int32_t>(local() % 100) - 4,
                        i % 5 == 0 ? static_cast<std::int32_t>(local() % 70) - 4 : static_cast<std::int32_t>(local() % 6),
                        width * scale, height * scale};
      texture.colorize = Color{static_cast<std::uint8_t>(local()), static_cast<std::uint8_t>(local()),
                               static_cast<std::uint8_t>(local()), 255};
      texture.alpha = i % 7 == 0 ? 255 : static_cast<std::uint8_t>(local());
      // At i = 0 this meets the scale of 3 and the full alpha, so the first glyph is magnified and
      // turned at once.
      if (i % 1'499 == 0) texture.rotation = RenderingRotation::rotate_90;
      // Points into masks, which is complete before issue runs and outlives both routes. Growing
      // the vector afterwards could move its elements and leave these pointers dangling.
      texture.source = SharedTextureSource{&mask, {0, 0, width, height}};
      processor.process_target_texture(texture, {0, 0, 96, 64}, {});
    }
  };
  for (const PhysicalRegion& region :
       {physical_region_of({{0, 0, 96, 64}}), physical_region_of({{5, 2, 90, 60}}),
        physical_region_of({{0, 0, 40, 20}, {30, 25, 96, 50}})}) {
    // The starting colour equals the background passed to the line route below, so pixels outside
    // the region match too.
    std::vector<PremultipliedRgbaColor> a(96 * 64, PremultipliedRgbaColor{10, 20, 30, 255}), b = a;
    {
      FramePools pools;
      RenderToBuffer<PremultipliedRgbaColor> processor(TargetPixelSlice<PremultipliedRgbaColor>{a, 96}, region, 1, pools);
      issue(processor);
    }
    {
      FramePools pools;
      Scene scene;
      PrepareScene prepare(1, pools, scene.items, scene.store);
      issue(prepare);
      scene.start(region);
      DirectTarget<PremultipliedRgbaColor> target{b};
      render_scene_line_by_line(scene, PremultipliedRgbaColor{10, 20, 30, 255}, target);
    }
    ASSERT_EQ(a, b);
    std::size_t drawn = 0;
    for (const PremultipliedRgbaColor& p : a) drawn += p != PremultipliedRgbaColor{10, 20, 30, 255};
    // Guards against both routes agreeing only because hardly anything was drawn.
    EXPECT_GT(drawn, 1'000u);
  }
}

}  // namespace
}  // namespace i_tarno_renderer_software
