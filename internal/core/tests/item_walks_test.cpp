/*
 * Checks the walks that render an item tree and that measure its descendants, together with the
 * clip shape and the transform an item gives its children. Each test builds a tree item by item,
 * and the number in a call such as `rect 3` is the item's index, counted from 0 in the order of
 * adding. The rendering tests mostly compare the whole list of calls a recording renderer wrote
 * down, so the order of saves, translations, draws and restores matters as much as their presence.
 * A start index of -1 draws the root as well, while 0 begins with the root's children.
 */
#include "core/item_rendering/item_walks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/items/clip.h"
#include "core/items/component_container/component_container.h"
#include "core/items/simple_items.h"
#include "core/testing/recording_renderer.h"
#include "core/testing/test_items_tree.h"

namespace i_tarno_core::item_rendering {
namespace {

using item_tree::ItemRc;
using item_tree::ItemTreeRc;
using items::Opacity;
using items::Rectangle;
using testing::ItemsTree;
using testing::RecordingRenderer;
using Calls = std::vector<std::string>;

// root:0 (100x100) [ 1 (10,10 20x20), opacity 2 (50,0 10x10) [ 3 (1,1 5x5) ] ]
struct Scene {
  // The first argument of `add` is the parent's index, and for the very first item, which becomes
  // the root, it is 0 as well. Positions are relative to the parent: item 3 at 1,1 inside item 2
  // at 50,0 lies at 51,1 in the root.
  Scene() {
    ItemsTree& items = ItemsTree::of(tree);
    items.add<Rectangle>(0, {0, 0, 100, 100});
    items.add<Rectangle>(0, {10, 10, 20, 20});
    items.add<Opacity>(0, {50, 0, 10, 10});
    items.add<Rectangle>(2, {1, 1, 5, 5});
  }
  // Member initialisers run before the constructor's body, so the body already has a tree to fill.
  ItemTreeRc tree = ItemsTree::make();
};

TEST(RenderItemChildren, DrawsBackToFrontWithBalancedStates) {
  Scene scene;
  RecordingRenderer renderer;
  // The opacity and the root stay open while their children are drawn, so the list ends with the
  // restore of item 3, then the opacity's, then the root's.
  render_item_children(renderer, scene.tree, -1, {});
  EXPECT_EQ(renderer.calls, (Calls{"save", "translate 0,0", "rect 0 100x100 0",
                                   "save", "translate 10,10", "rect 1 20x20 0", "restore",
                                   "save", "translate 50,0", "opacity 2 10x10",
                                   "save", "translate 1,1", "rect 3 5x5 0", "restore",
                                   "restore", "restore"}));
  EXPECT_EQ(renderer.saved_state_count(), 0u);
}

TEST(RenderItemChildren, FilteredOutItemsStillVisitTheirChildrenAndSomeStillRender) {
  Scene scene;
  RecordingRenderer renderer;
  // Item 1 starts at 10,10, outside a clip that ends at 5,5. Its save and translate are recorded
  // all the same, so its restore must follow even though no rect was drawn.
  renderer.set_clip({0, 0, 5, 5});
  render_item_children(renderer, scene.tree, 0, {});
  // Item 1 misses the clip; the opacity misses it too but renders all the same, and its
  // child, outside as well, is still offered.
  EXPECT_EQ(renderer.calls, (Calls{"save", "translate 10,10", "restore",
                                   "save", "translate 50,0", "opacity 2 10x10",
                                   "save", "translate 1,1", "restore", "restore"}));
}

TEST(RenderItemChildren, SkippedChildrenAndTransparentAlphaDrawNothingBelow) {
  Scene scene;
  RecordingRenderer skipping;
  // The decision holds back what lies below the opacity, not the opacity itself: its call is
  // recorded, item 3 is absent, and the saved state is still restored.
  skipping.layer_decision = items::RenderingDecision::skip_children;
  render_item_children(skipping, scene.tree, 0, {});
  EXPECT_EQ(skipping.calls, (Calls{"save", "translate 10,10", "rect 1 20x20 0", "restore",
                                   "save", "translate 50,0", "opacity 2 10x10", "restore"}));

  // With a transparent global alpha the walk stops after the root's translate. Neither the root
  // nor its children are drawn, yet the save keeps its matching restore.
  struct Transparent : RecordingRenderer {
    bool global_alpha_transparent() override { return true; }
  } transparent;
  render_item_children(transparent, scene.tree, -1, {});
  EXPECT_EQ(transparent.calls, (Calls{"save", "translate 0,0", "restore"}));
}

// What a component container holds is drawn between the renderer's enter and leave of an
// embedded component, inside the container's own state; what follows it is not.
TEST(RenderItemChildren, AComponentContainersChildrenAreDrawnAsAnEmbeddedComponent) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
  items.add<Rectangle>(0, {0, 0, 100, 100});
  // root:0 [ container 1 (10,0 50x50) [ 3 (1,1 5x5) ], 2 (70,0 10x10) ]
  const std::uint32_t container = items.add<items::ComponentContainer>(0, {10, 0, 50, 50});
  items.add<Rectangle>(0, {70, 0, 10, 10});
  items.add<Rectangle>(container, {1, 1, 5, 5});
  RecordingRenderer renderer;
  render_item_children(renderer, tree, 0, {});
  const Calls& calls = renderer.calls;
  // Gives the index of the first equal call, or the size of the list when there is none.
  const auto at = [&](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  // The counts are asserted rather than expected because a missing leave call would make the later
  // lookup of the entry after it read past the end of the list.
  ASSERT_EQ(std::count(calls.begin(), calls.end(), "enter embedded"), 1);
  ASSERT_EQ(std::count(calls.begin(), calls.end(), "leave embedded"), 1);
  EXPECT_LT(at("translate 10,0"), at("enter embedded"));
  EXPECT_LT(at("enter embedded"), at("rect 3 5x5 0"));
  EXPECT_LT(at("rect 3 5x5 0"), at("leave embedded"));
  EXPECT_LT(at("leave embedded"), at("translate 70,0"));
  EXPECT_EQ(calls[static_cast<std::size_t>(at("leave embedded")) + 1], "restore");
  EXPECT_EQ(renderer.saved_state_count(), 0u);
}

// The inset is the border held between zero and half of the smaller side, and a NaN border counts
// as zero. For the 100x40 item a border of 30 becomes 20, leaving 60x0. Radii shrink by that held
// inset and stop at zero: 30 - 20 = 10, not 30 - 30 = 0. The radius of -5 comes out as 0 even
// without a border.
TEST(ClipShape, InsetByTheBorderWithinHalfTheItem) {
  struct Case {
    const char* name;
    float border;
    LogicalRect rectangle;
    CornerRadii radius;
  };
  const Case cases[] = {
      {"inset, corners shrink", 5, {5, 5, 90, 30}, {5, 0, 25, 0}},
      {"negative border", -3, {0, 0, 100, 40}, {10, 0, 30, 2}},
      {"NaN border", NAN, {0, 0, 100, 40}, {10, 0, 30, 2}},
      {"half the width, then half the height", 30, {20, 20, 60, 0}, {0, 0, 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipShape shape = clip_shape({0, 0, 100, 40}, {10, -5, 30, 2}, LogicalLength{c.border});
    EXPECT_EQ(shape.rectangle, c.rectangle);
    EXPECT_EQ(shape.radius, c.radius);
  }
}

// A border of 4 on the 100x40 item clips to 4,4 with 92x32 left. A border of 30 is held to 20,
// which leaves no height, so the clip call is recorded but the child is not even visited: it has
// no save of its own.
TEST(RenderItemChildren, AClipItemClipsItsChildrenOrDropsThem) {
  struct Case {
    const char* name;
    bool clip;
    float border;
    Calls calls;
  };
  const Case cases[] = {
      {"clipping off", false, 0, {"save", "translate 0,0", "save", "translate 1,1", "rect 1 5x5 0", "restore", "restore"}},
      {"clipped inside the border", true, 4,
       {"save", "translate 0,0", "clip 4,4 92x32", "save", "translate 1,1", "rect 1 5x5 0", "restore", "restore"}},
      {"a border past half the height leaves nothing", true, 30, {"save", "translate 0,0", "clip 20,20 60x0", "restore"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemTreeRc tree = ItemsTree::make();
    ItemsTree& items = ItemsTree::of(tree);
    items.add<items::Clip>(0, {0, 0, 100, 40});
    items.add<Rectangle>(0, {1, 1, 5, 5});
    items::Clip& clip = items.item<items::Clip>(0);
    clip.clip.set(c.clip);
    clip.border_width.set(LogicalLength{c.border});
    RecordingRenderer renderer;
    render_item_children(renderer, tree, -1, {});
    EXPECT_EQ(renderer.calls, c.calls);
  }
}

// The union leaves out the start item's own 1000x1000 box. Its left edge 0 comes from the clip
// item's own box and its top edge 0 from the transform's, while 305 is the empty item's offset of
// 300 plus its child's 5. The child at 500,500 would show at once if the closed clip let it
// through.
TEST(ChildrenBoundingRect, SumsTransformedDescendantsAndStopsAtClips) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
  items.add<Rectangle>(0, {0, 0, 1000, 1000});
  items.add<Rectangle>(0, {10, 10, 20, 20});
  const auto transform = items.add<items::Transform>(0, {100, 0, 10, 10});
  const auto clip = items.add<items::Clip>(0, {0, 50, 10, 10});
  const auto empty = items.add<items::Empty>(0, {300, 300, 0, 0});
  items.add<Rectangle>(transform, {0, 0, 5, 5});
  items.add<Rectangle>(clip, {500, 500, 10, 10});
  items.add<Rectangle>(empty, {0, 0, 5, 5});
  items.item<items::Transform>(transform).transform_scale_x.set(2);
  items.item<items::Transform>(transform).transform_scale_y.set(2);
  items.item<items::Clip>(clip).clip.set(true);

  // The scaled child fills the transform's box; the clip's child never counts; the empty
  // item adds only its child.
  EXPECT_EQ(item_children_bounding_rect_transformed(tree, 0, {}, {}), (LogicalRect{0, 0, 305, 305}));
  // The given transform applies to the result as a whole: the origin moves by 1,2 and the size
  // stays.
  EXPECT_EQ(item_children_bounding_rect_transformed(tree, 0, {}, ItemTransform::translation(1, 2)),
            (LogicalRect{1, 2, 305, 305}));
  // Item 1 has no children, so the result is the default rectangle rather than the item's own box.
  EXPECT_EQ(item_children_bounding_rect_transformed(tree, 1, {}, {}), LogicalRect{});
  // With the clip open its child counts.
  items.item<items::Clip>(clip).clip.set(false);
  // Started at the clip item, the result is in the coordinates of its children, so the clip's own
  // offset of 50 is not added.
  EXPECT_EQ(item_children_bounding_rect_transformed(tree, clip, {}, {}), (LogicalRect{500, 500, 10, 10}));
}

// A chain of 50,000 nested items costs the walks heap, not native stack.
TEST(ItemWalks, DeepChainsNeedNoNativeStack) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
  items.add<Rectangle>(0, {0, 0, 1, 1});
  // Each item is the child of the one before and sits 1 to its right, so item i starts at x = i in
  // the root.
  for (std::uint32_t i = 1; i < 50000; ++i) items.add<Rectangle>(i - 1, {1, 0, 1, 1});
  // The overrides only count, which keeps the walk from adding several strings to `calls` for
  // every item.
  struct Counting : RecordingRenderer {
    int drawn = 0;
    void draw_rectangle(const RenderRectangle&, const ItemRc&, LogicalSize, items::ItemRenderingCache&) override {
      ++drawn;
    }
    void save_state() override {}
    void restore_state() override {}
    void translate(LogicalPosition) override {}
  } renderer;
  render_item_children(renderer, tree, -1, {});
  EXPECT_EQ(renderer.drawn, 50000);
  // The descendants run from item 1 at x = 1 to item 49999, which ends at x = 50000, hence a width
  // of 49999.
  EXPECT_EQ(item_children_bounding_rect_transformed(tree, 0, {}, {}), (LogicalRect{1, 0, 49999, 1}));
}

TEST(ChildrenTransform, RotatesAndScalesAboutTheOrigin) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree::of(tree).add<items::Transform>(0);
  ItemsTree::of(tree).add<Rectangle>(0);
  items::Transform& transform = ItemsTree::of(tree).item<items::Transform>(0);
  transform.transform_scale_x.set(1);
  transform.transform_scale_y.set(1);
  // A quarter turn takes 1,0 to 0,1, which is clockwise on a y axis that points down.
  transform.transform_rotation.set(90);
  LogicalPosition point = ItemRc(tree, 0).children_transform()->map({1, 0});
  EXPECT_NEAR(point.x, 0, 1e-6);
  EXPECT_NEAR(point.y, 1, 1e-6);
  transform.transform_origin.set({10, 10});
  transform.transform_scale_x.set(2);
  // The point lies 1,0 from the origin 10,10. Scaling comes first and gives 2,0, the turn makes it
  // 0,2, and adding the origin back gives 10,12. Turning before scaling would end at 10,11.
  point = ItemRc(tree, 0).children_transform()->map({11, 10});
  EXPECT_NEAR(point.x, 10, 1e-5);
  EXPECT_NEAR(point.y, 12, 1e-5);
  // A plain rectangle reports no transform at all, not an identity.
  EXPECT_EQ(ItemRc(tree, 1).children_transform(), std::nullopt);
}

}  // namespace
}  // namespace i_tarno_core::item_rendering
