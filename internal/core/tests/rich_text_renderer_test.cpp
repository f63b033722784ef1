// The text and font slots a rich-text renderer shares: detached from a window they answer
// zeros and refuse font registration; attached they measure through the window's fonts
// and the renderer's cache.
#include "core/textlayout/sharedrichtext/rich_text_renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/items/simple_items.h"
#include "core/items/text/text_input.h"
#include "core/testing/test_fonts.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_window_adapter.h"
#include "core/textlayout/sharedrichtext/measure.h"
#include "test_text_platform.h"
#include "test_text_source.h"

namespace i_tarno_core::sharedrichtext {
namespace {

// Drops the context argument that the shared helper hands to its body, as these tests reach the
// platform only through the renderer.
void on_platform(const std::function<void()>& body) {
  testing::on_platform([&](const context::TarnoContext&) { body(); });
}

// Holds an item tree with one text input at index 0, plus a text that is not in the tree. The text
// is measured together with the input's item handle, so that handle also names its cache entry.
struct Items {
  Items() {
    testing::ItemsTree& items = testing::ItemsTree::of(tree);
    items.add<items::TextInput>(0, {0, 0, 100, 20});
    items::TextInput& input = this->input();
    input.text.set(string::SharedString("abc"));
    input.width.set({100});
    input.height.set({20});
    text.content = string::SharedString("some text");
  }
  items::TextInput& input() { return testing::ItemsTree::of(tree).item<items::TextInput>(0); }
  // Declared before item, which is built from it; members initialise in this order, before the
  // constructor body fills the tree.
  item_tree::ItemTreeRc tree = testing::ItemsTree::make();
  item_tree::ItemRc item{tree, 0};
  testing::TestText text;
};

const graphics::RequestedFont twelve{std::nullopt, std::nullopt, 12, std::nullopt, false};

// Sizes, rectangles and offsets fall back to zero values, while optional answers are empty, so a
// caller can tell "no window" from a real zero only for the optional ones.
TEST(RichTextRenderer, DetachedFromAWindowItAnswersNothing) {
  on_platform([] {
    RichTextRenderer renderer;
    Items items;
    EXPECT_EQ(renderer.text_size(items.text, items.item, std::nullopt, items::TextWrap::word_wrap), (LogicalSize{}));
    EXPECT_EQ(renderer.text_content_widths(items.text, items.item), std::nullopt);
    EXPECT_EQ(renderer.char_size(twelve, std::nullopt, U'a'), (LogicalSize{}));
    EXPECT_EQ(renderer.font_metrics(twelve), (item_rendering::FontMetrics{}));
    EXPECT_EQ(renderer.text_line_height(twelve, std::nullopt), std::nullopt);
    // The point lies far right of "abc"; an attached renderer answers 3 for such a point, a
    // detached one 0.
    EXPECT_EQ(renderer.text_input_byte_offset_for_position(items.input(), items.item, {90, 5}).offset, 0u);
    EXPECT_EQ(renderer.text_input_cursor_rect_for_byte_offset(items.input(), items.item, 1, 0), (LogicalRect{}));
    EXPECT_TRUE(renderer.text_input_has_rich_text_layout(items.input(), items.item));
    EXPECT_EQ(renderer.tarno_context(), std::nullopt);
    // Without a window the scale factor is 1 rather than 0, so dividing by it stays possible.
    EXPECT_EQ(renderer.scale_factor(), 1);
    const std::uint8_t bytes[] = {0, 1, 0, 0};
    EXPECT_EQ(renderer.register_font_from_memory(bytes).error().to_string(), "tarno platform not initialized");
    EXPECT_EQ(
        renderer.register_font_from_path(testing::test_fonts_directory + "/files/DejaVuSerif.ttf").error().to_string(),
        "tarno platform not initialized");
    // A missing file is reported as such even without a platform, while the existing file above
    // gets as far as the platform error.
    EXPECT_EQ(
        renderer.register_font_from_path(testing::test_fonts_directory + "/files/missing.ttf").error().to_string(),
        "No such file or directory");
  });
}

// Runs outside on_platform, and the refusal is checked by the text that arrives on stderr.
TEST(RichTextRenderer, BitmapFontsAreRefusedWithALogLine) {
  RichTextRenderer renderer;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(renderer.register_bitmap_font(i_tarno_common::BitmapFont{}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Internal error: The current renderer cannot load fonts build with the `EmbedForSoftwareRenderer` option. "
            "Please use the software Renderer, or disable that option when building your tarno files\n");
}

TEST(RichTextRenderer, AttachedItMeasuresThroughTheWindow) {
  on_platform([] {
    auto adapter = testing::TestWindowAdapter::make();
    RichTextRenderer renderer;
    renderer.set_window_adapter(adapter);
    Items items;
    EXPECT_EQ(renderer.window_adapter(), adapter);
    ASSERT_TRUE(renderer.tarno_context());
    LogicalSize size = renderer.text_size(items.text, items.item, std::nullopt, items::TextWrap::word_wrap);
    EXPECT_GT(size.width, 0);
    EXPECT_GT(size.height, 0);
    // The measurement just made left an entry for this item in the renderer's cache; before it,
    // nothing had been laid out here.
    EXPECT_NE(renderer.text_layout_cache()->entry(items.item), nullptr);

    std::optional<std::pair<float, float>> widths = renderer.text_content_widths(items.text, items.item);
    ASSERT_TRUE(widths);
    // For "some text" the smaller width needs a break between the two words, the larger is the
    // whole text on one line. The larger therefore equals the width measured above without a
    // limit.
    EXPECT_LT(widths->first, widths->second);
    EXPECT_FLOAT_EQ(widths->second, size.width);

    LogicalSize a = renderer.char_size(twelve, std::nullopt, U'a');
    EXPECT_GT(a.width, 0);
    EXPECT_GT(renderer.font_metrics(twelve).ascent, 0);
    EXPECT_TRUE(renderer.text_line_height(twelve, std::nullopt));

    // The scale factor is changed on the window after attaching; the renderer must ask the window
    // each time and not keep the value it saw first.
    adapter->inner().set_scale_factor(2);
    EXPECT_EQ(renderer.scale_factor(), 2);
    // The input is 100 wide and x is 99, well past the last letter, so the hit clamps to the end
    // of "abc", offset 3. The caret asked for next stands at that same offset, hence right of the
    // left edge.
    EXPECT_EQ(renderer.text_input_byte_offset_for_position(items.input(), items.item, {99, 5}).offset, 3u);
    LogicalRect cursor = renderer.text_input_cursor_rect_for_byte_offset(items.input(), items.item, 3, 0);
    EXPECT_GT(cursor.x, 0);
  });
}

}  // namespace
}  // namespace i_tarno_core::sharedrichtext
