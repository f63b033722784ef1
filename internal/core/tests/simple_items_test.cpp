/*
 * Checks the simple built-in items without a real window, mostly by calling them through the
 * vtable of a borrowed ItemRef. Each test builds an ItemsTree, where add takes the parent's index
 * and returns the new item's index, sets properties on the items, and compares what comes out: the
 * strings of a RecordingRenderer, rectangles, filter results or fonts. The root has index 0 and
 * the others follow in the order of the add calls, which therefore fixes the item numbers in the
 * expected strings. The window tests also join trees, hanging one tree from an item of another.
 */
#include "core/items/simple_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/items/clip.h"
#include "core/items/window_item.h"
#include "core/testing/recording_renderer.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core::items {
namespace {

using item_tree::ItemRc;
using item_tree::ItemTreeRc;
using testing::ItemsTree;
using testing::RecordingRenderer;

// Renders one item into a fresh recorder, so the returned strings come from this call alone. The
// expected decision is part of the check: the items used here must let their children be drawn.
std::vector<std::string> render(const item_tree::ItemRc& item, LogicalSize size = {10, 20}) {
  RecordingRenderer renderer;
  const item_tree::ItemRef ref = item.borrow();
  EXPECT_EQ(ref.vtable->render(ref, renderer, item, size), RenderingDecision::draw_children);
  return renderer.calls;
}

LogicalRect bounds(const item_tree::ItemRc& item, LogicalRect geometry) {
  const item_tree::ItemRef ref = item.borrow();
  return ref.vtable->bounding_rect(ref, {}, item, geometry);
}

TEST(SimpleItems, DrawThroughTheirAccessors) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
  items.add<Empty>(0);
  const auto rectangle = items.add<Rectangle>(0);
  const auto basic = items.add<BasicBorderRectangle>(0);
  const auto border = items.add<BorderRectangle>(0);
  const auto transform = items.add<Transform>(0);
  items.item<Rectangle>(rectangle).background.set(graphics::Color{1, 2, 3, 200});
  items.item<BasicBorderRectangle>(basic).border_radius.set({-2});
  items.item<BasicBorderRectangle>(basic).border_width.set({3});
  BorderRectangle& corners = items.item<BorderRectangle>(border);
  corners.border_top_left_radius.set({1});
  corners.border_top_right_radius.set({std::numeric_limits<float>::quiet_NaN()});
  corners.border_bottom_right_radius.set({-3});
  corners.border_bottom_left_radius.set({4});
  // This 9 must not show up below: only the four corner properties reach the renderer, as
  // r1,0,0,4.
  corners.border_radius.set({9});  // the language applied it to the corners already
  Transform& t = items.item<Transform>(transform);
  // Scaling and rotation happen about this point. The item therefore moves the origin to 5,6,
  // scales, rotates, and moves back by -5,-6; in another order the point would not stay in place.
  t.transform_origin.set({5, 6});
  t.transform_scale_x.set(2);
  t.transform_scale_y.set(3);
  t.transform_rotation.set(90);

  EXPECT_EQ(render({tree, 0}), std::vector<std::string>{});
  // The string holds the item's index, its size and the last component of the colour, 200.
  EXPECT_EQ(render({tree, rectangle}), std::vector<std::string>{"rect 1 10x20 200"});
  // Negative and NaN radii draw square corners.
  EXPECT_EQ(render({tree, basic}), std::vector<std::string>{"border 2 10x20 w3 r0,0,0,0"});
  EXPECT_EQ(render({tree, border}), std::vector<std::string>{"border 3 10x20 w0 r1,0,0,4"});
  EXPECT_EQ(render({tree, transform}),
            (std::vector<std::string>{"translate 5,6", "scale 2,3", "rotate 90", "translate -5,-6"}));
}

