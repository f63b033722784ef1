// With the rich text layout switched off, scalable fonts are measured and drawn by the
// built-in layout. The switch is read once per process: this binary sets it, to the empty
// value, before any test runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/items/text/text_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/textlayout/sharedrichtext/font_context.h"
#include "core/textlayout/textlayout.h"
#include "renderers/software/fonts/match_font.h"
#include "renderers/software/tests/software_window.h"
#include "renderers/software/tests/with_platform.h"

namespace i_tarno_renderer_software {
namespace {

namespace core = i_tarno_core;
using core::LogicalLength;
using core::graphics::Color;
using core::item_tree::ItemTreeRc;
using core::testing::ItemsTree;

// Initialised with the other namespace-scope variables, before main starts the tests. setenv gives
// 0 on success, and the first test asserts the result, so a failure to set the variable is
// reported instead of showing up as odd measurements.
const bool switched_off = [] { return setenv("TARNO_SOFTWARE_RENDERER_RICH_TEXT_DISABLED", "", 1) == 0; }();

// A 64x24 window with a white background and one black "ab" at (4, 2). The members are initialised
// in the order they stand, so the adapter and the tree exist when the constructor body fills them.
struct TextWindow {
  std::shared_ptr<SoftwareWindowAdapter> adapter = SoftwareWindowAdapter::make({64, 24});
  ItemTreeRc tree = ItemsTree::make();
  std::uint32_t text = 0;

