#include "renderers/software/api/software_renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/animations/animation_driver.h"
#include "core/items/simple_items.h"
#include "core/items/text/text_input.h"
#include "core/items/text/text_items.h"
#include "core/items/window_item.h"
#include "core/testing/blend_budget_scenes.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "renderers/software/fonts/vector_font.h"
#include "renderers/software/tests/pixel_test_font.h"
#include "renderers/software/tests/software_window.h"
#include "renderers/software/tests/with_platform.h"

namespace i_tarno_renderer_software {
namespace {

namespace core = i_tarno_core;
using core::LogicalLength;
using core::graphics::Color;
using core::item_tree::ItemTreeRc;
using core::testing::ItemsTree;

struct Scene {
  std::shared_ptr<SoftwareWindowAdapter> adapter;
  ItemTreeRc tree = ItemsTree::make();
  std::uint32_t window_item = 0, square = 0;

  explicit Scene(core::item_rendering::PhysicalSize size) : adapter(SoftwareWindowAdapter::make(size)) {
    ItemsTree& t = ItemsTree::of(tree);
    window_item =
        t.add<core::items::WindowItem>(0, {0, 0, static_cast<float>(size.width), static_cast<float>(size.height)});
    t.item<core::items::WindowItem>(window_item).background.set(Color{20, 40, 60, 255});
    square = t.add<core::items::Rectangle>(0, {4, 4, 10, 6});
    t.item<core::items::Rectangle>(square).background.set(Color{255, 0, 0, 128});
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
  }
  SoftwareRenderer& renderer() { return adapter->software(); }
};

TEST(SoftwareRenderer, AFrameFillsTheBackgroundAndDrawsTheItemsWholeOrLineByLine) {
  with_platform([] {
    Scene scene({32, 16});
    std::vector<DumbBufferPixelXrgb888> whole(32 * 16);
    const PhysicalRegion region = scene.renderer().render<DumbBufferPixelXrgb888>(whole, 32);
    EXPECT_EQ(region.bounding_rect(), (PhysicalRect{0, 0, 32, 16}));
    EXPECT_EQ(whole[0], DumbBufferPixelXrgb888::opaque_rgb(20, 40, 60));
    // Translucent red over the background: 128 + 20 × 127 / 255, 40 × 127 / 255, ...
    EXPECT_EQ(whole[5 * 32 + 6], DumbBufferPixelXrgb888::opaque_rgb(137, 19, 29));
    std::vector<DumbBufferPixelXrgb888> lines(32 * 16);
    scene.renderer().render_line_by_line<DumbBufferPixelXrgb888>(CopyingLineTarget<DumbBufferPixelXrgb888>{lines, 32, {}});
    EXPECT_EQ(lines, whole);
    // A buffer too small for the frame draws nothing.
    std::vector<DumbBufferPixelXrgb888> small(16 * 16);
    EXPECT_EQ(scene.renderer().render<DumbBufferPixelXrgb888>(small, 16).count, 0u);
  });
}

TEST(SoftwareRenderer, AReusedBufferRedrawsOnlyWhatChanged) {
  with_platform([] {
    Scene scene({32, 16});
    scene.renderer().set_repaint_buffer_kind(RepaintBufferKind::reused_buffer);
    std::vector<PremultipliedRgbaColor> pixels(32 * 16);
    EXPECT_EQ(scene.renderer().render<PremultipliedRgbaColor>(pixels, 32).bounding_rect(), (PhysicalRect{0, 0, 32, 16}));
    ItemsTree::of(scene.tree).item<core::items::Rectangle>(scene.square).background.set(Color{0, 255, 0, 255});
    const PhysicalRegion changed = scene.renderer().render<PremultipliedRgbaColor>(pixels, 32);
    EXPECT_EQ(changed.bounding_rect(), (PhysicalRect{4, 4, 10, 6}));
    EXPECT_EQ(pixels[5 * 32 + 6], (PremultipliedRgbaColor{0, 255, 0, 255}));
    EXPECT_EQ(scene.renderer().render<PremultipliedRgbaColor>(pixels, 32).count, 0u);
    // The window's own background: the whole window.
    ItemsTree::of(scene.tree).item<core::items::WindowItem>(scene.window_item).background.set(Color{0, 0, 255, 255});
    EXPECT_EQ(scene.renderer().render<PremultipliedRgbaColor>(pixels, 32).bounding_rect(), (PhysicalRect{0, 0, 32, 16}));
    EXPECT_EQ(pixels[0], (PremultipliedRgbaColor{0, 0, 255, 255}));
  });
}

// window background [ a shadow (2, 2, 20 × 10) half under the opaque cover (10, 0, 22 × 16),
// the cover, a translucent square over it (14, 4, 4 × 4) ] in a window of 32 × 16.
struct CoveredScene {
  std::shared_ptr<SoftwareWindowAdapter> adapter = SoftwareWindowAdapter::make({32, 16});
  ItemTreeRc tree = ItemsTree::make();
  std::uint32_t shadow = 0, cover = 0;
  std::vector<PremultipliedRgbaColor> pixels = std::vector<PremultipliedRgbaColor>(32 * 16);

