/*
 * Builds small item trees by hand, walks them with a SceneBuilder and checks the pixels that come
 * out. A tree reaches pixels in two ways: draw_whole_buffer lets a RenderToBuffer draw while the
 * tree is walked, and draw_line_by_line first collects a Scene with PrepareScene and then renders
 * it a row at a time. Most tests check one picture against worked-out positions or colours and
 * then demand the same bytes from the other way or from a turned frame. Tests with text run inside
 * with_window, which supplies the platform and the window that fonts are resolved against. A tree
 * must be filled and passed through init_items before it is drawn.
 */
#include "renderers/software/scene/scene_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "core/graphics/image_loading.h"
#include "core/graphics/svg.h"
#include "core/item_rendering/item_walks.h"
#include "core/items/clip.h"
#include "core/items/simple_items.h"
#include "core/items/text/text_items.h"
#include "core/items/image/image_items.h"
#include "core/items/text/text_input.h"
#include "core/items/window_item.h"
#include "core/testing/golden_picture.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window.h"
#include "renderers/software/fonts/pixel_font.h"
#include "renderers/software/fonts/vector_font.h"
#include "renderers/software/scene/render_to_buffer.h"
#include "renderers/software/scene/scene.h"
#include "renderers/software/tests/pixel_test_font.h"
#include "renderers/software/tests/with_platform.h"

namespace i_tarno_renderer_software {
namespace {

using i_tarno_core::LogicalLength;
using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::LinearGradientBrush;
using i_tarno_core::item_tree::ItemTreeRc;
using i_tarno_core::testing::ItemsTree;
namespace items = i_tarno_core::items;

// Deliberately unequal sides matter to the tests: a quarter turn that mixed up width and height
// would read the wrong pixels. They are also the default row length in `at`.
constexpr std::int16_t width = 64, height = 48;

// root (64 × 48, grey) [ card (6, 6, 30 × 20, radius 6, border 2) [ ], shadow under
// (40, 8, 18 × 18), rounded clip (30, 24, 30 × 20, radius 8) [ gradient (0, 0, 30 × 20) ],
// half-opaque group [ red square (4, 32, 12 × 12) ] ]
ItemTreeRc gallery_tree(const std::function<void(ItemsTree&)>& more = {}) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  t.item<items::Rectangle>(t.add<items::Rectangle>(0, {0, 0, width, height})).background.set(Color{236, 238, 242, 255});
  // The shadow has the same box as the white square added after it, so only what the blur and the
  // offset of (2, 2) push past the square stays visible.
  const std::uint32_t shadow = t.add<items::BoxShadow>(0, {40, 8, 18, 18});
  auto& s = t.item<items::BoxShadow>(shadow);
  s.color.set(Color{0, 0, 0, 180});
  s.blur.set(LogicalLength{4});
  s.offset_x.set(LogicalLength{2});
  s.offset_y.set(LogicalLength{2});
  s.background.set(Color{255, 255, 255, 255});
  auto& above = t.item<items::Rectangle>(t.add<items::Rectangle>(0, {40, 8, 18, 18}));
  above.background.set(Color{255, 255, 255, 255});
  auto& card = t.item<items::BorderRectangle>(t.add<items::BorderRectangle>(0, {6, 6, 30, 20}));
  card.background.set(Color{250, 250, 255, 255});
  card.border_color.set(Color{40, 60, 200, 255});
  card.border_width.set(LogicalLength{2});
  card.border_radius.set(LogicalLength{6});
  // The corner radii are properties of their own beside border_radius, so each is set as well.
  card.border_top_left_radius.set(LogicalLength{6});
  card.border_top_right_radius.set(LogicalLength{6});
  card.border_bottom_left_radius.set(LogicalLength{6});
  card.border_bottom_right_radius.set(LogicalLength{6});
  const std::uint32_t clip = t.add<items::Clip>(0, {30, 24, 30, 20});
  auto& c = t.item<items::Clip>(clip);
  // The item cuts its children only with this property on.
  c.clip.set(true);
  for (auto* radius : {&c.border_top_left_radius, &c.border_top_right_radius, &c.border_bottom_left_radius,
                       &c.border_bottom_right_radius}) {
    radius->set(LogicalLength{8});
  }
  const std::uint32_t group = t.add<items::Opacity>(0, {0, 0, width, height});
  t.item<items::Opacity>(group).opacity.set(0.5f);
  // More children of the root come before the children of the clip and the group.
  if (more) more(t);
  // Coordinates are relative to the parent: (0, 0) in the clip is (30, 24) in the window, so the
  // gradient fills the clip exactly and its corners are cut by the radius of 8.
  t.item<items::Rectangle>(t.add<items::Rectangle>(clip, {0, 0, 30, 20}))
      .background.set(LinearGradientBrush::make(90, {{Color{255, 160, 0, 255}, 0}, {Color{120, 0, 200, 255}, 1}}));
  t.item<items::Rectangle>(t.add<items::Rectangle>(group, {4, 32, 12, 12})).background.set(Color{255, 0, 0, 255});
  t.init_items(tree);
  return tree;
}

// Keeps a text layout cache alive across the draws of one test, so that a second draw meets the
// entries of the first.
struct SoftwareRendererCacheHolder {
  i_tarno_core::item_rendering::TextLayoutCache cache;
};

// The whole picture as a region of one box, used both for the target and for the builder's dirty
// region.
PhysicalRegion whole(std::int16_t w, std::int16_t h) {
  PhysicalRegion region;
  region.boxes[region.count++] = {0, 0, w, h};
  return region;
}

// Draws the tree straight into a new buffer of pixel type P and returns it. The optional pointers
// let a test bring its own window (for fonts), text layout cache or pools (to look into them
// afterwards); a null window or null pools is replaced by one made here for the single frame, and
// a null cache is handed on as it is.
template <class P>
std::vector<P> draw_whole_buffer(const ItemTreeRc& tree, RenderingRotation rotation = RenderingRotation::none,
                                 i_tarno_core::window::WindowInner* in_window = nullptr,
                                 i_tarno_core::item_rendering::TextLayoutCache* cache = nullptr,
                                 FramePools* with_pools = nullptr) {
  const bool swapped = swaps_axes(rotation);
  // A quarter turn swaps the sides: the 64x48 window becomes a buffer of 48 columns and 64 rows.
  // The builder still gets the unturned width and height and does the turning itself.
  const std::int16_t bw = swapped ? height : width, bh = swapped ? width : height;
  // Value-initialised, so what no item covers stays all zero; several tests take alpha 0 as
  // "nothing drawn here".
  std::vector<P> pixels(static_cast<std::size_t>(bw) * bh);
  FramePools own_pools;
  FramePools& pools = with_pools ? *with_pools : own_pools;
  i_tarno_core::window::WindowInner own_window{i_tarno_core::window::WindowAdapterWeak()};
  i_tarno_core::window::WindowInner& window = in_window ? *in_window : own_window;
  RenderToBuffer<P> processor(TargetPixelSlice<P>{pixels, static_cast<std::size_t>(bw)}, whole(bw, bh), 1, pools);
  SceneBuilder builder(processor, window, 1, width, height, rotation, whole(bw, bh), cache);
  i_tarno_core::item_rendering::render_item_children(builder, tree, -1, {});
  // Each state saved during the walk must have been restored; one left over would carry its clip,
  // offset or opacity into whatever is drawn next.
  EXPECT_EQ(builder.saved_state_count(), 0u);
  // Small glyphs are gathered in batches, so the buffer is complete only after this call.
  processor.flush();
  return pixels;
}

// Target of the line-by-line renderer: for a row and a range of columns it hands the drawing
// function just those pixels of the window-sized picture. It holds a reference, so the vector has
// to outlive it.
template <class P>
struct WindowPictureTarget {
  std::vector<P>& pixels;
  template <class Draw>
  void fill_line(std::int16_t y, LineRange range, Draw&& draw) {
    // Row 2 with the range 5 to 9 gives the 4 pixels from index 2 * 64 + 5 = 133.
    draw(std::span<P>(pixels).subspan(static_cast<std::size_t>(y * width + range.start),
                                      static_cast<std::size_t>(range.end - range.start)));
  }
};

// Same picture by the other route: the walk stores commands instead of drawing, and the pixels are
// made afterwards. It has no rotation parameter, so it is compared with upright frames.
template <class P>
std::vector<P> draw_line_by_line(const ItemTreeRc& tree, i_tarno_core::window::WindowInner* in_window = nullptr) {
  std::vector<P> pixels(static_cast<std::size_t>(width) * height);
  FramePools pools;
  Scene scene;
  i_tarno_core::window::WindowInner own_window{i_tarno_core::window::WindowAdapterWeak()};
  i_tarno_core::window::WindowInner& window = in_window ? *in_window : own_window;
  // Writes into the scene's own items and store, which is why the scene is declared before it.
  PrepareScene prepare(1, pools, scene.items, scene.store);
  SceneBuilder builder(prepare, window, 1, width, height, RenderingRotation::none, whole(width, height));
  i_tarno_core::item_rendering::render_item_children(builder, tree, -1, {});
  // Comes after the walk and before rendering: the items must all be collected when the scene is
  // started over the region.
  scene.start(whole(width, height));
  render_scene_line_by_line(scene, P::clear_value(), WindowPictureTarget<P>{pixels});
  return pixels;
}

// The row length defaults to the upright width of 64; pictures turned by a quarter have rows of
// 48, so callers must pass `height` for them. The coordinates must lie inside the picture.
PremultipliedRgbaColor at(const std::vector<PremultipliedRgbaColor>& pixels, int x, int y, int stride = width) {
  return pixels[static_cast<std::size_t>(y * stride + x)];
}

TEST(SceneBuilder, AHandBuiltTreeDrawsItsItems) {
  const ItemTreeRc tree = gallery_tree();
  const auto pixels = draw_whole_buffer<PremultipliedRgbaColor>(tree);
  // (1, 1) is covered by nothing but the grey root rectangle and the transparent part of the
  // group.
  EXPECT_EQ(at(pixels, 1, 1), (PremultipliedRgbaColor{236, 238, 242, 255}));
  // The card's border and inside; its rounded corner leaves the background.
  EXPECT_EQ(at(pixels, 20, 6), (PremultipliedRgbaColor{40, 60, 200, 255}));
  EXPECT_EQ(at(pixels, 20, 15), (PremultipliedRgbaColor{250, 250, 255, 255}));
  // (6, 6) is the corner pixel of the card's box and lies outside the arc of radius 6.
  EXPECT_EQ(at(pixels, 6, 6), (PremultipliedRgbaColor{236, 238, 242, 255}));
  // The white square over its shadow, and the shadow below and right of it.
  EXPECT_EQ(at(pixels, 48, 16), (PremultipliedRgbaColor{255, 255, 255, 255}));
  // The shadow's box moved by its offset ends at x = 60, two past the square's 58, so (59, 20)
  // lies beside the square and is darkened by shadow alone.
  EXPECT_LT(at(pixels, 59, 20).red, 200);
  // The gradient is cut by the clip's rounded corner.
  EXPECT_EQ(at(pixels, 30, 43), (PremultipliedRgbaColor{236, 238, 242, 255}));
  // The clip covers x 30 to 60. Near its left edge the gradient is still orange, with high red;
  // near its right edge it is violet, with high blue.
  EXPECT_GT(at(pixels, 32, 34).red, 200);
  EXPECT_GT(at(pixels, 58, 34).blue, 150);
  // Red at opacity 0.5 (alpha 127) over grey.
  EXPECT_EQ(at(pixels, 10, 38), (PremultipliedRgbaColor{245, 119, 121, 255}));
}

// Three pixel types are compared because each blends in its own representation; a processor that
// rounded at another step could agree in one and differ in the next.
TEST(SceneBuilder, BothProcessorsDrawATreeWithTheSameBytes) {
  const ItemTreeRc tree = gallery_tree();
  EXPECT_EQ(draw_whole_buffer<PremultipliedRgbaColor>(tree), draw_line_by_line<PremultipliedRgbaColor>(tree));
  EXPECT_EQ(draw_whole_buffer<Rgb565Pixel>(tree), draw_line_by_line<Rgb565Pixel>(tree));
  EXPECT_EQ(draw_whole_buffer<DumbBufferPixelBgra8888>(tree), draw_line_by_line<DumbBufferPixelBgra8888>(tree));
}

// The same tree is drawn upright, turned by 90 and by 180 degrees, and each sample is looked up at
// its turned position.
TEST(SceneBuilder, ARotatedFrameLandsAtTheRotatedPositions) {
  const ItemTreeRc tree = gallery_tree();
  const auto upright = draw_whole_buffer<PremultipliedRgbaColor>(tree);
  const auto turned = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::rotate_90);
  const auto half = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::rotate_180);
  // Pixels away from anti-aliased edges and gradients.
  const std::pair<int, int> points[] = {{1, 1}, {20, 6}, {20, 15}, {6, 6}, {48, 16}, {10, 38}, {63, 47}, {35, 25}};
  for (const auto& [x, y] : points) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    // A quarter turn takes (x, y) to (47 - y, x): (20, 6) lands at (41, 20). The row length of the
    // turned picture is 48.
    EXPECT_EQ(at(turned, height - 1 - y, x, height), at(upright, x, y));
    // Half a turn takes (x, y) to (63 - x, 47 - y), so (20, 6) lands at (43, 41), with the row
    // length unchanged.
    EXPECT_EQ(at(half, width - 1 - x, height - 1 - y), at(upright, x, y));
  }
}

