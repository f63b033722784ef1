// Text sources: the width-measuring view keeps the text and its limits but not the line
// height, and the default limits follow `max_lines`.
#include <gtest/gtest.h>

#include "core/item_rendering/text_source.h"
#include "core/item_tree/item_rc.h"
#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core::item_rendering {
namespace {

// A text source with constant answers, distinctive enough to show whether a wrapper passes them
// on. Only the line count varies; line_limit and is_width_measurement are not overridden, so the
// tests exercise the inherited ones.
class FixedText final : public RenderString {
 public:
  explicit FixedText(std::int32_t lines) : lines_(lines) {}
  // Ignores the item, which lets a test pass one without a tree.
  graphics::RequestedFont font_request(const item_tree::ItemRc&) const override {
    return {string::SharedString("Sans"), 700, 14.0f, 0.5f, true};
  }
  PlainOrStyledText text() const override { return string::SharedString("hello"); }
  std::int32_t max_lines() const override { return lines_; }
  TextStroke stroke() const override { return {graphics::Color{1, 2, 3, 4}, 2.0f, items::TextStrokeStyle::center}; }
  graphics::Color link_color() const override { return {0, 0, 255, 255}; }
  std::optional<float> line_height_factor() const override { return 1.5f; }

 private:
  std::int32_t lines_;
};

TEST(TextSource, LineLimitIsMaxLinesWhenPositive) {
  struct Case {
    std::int32_t max_lines;
    std::optional<std::size_t> limit;
  };
  // Zero and negative counts both mean no limit; -2 must not turn into a huge unsigned number.
  for (Case c : {Case{3, 3}, Case{0, std::nullopt}, Case{-2, std::nullopt}}) {
    SCOPED_TRACE(c.max_lines);
    EXPECT_EQ(FixedText(c.max_lines).line_limit(), c.limit);
  }
}

TEST(TextSource, TextForWidthForwardsAllButTheLineHeight) {
  FixedText item(2);
  TextForWidth width(item);
  // An item with an empty tree is enough, as FixedText never looks at it.
  item_tree::ItemRc self(item_tree::ItemTreeRc(), 0);
  EXPECT_EQ(width.font_request(self), item.font_request(self));
  EXPECT_EQ(std::get<string::SharedString>(width.text()), "hello");
  EXPECT_EQ(width.max_lines(), 2);
  EXPECT_EQ(width.line_limit(), 2u);
  EXPECT_EQ(width.stroke(), item.stroke());
  EXPECT_EQ(width.link_color(), item.link_color());
  // The wrapped source answers 1.5, so an absent factor shows that the view drops it. Together
  // with the flag below, this is where the view differs from its source.
  EXPECT_EQ(width.line_height_factor(), std::nullopt);
  EXPECT_TRUE(width.is_width_measurement());
  EXPECT_FALSE(item.is_width_measurement());
}

TEST(TextSource, ABareStringTakesTheWindowsDefaults) {
  testing::on_fresh_thread([] {
    ASSERT_TRUE(testing::TestPlatform::install(false));
    using testing::ItemsTree;
    item_tree::ItemTreeRc tree = ItemsTree::make();
    // The window is item 0 and the rectangle below it item 1. The string has no font settings of
    // its own and finds the window's through the item it is asked for.
    ItemsTree::of(tree).add<items::WindowItem>(0);
    ItemsTree::of(tree).add<items::Rectangle>(0);
    items::WindowItem& window = ItemsTree::of(tree).item<items::WindowItem>(0);
    window.default_font_size.set({14});
    window.default_font_weight.set(600);
    window.default_font_family.set(string::SharedString("Win"));
    StringWithBrush bare(string::SharedString("x"), graphics::Color{1, 2, 3, 255});
    // Family, weight and size are the three values set on the window above.
    EXPECT_EQ(bare.font_request(item_tree::ItemRc(tree, 1)),
              (graphics::RequestedFont{string::SharedString("Win"), 600, 14.0f, 0.0f, false}));
    EXPECT_EQ(std::get<string::SharedString>(bare.text()), "x");
    EXPECT_EQ(bare.color(), graphics::Brush(graphics::Color{1, 2, 3, 255}));
    EXPECT_EQ(bare.stroke(), TextStroke{});
    EXPECT_EQ(bare.wrap(), items::TextWrap::no_wrap);
    EXPECT_EQ(bare.line_limit(), std::nullopt);

    // A tree with no window item has no defaults to offer, so the request stays at its default
    // value.
    item_tree::ItemTreeRc lone = ItemsTree::make();
    ItemsTree::of(lone).add<items::Rectangle>(0);
    EXPECT_EQ(bare.font_request(item_tree::ItemRc(lone, 0)), graphics::RequestedFont{});
  });
}

}  // namespace
}  // namespace i_tarno_core::item_rendering