TEST(SimpleItems, BoundingRectanglesOfShadowsBlursAndEmptyItems) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
  items.add<Empty>(0);
  const auto shadow = items.add<BoxShadow>(0);
  const auto blur = items.add<BackdropBlur>(0);
  const LogicalRect geometry{10, 20, 30, 40};
  BoxShadow& box = items.item<BoxShadow>(shadow);
  struct Case {
    const char* name;
    float blur, spread, offset;
    bool inset;
    LogicalRect expected;
  };
  // An outer shadow moves by the offset and then grows on each side by blur plus spread. In the
  // first case the margin is 4 + 0, so x is 10 + 2 - 4 = 8 and the width 30 + 2 * 4 = 38. In the
  // second it is 1 + 2 = 3, giving 7 and 36. An inset shadow stays within the item, so the
  // geometry comes back unchanged whatever the other values.
  const Case cases[] = {
      {"negative spread counts as 0", 4, -3, 2, false, {8, 18, 38, 48}},
      {"spread grows it", 1, 2, 0, false, {7, 17, 36, 46}},
      {"NaN spread counts as 0", 1, std::numeric_limits<float>::quiet_NaN(), 0, false, {9, 19, 32, 42}},
      {"inset never grows", 4, 5, 2, true, geometry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box.blur.set({c.blur});
    box.spread.set({c.spread});
    box.offset_x.set({c.offset});
    box.offset_y.set({c.offset});
    box.inset.set(c.inset);
    EXPECT_EQ(bounds({tree, shadow}, geometry), c.expected);
  }
  items.item<BackdropBlur>(blur).blur.set({2});
  // The blur reaches three times its radius: a margin of 6 on each side turns x 10 into 4 and
  // width 30 into 42.
  EXPECT_EQ(bounds({tree, blur}, geometry), (LogicalRect{4, 14, 42, 52}));
  items.item<BackdropBlur>(blur).blur.set({-2});
  // A negative radius adds no margin; it must not shrink the rectangle.
  EXPECT_EQ(bounds({tree, blur}, geometry), geometry);
  // An Empty item keeps its position but takes up no area.
  EXPECT_EQ(bounds({tree, 0}, geometry), (LogicalRect{10, 20, 0, 0}));
}

TEST(Clip, InterceptsPressesOutsideOnlyWhileClipping) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree::of(tree).add<Clip>(0, {0, 0, 100, 50});
  Clip& clip = ItemsTree::of(tree).item<Clip>(0);
  const item_tree::ItemRc item(tree, 0);
  const item_tree::ItemRef ref = item.borrow();
  // Only the kind of the result is compared; the cursor is a throwaway that the call needs as an
  // argument.
  auto filter = [&](input::MouseEvent event) {
    MouseCursorInner cursor;
    return ref.vtable->input_event_filter_before_children(ref, event, {}, item, cursor).kind;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    bool clip;
    input::MouseEvent event;
    InputEventFilterResultKind expected;
  };
  // The item covers 0,0 to 100,50, and a point on the far corner still counts as inside. One
  // coordinate beyond the edge is enough to intercept, so {nan, 500} is caught by its y. A NaN
  // compares as neither below nor above, so with two of them nothing places the point outside and
  // the event is forwarded. An exit event is forwarded too, and without clipping even a press
  // outside goes on to the children.
  const Case cases[] = {
      {true, input::MouseEvent::pressed({-1, 5}, PointerEventButton::left), InputEventFilterResultKind::intercept_event},
      {true, input::MouseEvent::pressed({100, 50}, PointerEventButton::left),
       InputEventFilterResultKind::forward_to_children_only},
      {true, input::MouseEvent::moved({nan, 500}), InputEventFilterResultKind::intercept_event},
      {true, input::MouseEvent::moved({nan, nan}), InputEventFilterResultKind::forward_to_children_only},
      {true, input::MouseEvent::exit(), InputEventFilterResultKind::forward_to_children_only},
      {false, input::MouseEvent::pressed({-1, 5}, PointerEventButton::left),
       InputEventFilterResultKind::forward_to_children_only},
  };
  for (const Case& c : cases) {
    clip.clip.set(c.clip);
    EXPECT_EQ(filter(c.event), c.expected) << c.event.position.x << "," << c.event.position.y;
    EXPECT_EQ(ref.vtable->clips_children(ref), c.clip);
  }
}