// An SVG image far larger than the window, whose circle's edge crosses it: only the part that shows is rasterised, in every rotation and by both processors,
// and the window's pixels are the whole raster's.
TEST(SceneBuilder, AHugeSvgShowsTheWholeRastersPixelsWhereItIsSeen) {
  // Drawn at 3000 px the 10-unit picture is magnified 300 times: the circle's centre is at 1500
  // and its radius 1449, so its left edge is at raster column 51. With the image 20 px left of the
  // window that is window column 31, about the middle, at rows around 1500 - 1476 = 24.
  const std::string text =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)svg"
      R"svg(<circle cx="5" cy="5" r="4.83" fill="#c08" fill-opacity="0.7"/></svg>)svg";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const i_tarno_core::graphics::Image source(*i_tarno_core::graphics::load_from_data_with_cache_key(
      {}, i_tarno_core::graphics::ImageSourceData::shared(i_tarno_core::SharedVector<std::uint8_t>::from(bytes)), "svg"));
  constexpr float side = 3000, left = -20, top = -1476;
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(0, {left, top, side, side}));
  image.source.set(source);
  image.width.set(LogicalLength{side});
  image.height.set(LogicalLength{side});
  t.init_items(tree);
  // The reference: the complete raster, made outside the renderer. The name hides the function
  // `whole` until the end of this test.
  const auto whole = i_tarno_core::graphics::render_svg(*source.inner().as_svg(), i_tarno_core::graphics::IntSize{3000, 3000});
  ASSERT_TRUE(whole);
  // The index arithmetic below relies on rows of exactly 3000 pixels.
  ASSERT_EQ(whole->size(), (i_tarno_core::graphics::IntSize{3000, 3000}));
  const auto upright = draw_whole_buffer<PremultipliedRgbaColor>(tree);
  std::size_t differing = 0, edge = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Window pixel (0, 0) is raster pixel (20, 1476), so its four bytes start at (1476 * 3000 +
      // 20) * 4.
      const std::size_t at_raster = (static_cast<std::size_t>(y - top) * 3000 + static_cast<std::size_t>(x - left)) * 4;
      const std::span<const std::uint8_t> expected = whole->as_bytes().subspan(at_raster, 4);
      const PremultipliedRgbaColor seen = at(upright, x, y);
      // The comparison adds 0 or 1, so `differing` ends as the number of pixels that are not the
      // raster's. The raster's bytes are taken as premultiplied red, green, blue and alpha in this
      // order.
      differing += seen != PremultipliedRgbaColor{expected[0], expected[1], expected[2], expected[3]};
      edge += expected[3] != 0 && expected[3] != 255;
    }
  }
  EXPECT_EQ(differing, 0u);
  // The circle's anti-aliased edge crosses the window.
  EXPECT_GT(edge, 10u);
  EXPECT_EQ(draw_line_by_line<PremultipliedRgbaColor>(tree), upright);
  const auto turned = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::rotate_90);
  const auto half = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::rotate_180);
  // Counts mismatches of both turns in one number and checks it once, instead of an expectation
  // per pixel.
  std::size_t rotated_differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rotated_differing += at(turned, height - 1 - y, x, height) != at(upright, x, y);
      rotated_differing += at(half, width - 1 - x, height - 1 - y) != at(upright, x, y);
    }
  }
  EXPECT_EQ(rotated_differing, 0u);
}

