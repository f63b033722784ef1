/*
 * Renders small item trees through SceneBuilder into a recording processor and checks where images
 * land, how they tile, which alpha and tint they carry and how often an SVG is rasterised. Each
 * rendering test builds a tree, sets the image properties, calls init_items, then walks the tree
 * with a builder over a one-box region. The recorder outlives the builders, so its list of
 * textures and its pools carry over from frame to frame. The last two tests leave out the tree and
 * drive SvgRasterCache directly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/graphics/image_loading.h"
#include "core/item_rendering/item_walks.h"
#include "core/items/image/image_items.h"
#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"
#include "core/window/window.h"
#include "renderers/software/scene/scene_builder.h"

namespace i_tarno_renderer_software {
namespace {

using i_tarno_core::LogicalLength;
using i_tarno_core::graphics::Color;
using i_tarno_core::item_tree::ItemTreeRc;
using i_tarno_core::testing::ItemsTree;
namespace items = i_tarno_core::items;

// Keeps the texture descriptions the builder hands over.
class TextureRecorder final : public ProcessScene {
 public:
  struct Drawn {
    TargetRect target;
    PhysicalRect clip;
    std::optional<TextureTiling> tiling;
    std::uint8_t alpha;
    std::optional<Color> colorize;
  };
  // Grows in draw order and is never cleared here, so a test drawing several frames sees the sum
  // of them all.
  std::vector<Drawn> textures;

  // The empty overrides leave no trace: textures counts only calls to process_target_texture.
  void process_scene_texture(const SceneTexture&, const PhysicalRect&, RoundedClips) override {}
  void process_shared_buffer(SharedBufferCommand, const PhysicalRect&, RoundedClips) override {}
  void process_target_texture(const TargetTexture& t, const PhysicalRect& clip, RoundedClips) override {
    textures.push_back({t.target, clip, t.tiling, t.alpha, t.colorize});
  }
  void process_rectangle(const DrawRectangleArgs&, const PhysicalRect&, RoundedClips) override {}
  void process_simple_rectangle(const PhysicalRect&, PremultipliedRgbaColor, RoundedClips) override {}
  void process_rounded_rectangle(const PhysicalRect&, const RoundedRectangle&, RoundedClips) override {}
  void process_linear_gradient(const PhysicalRect&, const LinearGradientCommand&, RoundedClips, std::optional<ShapeClip>) override {}
  void process_radial_gradient(const PhysicalRect&, const RadialGradientCommand&, RoundedClips, std::optional<ShapeClip>) override {}
  void process_conic_gradient(const PhysicalRect&, const ConicGradientCommand&, RoundedClips, std::optional<ShapeClip>) override {}
  void process_box_shadow(const PhysicalRect&, const BoxShadowCommand&, RoundedClips) override {}
  // Returns the member itself, not a fresh set, so rasters cached while one SceneBuilder draws are
  // still there for the next.
  FramePools& pools() override { return pools_; }
  float scale_factor() const override { return 1; }

 private:
  FramePools pools_;
};

// The pixel contents are left unset because the tests using this image check only placement,
// tiling, alpha and tint.
i_tarno_core::graphics::Image image_of(std::uint32_t width, std::uint32_t height) {
  return i_tarno_core::graphics::Image(i_tarno_core::graphics::ImageInner::embedded(
      {}, i_tarno_core::graphics::SharedImageBuffer::rgb8(i_tarno_core::graphics::SharedRgb8Buffer::make(width, height))));
}

// Draws one 100 × 50 image in a 200 × 200 box at (10, 20), inside an opacity group. The list is
// returned by value, so it outlives the local recorder.
std::vector<TextureRecorder::Drawn> draw_image(items::ImageFit fit, float opacity = 1, Color colorize = {}) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  const std::uint32_t group = t.add<items::Opacity>(0, {0, 0, 400, 400});
  t.item<items::Opacity>(group).opacity.set(opacity);
  auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(group, {10, 20, 200, 200}));
  image.source.set(image_of(100, 50));
  // The size is given twice, as the item's geometry and as the image's own properties. Keep the
  // two equal when changing either.
  image.width.set(LogicalLength{200});
  image.height.set(LogicalLength{200});
  image.image_fit.set(fit);
  image.colorize.set(colorize);
  t.init_items(tree);
  TextureRecorder recorder;
  i_tarno_core::window::WindowInner window{i_tarno_core::window::WindowAdapterWeak()};
  PhysicalRegion region;
  // The box covers the whole 400 × 400 window, so the image, ending at (210, 220), is not cut by
  // the region.
  region.boxes[region.count++] = {0, 0, 400, 400};
  SceneBuilder builder(recorder, window, 1, 400, 400, RenderingRotation::none, region);
  i_tarno_core::item_rendering::render_item_children(builder, tree, -1, {});
  return recorder.textures;
}

TEST(ImageDrawing, FitModesPlaceTheImageInItsBox) {
  struct Case {
    const char* name;
    items::ImageFit fit;
    TargetRect target;
  };
  // The source is twice as wide as high. Contain scales it by 2 to 200 × 100 and centres it: y =
  // 20 + (200 - 100) / 2 = 70. Preserve leaves 100 × 50, giving x = 10 + 50 = 60 and y = 20 + 75 =
  // 95. Cover crops the source, so its target is the full box, just as for fill.
  const Case cases[] = {
      {"fill stretches", items::ImageFit::fill, {10, 20, 200, 200}},
      {"contain keeps the aspect", items::ImageFit::contain, {10, 70, 200, 100}},
      {"cover crops", items::ImageFit::cover, {10, 20, 200, 200}},
      {"preserve keeps the size", items::ImageFit::preserve, {60, 95, 100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto drawn = draw_image(c.fit);
    // Must be an ASSERT: it ends the test before drawn[0] is read from an empty list.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].target.x, c.target.x);
    EXPECT_EQ(drawn[0].target.y, c.target.y);
    EXPECT_EQ(drawn[0].target.width, c.target.width);
    EXPECT_EQ(drawn[0].target.height, c.target.height);
    EXPECT_FALSE(drawn[0].tiling);
  }
}

TEST(ImageDrawing, OpacityAndColouriseFoldIntoTheTexture) {
  // An opacity this low, about 2.5 of 255, gives no texture at all rather than a very faint one.
  EXPECT_TRUE(draw_image(items::ImageFit::fill, 0.01f).empty());
  const auto faded = draw_image(items::ImageFit::fill, 0.5f);
  ASSERT_EQ(faded.size(), 1u);
  // 0.5 × 255 = 127.5, and the fraction is dropped.
  EXPECT_EQ(faded[0].alpha, 127);
  const auto tinted = draw_image(items::ImageFit::fill, 1, Color{10, 20, 30, 128});
  ASSERT_EQ(tinted.size(), 1u);
  // At full opacity the texture's alpha is the tint's own 128, while the recorded colour still
  // keeps its alpha too.
  EXPECT_EQ(tinted[0].alpha, 128);
  ASSERT_TRUE(tinted[0].colorize);
  EXPECT_EQ(*tinted[0].colorize, (Color{10, 20, 30, 128}));
}

TEST(ImageDrawing, RepeatTilingSpansTheBoxAtTheScaleFactor) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  auto& image = t.item<items::ClippedImage>(t.add<items::ClippedImage>(0, {0, 0, 35, 10}));
  image.source.set(image_of(10, 10));
  image.width.set(LogicalLength{35});
  image.height.set(LogicalLength{10});
  image.horizontal_tiling.set(items::ImageTiling::repeat);
  image.source_clip_width.set(10);
  image.source_clip_height.set(10);
  t.init_items(tree);
  TextureRecorder recorder;
  i_tarno_core::window::WindowInner window{i_tarno_core::window::WindowAdapterWeak()};
  PhysicalRegion region;
  region.boxes[region.count++] = {0, 0, 100, 100};
  SceneBuilder builder(recorder, window, 1, 100, 100, RenderingRotation::none, region);
  i_tarno_core::item_rendering::render_item_children(builder, tree, -1, {});
  ASSERT_EQ(recorder.textures.size(), 1u);
  const auto& drawn = recorder.textures[0];
  // One texture spans the whole box and repeats the 10 px source three and a half times, instead
  // of one texture per tile.
  EXPECT_EQ(drawn.target.width, 35);
  ASSERT_TRUE(drawn.tiling);
  // With a scale factor of 1 the source is neither stretched nor shrunk.
  EXPECT_FLOAT_EQ(drawn.tiling->step_x, 1);
}

i_tarno_core::graphics::ImageInner svg_of(const std::string& text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return *i_tarno_core::graphics::load_from_data_with_cache_key(
      {}, i_tarno_core::graphics::ImageSourceData::shared(
              i_tarno_core::SharedVector<std::uint8_t>::from(bytes)),
      "svg");
}

const std::string red_square_svg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="red"/></svg>)";

// Two SVG image items of one document drawn in frames through one processor, whose
// pools the renderer keeps between frames.
TEST(ImageDrawing, AnUnchangedSvgIsRasterisedOnceAcrossFrames) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  // Both items share this one loaded document. Loading the text twice would make two documents to
  // the cache.
  const i_tarno_core::graphics::Image source(svg_of(red_square_svg));
  for (float side : {50.f, 80.f}) {
    auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(0, {0, 0, side, side}));
    image.source.set(source);
    image.width.set(LogicalLength{side});
    image.height.set(LogicalLength{side});
  }
  t.init_items(tree);
  TextureRecorder recorder;
  i_tarno_core::window::WindowInner window{i_tarno_core::window::WindowAdapterWeak()};
  // Each frame gets a new region and builder; only the recorder, and the cache in its pools,
  // persists.
  const auto frame = [&](std::int16_t region_width) {
    PhysicalRegion region;
    region.boxes[region.count++] = {0, 0, region_width, 100};
    SceneBuilder builder(recorder, window, 1, 100, 100, RenderingRotation::none, region);
    i_tarno_core::item_rendering::render_item_children(builder, tree, -1, {});
  };
  const SvgRasterCache& cache = recorder.pools().svg_rasters;
  frame(100);
  // Each size once.
  EXPECT_EQ(cache.rasterised(), 2u);
  // Four bytes a pixel: 10,000 for the 50 px square and 25,600 for the 80 px one.
  EXPECT_EQ(cache.bytes(), (50u * 50 + 80u * 80) * 4);
  // Narrower regions redraw only part of the images, yet must reuse the full rasters rather than
  // make new ones for each width.
  for (std::int16_t width : {100, 20, 30}) frame(width);
  // Four frames of two images.
  EXPECT_EQ(recorder.textures.size(), 8u);
  EXPECT_EQ(cache.rasterised(), 2u);
  // The last region is 30 wide, but the target keeps the image's full width; the region does not
  // shrink it.
  EXPECT_EQ(recorder.textures.back().target.width, 80);
}

// An image 20,000 px square in a window of 100, past the pixels an image may have: what
// is rasterised and kept is the window's part, once across frames, not the 1.6 GB of the
// whole.
TEST(ImageDrawing, AnSvgFarLargerThanTheWindowIsRasterisedOnlyWhereItShows) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  constexpr float side = 20000;
  // Spans -15000 to 5000 across and -5000 to 15000 down, so the window lies wholly inside the
  // image.
  auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(0, {-15000, -5000, side, side}));
  image.source.set(i_tarno_core::graphics::Image(svg_of(red_square_svg)));
  image.width.set(LogicalLength{side});
  image.height.set(LogicalLength{side});
  t.init_items(tree);
  TextureRecorder recorder;
  i_tarno_core::window::WindowInner window{i_tarno_core::window::WindowAdapterWeak()};
  for (int frame = 0; frame < 3; ++frame) {
    PhysicalRegion region;
    region.boxes[region.count++] = {0, 0, 100, 100};
    SceneBuilder builder(recorder, window, 1, 100, 100, RenderingRotation::none, region);
    i_tarno_core::item_rendering::render_item_children(builder, tree, -1, {});
  }
  const SvgRasterCache& cache = recorder.pools().svg_rasters;
  // All three frames ask for the same part, so the later two find it in the cache.
  EXPECT_EQ(cache.rasterised(), 1u);
  // The drawing budget rasterises the whole smaller, shown scaled up: its part is smaller
  // than the window.
  EXPECT_GT(cache.bytes(), 0u);
  // The ceiling is 40,000 bytes, the window at four bytes a pixel.
  EXPECT_LE(cache.bytes(), 100u * 100 * 4);
  EXPECT_EQ(recorder.textures.size(), 0u);
}

TEST(ImageDrawing, TheSvgRasterCacheKeepsItsBoundDroppingTheLeastRecentlyDrawn) {
  using i_tarno_core::graphics::IntSize;
  // Room for two 10 × 10 drawings.
  SvgRasterCache cache(2 * 10 * 10 * 4);
  // The text is the same, but each load counts as its own document, so the cache cannot be
  // matching by content.
  const i_tarno_core::graphics::ImageInner first = svg_of(red_square_svg), second = svg_of(red_square_svg),
                                           third = svg_of(red_square_svg);
  ASSERT_TRUE(cache.render(first, {10, 10}));
  ASSERT_TRUE(cache.render(second, {10, 10}));
  // A hit, which also makes the first the more recently drawn and leaves the second next to go.
  ASSERT_TRUE(cache.render(first, {10, 10}));
  EXPECT_EQ(cache.rasterised(), 2u);
  // The third drops the second, drawn least recently.
  ASSERT_TRUE(cache.render(third, {10, 10}));
  EXPECT_EQ(cache.entries(), 2u);
  EXPECT_EQ(cache.bytes(), 2u * 10 * 10 * 4);
  ASSERT_TRUE(cache.render(first, {10, 10}));
  // Only the third added to the count: the first was still held.
  EXPECT_EQ(cache.rasterised(), 3u);
  ASSERT_TRUE(cache.render(second, {10, 10}));
  // The second had been dropped, so it is rasterised again.
  EXPECT_EQ(cache.rasterised(), 4u);
  // A drawing larger than the bound is drawn and not kept.
  const auto large = cache.render(first, {100, 100});
  ASSERT_TRUE(large);
  EXPECT_EQ(large->size(), (IntSize{100, 100}));
  // The large drawing needs 40,000 bytes against a bound of 800. It must not push out the two
  // small ones either.
  EXPECT_EQ(cache.bytes(), 2u * 10 * 10 * 4);
  // Pixels are the document's.
  EXPECT_EQ(large->as_bytes()[0], 255);
  EXPECT_EQ(large->as_bytes()[3], 255);
}

TEST(ImageDrawing, TheSvgRasterCacheTellsADocumentGoneFromOneAtItsAddress) {
  SvgRasterCache cache;
  {
    // Destroyed at the end of this block, so its memory may be reused for the next document.
    const auto gone = svg_of(red_square_svg);
    ASSERT_TRUE(cache.render(gone, {10, 10}));
  }
  // Same size as the one before but blue, so a stale entry found by address alone would show up as
  // red pixels.
  const auto next = svg_of(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="blue"/></svg>)");
  const auto pixels = cache.render(next, {10, 10});
  ASSERT_TRUE(pixels);
  // Bytes run red, green, blue, alpha, so blue has 0 first and 255 third.
  EXPECT_EQ(pixels->as_bytes()[0], 0);
  EXPECT_EQ(pixels->as_bytes()[2], 255);
  // A wrong hit on the old entry would leave this at 1.
  EXPECT_EQ(cache.rasterised(), 2u);
}

}  // namespace
}  // namespace i_tarno_renderer_software