  explicit CoveredScene(RepaintBufferKind kind) {
    ItemsTree& t = ItemsTree::of(tree);
    t.item<core::items::WindowItem>(t.add<core::items::WindowItem>(0, {0, 0, 32, 16})).background.set(Color{20, 40, 60, 255});
    shadow = t.add<core::items::BoxShadow>(0, {2, 2, 20, 10});
    t.item<core::items::BoxShadow>(shadow).color.set(Color{200, 100, 0, 255});
    t.item<core::items::BoxShadow>(shadow).background.set(Color{0, 0, 0, 255});
    cover = t.add<core::items::Rectangle>(0, {10, 0, 22, 16});
    t.item<core::items::Rectangle>(cover).background.set(Color{0, 128, 128, 255});
    t.item<core::items::Rectangle>(t.add<core::items::Rectangle>(0, {14, 4, 4, 4})).background.set(Color{255, 255, 255, 100});
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
    adapter->software().set_repaint_buffer_kind(kind);
  }
  ItemsTree& items() { return ItemsTree::of(tree); }
  PhysicalRegion render() { return adapter->software().render<PremultipliedRgbaColor>(pixels, 32); }
};

TEST(SoftwareRenderer, APartialFrameUnderAnOpaqueCoverDrawsWhatAWholeFrameDraws) {
  with_platform([] {
    for (const RepaintBufferKind kind : {RepaintBufferKind::reused_buffer, RepaintBufferKind::swapped_buffers}) {
      SCOPED_TRACE(static_cast<int>(kind));
      CoveredScene partial(kind), whole(RepaintBufferKind::new_buffer);
      const auto step = [&](const std::function<void(CoveredScene&)>& change) {
        change(partial);
        change(whole);
        // Swapped buffers hold the frame before the last one: two frames bring both up to date.
        for (int frame = 0; frame < 2; ++frame) partial.render();
        whole.render();
        EXPECT_EQ(partial.pixels, whole.pixels);
      };
      step([](CoveredScene&) {});
      // The cover's own change is a region it covers whole: the shadow under it is not drawn...
      step([](CoveredScene& s) { s.items().item<core::items::Rectangle>(s.cover).background.set(Color{0, 100, 200, 255}); });
      // ...but still read, so that a change of it shows where the cover leaves it.
      step([](CoveredScene& s) { s.items().item<core::items::BoxShadow>(s.shadow).color.set(Color{0, 255, 0, 255}); });
      EXPECT_EQ(partial.pixels[5 * 32 + 4], (PremultipliedRgbaColor{0, 255, 0, 255}));
      // A change under the cover, then the cover moves away and shows it.
      step([](CoveredScene& s) { s.items().item<core::items::BoxShadow>(s.shadow).color.set(Color{255, 0, 255, 255}); });
      step([](CoveredScene& s) { s.items().geometry(s.cover).set({24, 0, 8, 16}); });
      EXPECT_EQ(partial.pixels[5 * 32 + 12], (PremultipliedRgbaColor{255, 0, 255, 255}));
    }
  });
}

TEST(SoftwareRenderer, SnapshotsAreStraightRgbaSizedToTheRotatedExtent) {
  with_platform([] {
    Scene scene({32, 16});
    auto snapshot = scene.renderer().take_snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->size, (core::item_rendering::PhysicalSize{32, 16}));
    const std::uint8_t* inside = &snapshot->pixels[(5 * 32 + 6) * 4];
    EXPECT_EQ(inside[3], 255);
    EXPECT_EQ(inside[0], 137);
    scene.renderer().set_rendering_rotation(RenderingRotation::rotate_90);
    auto turned = scene.renderer().take_snapshot();
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->size, (core::item_rendering::PhysicalSize{16, 32}));
    // Window pixel (6, 5) lands at buffer (16 − 1 − 5, 6).
    EXPECT_EQ(turned->pixels[(6 * 16 + 10) * 4], 137);

    SoftwareRenderer unbound;
    EXPECT_EQ(unbound.take_snapshot().error().to_string(),
              "SoftwareRenderer's screenshot called without a window adapter present");
  });
}