// An SVG of many elements drawn 100,000 px square: the drawing budget rasterises it a few
// hundred (or, of fewer elements, a few thousand, drawn in parts) pixels square, shown
// magnified tens or hundreds of times. Each part of the window shows the quadrant of the
// document it lies in, fitted, coloured and turned.
TEST(SceneBuilder, AnSvgShrunkByTheDrawingBudgetShowsEachPartWhereItLies) {
  // Makes a 10x10 picture of three coloured quadrants, red, green and blue clockwise from the top
  // left, with the bottom left one empty. The extra unit squares are red and lie inside the red
  // quadrant, so they raise the element count without changing the picture.
  const auto svg_of = [](int elements) {
    std::string text = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)svg"
                       R"svg(<rect width="5" height="5" fill="#f00"/><rect x="5" width="5" height="5" fill="#0f0"/>)svg"
                       R"svg(<rect x="5" y="5" width="5" height="5" fill="#00f"/>)svg";
    for (int i = 0; i < elements; ++i) text += R"svg(<rect width="1" height="1" fill="#f00"/>)svg";
    text += "</svg>";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return i_tarno_core::graphics::Image(*i_tarno_core::graphics::load_from_data_with_cache_key(
        {}, i_tarno_core::graphics::ImageSourceData::shared(i_tarno_core::SharedVector<std::uint8_t>::from(bytes)), "svg"));
  };
  // The two differ only in element count: 3000 extra elements bring the raster far down, 100 leave
  // it above 2048 px wide.
  const i_tarno_core::graphics::Image small = svg_of(3000), in_parts = svg_of(100);
  constexpr float side = 100000;
  const auto raster = [&](const i_tarno_core::graphics::Image& image) {
    return i_tarno_core::graphics::svg_raster_size(*image.inner().as_svg(), i_tarno_core::graphics::IntSize{100000, 100000})
        .value_or(i_tarno_core::graphics::IntSize{});
  };
  // Makes sure that the budget has really shrunk the raster: below 1000 px for 100,000 drawn, one
  // raster pixel covers over 100 window pixels, and an error of a single one would be plain to
  // see.
  ASSERT_LT(raster(small).width, 1000u);
  // Past what is kept whole.
  ASSERT_GT(raster(in_parts).width, 2048u);
  ASSERT_LT(raster(in_parts).width, 4000u);
  const PremultipliedRgbaColor red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, none{0, 0, 0, 0};
  // The result for an opaque pixel under colorize: the colour replaces the source's own and the
  // source's alpha stays, so the empty quadrant remains empty.
  const PremultipliedRgbaColor tinted{0, 128, 128, 255};
  // left and top place the image relative to the window, so -52000 shows columns 52,000 to 52,063
  // of it, all right of the middle at 50,000.
  struct Case {
    const char* what;
    const i_tarno_core::graphics::Image* source;
    float left, top, box_height;
    items::ImageFit fit;
    Color colorize;
    PremultipliedRgbaColor expected;
  };
  // 52,000 px into the image lies past its middle, where a step rounded to 256ths of a
  // source pixel would land short of it, in the other quadrant.
  const Case cases[] = {
      {"bottom right", &small, -52000, -52000, side, items::ImageFit::fill, {}, blue},
      {"top right", &small, -52000, -20000, side, items::ImageFit::fill, {}, green},
      {"top left", &small, -20000, -20000, side, items::ImageFit::fill, {}, red},
      {"bottom left", &small, -20000, -52000, side, items::ImageFit::fill, {}, none},
      {"coloured", &small, -52000, -52000, side, items::ImageFit::fill, Color{0, 128, 128, 255}, tinted},
      {"coloured where nothing is", &small, -20000, -52000, side, items::ImageFit::fill, Color{0, 128, 128, 255}, none},
      // Contained in a box 100,000 × 200,000: the drawing starts 50,000 px down.
      {"contained", &small, -52000, -102000, 2 * side, items::ImageFit::contain, {}, blue},
      // Covering a box 100,000 × 50,000: its source cut to whole pixels, 20,000 px at the top.
      {"covered", &small, -52000, -32000, side / 2, items::ImageFit::cover, {}, blue},
      // 50,800 px in: 20 raster pixels past its middle, where a step rounded to 256ths of a
      // source pixel would land 35 short.
      {"in parts", &in_parts, -50800, -50800, side, items::ImageFit::fill, {}, blue},
      {"in parts, top right", &in_parts, -50800, -20000, side, items::ImageFit::fill, {}, green},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ItemTreeRc tree = ItemsTree::make();
    ItemsTree& t = ItemsTree::of(tree);
    // The box height varies with the case while the width stays 100,000, which is what makes
    // contain and cover differ from fill.
    auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(0, {c.left, c.top, side, c.box_height}));
    image.source.set(*c.source);
    image.width.set(LogicalLength{side});
    image.height.set(LogicalLength{c.box_height});
    image.image_fit.set(c.fit);
    image.colorize.set(c.colorize);
    t.init_items(tree);
    const auto upright = draw_whole_buffer<PremultipliedRgbaColor>(tree);
    std::size_t differing = 0;
    // The window lies inside one quadrant, so all 64 * 48 pixels must have the one colour; a
    // misplaced step would let a neighbouring quadrant in.
    for (const PremultipliedRgbaColor& seen : upright) differing += seen != c.expected;
    EXPECT_EQ(differing, 0u);
    // The comparison with the line-by-line picture also covers the case drawn in parts, where the
    // two routes fetch the raster separately.
    EXPECT_EQ(draw_line_by_line<PremultipliedRgbaColor>(tree), upright);
    const auto turned = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::rotate_90);
    std::size_t rotated_differing = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) rotated_differing += at(turned, height - 1 - y, x, height) != at(upright, x, y);
    EXPECT_EQ(rotated_differing, 0u);
  }
}

// A tiled SVG whose tile the drawing budget rasterises smaller than drawn: the tile is
// shown at its drawn size, magnified, each quadrant where it lies.
TEST(SceneBuilder, ATiledSvgShrunkByTheDrawingBudgetKeepsItsTileSize) {
  // Quadrants of 500 px coloured as in the test above; the small red squares again add nothing but
  // elements.
  std::string text = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000">)svg"
                     R"svg(<rect width="500" height="500" fill="#f00"/><rect x="500" width="500" height="500" fill="#0f0"/>)svg"
                     R"svg(<rect x="500" y="500" width="500" height="500" fill="#00f"/>)svg";
  for (int i = 0; i < 3000; ++i) text += R"svg(<rect width="1" height="1" fill="#f00"/>)svg";
  text += "</svg>";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const i_tarno_core::graphics::Image source(*i_tarno_core::graphics::load_from_data_with_cache_key(
      {}, i_tarno_core::graphics::ImageSourceData::shared(i_tarno_core::SharedVector<std::uint8_t>::from(bytes)), "svg"));
  // If the raster were 500 px or wider, the tile would hardly be shrunk and the test would show
  // little.
  ASSERT_LT(i_tarno_core::graphics::svg_raster_size(*source.inner().as_svg(), i_tarno_core::graphics::IntSize{1000, 1000})
                .value_or(i_tarno_core::graphics::IntSize{})
                .width,
            500u);
  struct Case {
    const char* what;
    float left, top;
    PremultipliedRgbaColor expected;
  };
  // The offsets are read modulo the tile of 1000. At (-1560, -1100) the window starts at column
  // 1560, or 560 in the second tile, and at row 1100, or 100 in the second row of tiles: right
  // half, upper half, green. A tile repeated at its raster size would put other quadrants there.
  const Case cases[] = {
      {"bottom right", -560, -560, {0, 0, 255, 255}},
      {"top right of the next tile", -1560, -1100, {0, 255, 0, 255}},
      {"bottom left", -1100, -560, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ItemTreeRc tree = ItemsTree::make();
    ItemsTree& t = ItemsTree::of(tree);
    // The item spans three tiles of 1000 px each way, so each window position in the table lies
    // inside it.
    auto& image = t.item<items::ClippedImage>(t.add<items::ClippedImage>(0, {c.left, c.top, 3000, 3000}));
    image.source.set(source);
    // The clip of the source is given in the picture's own 1000 px and sets the size of one tile,
    // whatever size it is rasterised at.
    image.source_clip_width.set(1000);
    image.source_clip_height.set(1000);
    // Aligned to the left and top, a copy starts at the item's origin, which the offsets of the
    // cases are counted from.
    image.horizontal_alignment.set(items::ImageHorizontalAlignment::left);
    image.vertical_alignment.set(items::ImageVerticalAlignment::top);
    image.width.set(LogicalLength{3000});
    image.height.set(LogicalLength{3000});
    image.horizontal_tiling.set(items::ImageTiling::repeat);
    image.vertical_tiling.set(items::ImageTiling::repeat);
    t.init_items(tree);
    const auto pixels = draw_whole_buffer<PremultipliedRgbaColor>(tree);
    std::size_t differing = 0;
    for (const PremultipliedRgbaColor& seen : pixels) differing += seen != c.expected;
    EXPECT_EQ(differing, 0u);
  }
}

// A tiled SVG whose tile is too large to rasterise whole (past what an image may have) or
// longer than the texture walk steps through: where copies meet in the window it shows
// what a small tile with the same ends shows there, upright and turned, from parts of the
// tile no larger than the window. Corner tile: a circle at its top-left, a band down its
// right end and one along its bottom; long tile, 6 px high: a mark at each end.
TEST(SceneBuilder, ATiledSvgOfAHugeTileShowsTheCopiesThatMeetInTheWindow) {
  // Each call loads the text afresh and makes an image of it.
  const auto svg_image = [](const std::string& text) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return i_tarno_core::graphics::Image(*i_tarno_core::graphics::load_from_data_with_cache_key(
        {}, i_tarno_core::graphics::ImageSourceData::shared(i_tarno_core::SharedVector<std::uint8_t>::from(bytes)), "svg"));
  };
  // The marks keep a fixed distance from the tile's ends whatever its side. The right band of a
  // 12,000 px tile runs from 11,989.5 to 11,994.5 and that of a 1000 px tile from 989.5 to 994.5,
  // both ending 5.5 px before the edge, so around a corner the two tiles look alike.
  const auto corner_tile = [](int side) {
    const std::string s = std::to_string(side), far = std::to_string(side - 10.5), low = std::to_string(side - 9);
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + s + R"(" height=")" + s + R"(">)" +
           R"(<circle cx="9" cy="8" r="6" fill="none" stroke="#c03020" stroke-width="2.5"/><rect x=")" + far +
           R"(" y="0" width="5" height=")" + s + R"(" fill="#2040c0" fill-opacity="0.8"/><rect x="0" y=")" + low +
           R"(" width=")" + s + R"(" height="4.5" fill="#20a040"/></svg>)";
  };
  // The same idea in one direction: a mark of 7.5 px at the start and one of 9 px that ends
  // exactly at the tile's end, on a translucent ground that makes gaps or overlaps between copies
  // visible.
  const auto long_tile = [](int length) {
    const std::string l = std::to_string(length), end = std::to_string(length - 9);
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + l + R"(" height="6"><rect width=")" + l +
           R"(" height="6" fill="#d0e0e8" fill-opacity="0.6"/><rect width="7.5" height="3" fill="#c03020"/>)" +
           R"(<rect x=")" + end + R"(" y="2" width="9" height="4" fill="#2040c0"/></svg>)";
  };
  // `huge` is the tile under test and `small` the one that supplies the expected picture; their
  // widths and heights are the tile sizes in pixels.
  struct Case {
    const char* what;
    std::string huge, small;
    int huge_width, huge_height, small_width, small_height;
    Color colorize;
  };
  const Case cases[] = {
      {"12,000 px square", corner_tile(12000), corner_tile(1000), 12000, 12000, 1000, 1000, {}},
      {"12,000 px square recoloured", corner_tile(12000), corner_tile(1000), 12000, 12000, 1000, 1000, Color{30, 120, 200, 255}},
      {"40,000 x 6 px", long_tile(40000), long_tile(4000), 40000, 6, 4000, 6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Copies meet at (20, 24) in the window.
    const auto tiling = [&](const std::string& text, int w, int h) {
      ItemTreeRc tree = ItemsTree::make();
      ItemsTree& t = ItemsTree::of(tree);
      const i_tarno_core::graphics::Image source = svg_image(text);
      // The division rounds up to the number of tile rows needed above the seam. A height of 6
      // gives (24 + 5) / 6 = 4 rows and top = 0; a height of 12,000 gives 1 row and top = -11,976.
      // In both cases a copy ends at row 24, and the window's top row is inside the item.
      const float left = 20.0f - static_cast<float>(w), top = 24.0f - static_cast<float>(h * ((24 + h - 1) / h));
      // From the left edge at 20 - w, three copies reach past the window's right side. Sixteen
      // rows do the same downwards, needed for the 6 px tile: 16 * 6 = 96 px against a window of
      // 48.
      auto& image = t.item<items::ClippedImage>(
          t.add<items::ClippedImage>(0, {left, top, 3.0f * static_cast<float>(w), static_cast<float>(h) * 16}));
      image.source.set(source);
      image.source_clip_width.set(w);
      image.source_clip_height.set(h);
      image.horizontal_alignment.set(items::ImageHorizontalAlignment::left);
      image.vertical_alignment.set(items::ImageVerticalAlignment::top);
      image.width.set(LogicalLength{3.0f * static_cast<float>(w)});
      image.height.set(LogicalLength{static_cast<float>(h) * 16});
      image.horizontal_tiling.set(items::ImageTiling::repeat);
      image.vertical_tiling.set(items::ImageTiling::repeat);
      image.colorize.set(c.colorize);
      t.init_items(tree);
      return tree;
    };
    const ItemTreeRc huge = tiling(c.huge, c.huge_width, c.huge_height);
    const ItemTreeRc small = tiling(c.small, c.small_width, c.small_height);
    // Brought in from here so that the rasters kept after the frame can be measured.
    FramePools pools;
    const auto upright = draw_whole_buffer<PremultipliedRgbaColor>(huge, RenderingRotation::none, nullptr, nullptr, &pools);
    const auto expected = draw_whole_buffer<PremultipliedRgbaColor>(small);
    std::size_t differing = 0, drawn = 0;
    for (std::size_t i = 0; i < upright.size(); ++i) {
      differing += upright[i] != expected[i];
      // Counts what the small tile paints, so that two empty pictures can't pass as equal.
      drawn += expected[i].alpha != 0;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(drawn, 100u);
    // One window of four-byte pixels is 64 * 48 * 4 = 12,288 bytes. A whole 12,000 px tile would
    // take 576,000,000.
    EXPECT_LE(pools.svg_rasters.bytes(), std::size_t{width} * height * 4);
    EXPECT_EQ(draw_line_by_line<PremultipliedRgbaColor>(huge), upright);
    const auto turned = draw_whole_buffer<PremultipliedRgbaColor>(huge, RenderingRotation::rotate_90);
    const auto half = draw_whole_buffer<PremultipliedRgbaColor>(huge, RenderingRotation::rotate_180);
    std::size_t rotated_differing = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        rotated_differing += at(turned, height - 1 - y, x, height) != at(upright, x, y);
        rotated_differing += at(half, width - 1 - x, height - 1 - y) != at(upright, x, y);
      }
    }
    EXPECT_EQ(rotated_differing, 0u);
  }
  // A tile of 30,000 px, which the drawing budget rasterises at about 12,000: its right
  // band (9.5 to 14.5 px across the window) lies where it is drawn, 30,000 px into the item,
  // and nowhere else but along the bottom band.
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  // Places the end of the first tile at (20, 24) again, with a tile of 30,000 px and three copies
  // each way.
  auto& image = t.item<items::ClippedImage>(t.add<items::ClippedImage>(0, {20 - 30000, 24 - 30000, 90000, 90000}));
  image.source.set(svg_image(corner_tile(30000)));
  image.source_clip_width.set(30000);
  image.source_clip_height.set(30000);
  image.horizontal_alignment.set(items::ImageHorizontalAlignment::left);
  image.vertical_alignment.set(items::ImageVerticalAlignment::top);
  image.width.set(LogicalLength{90000});
  image.height.set(LogicalLength{90000});
  image.horizontal_tiling.set(items::ImageTiling::repeat);
  image.vertical_tiling.set(items::ImageTiling::repeat);
  t.init_items(tree);
  // Shows that the raster is smaller than the tile, so the picture below really comes from a
  // magnified one.
  ASSERT_LT(i_tarno_core::graphics::svg_raster_size(*image.source.get().inner().as_svg(), i_tarno_core::graphics::IntSize{30000, 30000})
                ->width,
            20000u);
  const auto pixels = draw_whole_buffer<PremultipliedRgbaColor>(tree);
  // The band is #2040c0 at opacity 0.8, premultiplied to about 154 blue and 26 red. The thresholds
  // of 100 leave room for blurring by the magnification.
  const auto blue = [](PremultipliedRgbaColor p) { return p.blue > 100 && p.red < 100; };
  std::size_t in_band = 0, outside = 0;
  for (int y = 0; y < height; ++y) {
    // The bottom band runs from 9 to 4.5 px before the tile's end, rows 15 to 19.5 of the window.
    // Rows 14 to 20 are left out, the band with a margin, which makes the 7 rows taken off the
    // expected count below.
    if (y >= 14 && y < 21) continue;
    // Column 12 is the middle of the right band, and columns 5 and 18 lie well clear of it on
    // either side.
    in_band += blue(at(pixels, 12, y));
    outside += blue(at(pixels, 5, y)) + blue(at(pixels, 18, y));
  }
  EXPECT_EQ(in_band, static_cast<std::size_t>(height - 7));
  EXPECT_EQ(outside, 0u);
}

