/*
 * Draws through the GL item renderer and its caches on a real 64 × 64 context, then checks clips,
 * opacity, pixel snapping, paints, glyph and texture counts and pixels read back. `Fixture` builds
 * context, canvas and renderer in that order, and tests that need them skip when it cannot. The
 * canvas counters add up over a test, so the expected numbers depend on the order of the draws.
 * Font release and the shadow budget are tested on local caches without a context, where counts
 * start from nothing.
 */
#include "renderers/glcanvas/itemrenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"
#include "core/window/window.h"
#include "renderers/glcanvas/tests/egl_context.h"
#include "renderers/software/tests/with_platform.h"

namespace i_tarno_renderer_glcanvas {
namespace {

namespace core = i_tarno_core;
using core::LogicalRect;
using core::graphics::Color;
using testing::EglContext;

// An item renderer of a 64 × 64 surface at `scale`, over a fresh context.
struct Fixture {
  // Declared first and so destroyed last: the canvas and the caches declared after it go while the
  // context still exists.
  std::unique_ptr<EglContext> context;
  SharedCanvas canvas;
  core::window::WindowInner window{core::window::WindowAdapterWeak()};
  GraphicsCache graphics;
  LayerCache layers;
  TextureCache textures;
  BoxShadowCache shadows;
  std::optional<GLItemRenderer> renderer;
  // Why the fixture could not be built; empty means it is ready. When it is set, `renderer` holds
  // nothing and must not be dereferenced.
  std::string missing;