// Past the 16-bit coordinates of drawing commands a window is drawn whole, in tiles: an
// item at its far end lands there, rotated with the frame, and nothing wraps round. Line
// by line, the first 32,767 lines and columns are lent, the same bytes.
TEST(SoftwareRenderer, AWindowPast16BitCoordinatesIsDrawnWhole) {
  struct Case {
    core::item_rendering::PhysicalSize size;
    RenderingRotation rotation;
  };
  const Case cases[] = {{{40000, 2}, RenderingRotation::none},
                        {{2, 40000}, RenderingRotation::none},
                        {{3, 33000}, RenderingRotation::rotate_90},
                        {{33000, 3}, RenderingRotation::rotate_180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.width << " x " << c.size.height << ", rotation " << int(c.rotation));
    with_platform([&] {
      const std::size_t w = c.size.width, h = c.size.height;
      auto adapter = SoftwareWindowAdapter::make(c.size);
      ItemTreeRc tree = ItemsTree::make();
      ItemsTree& t = ItemsTree::of(tree);
      const std::uint32_t root = t.add<core::items::WindowItem>(0, {0, 0, static_cast<float>(w), static_cast<float>(h)});
      t.item<core::items::WindowItem>(root).background.set(Color{20, 40, 60, 255});
      // Two pixels at the far corner, one across the seam between the first two tiles.
      const float far_x = static_cast<float>(w - 2), far_y = static_cast<float>(h - 2);
      t.item<core::items::Rectangle>(t.add<core::items::Rectangle>(root, {far_x, far_y, 2, 1})).background.set(Color{255, 0, 0, 255});
      const float seam_x = w > 16384 ? 16383 : 0, seam_y = h > 16384 ? 16383 : 0;
      const float seam_w = w > 16384 ? 2 : 1, seam_h = h > 16384 ? 2 : 1;
      t.item<core::items::Rectangle>(t.add<core::items::Rectangle>(root, {seam_x, seam_y, seam_w, seam_h}))
          .background.set(Color{0, 255, 0, 255});
      t.set_window_adapter(adapter);
      t.init_items(tree);
      adapter->window().inner().set_component(tree);
      SoftwareRenderer& renderer = adapter->software();
      renderer.set_rendering_rotation(c.rotation);

      const bool swapped = swaps_axes(c.rotation);
      const std::size_t columns = swapped ? h : w, lines = swapped ? w : h;
      const DumbBufferPixelXrgb888 untouched = DumbBufferPixelXrgb888::opaque_rgb(1, 2, 3);
      std::vector<DumbBufferPixelXrgb888> whole(columns * lines, untouched);
      const PhysicalRegion region = renderer.render<DumbBufferPixelXrgb888>(whole, columns);
      EXPECT_EQ(region.bounding_rect(), (PhysicalRect{0, 0, static_cast<std::int16_t>(std::min<std::size_t>(columns, 32767)),
                                                      static_cast<std::int16_t>(std::min<std::size_t>(lines, 32767))}));
      // Window pixel (x, y) in the buffer.
      const auto at = [&](std::size_t x, std::size_t y) {
        RotatedRect<std::int64_t> r = rotate_rect<std::int64_t>({static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), 1, 1},
                                                                c.rotation, static_cast<std::int64_t>(w), static_cast<std::int64_t>(h));
        return whole[static_cast<std::size_t>(r.y) * columns + static_cast<std::size_t>(r.x)];
      };
      std::vector<DumbBufferPixelXrgb888> expected(columns * lines, DumbBufferPixelXrgb888::opaque_rgb(20, 40, 60));
      const auto expect = [&](std::size_t x, std::size_t y, DumbBufferPixelXrgb888 p) {
        RotatedRect<std::int64_t> r = rotate_rect<std::int64_t>({static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), 1, 1},
                                                                c.rotation, static_cast<std::int64_t>(w), static_cast<std::int64_t>(h));
        expected[static_cast<std::size_t>(r.y) * columns + static_cast<std::size_t>(r.x)] = p;
      };
      for (std::size_t y = 0; y < static_cast<std::size_t>(seam_h); ++y) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(seam_w); ++x) {
          expect(static_cast<std::size_t>(seam_x) + x, static_cast<std::size_t>(seam_y) + y, DumbBufferPixelXrgb888::opaque_rgb(0, 255, 0));
        }
      }
      expect(w - 2, h - 2, DumbBufferPixelXrgb888::opaque_rgb(255, 0, 0));
      expect(w - 1, h - 2, DumbBufferPixelXrgb888::opaque_rgb(255, 0, 0));
      EXPECT_EQ(at(w - 1, h - 2), DumbBufferPixelXrgb888::opaque_rgb(255, 0, 0));
      EXPECT_TRUE(whole == expected);

      std::vector<DumbBufferPixelXrgb888> lent(columns * lines, untouched);
      const PhysicalRegion drawn =
          renderer.render_line_by_line<DumbBufferPixelXrgb888>(CopyingLineTarget<DumbBufferPixelXrgb888>{lent, columns, {}});
      EXPECT_EQ(drawn, region);
      for (std::size_t y = 0; y < std::min<std::size_t>(lines, 32767); ++y) {
        const auto row = [&](const std::vector<DumbBufferPixelXrgb888>& b) {
          return std::vector<DumbBufferPixelXrgb888>(b.begin() + static_cast<std::ptrdiff_t>(y * columns),
                                                     b.begin() + static_cast<std::ptrdiff_t>(y * columns + std::min<std::size_t>(columns, 32767)));
        };
        if (row(lent) != row(whole)) {
          ADD_FAILURE() << "line " << y << " differs";
          break;
        }
      }
    });
  }
}