// Runs `body` on a fresh thread with a platform (and so the pinned test fonts) and a window.
template <class Body>
void with_window(Body&& body) {
  with_platform([&] {
    auto adapter = i_tarno_core::testing::TestWindowAdapter::make();
    body(adapter->inner());
  });
}

TEST(SceneBuilder, TextDrawsItsGlyphsInItsColourInsideItsBox) {
  // The window is needed to resolve the font; without it the helpers would use one that has no
  // adapter.
  with_window([](i_tarno_core::window::WindowInner& window) {
    ItemTreeRc tree = ItemsTree::make();
    ItemsTree& t = ItemsTree::of(tree);
    t.item<items::Rectangle>(t.add<items::Rectangle>(0, {0, 0, width, height})).background.set(Color{255, 255, 255, 255});
    auto& text = t.item<items::SimpleText>(t.add<items::SimpleText>(0, {4, 4, 40, 20}));
    text.text.set(i_tarno_core::string::SharedString("Hi"));
    text.font_size.set(LogicalLength{16});
    text.color.set(Color{0, 0, 200, 255});
    text.width.set(LogicalLength{40});
    text.height.set(LogicalLength{20});
    t.init_items(tree);
    const auto pixels = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::none, &window);
    std::size_t inked = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const PremultipliedRgbaColor p = at(pixels, x, y);
        // The background is pure white, so a pixel of another value was touched by a glyph.
        if (p == PremultipliedRgbaColor{255, 255, 255, 255}) continue;
        ++inked;
        // Ink only inside the text's box, in its blue.
        EXPECT_TRUE(x >= 4 && x < 44 && y >= 4 && y < 24) << x << "," << y;
        // Blending (0, 0, 200) over white lowers red and green by the same amount at any coverage;
        // unequal channels would mean another colour or a per-channel mask.
        EXPECT_EQ(p.red, p.green);
      }
    }
    EXPECT_GT(inked, 20u);
    // The same window is passed, so both routes resolve the same font.
    EXPECT_EQ(pixels, draw_line_by_line<PremultipliedRgbaColor>(tree, &window));
  });
}

TEST(SceneBuilder, ATextInputDrawsItsSelectionTextAndCursor) {
  with_window([](i_tarno_core::window::WindowInner& window) {
    ItemTreeRc tree = ItemsTree::make();
    ItemsTree& t = ItemsTree::of(tree);
    t.item<items::Rectangle>(t.add<items::Rectangle>(0, {0, 0, width, height})).background.set(Color{255, 255, 255, 255});
    auto& input = t.item<items::TextInput>(t.add<items::TextInput>(0, {2, 2, 60, 20}));
    input.text.set(i_tarno_core::string::SharedString("abcdef"));
    input.font_size.set(LogicalLength{14});
    input.color.set(Color{0, 0, 0, 255});
    input.width.set(LogicalLength{60});
    input.height.set(LogicalLength{20});
    input.selection_background_color.set(Color{0, 200, 0, 255});
    input.selection_foreground_color.set(Color{255, 255, 255, 255});
    // The offsets are bytes: anchor 1 and cursor 3 select "bc" of "abcdef".
    input.anchor_position_byte_offset.set(1);
    input.cursor_position_byte_offset.set(3);
    t.init_items(tree);
    SoftwareRendererCacheHolder holder;
    auto pixels = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::none, &window, &holder.cache);
    // `selected` counts the bare selection background. `inked` counts dark pixels, which come from
    // the black, unselected letters: the selection's green is 200 and its letters are white, so
    // neither falls below 128 in green.
    std::size_t selected = 0, inked = 0;
    for (const PremultipliedRgbaColor& p : pixels) {
      selected += p == PremultipliedRgbaColor{0, 200, 0, 255};
      inked += p.red < 128 && p.green < 128;
    }
    EXPECT_GT(selected, 20u);
    EXPECT_GT(inked, 10u);
    // With the selection collapsed and the cursor shown, a cursor bar is drawn instead.
    input.anchor_position_byte_offset.set(3);
    input.cursor_visible.set(true);
    // Drawn with the same cache as before: a layout kept from the first draw must not bring the
    // old selection's background back.
    pixels = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::none, &window, &holder.cache);
    selected = 0;
    for (const PremultipliedRgbaColor& p : pixels) selected += p == PremultipliedRgbaColor{0, 200, 0, 255};
    EXPECT_EQ(selected, 0u);
  });
}

