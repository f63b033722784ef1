// Hit testing styled text: byte offsets and links under a point, laid out as drawn.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/items/simple_items.h"
#include "core/testing/test_fonts.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/textlayout/sharedrichtext/hit_test.h"
#include "core/textlayout/sharedrichtext/measure.h"
#include "test_text_source.h"

namespace i_tarno_core::sharedrichtext {
namespace {

using i_tarno_common::StyledTextLink;
using i_tarno_common::StyledTextParagraph;

class HitTesting : public ::testing::Test {
 protected:
  void run(const std::function<void()>& body) {
    testing::use_test_fonts();
    testing::on_fresh_thread([&] {
      auto state = std::make_shared<testing::TestPlatformState>();
      ASSERT_TRUE(context::set_platform(std::make_unique<testing::TestPlatform>(state, false)));
      adapter_ = testing::TestWindowAdapter::make();
      tree_ = testing::ItemsTree::make();
      testing::ItemsTree::of(tree_).add<items::Rectangle>(0);
      body();
      adapter_.reset();
    });
  }

  // One paragraph "see the docs here" with links over the given byte ranges.
  void set_links(std::vector<StyledTextLink> links) {
    StyledTextParagraph paragraph{"see the docs here", {}, std::move(links)};
    source_.content = styled_text::StyledText{SharedVector<StyledTextParagraph>{paragraph}};
    // The test source is no property: nothing tells the cache that it changed.
    cache_.clear_all();
  }

  std::optional<std::string> link_at(float x, float y, float height = 40,
                                     items::TextVerticalAlignment alignment = items::TextVerticalAlignment::top) {
    text_.vertical_alignment = alignment;
    return link_under_cursor(text_, item(), adapter_->inner(), cache_, {1, 400, height, x, y});
  }
  std::size_t offset_at(float x, float y) {
    return *byte_offset_under_cursor(text_, item(), adapter_->inner(), cache_, {1, 400, 40, x, y});
  }
  // x of the caret before byte `offset`.
  float x_of(std::size_t offset) {
    for (float x = 0; x < 400; x += 0.25f)
      if (offset_at(x, 5) >= offset) return x;
    return 400;
  }
  item_tree::ItemRc item() { return item_tree::ItemRc(tree_, 0); }

  std::shared_ptr<testing::TestWindowAdapter> adapter_;
  item_tree::ItemTreeRc tree_;
  item_rendering::TextLayoutCache cache_;
  testing::TestText source_;
  HitTestText text_ = [this] {
    HitTestText text;
    text.source = &source_;
    return text;
  }();
};

TEST_F(HitTesting, LinksUnderThePoint) {
  run([&] {
    set_links({});
    EXPECT_FALSE(link_at(5, 5));
    EXPECT_EQ(offset_at(0, 5), 0u);
    EXPECT_EQ(offset_at(399, 5), 17u);

    // "docs" is 8..12; an empty link and an overlapping later one never win.
    set_links({{{4, 4}, "empty"}, {{8, 12}, "docs"}, {{8, 17}, "later"}});
    float docs = x_of(9);
    EXPECT_EQ(link_at(docs, 5), "docs");
    EXPECT_FALSE(link_at(x_of(4) - 2, 5));
    EXPECT_EQ(link_at(x_of(14), 5), "later");
    // Below the last line.
    EXPECT_FALSE(link_at(docs, 39));
  });
}

TEST_F(HitTesting, VerticalAlignmentShiftsTheRectangles) {
  run([&] {
    set_links({{{0, 17}, "all"}});
    EXPECT_EQ(link_at(20, 3, 200), "all");
    EXPECT_FALSE(link_at(20, 3, 200, items::TextVerticalAlignment::center));
    EXPECT_EQ(link_at(20, 100, 200, items::TextVerticalAlignment::center), "all");
  });
}

}  // namespace
}  // namespace i_tarno_core::sharedrichtext