// The driver's flag is cleared for a frame: the window learns whether the frame itself ran
// animations, and the flag gets back its earlier value while the clock stands still, or is
// cleared once the clock moved during the frame.
TEST(SoftwareRenderer, AFrameTellsTheWindowWhetherItRanAnimations) {
  with_platform([] {
    Scene scene({32, 16});
    core::animations::AnimationDriver& driver = core::animations::current_animation_driver();
    auto& square = ItemsTree::of(scene.tree).item<core::items::Rectangle>(scene.square);
    std::vector<DumbBufferPixelXrgb888> pixels(32 * 16);
    // The square's background is read while the frame draws.
    const auto frame = [&](bool earlier, bool animating, bool tick) {
      square.background.set_binding([&driver, animating, tick] {
        if (tick) {
          driver.update_animations(core::animations::Instant{driver.global_instant().get_untracked().nanoseconds + 1'000'000});
        }
        if (animating) driver.set_has_active_animations();
        return core::graphics::Brush(Color{255, 0, 0, 128});
      });
      driver.set_has_active_animations(earlier);
      scene.renderer().render<DumbBufferPixelXrgb888>(pixels, 32);
    };
    frame(true, false, false);
    EXPECT_FALSE(scene.adapter->window().inner().had_active_animations());
    EXPECT_TRUE(driver.has_active_animations());
    frame(false, true, false);
    EXPECT_TRUE(scene.adapter->window().inner().had_active_animations());
    EXPECT_FALSE(driver.has_active_animations());
    frame(true, true, true);
    EXPECT_TRUE(scene.adapter->window().inner().had_active_animations());
    EXPECT_FALSE(driver.has_active_animations());
  });
}

// With the metrics collector at full speed, every frame reports itself, draws the
// overlay and makes the next frame draw the whole window.
TEST(SoftwareRenderer, TheMetricsCollectorAtFullSpeedRedrawsTheWholeWindowWithItsOverlay) {
  with_platform([] {
    ASSERT_EQ(setenv("TARNO_DEBUG_PERFORMANCE", "refresh_full_speed,overlay", 1), 0);
    Scene scene({64, 24});
    unsetenv("TARNO_DEBUG_PERFORMANCE");
    scene.renderer().set_repaint_buffer_kind(RepaintBufferKind::reused_buffer);
    std::vector<DumbBufferPixelXrgb888> pixels(64 * 24);
    EXPECT_EQ(scene.renderer().render<DumbBufferPixelXrgb888>(pixels, 64).bounding_rect(), (PhysicalRect{0, 0, 64, 24}));
    // Nothing changed, yet the whole window is drawn again.
    EXPECT_EQ(scene.renderer().render<DumbBufferPixelXrgb888>(pixels, 64).bounding_rect(), (PhysicalRect{0, 0, 64, 24}));
    std::size_t overlay = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const std::size_t x = i % 64, y = i / 64;
      const bool square = x >= 4 && x < 14 && y >= 4 && y < 10;
      overlay += !square && !(pixels[i] == DumbBufferPixelXrgb888::opaque_rgb(20, 40, 60));
    }
    EXPECT_GT(overlay, 0u);
  });
}

