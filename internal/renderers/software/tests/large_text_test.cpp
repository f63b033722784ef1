// Texts far larger than their window, filled and stroked, one over the other: what the
// renderer draws of them is pinned by golden pictures, and a glyph's pixels are the same
// whatever window shows them. Large glyphs are rasterised in tiles at fixed places in
// the glyph, each kept as the part the window shows, made only where nothing opaque drawn
// after them hides them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/items/simple_items.h"
#include "core/items/text/text_items.h"
#include "core/items/window_item.h"
#include "core/testing/golden_picture.h"
#include "core/testing/test_items_tree.h"
#include "core/window/window.h"
#include "renderers/software/fonts/vector_font.h"
#include "renderers/software/tests/software_window.h"
#include "renderers/software/tests/with_platform.h"

namespace i_tarno_renderer_software {
namespace {

namespace core = i_tarno_core;
using core::LogicalLength;
using core::graphics::Color;
using core::testing::ItemsTree;

struct LargeText {
  const char* text;
  float x, y, size, stroke;
  Color fill, stroke_color;
  core::items::TextStrokeStyle style = core::items::TextStrokeStyle::outside;
  float letter_spacing = 0;
};

// Opaque strokes over translucent fills and the other way round, both stroke styles,
// strokes far wider than the glyphs, one glyph many times on a line and in several texts
// at one size, letter spacing, and a small text between the large ones.
const LargeText texts[] = {
    {"Hello", -40, -60, 260, 24, Color{32, 48, 96, 128}, Color{192, 48, 48, 255}},
    {"lll", -20, -90, 300, 40, Color{20, 120, 200, 170}, Color{40, 160, 60, 255}},
    {"lll", 30, -80, 300, 40, Color{20, 120, 200, 170}, Color{40, 160, 60, 255}},
    {"Wow", -70, -120, 340, 6, Color{200, 20, 90, 200}, Color{220, 200, 20, 130}, core::items::TextStrokeStyle::center},
    {"small", 10, 10, 12, 1, Color{0, 0, 0, 255}, Color{250, 250, 250, 255}},
    {"He", -90, -260, 420, 200, Color{90, 20, 200, 90}, Color{200, 60, 30, 255}},
    {"ee", -60, -130, 280, 30, Color{10, 200, 200, 60}, Color{30, 30, 30, 255}, core::items::TextStrokeStyle::outside, 40},
    {"o", -30, -150, 360, 80, Color{250, 200, 0, 255}, Color{20, 20, 160, 120}, core::items::TextStrokeStyle::center},
    {"Hi", 20, -230, 380, 16, Color{250, 250, 250, 40}, Color{120, 0, 120, 255}, core::items::TextStrokeStyle::center},
};

struct Window {
  std::shared_ptr<SoftwareWindowAdapter> adapter;
  core::item_tree::ItemTreeRc tree = ItemsTree::make();

  explicit Window(core::item_rendering::PhysicalSize size, std::span<const LargeText> shown = texts)
      : adapter(SoftwareWindowAdapter::make(size)) {
    ItemsTree& t = ItemsTree::of(tree);
    const std::uint32_t root =
        t.add<core::items::WindowItem>(0, {0, 0, static_cast<float>(size.width), static_cast<float>(size.height)});
    t.item<core::items::WindowItem>(root).background.set(Color{236, 238, 242, 255});
    for (const LargeText& c : shown) {
      auto& text = t.item<core::items::ComplexText>(t.add<core::items::ComplexText>(root, {c.x, c.y, 900, 700}));
      text.text.set(core::string::SharedString(c.text));
      text.font_size.set(LogicalLength{c.size});
      text.color.set(c.fill);
      text.width.set(LogicalLength{900});
      text.height.set(LogicalLength{700});
      text.stroke.set(core::graphics::Brush(c.stroke_color));
      text.stroke_width.set(LogicalLength{c.stroke});
      text.stroke_style.set(c.style);
      text.letter_spacing.set(LogicalLength{c.letter_spacing});
    }
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
  }