TEST(SceneBuilder, AStringDrawsAtTheCurrentOrigin) {
  with_window([](i_tarno_core::window::WindowInner& window) {
    std::vector<PremultipliedRgbaColor> pixels(static_cast<std::size_t>(width) * height);
    FramePools pools;
    RenderToBuffer<PremultipliedRgbaColor> processor(TargetPixelSlice<PremultipliedRgbaColor>{pixels, width}, whole(width, height),
                                                     1, pools);
    // The builder is used directly here, without a tree: the calls below are the ones an item
    // would make while it is drawn.
    SceneBuilder builder(processor, window, 1, width, height, RenderingRotation::none, whole(width, height));
    builder.translate({20, 10});
    builder.draw_string("00", Color{255, 0, 0, 255});
    // Small glyphs are drawn in batches: all of them once the processor is flushed.
    processor.flush();
    std::size_t inked = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The buffer started transparent, so alpha 0 means that the string didn't touch the pixel.
        if (at(pixels, x, y).alpha == 0) continue;
        ++inked;
        // The translation is the string's top-left corner, so no ink may lie left of 20 or above
        // 10.
        EXPECT_GE(x, 20);
        EXPECT_GE(y, 10);
      }
    }
    EXPECT_GT(inked, 10u);
  });
}

// The update function is handed the drawing function; the layer it draws lands at the
// current origin, rotated with the frame and clipped to the current clip.
TEST(SceneBuilder, ACachedPixmapDrawsAtTheRotatedOrigin) {
  with_window([](i_tarno_core::window::WindowInner& window) {
    std::vector<PremultipliedRgbaColor> pixels(static_cast<std::size_t>(width) * height);
    FramePools pools;
    RenderToBuffer<PremultipliedRgbaColor> processor(TargetPixelSlice<PremultipliedRgbaColor>{pixels, width}, whole(width, height),
                                                     1, pools);
    SceneBuilder builder(processor, window, 1, width, height, RenderingRotation::rotate_180, whole(width, height));
    builder.translate({10, 5});
    // Three pixels wide, of which the clip keeps two.
    ASSERT_TRUE(builder.combine_clip({0, 0, 2, 1}, {}, LogicalLength{0}));
    // Three premultiplied pixels of four bytes: (200, 0, 0, 200), (0, 100, 0, 100) and an opaque
    // blue, the one that the clip removes.
    const std::uint8_t layer[] = {200, 0, 0, 200, 0, 100, 0, 100, 0, 0, 255, 255};
    int calls = 0;
    const ItemTreeRc tree = ItemsTree::make();
    // The call count shows that the update function runs once, during this call; the layer handed
    // to draw is 3 px wide and 1 high.
    builder.draw_cached_pixmap(i_tarno_core::item_tree::ItemRc(tree, 0), [&](const i_tarno_core::item_rendering::ItemRenderer::DrawPixmap& draw) {
      ++calls;
      draw(3, 1, layer);
    });
    EXPECT_EQ(calls, 1);
    processor.flush();
    std::vector<std::pair<int, int>> inked;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (at(pixels, x, y).alpha != 0) inked.emplace_back(x, y);
      }
    }
    // Window pixels (10, 5) and (11, 5), turned half a turn.
    EXPECT_EQ(inked, (std::vector<std::pair<int, int>>{{52, 42}, {53, 42}}));
    EXPECT_EQ(at(pixels, 53, 42), (PremultipliedRgbaColor{200, 0, 0, 200}));
    EXPECT_EQ(at(pixels, 52, 42), (PremultipliedRgbaColor{0, 100, 0, 100}));
  });
}

// A glyph far larger than the glyph cache, translucent, under a rounded clip, filled or
// with an opaque stroke: kept as coverage runs, which the whole-buffer processor draws a
// run at a time and the line-by-line one as their mask, with the same bytes, upright and
// turned.
TEST(SceneBuilder, ALargeGlyphsCoverageRunsDrawWhatItsMaskDraws) {
  // Without a stroke and with one of 9 px; the fill is translucent both times, the stroke opaque.
  for (const float stroke : {0.0f, 9.0f}) {
    SCOPED_TRACE(stroke);
    with_window([stroke](i_tarno_core::window::WindowInner& window) {
      ItemTreeRc tree = ItemsTree::make();
      ItemsTree& t = ItemsTree::of(tree);
      const std::uint32_t root = t.add<items::WindowItem>(0, {0, 0, width, height});
      t.item<items::Rectangle>(t.add<items::Rectangle>(root, {0, 0, width, height}))
          .background.set(Color{236, 238, 242, 255});
      const std::uint32_t clip = t.add<items::Clip>(root, {4, 2, 56, 44});
      auto& c = t.item<items::Clip>(clip);
      c.clip.set(true);
      for (auto* radius : {&c.border_top_left_radius, &c.border_top_right_radius, &c.border_bottom_left_radius,
                           &c.border_bottom_right_radius}) {
        radius->set(LogicalLength{12});
      }
      // At a size of 200 px the letter is several times larger than the window, and the negative
      // position brings its slanted strokes into the clip.
      auto& text = t.item<items::ComplexText>(t.add<items::ComplexText>(clip, {-40, -70, 400, 300}));
      text.text.set(i_tarno_core::string::SharedString("W"));
      text.font_size.set(LogicalLength{200});
      text.color.set(Color{20, 120, 200, 170});
      text.width.set(LogicalLength{400});
      text.height.set(LogicalLength{300});
      if (stroke > 0) {
        text.stroke.set(i_tarno_core::graphics::Brush(Color{200, 40, 30, 255}));
        text.stroke_width.set(LogicalLength{stroke});
      }
      t.init_items(tree);
      // Taken before the first draw; the count has to grow, which shows that the glyph was kept as
      // runs and that the comparison below is between runs and mask.
      const std::size_t kept = coverage_runs_cache_entries();
      const auto upright = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::none, &window);
      EXPECT_GT(coverage_runs_cache_entries(), kept);
      // The glyph's edge and inside both show.
      std::size_t inside = 0, edge = 0;
      // (0, 0) lies outside the clip at (4, 2), so it holds the bare background.
      const PremultipliedRgbaColor full = at(upright, 0, 0);
      for (const PremultipliedRgbaColor& pixel : upright) {
        // The fully covered fill: 170 parts of the text colour and the remaining 255 - 170 = 85 of
        // the background, each product rounded by div255 before they are added.
        inside +=
            pixel == PremultipliedRgbaColor{div255(20 * 170) + div255(236 * 85), div255(120 * 170) + div255(238 * 85),
                                            div255(200 * 170) + div255(242 * 85), 255};
        edge += pixel != full;
      }
      // With the stroke on, the bare fill may be largely covered in this small window, so its
      // count is demanded only without one.
      if (stroke == 0) {
        EXPECT_GT(inside, 20u);
      }
      // `edge` counts all pixels that differ from the background, those inside included. Asking
      // for more than 20 beyond them requires partly covered or stroked pixels.
      EXPECT_GT(edge, inside + 20);
      EXPECT_EQ(draw_line_by_line<PremultipliedRgbaColor>(tree, &window), upright);
      EXPECT_EQ(draw_whole_buffer<Rgb565Pixel>(tree, RenderingRotation::none, &window),
                draw_line_by_line<Rgb565Pixel>(tree, &window));
      EXPECT_EQ(draw_whole_buffer<DumbBufferPixelBgra8888>(tree, RenderingRotation::none, &window),
                draw_line_by_line<DumbBufferPixelBgra8888>(tree, &window));
      const auto half = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::rotate_180, &window);
      std::size_t differing = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) differing += at(half, width - 1 - x, height - 1 - y) != at(upright, x, y);
      }
      EXPECT_EQ(differing, 0u);
    });
  }
}

// Large glyphs one over the other, translucent fills and strokes opaque or not: the
// whole-buffer processor draws a line of them only from the last opaque stroke that hides
// what those before it drew there, with the bytes the line-by-line one gives drawing
// every one, upright and turned.
TEST(SceneBuilder, LargeGlyphsHiddenByAnOpaqueStrokeDrawTheSamePixels) {
  with_window([](i_tarno_core::window::WindowInner& window) {
    ItemTreeRc tree = ItemsTree::make();
    ItemsTree& t = ItemsTree::of(tree);
    const std::uint32_t root = t.add<items::WindowItem>(0, {0, 0, width, height});
    t.item<items::Rectangle>(t.add<items::Rectangle>(root, {0, 0, width, height})).background.set(Color{236, 238, 242, 255});
    // Position, size and stroke width of each text, with its colours. The second, fourth and fifth
    // strokes are opaque, the third is translucent and the first text has none, so lines occur
    // where earlier glyphs are fully hidden and others where they show through.
    const struct {
      float x, y, size, stroke;
      Color fill, stroke_color;
    } texts[] = {
        {-10, -40, 160, 0, Color{20, 120, 200, 170}, Color{0, 0, 0, 0}},
        {-60, -150, 300, 30, Color{200, 20, 90, 128}, Color{40, 160, 60, 255}},
        {-30, -90, 220, 12, Color{20, 40, 60, 90}, Color{220, 200, 20, 130}},
        {-80, -200, 400, 40, Color{90, 20, 200, 200}, Color{200, 60, 30, 255}},
        {-5, -20, 140, 6, Color{10, 200, 200, 60}, Color{30, 30, 30, 255}},
    };
    // Children are drawn in the order they are added, so the table's order is the order of
    // painting.
    for (const auto& c : texts) {
      auto& text = t.item<items::ComplexText>(t.add<items::ComplexText>(root, {c.x, c.y, 600, 500}));
      text.text.set(i_tarno_core::string::SharedString("HW"));
      text.font_size.set(LogicalLength{c.size});
      text.color.set(c.fill);
      text.width.set(LogicalLength{600});
      text.height.set(LogicalLength{500});
      // A width of 0 leaves the stroke brush unset, too.
      if (c.stroke > 0) {
        text.stroke.set(i_tarno_core::graphics::Brush(c.stroke_color));
        text.stroke_width.set(LogicalLength{c.stroke});
      }
    }
    t.init_items(tree);
    const auto upright = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::none, &window);
    // The last opaque stroke shows, and so does what was drawn after it.
    std::set<std::uint32_t> colours;
    // Packs a colour into one number, red highest, so that distinct colours can be counted.
    for (const PremultipliedRgbaColor& pixel : upright)
      colours.insert(std::uint32_t{pixel.red} << 16 | std::uint32_t{pixel.green} << 8 | pixel.blue);
    EXPECT_GT(colours.size(), 20u);
    // (200, 60, 30) is the opaque stroke of the fourth text, found unblended where the fifth
    // doesn't reach.
    EXPECT_TRUE(colours.contains(200u << 16 | 60u << 8 | 30u));
    // The line-by-line picture is the reference here: skipping hidden glyphs must save work
    // without changing a byte.
    EXPECT_EQ(draw_line_by_line<PremultipliedRgbaColor>(tree, &window), upright);
    EXPECT_EQ(draw_whole_buffer<Rgb565Pixel>(tree, RenderingRotation::none, &window), draw_line_by_line<Rgb565Pixel>(tree, &window));
    EXPECT_EQ(draw_whole_buffer<DumbBufferPixelXrgb888>(tree, RenderingRotation::none, &window),
              draw_line_by_line<DumbBufferPixelXrgb888>(tree, &window));
  });
}