// Text in a bitmap font is measured by the built-in layout, as it is drawn.
TEST(SoftwareRenderer, BitmapFontTextIsMeasuredByTheBuiltInLayout) {
  with_platform([] {
    register_bitmap_font(pixel_font());
    auto adapter = SoftwareWindowAdapter::make({64, 32});
    ItemTreeRc tree = ItemsTree::make();
    ItemsTree& t = ItemsTree::of(tree);
    const std::uint32_t root = t.add<core::items::WindowItem>(0, {0, 0, 64, 32});
    const std::uint32_t input_index = t.add<core::items::TextInput>(root, {0, 0, 60, 20});
    auto& input = t.item<core::items::TextInput>(input_index);
    input.font_family.set(core::string::SharedString("Pixel"));
    input.font_size.set(LogicalLength{16});
    input.width.set(LogicalLength{60});
    input.height.set(LogicalLength{20});
    input.text_cursor_width.set(LogicalLength{2});
    input.text.set(core::string::SharedString("AAA"));
    const std::uint32_t text_index = t.add<core::items::ComplexText>(root, {0, 20, 60, 10});
    auto& paragraph = t.item<core::items::ComplexText>(text_index);
    paragraph.font_family.set(core::string::SharedString("Pixel"));
    paragraph.font_size.set(LogicalLength{16});
    paragraph.text.set(core::string::SharedString("A AA\nAAA AAAA"));
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
    SoftwareRenderer& renderer = adapter->software();
    const core::item_tree::ItemRc item(tree, input_index);
    const core::items::TextInputText source(input);
    const core::graphics::RequestedFont request = source.font_request(item);

    EXPECT_FALSE(renderer.has_rich_text_layout(request));
    EXPECT_FALSE(renderer.text_input_has_rich_text_layout(input, item));
    EXPECT_EQ(renderer.text_line_height(request, std::nullopt), std::nullopt);
    EXPECT_EQ(renderer.text_size(source, item, std::nullopt, core::items::TextWrap::no_wrap), (core::LogicalSize{30, 16}));
    // Wrapped at 25 px the text takes two lines.
    EXPECT_EQ(renderer.text_size(source, item, 25.f, core::items::TextWrap::char_wrap), (core::LogicalSize{20, 32}));
    EXPECT_EQ(renderer.char_size(request, std::nullopt, U'A'), (core::LogicalSize{10, 16}));
    // The widest word, and the widest line (the font has no space: it advances by the
    // 16 px size); a line limit of 1 keeps the first line only.
    auto& text = t.item<core::items::ComplexText>(text_index);
    const core::item_tree::ItemRc text_item(tree, text_index);
    const core::items::ComplexTextSource text_source(text);
    EXPECT_EQ(renderer.text_content_widths(text_source, text_item), (std::pair<float, float>{40, 86}));
    text.max_lines.set(1);
    EXPECT_EQ(renderer.text_content_widths(text_source, text_item), (std::pair<float, float>{20, 46}));
    // A line-height factor of 0 gives lines 0 px high.
    EXPECT_EQ(renderer.char_size(request, 0.0f, U'A'), (core::LogicalSize{10, 0}));
    EXPECT_EQ(renderer.font_metrics(request), (core::item_rendering::FontMetrics{12, -4, 6, 10}));
    EXPECT_EQ(renderer.text_input_cursor_rect_for_byte_offset(input, item, 1, 0), (core::LogicalRect{10, 0, 2, 16}));
    // The left half of a glyph gives its offset, the right half the next one.
    EXPECT_EQ(renderer.text_input_byte_offset_for_position(input, item, {13, 5}).offset, 1u);
    EXPECT_EQ(renderer.text_input_byte_offset_for_position(input, item, {17, 5}).offset, 2u);

    // A password shows a three-byte mask per character: after the second mask comes the
    // third character of the real text.
    input.input_type.set(core::items::InputType::password);
    input.text.set(core::string::SharedString("A\xC3\xA9" "A"));
    EXPECT_EQ(renderer.text_input_byte_offset_for_position(input, item, {17, 5}).offset, 3u);
    EXPECT_EQ(renderer.text_input_byte_offset_for_position(input, item, {100, 5}).offset, 4u);

    SoftwareRenderer unbound;
    EXPECT_EQ(unbound.text_size(source, item, std::nullopt, core::items::TextWrap::no_wrap), (core::LogicalSize{0, 0}));
  });
}