  std::vector<std::uint8_t> whole(core::item_rendering::PhysicalSize size) {
    std::vector<PremultipliedRgbaColor> pixels(std::size_t{size.width} * size.height);
    adapter->software().render<PremultipliedRgbaColor>(pixels, size.width);
    return bytes_of(pixels);
  }
  std::vector<std::uint8_t> line_by_line(core::item_rendering::PhysicalSize size) {
    std::vector<PremultipliedRgbaColor> pixels(std::size_t{size.width} * size.height);
    adapter->software().render_line_by_line<PremultipliedRgbaColor>(
        CopyingLineTarget<PremultipliedRgbaColor>{pixels, size.width, {}});
    return bytes_of(pixels);
  }
  static std::vector<std::uint8_t> bytes_of(const std::vector<PremultipliedRgbaColor>& pixels) {
    std::vector<std::uint8_t> bytes;
    for (const PremultipliedRgbaColor& p : pixels) bytes.insert(bytes.end(), {p.red, p.green, p.blue, p.alpha});
    return bytes;
  }
};

std::string golden(const char* name) { return std::string(TARNO_SOFTWARE_RENDERER_CASES) + "/" + name; }

// Drawn whole and line by line, then resized larger and back: each frame is its golden
// picture, whatever the frames before it left in the caches.
TEST(LargeText, StrokedTextsOneOverTheOtherDrawTheirGoldenPictures) {
  with_platform([] {
    Window window({160, 120});
    window.adapter->software().set_repaint_buffer_kind(RepaintBufferKind::new_buffer);
    const std::vector<std::uint8_t> first = window.whole({160, 120});
    EXPECT_TRUE(core::testing::matches_golden_png(golden("large_stroked_texts.png"), 160, 120, first));
    EXPECT_EQ(window.line_by_line({160, 120}), first);
    window.adapter->resize({200, 150});
    const std::vector<std::uint8_t> larger = window.whole({200, 150});
    EXPECT_TRUE(core::testing::matches_golden_png(golden("large_stroked_texts_resized.png"), 200, 150, larger));
    EXPECT_EQ(window.line_by_line({200, 150}), larger);
    window.adapter->resize({160, 120});
    EXPECT_EQ(window.whole({160, 120}), first);
    EXPECT_LE(coverage_runs_cache_weight(), coverage_runs_cache_capacity);
  });
}

// The part a smaller window showed is drawn with the same bytes in a larger one, and a
// window resized back finds the parts of its glyphs' tiles it showed already made.
TEST(LargeText, AResizedWindowShowsTheSameGlyphPixelsFromTheTilesAlreadyMade) {
  with_platform([] {
    Window window({160, 120});
    window.adapter->software().set_repaint_buffer_kind(RepaintBufferKind::new_buffer);
    const std::vector<std::uint8_t> small = window.whole({160, 120});
    const std::size_t made = coverage_runs_cache_entries();
    window.adapter->resize({200, 150});
    const std::vector<std::uint8_t> large = window.whole({200, 150});
    const std::size_t made_larger = coverage_runs_cache_entries();
    EXPECT_GT(made_larger, made);
    std::size_t differing = 0;
    for (std::size_t y = 0; y < 120; ++y) {
      for (std::size_t x = 0; x < 160 * 4; ++x) differing += small[y * 160 * 4 + x] != large[y * 200 * 4 + x];
    }
    EXPECT_EQ(differing, 0u);
    window.adapter->resize({160, 120});
    EXPECT_EQ(window.whole({160, 120}), small);
    window.adapter->resize({200, 150});
    EXPECT_EQ(window.whole({200, 150}), large);
    EXPECT_EQ(coverage_runs_cache_entries(), made_larger);
  });
}

// A window grown taller shows glyphs whose upper parts were made for the smaller one and
// whose lower parts are new, made together: each lands where it belongs, as drawn line by
// line. The texts are translucent and opaque, so that both ways of making parts are used.
TEST(LargeText, AWindowGrownTallerDrawsTheKeptAndTheNewPartsOfItsGlyphsInPlace) {
  with_platform([] {
    const LargeText tall[] = {
        {"He", -30, -40, 700, 30, Color{32, 48, 96, 128}, Color{192, 48, 48, 160}},
        {"ll", 90, -60, 800, 12, Color{200, 120, 20, 255}, Color{20, 20, 160, 255}},
        {"Wo", -60, -90, 650, 50, Color{20, 160, 60, 90}, Color{120, 0, 120, 255}, core::items::TextStrokeStyle::center},
    };
    Window window({300, 260}, tall);
    window.adapter->software().set_repaint_buffer_kind(RepaintBufferKind::new_buffer);
    (void)window.whole({300, 260});
    window.adapter->resize({300, 560});
    const std::vector<std::uint8_t> grown = window.whole({300, 560});
    EXPECT_EQ(window.line_by_line({300, 560}), grown);
  });
}

// Forty large texts under one opaque block that covers the window: only the block's tiles
// are rasterised, and the frame is the block's colour.
TEST(LargeText, TilesHiddenUnderAnOpaqueGlyphAreNeverMade) {
  with_platform([] {
    std::vector<LargeText> shown;
    for (int i = 0; i < 40; ++i)
      shown.push_back({"Hello", -10.0f * i, -50, 200.0f + 7 * i, 3.0f * i, Color{32, 48, 96, 128}, Color{192, 48, 48, 255}});
    // A full block at 400 px reaches from about 0.24 em above the baseline to 0.76 em below the
    // text's top (DejaVu Sans: ascent 0.928 em, the block from -0.236 em to 0.764 em).
    shown.push_back({"\u2588", -20, -100, 400, 0, Color{10, 120, 60, 255}, Color{0, 0, 0, 0}});
    Window window({160, 120}, shown);
    window.adapter->software().set_repaint_buffer_kind(RepaintBufferKind::new_buffer);
    const std::size_t made = coverage_runs_cache_entries();
    const std::vector<std::uint8_t> frame = window.whole({160, 120});
    // The block's tiles that show: the bands of 64 rows its 120 lines cross.
    EXPECT_LE(coverage_runs_cache_entries(), made + 3);
    std::vector<std::uint8_t> block;
    for (int i = 0; i < 160 * 120; ++i) block.insert(block.end(), {10, 120, 60, 255});
    EXPECT_EQ(frame, block);
  });
}

// Large glyphs are stroked when first drawn, side by side, then cut into tiles: each glyph
// once, whatever the frames and resizes after, which draw the same pixels again, as does
// a window drawing line by line, which strokes its glyphs as it meets them.
TEST(LargeText, EachGlyphIsStrokedOnceForEveryFrameAfter) {
  with_platform([] {
    std::vector<LargeText> shown;
    for (int i = 0; i < 40; ++i)
      shown.push_back({"Hello", -10.0f * i, -50, 200.0f + 7 * i, 3.0f * i + 1, Color{32, 48, 96, 128}, Color{192, 48, 48, 200}});
    {
      // Stroked by a window drawing line by line (at a size no other test draws), then
      // drawn from its tiles by another.
      std::vector<LargeText> once = {{"Wow", -30, -70, 517, 45, Color{32, 48, 96, 128}, Color{192, 48, 48, 200}}};
      Window by_lines({160, 120}, once);
      const std::vector<std::uint8_t> lines = by_lines.line_by_line({160, 120});
      Window whole({160, 120}, once);
      whole.adapter->software().set_repaint_buffer_kind(RepaintBufferKind::new_buffer);
      EXPECT_EQ(whole.whole({160, 120}), lines);
    }
    const std::size_t before = large_glyph_strokes_made();
    Window window({160, 120}, shown);
    window.adapter->software().set_repaint_buffer_kind(RepaintBufferKind::new_buffer);
    const std::vector<std::uint8_t> first = window.whole({160, 120});
    const std::size_t stroked = large_glyph_strokes_made() - before;
    EXPECT_GT(stroked, 40u);
    // A "Hello" has five glyphs (two "l" at their own sub-pixel offsets).
    EXPECT_LE(stroked, 40u * 5);
    EXPECT_EQ(window.whole({160, 120}), first);
    window.adapter->resize({200, 150});
    const std::vector<std::uint8_t> larger = window.whole({200, 150});
    const std::size_t stroked_larger = large_glyph_strokes_made() - before;
    window.adapter->resize({160, 120});
    EXPECT_EQ(window.whole({160, 120}), first);
    EXPECT_EQ(window.line_by_line({160, 120}), first);
    window.adapter->resize({200, 150});
    EXPECT_EQ(window.whole({200, 150}), larger);
    EXPECT_EQ(large_glyph_strokes_made() - before, stroked_larger);
  });
}

}  // namespace
}  // namespace i_tarno_renderer_software
