// Bordered rectangles and box shadows in physical pixels: border and background rectangles
// and radii, borders limited by the width, spread radii and the opaque source.
#include <gtest/gtest.h>

#include "core/item_rendering/border_rect_layout.h"
#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"

namespace i_tarno_core::item_rendering {
namespace {

// An item whose four getters hand out plain fields, so a test changes one input by assigning it
// between two calls of make. The default fill and border colour are both opaque; a test that needs
// another case sets only what differs.
struct Bordered final : RenderBorderRectangle {
  graphics::Brush fill = graphics::Brush(graphics::Color::from_packed_argb(0xff00ff00));
  float width = 0;
  CornerRadii radii;
  graphics::Brush color = graphics::Brush(graphics::Color::from_packed_argb(0xff000000));
  graphics::Brush background() const override { return fill; }
  LogicalLength border_width() const override { return LogicalLength{width}; }
  CornerRadii border_radius() const override { return radii; }
  graphics::Brush border_color() const override { return color; }
};

void expect_radii(const Radii& actual, const Radii& expected) {
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-4) << i;
}

// At scale 2 the 100 by 60 item is 200 by 120 pixels and its border 10 wide. The border rectangle
// runs along the middle of the stroke, so it is inset by 5 on each side. Radii there are the
// scaled ones less 5, but at least 0.01: 0.5 becomes 1, then 0.01, and the outer radius follows as
// 0.01 + 5 = 5.01.
TEST(BorderRectLayout, OpaqueAndTranslucentBorders) {
  Bordered item;
  item.width = 5;
  item.radii = {3, 5.5f, 20, 0.5f};
  std::optional<BorderRectLayout> opaque = BorderRectLayout::make(item, 100, 60, 2);
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->border_rect, (PhysicalRect{5, 5, 190, 110}));
  EXPECT_FLOAT_EQ(opaque->border_width, 10);
  expect_radii(opaque->outer_radii, {6, 11, 40, 5.01f});
  expect_radii(opaque->border_radii, {1, 6, 35, 0.01f});
  EXPECT_EQ(opaque->background_rect, opaque->border_rect);
  expect_radii(opaque->background_radii, {1, 6, 35, 0.01f});

  // Through a translucent border the background shows, so it now has to reach the outer edge with
  // the outer radii. Under an opaque border it stops at the middle of the stroke.
  item.color = graphics::Brush(graphics::Color::from_packed_argb(0x80000000));
  std::optional<BorderRectLayout> translucent = BorderRectLayout::make(item, 100, 60, 2);
  EXPECT_EQ(translucent->background_rect, (PhysicalRect{0, 0, 200, 120}));
  expect_radii(translucent->background_radii, {6, 11, 40, 5.01f});

  // A width of zero or NaN gives no layout at all, so callers have to test the result before using
  // it.
  EXPECT_FALSE(BorderRectLayout::make(item, 0, 10, 1));
  EXPECT_FALSE(BorderRectLayout::make(item, NAN, 10, 1));
}

// The border may take at most half the item's width: 30 on an item 40 wide is cut to 20, which
// insets the rectangle by 10. The radius still loses half of the 30 asked for, 20 - 15 = 5.
TEST(BorderRectLayout, WideAndTransparentBorders) {
  Bordered item;
  item.width = 30;
  item.radii = {20, 0, 0, 0};
  std::optional<BorderRectLayout> wide = BorderRectLayout::make(item, 40, 100, 1);
  EXPECT_EQ(wide->border_rect, (PhysicalRect{10, 10, 20, 80}));
  // Reduced by half the unlimited width.
  EXPECT_NEAR(wide->border_radii[0], 5, 1e-4);
  // The limit looks at the width alone. On an item 10 high the same inset of 10 at top and bottom
  // leaves a height of 10 - 20 = -10.
  EXPECT_LT(BorderRectLayout::make(item, 40, 10, 1)->border_rect.height, 0);

  // A fully transparent border counts as no border, whatever its width. The tiny radius is still
  // raised to 0.01.
  item.color = graphics::Brush(graphics::Color{});
  item.radii = {0.005f, 0, 0, 0};
  std::optional<BorderRectLayout> none = BorderRectLayout::make(item, 40, 100, 1);
  EXPECT_FLOAT_EQ(none->border_width, 0);
  EXPECT_FLOAT_EQ(none->outer_radii[0], 0.01f);
}