// A destroyed tree's shaped texts go with it: a later tree at the same address, as an
// allocator hands out again, shapes its own texts instead of drawing the old ones.
TEST(SoftwareRenderer, ATreeFreedAsTheWindowFreesItLeavesNoShapedTextBehind) {
  with_platform([] {
    Scene scene({64, 32});
    ItemsTree& t = ItemsTree::of(scene.tree);
    const std::uint32_t index = t.add<core::items::ComplexText>(0, {0, 0, 60, 20});
    auto& text = t.item<core::items::ComplexText>(index);
    text.text.set(core::string::SharedString("true"));
    text.font_size.set(LogicalLength{12});
    SoftwareRenderer& renderer = scene.renderer();
    const core::item_tree::ItemRc item(scene.tree, index);
    const core::items::ComplexTextSource source(text);
    EXPECT_GT(renderer.text_size(source, item, std::nullopt, core::items::TextWrap::no_wrap).width, 0);
    ASSERT_NE(renderer.text_layout_cache()->entry(item), nullptr);
    ASSERT_TRUE(renderer.free_graphics_resources(scene.tree.borrow(), {}));
    EXPECT_EQ(renderer.text_layout_cache()->entry(item), nullptr);
  });
}

// A text far larger than any screen draws what its part in the window covers, as a glyph
// of the window's size. Glyphs are drawn at most 32,767 px large, on the baseline the
// layout places at the text's own ascent (0.928 em in DejaVu Sans): the window lies 10,000
// px above it, inside the stem of an "l" (0.094 to 0.184 em across, 0.76 em high).
TEST(SoftwareRenderer, AHugeFontSizeDrawsTheGlyphsPartInTheWindow) {
  with_platform([] {
    for (const float font_size : {40000.0f, 1000000.0f}) {
      SCOPED_TRACE(font_size);
      Scene scene({64, 32});
      ItemsTree& t = ItemsTree::of(scene.tree);
      const float baseline = 0.928f * font_size;
      const std::uint32_t index = t.add<core::items::ComplexText>(0, {-3500, 10000 - baseline, 40000, 2 * baseline});
      auto& text = t.item<core::items::ComplexText>(index);
      text.text.set(core::string::SharedString("l"));
      text.font_size.set(LogicalLength{font_size});
      text.color.set(core::graphics::Brush(Color{255, 255, 255, 255}));
      std::vector<DumbBufferPixelXrgb888> pixels(64 * 32);
      scene.renderer().render<DumbBufferPixelXrgb888>(pixels, 64);
      EXPECT_EQ(pixels, std::vector<DumbBufferPixelXrgb888>(64 * 32, DumbBufferPixelXrgb888::opaque_rgb(255, 255, 255)));
      EXPECT_LT(glyph_cache_weight(), glyph_cache_capacity);
    }
  });
}

// The translucent drawing of a frame shares a budget of pixels: the 25 window-sized fillers
// take all of it and are drawn, the translucent case after them is left out (before them
// there is room for it), the opaque square and text after it are drawn. The console is
// told once, not again at the next frame.
TEST(SoftwareRenderer, TranslucentDrawingPastTheFramesBlendBudgetIsLeftOut) {
  namespace testing = core::testing;
  const auto side = static_cast<std::uint32_t>(testing::budget_window);
  const auto pixel_at = [&](const std::vector<PremultipliedRgbaColor>& pixels, float x, float y) {
    return pixels[static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)];
  };
  for (const testing::BlendCase& blend_case : testing::blend_cases()) {
    core::testing::on_fresh_thread([&] {
      SCOPED_TRACE(blend_case.name);
      auto state = testing::TestPlatform::install(false);
      ASSERT_TRUE(state);
      std::vector<PremultipliedRgbaColor> pixels(std::size_t{side} * side);
      const auto draw = [&](std::uint32_t fillers, int frames) {
        auto adapter = SoftwareWindowAdapter::make({side, side});
        adapter->software().set_repaint_buffer_kind(RepaintBufferKind::new_buffer);
        const ItemTreeRc tree = ItemsTree::make();
        testing::add_blend_scene(ItemsTree::of(tree), fillers, blend_case);
        ItemsTree::of(tree).set_window_adapter(adapter);
        ItemsTree::of(tree).init_items(tree);
        adapter->window().inner().set_component(tree);
        for (int i = 0; i < frames; ++i) (void)adapter->software().render<PremultipliedRgbaColor>(pixels, side);
        return pixels;
      };
      const float middle = testing::case_y + testing::case_side / 2, across = testing::opaque_x + testing::case_side / 2;
      const float px = blend_case.probe.x, py = blend_case.probe.y;
      const std::vector<PremultipliedRgbaColor> within = draw(testing::windows_in_budget - 1, 1);
      EXPECT_TRUE(state->debug_lines.empty());
      const PremultipliedRgbaColor grey_under_fillers = pixel_at(within, 1000, 1000);
      // Red drawn over grey takes its green.
      EXPECT_LT(pixel_at(within, px, py).green + 20, grey_under_fillers.green);
      const std::vector<PremultipliedRgbaColor> past = draw(testing::windows_in_budget, 2);
      // The last filler is drawn: its border is darker than 24 fillers' ...
      EXPECT_LT(pixel_at(past, 0, 0).red, pixel_at(within, 0, 0).red);
      // ... the case is not, and the opaque square is.
      EXPECT_EQ(pixel_at(past, px, py), pixel_at(past, 1000, 1000));
      EXPECT_EQ(pixel_at(past, across, middle), (PremultipliedRgbaColor{0, 160, 0, 255}));
      // So is the opaque text after it, never counted.
      const PremultipliedRgbaColor stem = pixel_at(past, testing::opaque_text_stem.x, testing::opaque_text_stem.y);
      EXPECT_EQ(stem, (PremultipliedRgbaColor{0, 0, 255, 255}));
      EXPECT_EQ(state->debug_lines, std::vector<std::string>{testing::blend_budget_message()});
    });
  }
}