TEST(SceneBuilder, PixelFontTextIsPlacedByTheBuiltInLayout) {
  with_window([](i_tarno_core::window::WindowInner& window) {
    // Registered before the items are set up and drawn, so that the family name "Pixel" can be
    // resolved.
    register_bitmap_font(pixel_font());
    ItemTreeRc tree = ItemsTree::make();
    ItemsTree& t = ItemsTree::of(tree);
    auto& text = t.item<items::ComplexText>(t.add<items::ComplexText>(0, {10, 10, 40, 20}));
    text.text.set(i_tarno_core::string::SharedString("AA"));
    text.font_family.set(i_tarno_core::string::SharedString("Pixel"));
    text.font_size.set(LogicalLength{16});
    text.color.set(Color{0, 0, 255, 255});
    text.width.set(LogicalLength{40});
    text.height.set(LogicalLength{20});
    t.init_items(tree);
    const auto pixels = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::none, &window);
    // Line height 16 with the ascent 12: the baseline is at 10 + 12; each glyph starts one
    // pixel right of its pen, the pens 10 pixels apart.
    std::vector<std::pair<int, int>> inked;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Compares with the exact text colour, as pixel font glyphs have full coverage at their
        // stored size.
        if (at(pixels, x, y) == PremultipliedRgbaColor{0, 0, 255, 255}) inked.emplace_back(x, y);
      }
    }
    // Three rows just above the baseline at 22, two columns for each glyph, listed row by row as
    // the scan above finds them.
    const std::vector<std::pair<int, int>> expected = {{11, 19}, {12, 19}, {21, 19}, {22, 19}, {11, 20}, {12, 20},
                                                       {21, 20}, {22, 20}, {11, 21}, {12, 21}, {21, 21}, {22, 21}};
    EXPECT_EQ(inked, expected);
  });
}

// Gives the positions of an exact colour, top to bottom and left to right in a row; glyph_pixels
// sorts its list the same way, so the two vectors can be compared directly.
std::vector<std::pair<int, int>> pixels_of(const std::vector<PremultipliedRgbaColor>& pixels, PremultipliedRgbaColor color) {
  std::vector<std::pair<int, int>> found;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (at(pixels, x, y) == color) found.emplace_back(x, y);
    }
  }
  return found;
}

// The three rows of the pixel glyph 'A' for each pen, an item's origin added.
std::vector<std::pair<int, int>> glyph_pixels(std::initializer_list<int> pens, int baseline) {
  std::vector<std::pair<int, int>> expected;
  for (int y = baseline - 3; y < baseline; ++y) {
    for (const int pen : pens) expected.insert(expected.end(), {{pen + 1, y}, {pen + 2, y}});
  }
  // Orders by row, then by column, so the pens may be passed in any order.
  std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
  return expected;
}

// A text input in a pixel font is laid out by the built-in layout: the selection's
// background behind the selected glyph, which takes the selection's colour; with the
// selection collapsed, the cursor bar at its pen.
TEST(SceneBuilder, APixelFontTextInputDrawsItsSelectionAndCursorByTheBuiltInLayout) {
  with_window([](i_tarno_core::window::WindowInner& window) {
    register_bitmap_font(pixel_font());
    ItemTreeRc tree = ItemsTree::make();
    ItemsTree& t = ItemsTree::of(tree);
    auto& input = t.item<items::TextInput>(t.add<items::TextInput>(0, {10, 10, 40, 20}));
    input.text.set(i_tarno_core::string::SharedString("AAA"));
    input.font_family.set(i_tarno_core::string::SharedString("Pixel"));
    input.font_size.set(LogicalLength{16});
    input.color.set(Color{0, 0, 255, 255});
    input.width.set(LogicalLength{40});
    input.height.set(LogicalLength{20});
    input.selection_background_color.set(Color{0, 200, 0, 255});
    input.selection_foreground_color.set(Color{255, 0, 0, 255});
    // One pixel wide, which lets the cursor check below look at a single column.
    input.text_cursor_width.set(LogicalLength{1});
    // Selects the second of the three letters, whose pen is at 10 + 10 = 20.
    input.anchor_position_byte_offset.set(1);
    input.cursor_position_byte_offset.set(2);
    t.init_items(tree);
    SoftwareRendererCacheHolder holder;
    auto pixels = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::none, &window, &holder.cache);
    // Pens 0, 10 and 20 from x = 10; the line is the font's 16 px from y = 10, baseline 22.
    EXPECT_EQ(pixels_of(pixels, {0, 0, 255, 255}), glyph_pixels({10, 30}, 22));
    EXPECT_EQ(pixels_of(pixels, {255, 0, 0, 255}), glyph_pixels({20}, 22));
    // The background is one advance wide and one line high, 160 px, less the 2 * 3 px that the
    // letter covers.
    EXPECT_EQ(pixels_of(pixels, {0, 200, 0, 255}).size(), 10u * 16 - 6);
    // The first and the last pixel of the selected box: columns 20 to 29, rows 10 to 25.
    EXPECT_EQ(at(pixels, 20, 10), (PremultipliedRgbaColor{0, 200, 0, 255}));
    EXPECT_EQ(at(pixels, 29, 25), (PremultipliedRgbaColor{0, 200, 0, 255}));

    // Collapses the selection after the second letter, which puts the cursor at pen 10 + 20 = 30.
    input.anchor_position_byte_offset.set(2);
    input.cursor_visible.set(true);
    pixels = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::none, &window, &holder.cache);
    EXPECT_TRUE(pixels_of(pixels, {0, 200, 0, 255}).empty());
    std::size_t cursor = 0;
    // Letters start one pixel right of their pens, so column 30 holds no letter ink and what is
    // counted there is the cursor alone, 16 rows from 10 to 25.
    for (int y = 0; y < height; ++y) cursor += at(pixels, 30, y).alpha != 0;
    EXPECT_EQ(cursor, 16u);
    EXPECT_EQ(at(pixels, 30, 10).alpha, 255);
    EXPECT_EQ(at(pixels, 30, 25).alpha, 255);
  });
}

// With a bitmap font registered the default font is a pixel font: a bare string is laid
// out by the built-in layout at the current origin.
TEST(SceneBuilder, ABareStringInAPixelFontIsLaidOutByTheBuiltInLayout) {
  with_window([](i_tarno_core::window::WindowInner& window) {
    register_bitmap_font(pixel_font());
    std::vector<PremultipliedRgbaColor> pixels(static_cast<std::size_t>(width) * height);
    FramePools pools;
    RenderToBuffer<PremultipliedRgbaColor> processor(TargetPixelSlice<PremultipliedRgbaColor>{pixels, width}, whole(width, height),
                                                     1, pools);
    SceneBuilder builder(processor, window, 1, width, height, RenderingRotation::none, whole(width, height));
    builder.translate({20, 10});
    builder.draw_string("AA", Color{255, 0, 0, 255});
    processor.flush();
    // The string starts at the origin (20, 10): pens 20 and 30, baseline 10 + 12 = 22.
    EXPECT_EQ(pixels_of(pixels, {255, 0, 0, 255}), glyph_pixels({20, 30}, 22));
  });
}

// Glyph 'A' of a distance-field font: 6 × 3 source pixels, no offset, 16 px.
const std::uint8_t field_data[6 * 3 + 1] = {};
// These arrays stand at namespace scope, so the glyph data and tables that the font is put
// together from last as long as the program.
const i_tarno_common::BitmapGlyph field_glyphs[] = {{0, 0, 6, 3, 640, field_data}};
const i_tarno_common::BitmapGlyphs field_sets[] = {{16, field_glyphs}};
const std::uint8_t field_family[] = {'F', 'i', 'e', 'l', 'd'};
const char32_t field_characters[] = {U'A'};

// Built at the first call and the same object afterwards, so it can be registered from each case's
// own thread; the language makes the initialisation of a local static happen once.
const i_tarno_common::BitmapFont& field_font() {
  static const i_tarno_common::BitmapFont font = [] {
    i_tarno_common::BitmapFont f;
    f.family_name = field_family;
    f.character_map = field_characters;
    f.units_per_em = 16;
    f.ascent = 12;
    f.descent = -4;
    f.glyphs = field_sets;
    // Marks the glyph data as distances, which makes the glyph arrive as a signed distance field
    // texture in the test below.
    f.sdf = true;
    return f;
  }();
  return font;
}