  // The items and their properties come first, then the adapter is given to the tree, the items
  // are initialised, and the finished tree is made the window's component.
  TextWindow() {
    ItemsTree& t = ItemsTree::of(tree);
    const std::uint32_t root = t.add<core::items::WindowItem>(0, {0, 0, 64, 24});
    t.item<core::items::WindowItem>(root).background.set(Color{255, 255, 255, 255});
    text = t.add<core::items::ComplexText>(root, {4, 2, 56, 20});
    auto& item = t.item<core::items::ComplexText>(text);
    item.text.set(core::string::SharedString("ab"));
    item.font_size.set(LogicalLength{14});
    item.color.set(Color{0, 0, 0, 255});
    item.width.set(LogicalLength{56});
    item.height.set(LogicalLength{20});
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
  }
  SoftwareRenderer& renderer() { return adapter->software(); }
  core::items::ComplexText& item() { return ItemsTree::of(tree).item<core::items::ComplexText>(text); }
  core::item_tree::ItemRc item_rc() { return core::item_tree::ItemRc(tree, text); }
  // The scalable font the request selects, as the renderer sees it.
  VectorFont font(const core::graphics::RequestedFont& request) {
    // The borrow lasts until the end of the function, past the lookup that uses the font context.
    core::sharedrichtext::FontContextBorrow fonts(adapter->window().inner().context());
    const Font font = match_font(request, 1, *fonts);
    EXPECT_TRUE(std::holds_alternative<VectorFont>(font));
    // Would throw for a pixel font; the expectation above reports that case first.
    return std::get<VectorFont>(font);
  }
};

TEST(RichTextDisabled, TheEmptyValueSwitchesTheRichTextLayoutOff) {
  ASSERT_TRUE(switched_off);
  EXPECT_TRUE(rich_text_disabled());
}

TEST(RichTextDisabled, ScalableFontsAreMeasuredByTheBuiltInLayout) {
  with_platform([] {
    TextWindow window;
    // The same source and request serve both sides of the comparison: the renderer's own answers
    // and the built-in layout asked directly.
    const core::items::ComplexTextSource source(window.item());
    const core::graphics::RequestedFont request = source.font_request(window.item_rc());
    EXPECT_FALSE(window.renderer().text_has_rich_text_layout(source, window.item_rc()));
    // No value means that the rich text layout has no line height to offer for this request.
    EXPECT_FALSE(window.renderer().text_line_height(request, std::nullopt));
    const VectorFont font = window.font(request);
    // At scale factor 1 logical and physical pixels are the same, so the sizes below compare
    // without conversion.
    const core::textlayout::TextLayout layout = core::textlayout::text_layout_for_font(font, std::nullopt, std::nullopt, 1);
    const auto [width, height] = layout.text_size("ab", std::nullopt, core::items::TextWrap::no_wrap);
    const core::LogicalSize size = window.renderer().text_size(source, window.item_rc(), std::nullopt, core::items::TextWrap::no_wrap);
    EXPECT_EQ(size.width, static_cast<float>(width));
    EXPECT_EQ(size.height, static_cast<float>(height));
    // "ab" is one line without wrapping, so its height is that of the font.
    EXPECT_EQ(size.height, static_cast<float>(font.height()));
    const core::item_rendering::FontMetrics metrics = window.renderer().font_metrics(request);
    EXPECT_EQ(metrics.ascent, static_cast<float>(font.ascent()));
    EXPECT_EQ(metrics.descent, static_cast<float>(font.descent()));
    // A character past the Basic Multilingual Plane is one character of four bytes: the
    // face has no glyph for it, which advances by the pixel size.
    EXPECT_EQ(window.renderer().char_size(request, std::nullopt, U'\U0001F9FF').width, 14.0f);
  });
}

TEST(RichTextDisabled, ScalableFontTextIsDrawnAtTheBuiltInPens) {
  with_platform([] {
    TextWindow window;
    std::vector<PremultipliedRgbaColor> pixels(64 * 24);
    // The second argument is the row length in pixels, equal to the window's width here, so pixel
    // (x, y) is at y * 64 + x.
    window.renderer().render<PremultipliedRgbaColor>(pixels, 64);
    // The built-in layout starts every glyph at a whole-pixel pen: 'a' at the item's left.
    const core::items::ComplexTextSource source(window.item());
    const VectorFont font = window.font(source.font_request(window.item_rc()));
    std::vector<core::textlayout::Glyph> glyphs;
    font.shape_text("a", glyphs);
    // Guards glyphs[0] below.
    ASSERT_EQ(glyphs.size(), 1u);
    const auto a = font.render_glyph(*glyphs[0].glyph_id, 0, 0, std::nullopt);
    ASSERT_TRUE(a && !a->empty());
    // Starts one past the last column, so std::min finds the leftmost ink. Black text on white
    // lowers the red channel, so a pixel whose red is below 255 is ink, however faint.
    int first_column = 64;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 64; ++x) {
        if (pixels[static_cast<std::size_t>(y * 64 + x)].red != 255) first_column = std::min(first_column, x);
      }
    }
    // The mask can begin with empty columns, which would shift the expected position, so its first
    // column with any coverage is looked up too.
    int mask_column = a->width;
    for (int y = 0; y < a->height; ++y) {
      for (int x = 0; x < a->width; ++x) {
        if ((*a->alpha_mask)[static_cast<std::size_t>(y * a->width + x)] != 0) mask_column = std::min(mask_column, x);
      }
    }
    // The glyph's left offset is in 256ths of a pixel; negating, shifting and negating again
    // rounds it up. An offset of 300 gives -300 >> 8 = -2, hence 2 px, and the ink is expected at
    // 4 + 2 plus the mask's empty columns.
    EXPECT_EQ(first_column, 4 - ((-a->x) >> 8) + mask_column);
    // Both frame kinds draw the same bytes.
    std::vector<PremultipliedRgbaColor> lines(64 * 24);
    // The kind ends at new_buffer. `lines` starts zeroed, so a pixel this second frame left
    // undrawn would differ from the opaque background in `pixels`.
    window.renderer().set_repaint_buffer_kind(RepaintBufferKind::reused_buffer);
    window.renderer().set_repaint_buffer_kind(RepaintBufferKind::new_buffer);
    window.renderer().render_line_by_line<PremultipliedRgbaColor>(CopyingLineTarget<PremultipliedRgbaColor>{lines, 64, {}});
    EXPECT_EQ(lines, pixels);
  });
}

}  // namespace
}  // namespace i_tarno_renderer_software