  explicit Fixture(float scale = 1) {
    auto made = EglContext::make(64, 64);
    if (!made) {
      missing = made.error();
      return;
    }
    // Moved into the member before the canvas is created, because the loader lambda below reaches
    // the context through it.
    context = std::move(*made);
    // Over the thread's text context, as the back end makes canvases.
    auto c = canvas::Canvas::create([&](const char* name) { return context->get_proc_address(name); },
                                    FontCache::with([](FontCache& cache) { return cache.text_context(); }));
    if (!c) {
      missing = c.error();
      return;
    }
    canvas = std::make_shared<CanvasCell>(std::move(*c));
    // The canvas itself works at a ratio of 1; `scale` is handed to the renderer only.
    canvas->borrow()->set_size(64, 64, 1);
    // Starts from fully transparent pixels, so that tests can tell from the alpha of a screenshot
    // where something was drawn.
    canvas->borrow()->clear_rect(0, 0, 64, 64, {0, 0, 0, 0});
    renderer.emplace(canvas, window, GLItemRenderer::Caches{graphics, layers, textures, shadows, nullptr}, scale, 64, 64,
                     canvas::RenderTarget::screen(), FontCache::new_user());
  }
  // The renderer goes before the textures it was given are cleared, and both go while canvas and
  // context are still there.
  ~Fixture() {
    renderer.reset();
    textures.clear();
  }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test body. The closing semicolon is left to the caller. Without further arguments the
// fixture gets its default scale of 1.
#define WITH_FIXTURE(f, ...) \
  Fixture f{__VA_ARGS__};    \
  if (!f.missing.empty()) GTEST_SKIP() << "no OpenGL context: " << f.missing

// Compares with a tolerance, since clips carried through a rotation or a scale pick up rounding
// errors.
void expect_rect(LogicalRect actual, LogicalRect expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4);
  EXPECT_NEAR(actual.y, expected.y, 1e-4);
  EXPECT_NEAR(actual.width, expected.width, 1e-4);
  EXPECT_NEAR(actual.height, expected.height, 1e-4);
}

TEST(GLItemRenderer, ClipsFollowTranslationsRotationsAndScales) {
  WITH_FIXTURE(f, 2);
  GLItemRenderer& r = *f.renderer;
  // 64 physical pixels at scale 2 are 32 logical ones.
  expect_rect(r.get_current_clip(), {0, 0, 32, 32});
  r.save_state();
  r.translate({4, 2});
  // The clip is given in the coordinates of the item being drawn, so moving the origin by (4, 2)
  // shifts it by (-4, -2) and leaves its size alone.
  expect_rect(r.get_current_clip(), {-4, -2, 32, 32});
  // The transform in logical pixels, not the canvas's physical one.
  const core::ItemTransform t = r.current_transform();
  // In physical pixels the translation would read 8 and 4 at this scale.
  EXPECT_FLOAT_EQ(t.m31, 4);
  EXPECT_FLOAT_EQ(t.m32, 2);
  r.restore_state();
  r.save_state();
  // The rectangle reaches past the surface, so the clip stays 32 × 32. After a quarter turn the
  // surface's x range of 0 to 32 becomes -32 to 0 on the item's y axis, hence the expected y of
  // -32.
  EXPECT_TRUE(r.combine_clip({0, 0, 100, 50}, {}, core::LogicalLength{0}));
  r.rotate(90);
  expect_rect(r.get_current_clip(), {0, -32, 32, 32});
  r.restore_state();
  r.save_state();
  EXPECT_TRUE(r.combine_clip({10, 10, 20, 20}, {}, core::LogicalLength{0}));
  // Units twice as large halve the numbers: 10 becomes 5 and 20 becomes 10.
  r.scale(2, 2);
  expect_rect(r.get_current_clip(), {5, 5, 10, 10});
  r.restore_state();
  // An edge-to-edge neighbour leaves nothing, and still narrows the canvas's scissor.
  r.save_state();
  EXPECT_TRUE(r.combine_clip({0, 0, 10, 10}, {}, core::LogicalLength{0}));
  // The two clips share only the edge at x = 10, so their intersection has no width and the result
  // is false.
  EXPECT_FALSE(r.combine_clip({10, 0, 10, 10}, {}, core::LogicalLength{0}));
  expect_rect(r.get_current_clip(), {0, 0, 0, 0});
  r.restore_state();
  // More restores than saves: the first state stays.
  r.restore_state();
  r.restore_state();
  expect_rect(r.get_current_clip(), {0, 0, 32, 32});
  EXPECT_EQ(r.saved_state_count(), 0u);
}

TEST(GLItemRenderer, OpacityMultipliesIntoTheCanvasAlpha) {
  WITH_FIXTURE(f);
  GLItemRenderer& r = *f.renderer;
  r.save_state();
  // Opacities multiply within a state: 0.5 × 0.5 gives 0.25. Restoring brings back the alpha of 1
  // from before the save.
  r.apply_opacity(0.5f);
  r.apply_opacity(0.5f);
  EXPECT_FLOAT_EQ(f.canvas->borrow()->global_alpha(), 0.25f);
  EXPECT_FALSE(r.global_alpha_transparent());
  r.apply_opacity(0);
  EXPECT_TRUE(r.global_alpha_transparent());
  r.restore_state();
  EXPECT_FLOAT_EQ(f.canvas->borrow()->global_alpha(), 1);
}

TEST(GLItemRenderer, PixelAlignmentSnapsOnlyPureTranslations) {
  WITH_FIXTURE(f);
  auto c = f.canvas->borrow();
  c->translate(10.5f, 3.25f);
  // True means that a state was saved and the origin moved to whole pixels, here 10.5 to 11 and
  // 3.25 to 3. The caller then owes the canvas a `restore`.
  EXPECT_TRUE(GLItemRenderer::pixel_align_origin(*c, 0, 0));
  EXPECT_FLOAT_EQ(c->transform().e, 11);
  EXPECT_FLOAT_EQ(c->transform().f, 3);
  c->restore();
  // The translation is back at (10.5, 3.25), and adding (0.5, 0.75) gives (11, 4), already whole.
  // Nothing is saved in that case, so the save count stays at 0 and no restore is due.
  EXPECT_FALSE(GLItemRenderer::pixel_align_origin(*c, 0.5f, 0.75f));
  EXPECT_EQ(c->save_count(), 0u);
  // With a rotation in the transform the origin is left alone, even when it lies between pixels.
  c->rotate(0.3f);
  EXPECT_FALSE(GLItemRenderer::pixel_align_origin(*c, 0.2f, 0));
}

TEST(GLItemRenderer, BrushesBecomePaints) {
  // A last stop short of the end gets a copy at 1.
  const core::graphics::GradientStop stops[] = {{Color{255, 0, 0, 255}, 0}, {Color{0, 0, 255, 255}, 0.8f}};
  std::array<canvas::GradientStop, 4> out{};
  // Two stops go in and three come out: red at 0, blue at 0.8 and the added blue at 1.
  ASSERT_EQ(to_glcanvas_stops(stops, out), 3u);
  EXPECT_FLOAT_EQ(out[2].offset, 1);
  EXPECT_FLOAT_EQ(out[2].color.b, 1);
  // A transparent solid colour paints nothing.
  EXPECT_FALSE(GLItemRenderer::brush_to_paint(core::graphics::Brush(Color{10, 20, 30, 0}), 1, 10, 10));
  const auto conic = GLItemRenderer::brush_to_paint(
      core::graphics::ConicGradientBrush::make(0, {{Color{255, 0, 0, 255}, 0}, {Color{0, 0, 255, 255}, 1}}), 1, 10, 10);
  ASSERT_TRUE(conic);
  EXPECT_EQ(conic->kind(), canvas::Paint::Kind::conic);
  // A square with corners of half its side is a circle: its corner pixel stays empty.
  canvas::Path circle;
  append_rect_with_radius_to_path(circle, 0, 0, 10, 10, 5, 5, 5, 5);
  canvas::Path rounded;
  // With radii of 4 on a side of 10, straight edges of length 2 remain between the corners, so
  // this path needs more commands than the circle.
  append_rect_with_radius_to_path(rounded, 0, 0, 10, 10, 4, 4, 4, 4);
  EXPECT_TRUE(circle.convex());
  EXPECT_EQ(circle.commands().size(), 6u);
  EXPECT_GT(rounded.commands().size(), circle.commands().size());
}

TEST(GLItemRenderer, RefusedTexturesAreMissingNotFatal) {
  WITH_FIXTURE(f);
  // Taken from the canvas's own limit, so the size is one too many on whatever driver runs the
  // test. An empty side is refused in the same way, by a null result.
  const std::uint32_t too_large = f.canvas->borrow()->max_texture_size() + 1;
  EXPECT_FALSE(Texture::new_empty_on_gpu(f.canvas, too_large, 4));
  EXPECT_FALSE(Texture::new_empty_on_gpu(f.canvas, 0, 4));
  const TextureRc fine = Texture::new_empty_on_gpu(f.canvas, 4, 4);
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->size(), (std::pair<std::uint32_t, std::uint32_t>{4, 4}));
}

// A file that cannot be opened gives no bytes and no error here, so callers check for empty data
// and skip.
i_tarno_common::sharedfonts::Font dejavu() {
  std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return {i_tarno_common::sharedfonts::FontBlob::from_bytes(std::move(bytes)), 0, {}};
}

// Glyphs far off the target, or outside the scissor, take nothing from the atlas and
// are not rasterised: a long text scrolled away costs its glyphs in view.
TEST(GLItemRenderer, GlyphsThatCannotShowAreNotRasterised) {
  WITH_FIXTURE(f);
  const i_tarno_common::sharedfonts::Font font = dejavu();
  if (font.data.bytes().empty()) GTEST_SKIP() << "DejaVuSans.ttf is missing";
  GLItemRenderer& r = *f.renderer;
  const auto brush = r.platform_brush_for_color(Color{0, 0, 0, 255});
  ASSERT_TRUE(brush);
  // One glyph is far to the left, one far to the right and one far below the 64 × 64 target.
  const core::sharedrichtext::PositionedGlyph away[] = {{36, -500, 20, 10}, {37, 5000, 20, 10}, {38, 10, 9000, 10}};
  r.draw_glyph_run(font, 16, {}, *brush, 0, away);
  EXPECT_EQ(f.canvas->borrow()->counters().glyph_atlas_misses, 0u);
  f.canvas->borrow()->save();
  f.canvas->borrow()->intersect_scissor(0, 0, 8, 8);
  // The glyph at x = 200 is well outside the 8 × 8 scissor, the one at (6, 20) close enough to be
  // kept.
  const core::sharedrichtext::PositionedGlyph clipped[] = {{36, 200, 20, 10}, {37, 6, 20, 10}};
  r.draw_glyph_run(font, 16, {}, *brush, 0, clipped);
  f.canvas->borrow()->restore();
  // The second lies within its reach of the scissor.
  EXPECT_EQ(f.canvas->borrow()->counters().glyph_atlas_misses, 1u);
}

TEST(GLItemRenderer, GlyphRunsComeFromTheAtlasAndFontsAreRegisteredOncePerThread) {
  WITH_FIXTURE(f);
  const i_tarno_common::sharedfonts::Font font = dejavu();
  if (font.data.bytes().empty()) GTEST_SKIP() << "DejaVuSans.ttf is missing";
  GLItemRenderer& r = *f.renderer;
  // Glyph 36 appears twice: the first run misses for 36 and 37 and hits for the repeat. The second
  // run finds all three, which brings the hits from 1 to 4.
  const core::sharedrichtext::PositionedGlyph glyphs[] = {{36, 4, 20, 10}, {37, 14, 20, 10}, {36, 24, 20, 10}};
  const auto brush = r.platform_brush_for_color(Color{0, 0, 0, 255});
  ASSERT_TRUE(brush);
  EXPECT_FALSE(r.platform_brush_for_color(Color{0, 0, 0, 0}));
  r.draw_glyph_run(font, 16, {}, *brush, 0, glyphs);
  const canvas::CanvasCounters first = f.canvas->borrow()->counters();
  EXPECT_EQ(first.glyph_atlas_misses, 2u);
  EXPECT_EQ(first.glyph_atlas_hits, 1u);
  r.draw_glyph_run(font, 16, {}, *brush, 0, glyphs);
  EXPECT_EQ(f.canvas->borrow()->counters().glyph_atlas_hits, 4u);
  auto shot = f.canvas->borrow()->screenshot();
  ASSERT_TRUE(shot);
  std::size_t inked = 0;
  // Looks at each pixel's alpha byte, because black text on a cleared target differs from it in
  // alpha alone.
  for (std::size_t i = 3; i < shot->rgba.size(); i += 4) inked += shot->rgba[i] > 128;
  EXPECT_GT(inked, 20u);
  // A second window with the same font registers nothing new; the font goes with the
  // last window that used it.
  const FontUser other = FontCache::new_user();
  FontCache::with([&](FontCache& cache) {
    const std::size_t before = cache.font_count();
    EXPECT_TRUE(cache.font(font, other));
    EXPECT_EQ(cache.font_count(), before);
    // The fixture's renderer still uses the font, so giving up the second user must not drop it.
    cache.release_user(other);
    EXPECT_EQ(cache.font_count(), before);
    return 0;
  });
}

TEST(GLItemRenderer, FontsNoWindowUsesAreReleased) {
  const i_tarno_common::sharedfonts::Font font = dejavu();
  if (font.data.bytes().empty()) GTEST_SKIP() << "DejaVuSans.ttf is missing";
  // A cache of its own instead of the thread's, so fonts registered by other tests cannot disturb
  // the exact counts.
  FontCache cache;
  const FontUser a = FontCache::new_user(), b = FontCache::new_user();
  ASSERT_TRUE(cache.font(font, a));
  ASSERT_TRUE(cache.font(font, b));
  EXPECT_EQ(cache.font_count(), 1u);
  EXPECT_EQ(cache.text_context()->font_count(), 1u);
  // One user is left, so the font stays. Only releasing the last one removes it, and it must leave
  // the cache and the text context together.
  cache.release_user(a);
  EXPECT_EQ(cache.text_context()->font_count(), 1u);
  cache.release_user(b);
  EXPECT_EQ(cache.font_count(), 0u);
  EXPECT_EQ(cache.text_context()->font_count(), 0u);
}

TEST(GLItemRenderer, CachedPixmapsAreUploadedOnceAndDrawnOnWholePixels) {
  WITH_FIXTURE(f);
  core::item_tree::ItemTreeRc tree = core::testing::ItemsTree::make();
  core::testing::ItemsTree& t = core::testing::ItemsTree::of(tree);
  t.add<core::items::Rectangle>(0, {0, 0, 4, 4});
  t.init_items(tree);
  const core::item_tree::ItemRc item(tree, 0);
  // Four opaque red RGBA pixels, a 2 × 2 image.
  const std::uint8_t red[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  int calls = 0;
  // Called for the pixels only when the cache has none for the item, so `calls` shows whether the
  // second draw reused the first upload.
  const auto update = [&](const core::item_rendering::ItemRenderer::DrawPixmap& draw) {
    ++calls;
    draw(2, 2, red);
  };
  GLItemRenderer& r = *f.renderer;
  r.translate({1.3f, 0});
  r.draw_cached_pixmap(item, update);
  r.draw_cached_pixmap(item, update);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(f.canvas->borrow()->counters().texture_uploads, 1u);
  auto shot = f.canvas->borrow()->screenshot();
  ASSERT_TRUE(shot);
  // The translation of 1.3 snaps to 1, so the two-pixel-wide image covers columns 1 and 2 of the
  // top row. Columns 0 and 3 stay fully transparent; unsnapped edges would have bled into column
  // 3.
  EXPECT_EQ(shot->rgba[0 * 4 + 3], 0);
  EXPECT_EQ(shot->rgba[1 * 4 + 0], 255);
  EXPECT_EQ(shot->rgba[2 * 4 + 3], 255);
  EXPECT_EQ(shot->rgba[3 * 4 + 3], 0);
  // Locals are destroyed in reverse order, so the item tree goes before the fixture. Clearing here
  // drops the cached entries while the item still exists.
  f.graphics.clear_all();
}

// Shadows of a sixteenth of the budget each: sixteen fit.
TEST(BoxShadowCache, KeepsEqualShadowsOnceAndDropsTheLeastRecentlyUsedPastItsBudget) {
  BoxShadowCache cache;
  int made = 0;
  // Counts how often a shadow really has to be made. Only the size in bytes is filled in, which is
  // all the budget needs, so no GL context is required.
  const auto make = [&] {
    ++made;
    KeptShadow kept;
    kept.bytes = BoxShadowCache::budget_bytes / 16;
    return kept;
  };
  // The options differ in blur alone, which is enough to make them separate entries.
  const auto options = [](int i) {
    core::item_rendering::BoxShadowOptions o;
    o.width = 10;
    o.height = 10;
    o.blur = static_cast<float>(i);
    return o;
  };
  EXPECT_EQ(cache.get(options(0), make), cache.get(options(0), make));
  EXPECT_EQ(made, 1);
  // Fifteen more join the first, filling the budget exactly with nothing dropped.
  for (int i = 1; i < 16; ++i) cache.get(options(i), make);
  EXPECT_EQ(cache.size(), 16u);
  EXPECT_EQ(cache.bytes(), BoxShadowCache::budget_bytes);
  // A later frame draws the first again, then a new one: the second goes.
  cache.start_frame();
  cache.get(options(0), make);
  // The seventeenth shadow made exceeds the budget by one entry. Shadow 0 was just used, so shadow
  // 1 is now the oldest and goes, which the two calls after this confirm: 0 is still there, 1 has
  // to be made again.
  cache.get(options(16), make);
  EXPECT_EQ(cache.size(), 16u);
  cache.get(options(0), make);
  EXPECT_EQ(made, 17);
  cache.get(options(1), make);
  EXPECT_EQ(made, 18);
  // A frame that draws more than the budget keeps all it draws; the next one drops what it
  // does not draw again.
  cache.start_frame();
  for (int i = 100; i < 120; ++i) cache.get(options(i), make);
  EXPECT_EQ(cache.size(), 20u);
  // Asking for the same twenty again makes nothing: 18 made before plus 20 is 38.
  for (int i = 100; i < 120; ++i) cache.get(options(i), make);
  EXPECT_EQ(made, 38);
  cache.start_frame();
  for (int i = 100; i < 104; ++i) cache.get(options(i), make);
  // Shadow 0 was dropped long ago and is made anew, the 39th. That makes 21 entries, so the five
  // least recently used go and 16 remain.
  cache.get(options(0), make);
  EXPECT_EQ(cache.size(), 16u);
  EXPECT_LE(cache.bytes(), BoxShadowCache::budget_bytes);
  // The four drawn in this frame before the trimming have survived it, so the count stays at 39.
  for (int i = 100; i < 104; ++i) cache.get(options(i), make);
  EXPECT_EQ(made, 39);
}

#undef WITH_FIXTURE

}  // namespace
}  // namespace i_tarno_renderer_glcanvas