// Keeps the texture commands with their positions and drops the other primitives, so a test can
// look at the command itself without any pixels.
class SceneTextureRecorder final : public ProcessScene {
 public:
  std::vector<std::pair<SceneTexture, PhysicalRect>> textures;
  void process_scene_texture(const SceneTexture& texture, const PhysicalRect& geometry, RoundedClips) override {
    // Stores copies, as the arguments are references meant for the duration of the call.
    textures.emplace_back(texture, geometry);
  }
  void process_shared_buffer(SharedBufferCommand, const PhysicalRect&, RoundedClips) override {}
  void process_target_texture(const TargetTexture&, const PhysicalRect&, RoundedClips) override {}
  void process_rectangle(const DrawRectangleArgs&, const PhysicalRect&, RoundedClips) override {}
  void process_simple_rectangle(const PhysicalRect&, PremultipliedRgbaColor, RoundedClips) override {}
  void process_rounded_rectangle(const PhysicalRect&, const RoundedRectangle&, RoundedClips) override {}
  void process_linear_gradient(const PhysicalRect&, const LinearGradientCommand&, RoundedClips, std::optional<ShapeClip>) override {}
  void process_radial_gradient(const PhysicalRect&, const RadialGradientCommand&, RoundedClips, std::optional<ShapeClip>) override {}
  void process_conic_gradient(const PhysicalRect&, const ConicGradientCommand&, RoundedClips, std::optional<ShapeClip>) override {}
  void process_box_shadow(const PhysicalRect&, const BoxShadowCommand&, RoundedClips) override {}
  FramePools& pools() override { return pools_; }
  float scale_factor() const override { return 1; }

 private:
  FramePools pools_;
};

// A distance-field glyph is a texture command stepped by its scale; the part a clip cuts
// off becomes its source offset, in sixteenths of a source pixel along the glyph's axes.
TEST(SceneBuilder, ADistanceFieldGlyphCutByAClipStartsWithinItsSource) {
  struct Case {
    const char* name;
    RenderingRotation rotation;
    PhysicalRect geometry;
  };
  // Upright the visible part is x 13 to 16 and y 19 to 22. After a quarter turn the old y counts
  // from the right: x = 48 - 22 = 26, and the old x becomes y = 13.
  const Case cases[] = {
      {"upright", RenderingRotation::none, {13, 19, 3, 3}},
      {"quarter turn", RenderingRotation::rotate_90, {height - 22, 13, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    with_window([&](i_tarno_core::window::WindowInner& window) {
      register_bitmap_font(field_font());
      ItemTreeRc tree = ItemsTree::make();
      ItemsTree& t = ItemsTree::of(tree);
      // The font request is resolved against the window item. The clip's left edge cuts
      // the first 3 of the glyph's 6 columns.
      const std::uint32_t root = t.add<items::WindowItem>(0, {0, 0, width, height});
      const std::uint32_t clip = t.add<items::Clip>(root, {13, 0, 40, 40});
      t.item<items::Clip>(clip).clip.set(true);
      // Relative to the clip at 13, -3 puts the text at window column 10. The glyph covers columns
      // 10 to 15, and the clip leaves 13, 14 and 15.
      auto& text = t.item<items::ComplexText>(t.add<items::ComplexText>(clip, {-3, 10, 20, 20}));
      text.text.set(i_tarno_core::string::SharedString("A"));
      text.font_family.set(i_tarno_core::string::SharedString("Field"));
      text.font_size.set(LogicalLength{16});
      text.color.set(Color{0, 0, 255, 255});
      text.width.set(LogicalLength{20});
      text.height.set(LogicalLength{20});
      t.init_items(tree);
      SceneTextureRecorder recorder;
      // The builder runs on the recorder in place of a drawing processor; the clip and the
      // rotation have been applied by the time a command reaches it.
      SceneBuilder builder(recorder, window, 1, width, height, c.rotation, whole(width, height));
      i_tarno_core::item_rendering::render_item_children(builder, tree, -1, {});
      ASSERT_EQ(recorder.textures.size(), 1u);
      const auto& [texture, geometry] = recorder.textures[0];
      EXPECT_EQ(texture.format, i_tarno_common::TexturePixelFormat::signed_distance_field);
      // The source keeps its full row of 6 even though 3 columns are shown; the offset, not a
      // shorter source, skips the rest.
      EXPECT_EQ(texture.pixel_stride, 6u);
      // A step of 256 is one source pixel for one drawn pixel, as the request asks for the stored
      // size of 16.
      EXPECT_EQ(texture.extra.dx, 256u);
      EXPECT_EQ(texture.extra.dy, 256u);
      // Three columns cut off at 16 steps each make 48. It stays on the x axis in the turned
      // frame, too, because offsets follow the glyph's axes and not the buffer's.
      EXPECT_EQ(texture.extra.off_x, 48u);
      EXPECT_EQ(texture.extra.off_y, 0u);
      EXPECT_EQ(texture.extra.rotation, c.rotation);
      EXPECT_EQ(texture.extra.colorize, (Color{0, 0, 255, 255}));
      EXPECT_EQ(geometry, c.geometry);
    });
  }
}

// Font sizes, letter spacings and boxes past the integer ranges are clamped to them: the
// one-set pixel font draws at its stored size whatever the request, a spacing past 32 bits
// pushes the second glyph out of sight, NaN counts as none.
TEST(SceneBuilder, TextSizesAndSpacingPastTheIntegerRangesAreClamped) {
  constexpr float huge = 1e30f, infinity = std::numeric_limits<float>::infinity(),
                  nan = std::numeric_limits<float>::quiet_NaN();
  // `pens` lists the window columns of the pens whose letters should be seen; box_width comes last
  // with a default, so only the two cases about the box name it.
  struct Case {
    const char* name;
    float font_size, letter_spacing;
    std::vector<int> pens;
    float box_width = 40;
  };
  // The spacing is added to the advance of 10: 4 gives a second pen at 10 + 10 + 4 = 24. In the
  // huge cases the second pen is far outside the window on either side, and just the first letter
  // remains. The first letter stands at 10 throughout, since spacing comes after it.
  const Case cases[] = {
      {"stored size", 16, 0, {10, 20}},
      {"huge size", huge, 0, {10, 20}},
      {"infinite size", infinity, 0, {10, 20}},
      {"NaN size", nan, 0, {10, 20}},
      {"negative size", -huge, 0, {10, 20}},
      {"spacing", 16, 4, {10, 24}},
      {"huge spacing", 16, huge, {10}},
      {"infinite spacing", 16, infinity, {10}},
      {"huge negative spacing", 16, -huge, {10}},
      {"NaN spacing", 16, nan, {10, 20}},
      {"huge box", 16, 0, {10, 20}, huge},
      {"infinite box", 16, 0, {10, 20}, infinity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    with_window([&](i_tarno_core::window::WindowInner& window) {
      register_bitmap_font(pixel_font());
      ItemTreeRc tree = ItemsTree::make();
      ItemsTree& t = ItemsTree::of(tree);
      // The font request is resolved against the window item.
      const std::uint32_t root = t.add<items::WindowItem>(0, {0, 0, width, height});
      auto& text = t.item<items::ComplexText>(t.add<items::ComplexText>(root, {10, 10, 40, 20}));
      text.text.set(i_tarno_core::string::SharedString("AA"));
      text.font_family.set(i_tarno_core::string::SharedString("Pixel"));
      // The extreme value is set as it is, so the clamping has to happen on the way from the item
      // to the drawn glyph.
      text.font_size.set(LogicalLength{c.font_size});
      text.letter_spacing.set(LogicalLength{c.letter_spacing});
      text.color.set(Color{0, 0, 255, 255});
      text.width.set(LogicalLength{c.box_width});
      text.height.set(LogicalLength{20});
      t.init_items(tree);
      const auto pixels = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::none, &window);
      std::vector<std::pair<int, int>> inked, expected;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          if (at(pixels, x, y).alpha != 0) inked.emplace_back(x, y);
        }
      }
      for (int y = 19; y < 22; ++y) {
        // The pens in the table ascend, so the list comes out in the scan's order without sorting.
        for (const int pen : c.pens) expected.insert(expected.end(), {{pen + 1, y}, {pen + 2, y}});
      }
      EXPECT_EQ(inked, expected);
    });
  }
}

// A 4 × 4 checker of opaque and half-transparent pixels, straight alpha.
i_tarno_core::graphics::Image checker_image() {
  auto pixels = i_tarno_core::graphics::SharedRgba8Buffer::make(4, 4);
  const std::span<i_tarno_core::graphics::Rgba8Pixel> out = pixels.data.make_mut_slice();
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Column plus row decides: index 1 is row 0, column 1, light; index 4 is row 1, column 0, also
    // light; index 5 is row 1, column 1, dark.
    const bool dark = (i % 4 + i / 4) % 2 == 0;
    out[i] = dark ? i_tarno_core::graphics::Rgba8Pixel{20, 120, 40, 255} : i_tarno_core::graphics::Rgba8Pixel{250, 220, 0, 128};
  }
  return i_tarno_core::graphics::Image(i_tarno_core::graphics::ImageInner::embedded(
      {}, i_tarno_core::graphics::SharedImageBuffer::rgba8(std::move(pixels))));
}

// Four bytes a pixel, red first, as the picture comparison takes them. The gallery's opaque
// background keeps its alpha at 255, where premultiplied and straight values are the same.
std::vector<std::uint8_t> bytes_of(const std::vector<PremultipliedRgbaColor>& pixels) {
  std::vector<std::uint8_t> bytes;
  for (const PremultipliedRgbaColor& p : pixels) bytes.insert(bytes.end(), {p.red, p.green, p.blue, p.alpha});
  return bytes;
}