TEST(BoxShadowOptions, SpreadRadii) {
  struct Case {
    float radius, spread, expected;
  };
  // A sharp corner stays sharp, and a radius of at least the spread grows by all of it. A smaller
  // one grows by spread × (1 + (radius / spread - 1)³): for 5 and 10 that is 10 × 0.875 = 8.75,
  // giving 13.75. A negative spread shrinks the radius, down to 0.
  for (Case c : {Case{0, 10, 0}, Case{5, 10, 13.75f}, Case{20, 10, 30}, Case{10, -4, 6}, Case{2, -4, 0}}) {
    SCOPED_TRACE(c.radius);
    EXPECT_NEAR(spread_radius(c.radius, c.spread), c.expected, 1e-4);
  }
}

TEST(BoxShadowOptions, FromTheItem) {
  item_tree::ItemTreeRc tree = testing::ItemsTree::make();
  std::uint32_t index = testing::ItemsTree::of(tree).add<items::BoxShadow>(0, {0, 0, 50, 20});
  item_tree::ItemRc item(tree, index);
  items::BoxShadow& shadow = testing::ItemsTree::of(tree).item<items::BoxShadow>(index);
  shadow.color.set(graphics::Color::from_packed_argb(0xff000000));
  shadow.background.set(graphics::Brush(graphics::Color::from_packed_argb(0xffffffff)));
  shadow.border_top_left_radius.set(LogicalLength{5});
  shadow.spread.set(LogicalLength{10});
  std::optional<BoxShadowOptions> outer = BoxShadowOptions::make(item, shadow, 1);
  ASSERT_TRUE(outer && outer->shape);
  // The spread of 10 pushes out each side of the 50 by 20 item: 50 + 20 = 70 and 20 + 20 = 40.
  EXPECT_EQ(outer->shape->background_rect, (PhysicalRect{-10, -10, 70, 40}));
  EXPECT_NEAR(outer->shape->background_radii[0], 13.75f, 1e-4);
  // The source keeps the item's own radius of 5, while the shadow's shape has the spread one of
  // 13.75.
  ASSERT_TRUE(outer->opaque_source_radius());
  EXPECT_FLOAT_EQ((*outer->opaque_source_radius())[0], 5);
  // A background gradient is opaque only when every stop is.
  using graphics::Color;
  shadow.background.set(graphics::Brush(graphics::LinearGradientBrush::make(
      0, {{Color::from_packed_argb(0xff000000), 0}, {Color::from_packed_argb(0xffffffff), 1}})));
  EXPECT_TRUE(BoxShadowOptions::make(item, shadow, 1)->opaque_source_radius());
  shadow.background.set(graphics::Brush(graphics::LinearGradientBrush::make(
      0, {{Color::from_packed_argb(0xff000000), 0}, {Color::from_packed_argb(0xfeffffff), 1}})));
  EXPECT_FALSE(BoxShadowOptions::make(item, shadow, 1)->opaque_source_radius());
  // A border grows by the spread on both sides, and never below 0.
  shadow.border_color.set(graphics::Brush(Color::from_packed_argb(0xff000000)));
  shadow.border_width.set(LogicalLength{2});
  // 2 + 2 × 10 = 22; with the spread of -5 below, 2 - 2 × 5 = -8 is raised to 0.
  EXPECT_FLOAT_EQ(BoxShadowOptions::make(item, shadow, 1)->shape->border_width, 22);
  shadow.spread.set(LogicalLength{-5});
  EXPECT_FLOAT_EQ(BoxShadowOptions::make(item, shadow, 1)->shape->border_width, 0);
  shadow.spread.set(LogicalLength{10});
  shadow.border_width.set(LogicalLength{0});

  shadow.inset.set(true);
  shadow.offset_x.set(LogicalLength{3});
  // An inset shadow has no outer shape and no opaque source, though the background is still set.
  // Offsets are in physical pixels, so 3 at scale 2 becomes 6.
  std::optional<BoxShadowOptions> inset = BoxShadowOptions::make(item, shadow, 2);
  ASSERT_TRUE(inset);
  EXPECT_FALSE(inset->shape);
  EXPECT_FLOAT_EQ(inset->offset_x, 6);
  EXPECT_FALSE(inset->opaque_source_radius());

  shadow.color.set(graphics::Color{});
  EXPECT_FALSE(BoxShadowOptions::make(item, shadow, 1));
  // The opaque colour is put back first, so that the item's width of half a pixel is the only
  // reason left for getting no options.
  shadow.color.set(graphics::Color::from_packed_argb(0xff000000));
  testing::ItemsTree::of(tree).geometry(index).set({0, 0, 0.5f, 20});
  EXPECT_FALSE(BoxShadowOptions::make(item, shadow, 1));
}

}  // namespace
}  // namespace i_tarno_core::item_rendering
