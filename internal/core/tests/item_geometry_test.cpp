// Item geometry walks: points mapped to the window through origins and transforms, the
// clip of clipping ancestors, visibility behind Flickables, and scrolling into view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "core/items/clip.h"
#include "core/items/flickable/flickable.h"
#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_window_adapter.h"

namespace i_tarno_core::item_tree {
namespace {

using items::Clip;
using items::Empty;
using items::Flickable;
using items::Transform;
using testing::ItemsTree;

// Width and height of the clip that a walk starts with, before a clipping ancestor narrows it.
constexpr float kLargest = std::numeric_limits<float>::max();

template <class F>
void on_fresh_thread(F f) {
  // Joins before returning, so callers may capture locals by reference. Each call starts with
  // fresh thread-local state.
  std::thread(f).join();
}

void expect_near(LogicalPosition got, LogicalPosition expected) {
  // A rotation by 90 degrees goes through sine and cosine, which are not exact in float, so mapped
  // points are compared with a tolerance.
  EXPECT_NEAR(got.x, expected.x, 1e-5f);
  EXPECT_NEAR(got.y, expected.y, 1e-5f);
}

TEST(ItemGeometry, MapsThroughOriginsAndTransformsUnlessTheRendererCannotDrawThem) {
  auto tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
  const std::uint32_t root = items.add<Empty>(0, {0, 0, 200, 200});
  const std::uint32_t outer = items.add<Empty>(root, {5, 5, 100, 100});
  const std::uint32_t transform = items.add<Transform>(root, {0, 0, 100, 100});
  const std::uint32_t inner = items.add<Empty>(outer, {10, 10, 20, 20});
  const std::uint32_t rotated = items.add<Empty>(transform, {0, 0, 20, 20});
  Transform& t = items.item<Transform>(transform);
  t.transform_rotation.set(90);
  // Scale 1 on both axes leaves the rotation as the only effect of this item.
  t.transform_scale_x.set(1);
  t.transform_scale_y.set(1);
  items.init_items(tree);

  // The origins add up along the parents: 10 + 5 + 0 = 15 on both axes. The point (1, 2) then
  // lands on (16, 17).
  expect_near(ItemRc(tree, inner).map_to_window({0, 0}), {15, 15});
  expect_near(ItemRc(tree, inner).map_to_window({1, 2}), {16, 17});
  // With y pointing down, a quarter turn takes the x axis onto the y axis, so (1, 0) becomes (0,
  // 1).
  expect_near(ItemRc(tree, rotated).map_to_window({1, 0}), {0, 1});
  // The root sits at the origin of its tree, so its transform has to be exactly the identity, with
  // no rounding to allow for.
  EXPECT_EQ(ItemRc(tree, root).transform_to_item_tree(tree), ItemTransform{});
  expect_near(ItemRc(tree, inner).transform_to_item_tree(tree).map({0, 0}), {15, 15});

  // A renderer without transforms: only the origins count.
  auto adapter = testing::TestWindowAdapter::make();
  auto plain = ItemsTree::make();
  ItemsTree& plain_items = ItemsTree::of(plain);
  plain_items.add<Empty>(0, {0, 0, 200, 200});
  const std::uint32_t plain_transform = plain_items.add<Transform>(0, {3, 0, 100, 100});
  const std::uint32_t plain_child = plain_items.add<Empty>(plain_transform, {0, 4, 20, 20});
  plain_items.item<Transform>(plain_transform).transform_rotation.set(90);
  plain_items.set_window_adapter(adapter);
  plain_items.init_items(plain);
  // x is 1 + 0 + 3 = 4 and y is 0 + 4 + 0 = 4; the 90 degrees set on the Transform leave no trace.
  expect_near(ItemRc(plain, plain_child).map_to_window({1, 0}), {4, 4});
}

TEST(ItemGeometry, ClipOfClippingAncestors) {
  auto tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
  const std::uint32_t root = items.add<Empty>(0, {0, 0, 400, 400});
  const std::uint32_t outer = items.add<Clip>(root, {10, 10, 100, 100});
  const std::uint32_t free_item = items.add<Empty>(root, {-50, 0, 20, 20});
  // Covers 60 .. 160 in the window, while its parent ends at 110. The two clips overlap in 60 ..
  // 110, the 50 × 50 expected for the leaf.
  const std::uint32_t inner = items.add<Clip>(outer, {50, 50, 100, 100});
  // Starts at 210 in the window, beyond the end of `outer` at 110, so nothing below it can show.
  const std::uint32_t far = items.add<Clip>(outer, {200, 200, 10, 10});
  const std::uint32_t leaf = items.add<Empty>(inner, {0, 0, 10, 10});
  const std::uint32_t lost = items.add<Empty>(far, {0, 0, 5, 5});
  for (std::uint32_t clip : {outer, inner, far}) items.item<Clip>(clip).clip.set(true);
  items.init_items(tree);

  const auto none = ItemRc(tree, free_item).absolute_clip_rect_and_geometry();
  // No ancestor of this item clips, so the initial rectangle comes back as it was: from the origin
  // to the largest float. The geometry is not cut by it and keeps its x of −50.
  EXPECT_EQ(none.clip, (LogicalRect{0, 0, kLargest, kLargest}));
  EXPECT_EQ(none.geometry, (LogicalRect{-50, 0, 20, 20}));
  const auto clipped = ItemRc(tree, leaf).absolute_clip_rect_and_geometry();
  EXPECT_EQ(clipped.clip, (LogicalRect{60, 60, 50, 50}));
  EXPECT_EQ(clipped.geometry, (LogicalRect{60, 60, 10, 10}));
  // Clips that do not meet give the zero rectangle, position included, not an empty one at 210.
  EXPECT_EQ(ItemRc(tree, lost).absolute_clip_rect_and_geometry().clip, LogicalRect{});

  // Entirely at negative x is not visible; the initial clip reaches far to the right.
  EXPECT_FALSE(ItemRc(tree, free_item).is_visible_or_clipped_by_flickable());
  // The root is only 400 wide, but an Empty does not clip, so an item at 5000 still falls into the
  // initial clip.
  items.geometry(free_item).set({5000, 0, 20, 20});
  EXPECT_TRUE(ItemRc(tree, free_item).is_visible_or_clipped_by_flickable());
  // Here a Clip hides the item, not a Flickable, so the exception for scrolled content does not
  // apply.
  EXPECT_FALSE(ItemRc(tree, lost).is_visible_or_clipped_by_flickable());
}

// A Flickable of 100 × 200 over content of 100 × 1000, its children on a viewport item
// that follows the content position, as compiled components place them.
struct ScrollScene {
  item_tree::ItemTreeRc tree = ItemsTree::make();
  std::uint32_t flickable_index = 0, viewport = 0;
  Flickable* flickable = nullptr;