// A faded group's texts past the budget are left out, as the GL canvas leaves them out of
// the group's layer, which both charge: the green text shows on top, not the blue one
// after it.
TEST(SoftwareRenderer, AFadedGroupLeavesOutItsPiecesPastTheBudget) {
  namespace testing = core::testing;
  const auto side = static_cast<std::uint32_t>(testing::budget_window);
  for (const auto& [name, holder] : {std::pair{"held by nothing", testing::FadedGroupHolder::none},
                                    std::pair{"in a rounded clip", testing::FadedGroupHolder::rounded_clip},
                                    std::pair{"in a kept layer", testing::FadedGroupHolder::kept_layer}}) {
    core::testing::on_fresh_thread([&] {
      SCOPED_TRACE(name);
      auto state = testing::TestPlatform::install(false);
      ASSERT_TRUE(state);
      auto adapter = SoftwareWindowAdapter::make({side, side});
      adapter->software().set_repaint_buffer_kind(RepaintBufferKind::new_buffer);
      const ItemTreeRc tree = ItemsTree::make();
      testing::add_faded_group_past_budget(ItemsTree::of(tree), holder);
      ItemsTree::of(tree).set_window_adapter(adapter);
      ItemsTree::of(tree).init_items(tree);
      adapter->window().inner().set_component(tree);
      std::vector<PremultipliedRgbaColor> pixels(std::size_t{side} * side);
      for (int frame = 0; frame < 2; ++frame) {
        (void)adapter->software().render<PremultipliedRgbaColor>(pixels, side);
        const PremultipliedRgbaColor p = pixels[static_cast<std::size_t>(testing::faded_group_stem.y) * side +
                                                static_cast<std::size_t>(testing::faded_group_stem.x)];
        EXPECT_GT(p.green, p.blue + 60) << int{p.red} << ' ' << int{p.green} << ' ' << int{p.blue};
        EXPECT_GT(p.green, 150);
      }
      EXPECT_EQ(state->debug_lines, std::vector<std::string>{testing::blend_budget_message()});
    });
  }
}

// Items under an opaque cover of the window, left undrawn, still take from the blend
// budget what they would blend, as the GL canvas, which draws them, charges them: a frame
// into a buffer (new, or reused and so reading the hidden items into nothing) spends as
// much and leaves out the same pieces after the cover as a frame line by line, which draws
// everything.
TEST(SoftwareRenderer, ItemsUnderAnOpaqueCoverAreChargedAsIfDrawn) {
  namespace testing = core::testing;
  constexpr float w = 512, h = 256;
  const auto width = static_cast<std::uint32_t>(w), height = static_cast<std::uint32_t>(testing::costly_document_height(h));
  with_platform([&] {
    const auto draw = [&](std::optional<RepaintBufferKind> kind) {
      auto adapter = SoftwareWindowAdapter::make({width, height});
      const ItemTreeRc tree = ItemsTree::make();
      testing::add_costly_document(ItemsTree::of(tree), w, h, 1024, 2 * testing::costly_piece_kinds);
      ItemsTree::of(tree).set_window_adapter(adapter);
      ItemsTree::of(tree).init_items(tree);
      adapter->window().inner().set_component(tree);
      std::vector<PremultipliedRgbaColor> pixels(std::size_t{width} * height);
      if (kind) {
        adapter->software().set_repaint_buffer_kind(*kind);
        (void)adapter->software().render<PremultipliedRgbaColor>(pixels, width);
      } else {
        adapter->software().render_line_by_line<PremultipliedRgbaColor>(
            CopyingLineTarget<PremultipliedRgbaColor>{pixels, width, {}});
      }
      EXPECT_TRUE(adapter->software().blend_budget().ran_out());
      return std::pair{adapter->software().blend_budget().spent(), pixels};
    };
    const auto everything = draw(std::nullopt);
    for (const RepaintBufferKind kind : {RepaintBufferKind::new_buffer, RepaintBufferKind::reused_buffer}) {
      SCOPED_TRACE(static_cast<int>(kind));
      const auto covered = draw(kind);
      EXPECT_EQ(covered.first, everything.first);
      EXPECT_TRUE(covered.second == everything.second);
    }
  });
}