// The first picture: every kind of item the builder draws, against its golden PNG.
TEST(SceneBuilder, TheGalleryTreeMatchesItsGoldenPicture) {
  with_window([](i_tarno_core::window::WindowInner& window) {
    // These items join the root through the hook, so they are painted over the card and the
    // shadow.
    ItemTreeRc tree = gallery_tree([](ItemsTree& t) {
    // The 4x4 checker is stretched to 16x12, four times across and three times down, so scaling
    // differs by axis.
    auto& stretched = t.item<items::ImageItem>(t.add<items::ImageItem>(0, {44, 28, 16, 12}));
    stretched.source.set(checker_image());
    stretched.width.set(LogicalLength{16});
    stretched.height.set(LogicalLength{12});
    stretched.image_fit.set(items::ImageFit::fill);
    // Repeated across only: 22 px hold five and a half tiles of 4 px, so one copy is cut.
    auto& tiled = t.item<items::ClippedImage>(t.add<items::ClippedImage>(0, {2, 28, 22, 6}));
    tiled.source.set(checker_image());
    tiled.width.set(LogicalLength{22});
    tiled.height.set(LogicalLength{6});
    tiled.horizontal_tiling.set(items::ImageTiling::repeat);
    tiled.source_clip_width.set(4);
    tiled.source_clip_height.set(4);
    auto& label = t.item<items::ComplexText>(t.add<items::ComplexText>(0, {8, 10, 26, 14}));
    label.text.set(i_tarno_core::string::SharedString("Elided text"));
    label.font_size.set(LogicalLength{10});
    label.color.set(Color{10, 10, 30, 255});
    label.width.set(LogicalLength{26});
    label.height.set(LogicalLength{14});
    // 26 px are too narrow for the text at this size, so it has to be shortened.
    label.overflow.set(items::TextOverflow::elide);
    });
    const auto pixels = draw_whole_buffer<PremultipliedRgbaColor>(tree, RenderingRotation::none, &window);
    EXPECT_TRUE(i_tarno_core::testing::matches_golden_png(std::string(TARNO_SOFTWARE_RENDERER_CASES) + "/gallery.png", width,
                                                          height, bytes_of(pixels)));
    // Ties the second route to the golden picture as well, without a second file.
    EXPECT_EQ(pixels, draw_line_by_line<PremultipliedRgbaColor>(tree, &window));
  });
}

// What a cover of the whole window can be: where it hides what is under it and where not.
enum class Cover { opaque, translucent, short_of_the_edge, rounded, bordered, under_opacity, in_rounded_clip };

// root [ red (0, 0, 64 × 48), green (10, 10, 20 × 20), the teal cover (or an opacity or a
// rounded clip holding it), blue (20, 20, 8 × 8) ]
ItemTreeRc covered_tree(Cover cover) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  t.item<items::Rectangle>(t.add<items::Rectangle>(0, {0, 0, width, height})).background.set(Color{255, 0, 0, 255});
  t.item<items::Rectangle>(t.add<items::Rectangle>(0, {10, 10, 20, 20})).background.set(Color{0, 255, 0, 255});
  // Alpha 200 in the translucent case; the others use an opaque teal, so that something other than
  // the colour decides.
  const Color teal{0, 128, 128, cover == Cover::translucent ? std::uint8_t{200} : std::uint8_t{255}};
  // The children of one parent are added one after another.
  const auto add_cover = [&](std::uint32_t parent) {
    if (cover == Cover::rounded || cover == Cover::bordered) {
      auto& b = t.item<items::BorderRectangle>(t.add<items::BorderRectangle>(parent, {0, 0, width, height}));
      b.background.set(teal);
      // The border is translucent, but the opaque fill reaches under it, so the square bordered
      // cover still hides what is below.
      b.border_color.set(Color{200, 200, 0, 100});
      b.border_width.set(LogicalLength{3});
      // One rounded corner is enough to let the items below show.
      if (cover == Cover::rounded) b.border_bottom_right_radius.set(LogicalLength{6});
    } else {
      // One pixel short leaves column 63 open over the full height.
      const float w = cover == Cover::short_of_the_edge ? width - 1 : width;
      t.item<items::Rectangle>(t.add<items::Rectangle>(parent, {0, 0, w, height})).background.set(teal);
    }
  };
  // Set when the cover needs a holder. The holder is added to the root now, in the cover's place
  // in the painting order, and the cover is put into it later, after the blue square, as the
  // root's children have to be added one after another.
  std::optional<std::uint32_t> parent;
  if (cover == Cover::under_opacity) {
    parent = t.add<items::Opacity>(0, {0, 0, width, height});
    t.item<items::Opacity>(*parent).opacity.set(0.5f);
  } else if (cover == Cover::in_rounded_clip) {
    parent = t.add<items::Clip>(0, {0, 0, width, height});
    auto& c = t.item<items::Clip>(*parent);
    c.clip.set(true);
    c.border_top_left_radius.set(LogicalLength{8});
  } else {
    add_cover(0);
  }
  t.item<items::Rectangle>(t.add<items::Rectangle>(0, {20, 20, 8, 8})).background.set(Color{0, 0, 255, 255});
  if (parent) add_cover(*parent);
  t.init_items(tree);
  return tree;
}

// Draws with occlusion, the walk number i drawing trees[i] (the last one past the list);
// the items left undrawn and whether the region was cleared to start again.
struct UnoccludedFrame {
  std::vector<PremultipliedRgbaColor> pixels;
  std::size_t hidden = 0;
  bool restarted = false;
};
// Draws one frame through the builder's draw_unoccluded, which may walk the tree several times.
// `trees` must not be empty. Passing two different trees imitates a tree that changes between
// walks.
UnoccludedFrame draw_unoccluded(const std::vector<ItemTreeRc>& trees) {
  UnoccludedFrame frame;
  frame.pixels.resize(static_cast<std::size_t>(width) * height);
  FramePools pools;
  i_tarno_core::window::WindowInner window{i_tarno_core::window::WindowAdapterWeak()};
  RenderToBuffer<PremultipliedRgbaColor> processor(TargetPixelSlice<PremultipliedRgbaColor>{frame.pixels, width},
                                                   whole(width, height), 1, pools);
  SceneBuilder builder(processor, window, 1, width, height, RenderingRotation::none, whole(width, height));
  std::size_t walks = 0;
  builder.draw_unoccluded(
      [&] {
        // With two trees, walk 0 gets the first and the later walks the second; std::min keeps the
        // index on the last one.
        const ItemTreeRc& tree = trees[std::min(walks++, trees.size() - 1)];
        i_tarno_core::item_rendering::render_item_children(builder, tree, -1, {});
      },
      [&] {
        // Called when what was drawn can't be kept: it notes the restart and brings the whole
        // buffer back to the clear value, so nothing of the abandoned walk stays below the new
        // one.
        frame.restarted = true;
        processor.fill_region(whole(width, height).bounding_rect(), PremultipliedRgbaColor::clear_value());
      });
  EXPECT_EQ(builder.saved_state_count(), 0u);
  processor.flush();
  // Read after the drawing, when the builder has its final count.
  frame.hidden = builder.hidden_items();
  return frame;
}

TEST(SceneBuilder, OnlyAnOpaqueSquareFillOfTheWholeRegionHidesTheItemsUnderIt) {
  // The red and the green rectangle make the 2; the blue square comes after the cover and is drawn
  // in each case.
  const struct {
    Cover cover;
    std::size_t hidden;
  } cases[] = {
      {Cover::opaque, 2},           {Cover::bordered, 2},       {Cover::translucent, 0},     {Cover::short_of_the_edge, 0},
      {Cover::rounded, 0},          {Cover::under_opacity, 0},  {Cover::in_rounded_clip, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cover));
    const ItemTreeRc tree = covered_tree(c.cover);
    const UnoccludedFrame frame = draw_unoccluded({tree});
    EXPECT_EQ(frame.hidden, c.hidden);
    EXPECT_FALSE(frame.restarted);
    // Leaving items out must not show: the plain walk, which draws all of them, gives the same
    // pixels.
    EXPECT_EQ(frame.pixels, draw_whole_buffer<PremultipliedRgbaColor>(tree));
  }
  // What shows through where the cover lets it: green under the translucent teal, red at
  // the rounded corner and down the column the short cover leaves.
  EXPECT_GT(at(draw_unoccluded({covered_tree(Cover::translucent)}).pixels, 15, 15).green, 128);
  // The last pixel lies outside the corner's arc of 6 px, so the red rectangle has to have been
  // drawn there.
  EXPECT_EQ(at(draw_unoccluded({covered_tree(Cover::rounded)}).pixels, 63, 47).red, 255);
  EXPECT_EQ(at(draw_unoccluded({covered_tree(Cover::short_of_the_edge)}).pixels, 63, 5), (PremultipliedRgbaColor{255, 0, 0, 255}));
  // (22, 22) is inside the blue square, which is painted after the cover.
  EXPECT_EQ(at(draw_unoccluded({covered_tree(Cover::opaque)}).pixels, 22, 22), (PremultipliedRgbaColor{0, 0, 255, 255}));
}

TEST(SceneBuilder, AWalkThatNoLongerMeetsTheCoverDrawsEverythingAgain) {
  // The first walk finds the cover third; the next ones meet a translucent one there.
  const ItemTreeRc changed = covered_tree(Cover::translucent);
  // The first tree makes the builder choose the opaque cover as its starting point, and the second
  // has a translucent one in the same place, which can't hide anything.
  const UnoccludedFrame frame = draw_unoccluded({covered_tree(Cover::opaque), changed});
  EXPECT_TRUE(frame.restarted);
  // After the restart nothing counts as hidden, and the picture is that of the changed tree alone,
  // with no trace of the first attempt.
  EXPECT_EQ(frame.hidden, 0u);
  EXPECT_EQ(frame.pixels, draw_whole_buffer<PremultipliedRgbaColor>(changed));
}

}  // namespace
}  // namespace i_tarno_renderer_software