  ScrollScene() {
    ItemsTree& items = ItemsTree::of(tree);
    const std::uint32_t root = items.add<Empty>(0, {0, 0, 400, 400});
    flickable_index = items.add<Flickable>(root, {0, 20, 100, 200});
    viewport = items.add<Empty>(flickable_index);
    // Points into the tree and is used after further items were added, so items must keep their
    // addresses while the tree grows. It is valid only as long as `tree` holds the tree.
    flickable = &items.item<Flickable>(flickable_index);
    flickable->content_width.set({100});
    flickable->content_height.set({1000});
    // The binding makes scrolling move the children: it reads the content position, so the
    // viewport's origin changes with it. It captures the item, not the scene.
    items.geometry(viewport).set_binding([f = flickable] {
      return LogicalRect{f->content_x.get().value, f->content_y.get().value, 100, 1000};
    });
  }
  // Takes a geometry in content coordinates. The constructor does not call init_items, so a test
  // adds its items first and then initializes the tree.
  std::uint32_t add(LogicalRect geometry) { return ItemsTree::of(tree).add<Empty>(viewport, geometry); }
};

TEST(ItemGeometry, ScrollsTheEnclosingFlickableJustEnoughToShowTheItem) {
  struct Case {
    const char* name;
    LogicalRect item;
    float start_y, expected_y;
  };
  // The Flickable shows content from −content_y on, 200 high. An item ending at 350 needs 200 −
  // 350 = −150. From −300 the view is 300 .. 500, so an item at 100 is brought to the top with
  // −100. An item of 0 .. 300 already fills the view 50 .. 250 and moves nothing.
  const Case cases[] = {
      {"below the view", {0, 300, 10, 50}, 0, -150},
      {"already visible", {0, 50, 10, 50}, 0, 0},
      {"above the view", {0, 100, 10, 50}, -300, -100},
      {"taller than the view", {0, 0, 10, 300}, -50, -50},
      {"near the end stays within the content", {0, 990, 10, 10}, 0, -800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      ScrollScene scene;
      const std::uint32_t index = scene.add(c.item);
      ItemsTree::of(scene.tree).init_items(scene.tree);
      scene.flickable->content_y.set({c.start_y});
      ItemRc item(scene.tree, index);
      // No change handlers are run in this test, so the expected position, limits included, comes
      // from this call alone.
      item.try_scroll_into_visible(false);
      EXPECT_EQ(scene.flickable->content_y.get().value, c.expected_y);
    });
  }
}

TEST(ItemGeometry, AnItemScrolledOutOfAVisibleFlickableIsVisibleOrClipped) {
  on_fresh_thread([] {
    ScrollScene scene;
    const std::uint32_t shown = scene.add({0, 50, 10, 10});
    // Lies at 600 in the content while the view ends at 200. It still counts, because only the
    // Flickable hides it and the Flickable itself is visible.
    const std::uint32_t scrolled_away = scene.add({0, 600, 10, 10});
    ItemsTree::of(scene.tree).init_items(scene.tree);
    EXPECT_TRUE(ItemRc(scene.tree, shown).is_visible_or_clipped_by_flickable());
    EXPECT_TRUE(ItemRc(scene.tree, scrolled_away).is_visible_or_clipped_by_flickable());
    // The geometry is not cut to the view: 600 in the content plus the Flickable's own 20 gives
    // 620.
    EXPECT_EQ(ItemRc(scene.tree, scrolled_away).absolute_clip_rect_and_geometry().geometry,
              (LogicalRect{0, 620, 10, 10}));
  });
}

TEST(ItemGeometry, NestedFlickablesEachScrollToWhereTheInnerPutTheItem) {
  on_fresh_thread([] {
    ScrollScene outer;
    ItemsTree& items = ItemsTree::of(outer.tree);
    // An inner Flickable of 100 × 100 at content y 400 of the outer one, over 100 × 500.
    const std::uint32_t inner_index = items.add<Flickable>(outer.viewport, {0, 400, 100, 100});
    const std::uint32_t inner_viewport = items.add<Empty>(inner_index);
    Flickable& inner = items.item<Flickable>(inner_index);
    inner.content_width.set({100});
    inner.content_height.set({500});
    items.geometry(inner_viewport).set_binding([f = &inner] {
      return LogicalRect{f->content_x.get().value, f->content_y.get().value, 100, 500};
    });
    const std::uint32_t target = items.add<Empty>(inner_viewport, {0, 250, 10, 20});
    items.init_items(outer.tree);
    // The inner Flickable has to move first. With its content still at 0 the item would lie at 650
    // .. 670 in the outer content, and the outer one would scroll to −470 instead of −300.
    ItemRc(outer.tree, target).try_scroll_into_visible(false);
    EXPECT_EQ(inner.content_y.get().value, -170);  // 250 + 20 − 100
    // The item now lies at 400 − 170 + 250 = 480 .. 500 in the outer content.
    EXPECT_EQ(outer.flickable->content_y.get().value, -300);
  });
}

}  // namespace
}  // namespace i_tarno_core::item_tree