// A design of 40 translucent window-sized layers, 24 shadowed cards and six faded panels at 1920 × 1080 draws
// whole, its topmost translucent badge too, and the console hears nothing.
TEST(SoftwareRenderer, AnOrdinaryDesignOfDozensOfTranslucentLayersDrawsWhole) {
  core::testing::on_fresh_thread([] {
    auto state = core::testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    auto adapter = SoftwareWindowAdapter::make({1920, 1080});
    const ItemTreeRc tree = ItemsTree::make();
    core::testing::add_ordinary_design(ItemsTree::of(tree));
    ItemsTree::of(tree).set_window_adapter(adapter);
    ItemsTree::of(tree).init_items(tree);
    adapter->window().inner().set_component(tree);
    std::vector<PremultipliedRgbaColor> pixels(std::size_t{1920} * 1080);
    (void)adapter->software().render<PremultipliedRgbaColor>(pixels, 1920);
    const PremultipliedRgbaColor badge = pixels[std::size_t{1020} * 1920 + 1820];
    const PremultipliedRgbaColor beside = pixels[std::size_t{1020} * 1920 + 1780];
    EXPECT_LT(badge.green + 40, beside.green);
    // The last card's shadow, under its bottom edge.
    EXPECT_LT(pixels[std::size_t{970} * 1920 + 1730].green + 5, pixels[std::size_t{1040} * 1920 + 1730].green);
    EXPECT_TRUE(state->debug_lines.empty());
  });
}

// Past the blend budget a reused buffer is redrawn whole, so that a small change draws as
// many layers as the frame around it (a region counts only what it shows); within it,
// only the change is redrawn.
TEST(SoftwareRenderer, AFramePastTheBlendBudgetIsRedrawnWhole) {
  namespace testing = core::testing;
  const auto side = static_cast<std::uint32_t>(testing::budget_window);
  for (const std::uint32_t fillers : {testing::windows_in_budget - 1, testing::windows_in_budget}) {
    core::testing::on_fresh_thread([&] {
      auto state = testing::TestPlatform::install(false);
      ASSERT_TRUE(state);
      auto adapter = SoftwareWindowAdapter::make({side, side});
      adapter->software().set_repaint_buffer_kind(RepaintBufferKind::reused_buffer);
      const ItemTreeRc tree = ItemsTree::make();
      ItemsTree& t = ItemsTree::of(tree);
      testing::add_blend_scene(t, fillers, testing::blend_cases().front());
      const std::uint32_t square = t.add<core::items::Rectangle>(0, {1000, 1000, 10, 10});
      t.item<core::items::Rectangle>(square).background.set(Color{0, 0, 0, 255});
      t.set_window_adapter(adapter);
      t.init_items(tree);
      adapter->window().inner().set_component(tree);
      std::vector<PremultipliedRgbaColor> pixels(std::size_t{side} * side);
      (void)adapter->software().render<PremultipliedRgbaColor>(pixels, side);
      t.item<core::items::Rectangle>(square).background.set(Color{255, 255, 255, 255});
      const PhysicalRegion changed = adapter->software().render<PremultipliedRgbaColor>(pixels, side);
      const auto s16 = static_cast<std::int16_t>(side);
      EXPECT_EQ(changed.bounding_rect(),
                fillers == testing::windows_in_budget ? (PhysicalRect{0, 0, s16, s16}) : (PhysicalRect{1000, 1000, 10, 10}));
    });
  }
}

}  // namespace
}  // namespace i_tarno_renderer_software