TEST(Opacity, NeedsALayerOnlyForMoreThanOneDrawnDescendant) {
  struct Case {
    const char* name;
    float opacity;
    int children;      // rectangles below the opacity
    bool grandchild;   // the first rectangle has a child
    bool expected;
  };
  // Two drawn descendants may overlap, and fading each by itself would let the lower one show
  // through the upper; a single leaf has no such problem. Full opacity needs no layer either, but
  // NaN is not taken for opaque.
  const Case cases[] = {
      {"one leaf", 0.5f, 1, false, false},
      {"two rectangles", 0.5f, 2, false, true},
      {"a child with a child", 0.5f, 1, true, true},
      {"opaque never", 1, 2, false, false},
      {"no children", 0.5f, 0, false, false},
      {"NaN goes on", std::numeric_limits<float>::quiet_NaN(), 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemTreeRc tree = ItemsTree::make();
    ItemsTree& items = ItemsTree::of(tree);
    items.add<Opacity>(0);
    for (int i = 0; i < c.children; ++i) items.add<Rectangle>(0);
    // Index 1 is the first rectangle, as the Opacity took index 0, so a case with a grandchild
    // needs at least one child.
    if (c.grandchild) items.add<Rectangle>(1);
    // The opacity is passed in as an argument; the property of the item itself stays untouched.
    EXPECT_EQ(Opacity::need_layer({tree, 0}, c.opacity), c.expected);
  }
}

TEST(WindowItem, DrawsItsBackgroundAsAWindowOnlyAtTheRoot) {
  ItemTreeRc outer = ItemsTree::make();
  ItemsTree::of(outer).add<Rectangle>(0);
  ItemsTree::of(outer).add<WindowItem>(0);
  // Here the window item has a parent in its own tree, so it draws a plain rectangle; the unset
  // background gives the 0 at the end.
  EXPECT_EQ(render({outer, 1}), std::vector<std::string>{"rect 1 10x20 0"});
  ItemTreeRc root = ItemsTree::make();
  ItemsTree::of(root).add<WindowItem>(0);
  EXPECT_EQ(render({root, 0}), std::vector<std::string>{"window background 0 10x20"});
  // The root of a popup is a window's root too.
  ItemTreeRc popup = ItemsTree::make_sub_tree(outer, 1);
  ItemsTree::of(popup).add<WindowItem>(0);
  EXPECT_EQ(render({popup, 0}), std::vector<std::string>{"window background 0 10x20"});
}

TEST(WindowItem, InitFollowsTheFullScreenVariable) {
  struct Case {
    const char* value;  // null: unset
    bool expected;
  };
  // Being set is what counts, not the value: the empty string and "0" both switch full screen on.
  // The single byte 0xff is not valid UTF-8 and is treated like an unset variable.
  const Case cases[] = {{"", true}, {"0", true}, {nullptr, false}, {"\xff", false}};
  for (const Case& c : cases) {
    if (c.value != nullptr)
      setenv("TARNO_FULLSCREEN", c.value, 1);
    else
      unsetenv("TARNO_FULLSCREEN");
    ItemTreeRc tree = ItemsTree::make();
    ItemsTree::of(tree).add<WindowItem>(0);
    // Starting from the opposite value shows that init writes the property in both directions,
    // rather than only switching it on.
    ItemsTree::of(tree).item<WindowItem>(0).full_screen.set(!c.expected);
    ItemsTree::of(tree).init_items(tree);
    EXPECT_EQ(ItemsTree::of(tree).item<WindowItem>(0).full_screen.get(), c.expected) << (c.value ? c.value : "unset");
  }
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  unsetenv("TARNO_FULLSCREEN");
}

TEST(WindowItem, ResolvesTextFontsAgainstTheWindowsAbove) {
  testing::on_fresh_thread([] {
    // A failing ASSERT_TRUE returns from this lambda only, which skips the rest of the test body.
    ASSERT_TRUE(testing::TestPlatform::install(false));
    // outer window (size 14, weight -1, family "Outer") holds a rectangle from which a
    // popup hangs: inner window (size 0, family "") with a text item.
    ItemTreeRc outer = ItemsTree::make();
    ItemsTree::of(outer).add<WindowItem>(0);
    ItemsTree::of(outer).add<Rectangle>(0);
    WindowItem& outer_window = ItemsTree::of(outer).item<WindowItem>(0);
    outer_window.default_font_size.set({14});
    outer_window.default_font_weight.set(-1);
    outer_window.default_font_family.set(string::SharedString("Outer"));
    ItemTreeRc inner = ItemsTree::make_sub_tree(outer, 1);
    ItemsTree::of(inner).add<WindowItem>(0);
    ItemsTree::of(inner).add<Rectangle>(0);
    const item_tree::ItemRc text(inner, 1);

    // An empty family, weight 0 and size 0 count as not given, so the search climbs from the text
    // to the inner window, which sets nothing either, and on across the tree border to the outer
    // one. Weight -1 is taken over because only 0 means unset. Letter spacing and italic come
    // straight from the arguments.
    graphics::RequestedFont font = WindowItem::resolved_font_request(text, {}, 0, {0}, {1.5f}, true);
    EXPECT_EQ(font.family, string::SharedString("Outer"));
    EXPECT_EQ(font.weight, -1);
    EXPECT_EQ(font.pixel_size, 14);
    EXPECT_EQ(font.letter_spacing, 1.5f);
    EXPECT_TRUE(font.italic);
    // Local values win; a negative local size is used unchanged.
    font = WindowItem::resolved_font_request(text, string::SharedString("Local"), 700, {-3}, {0}, false);
    EXPECT_EQ(font.family, string::SharedString("Local"));
    EXPECT_EQ(font.weight, 700);
    EXPECT_EQ(font.pixel_size, -3);
    // The nearest window's setting comes first.
    ItemsTree::of(inner).item<WindowItem>(0).default_font_size.set({9});
    EXPECT_EQ(WindowItem::resolved_font_request(text, {}, 0, {0}, {0}, false).pixel_size, 9);

    // Below no window item: the default request, whatever the item sets.
    ItemTreeRc lone = ItemsTree::make();
    ItemsTree::of(lone).add<Rectangle>(0);
    EXPECT_EQ(WindowItem::resolved_font_request({lone, 0}, string::SharedString("Local"), 700, {12}, {2}, true),
              graphics::RequestedFont{});
  });
}

}  // namespace
}  // namespace i_tarno_core::items
