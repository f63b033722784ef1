/*
 * Checks the window apart from its input handling: showing and hiding, who keeps the tree alive,
 * size and safe area, deferred properties, image overlays, child windows, native menus and layout
 * limits. TestWindowAdapter and its fake renderer record what the window asks of them and can be
 * switched to fail or to offer optional abilities, and the tests compare those records.
 * WindowScene prepares an initialised tree but leaves set_component() to the test, so that size,
 * scale factor and titles can be set first.
 */
#include "core/window/window.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/item_rendering/item_renderer.h"
#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/recording_renderer.h"
#include "core/testing/test_item_tree.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/timers/timer.h"

namespace i_tarno_core::window {
namespace {

using i_tarno_core::testing::ItemsTree;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestPlatformState;
using i_tarno_core::testing::TestWindowAdapter;

// A window of the test adapter over a tree whose root is a WindowItem (or, with
// `window_root` false, a plain item).
struct WindowScene {
  // Declared first, so that the platform is installed before the adapter and the tree are made.
  std::shared_ptr<TestPlatformState> platform = TestPlatform::install(true);
  std::shared_ptr<TestWindowAdapter> adapter = TestWindowAdapter::make();
  item_tree::ItemTreeRc tree = ItemsTree::make();

  explicit WindowScene(bool window_root = true) {
    ItemsTree& items = ItemsTree::of(tree);
    if (window_root)
      items.add<items::WindowItem>(0);
    else
      items.add<items::Empty>(0);
    items.set_window_adapter(adapter);
    items.init_items(tree);
  }
  WindowInner& window() { return adapter->inner(); }
  // Valid only with a WindowItem as the root, so not for a scene made with window_root false, and
  // not after the tree is released.
  items::WindowItem& root() { return ItemsTree::of(tree).item<items::WindowItem>(0); }
  // Runs what is due now, including the zero-delay timers by which the window defers work.
  void tick() { context::current_context()->update_timers_and_animations(); }
};

// Calling show() twice must count the window once, or a single hide() would leave the loop waiting
// for a window that is gone.
TEST(Window, ShowingKeepsTheTreeAndTheLoopAliveOnce) {
  on_fresh_thread([] {
    WindowScene s;
    s.adapter->physical_size = {300, 200};
    // With a scale factor of 2, the 300x200 physical pixels become 150x100 in the root item, while
    // the renderer is still resized in physical pixels.
    s.window().set_scale_factor(2);
    s.window().set_component(s.tree);
    ASSERT_TRUE(s.window().show());
    ASSERT_TRUE(s.window().show());
    EXPECT_EQ(context::current_context()->platform_context().window_count, 1);
    // The adapter is told each time, even though the second call changes nothing in the count.
    EXPECT_EQ(s.adapter->visibility, (std::vector<bool>{true, true}));
    EXPECT_EQ(s.root().width.get(), LogicalLength{150});
    EXPECT_EQ(s.root().height.get(), LogicalLength{100});
    EXPECT_EQ(s.adapter->fake_renderer().resizes.back(), (item_rendering::PhysicalSize{300, 200}));

    // The window holds the tree while shown.
    item_tree::ItemTreeWeak weak = s.tree.downgrade();
    // Gives up the scene's own reference. The tree now lives through the window alone, so root()
    // cannot be used after hide().
    s.tree = {};
    EXPECT_TRUE(weak.upgrade());
    ASSERT_TRUE(s.window().hide());
    EXPECT_FALSE(weak.upgrade());
    EXPECT_EQ(context::current_context()->platform_context().window_count, 0);
    // Hiding the last window brings the count to zero and asks the platform to quit once.
    EXPECT_EQ(s.platform->quit_requests, 1);
  });
}

// show() first makes the adapter visible and then resizes the renderer. The two rounds fail at one
// step each, to show what is left behind in either case.
TEST(Window, FailuresOfTheAdapterAndTheRendererAreReturned) {
  on_fresh_thread([] {
    WindowScene s;
    s.window().set_component(s.tree);
    s.adapter->fail_set_visible = true;
    s.adapter->physical_size = {10, 10};
    auto shown = s.window().show();
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().to_string(), "no display");
    EXPECT_TRUE(s.adapter->fake_renderer().resizes.empty());  // nothing written after the failure
    // Hiding fails too, but the window lets go of the tree and the loop.
    EXPECT_FALSE(s.window().hide());
    // The state of the window changes even though the adapter reported an error; otherwise a
    // failing adapter would keep the tree and the loop alive for good.
    EXPECT_FALSE(s.window().is_shown());

    // The second round starts from a hidden window and gets past the adapter, so the error comes
    // from the renderer.
    s.adapter->fail_set_visible = false;
    s.adapter->fake_renderer().fail_resize = true;
    shown = s.window().show();
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().to_string(), "surface lost");
    // The adapter was made visible before the resize failed, and that step is not undone.
    EXPECT_TRUE(s.adapter->visible());
    // A shown window and its tree hold each other until the window is hidden.
    EXPECT_TRUE(s.window().hide());
  });
}

TEST(Window, GeometryAndSafeAreaGoIntoTheRootWindowItemOnly) {
  on_fresh_thread([] {
    WindowScene s;
    s.adapter->physical_size = {0, 0};
    s.adapter->safe_area = {2, 4, 6, 8};
    s.window().set_scale_factor(2);
    s.window().set_component(s.tree);
    EXPECT_EQ(s.root().width.get(), LogicalLength{0});
    // The insets are given in physical pixels and divided by the scale factor of 2, so 2, 4, 6 and
    // 8 become 1, 2, 3 and 4.
    EXPECT_EQ(s.root().safe_area_insets.get(), (Edges{1, 2, 3, 4}));
    EXPECT_EQ(s.adapter->fake_renderer().adapter_changes, 1);
    EXPECT_GE(s.adapter->redraws, 1);

    // A root that is no WindowItem has no place for size or insets. The window must still work
    // with it, and root() is not touched here.
    WindowScene plain(false);
    plain.window().set_component(plain.tree);
    EXPECT_EQ(plain.window().window_item(), nullptr);
    EXPECT_EQ(plain.window().window_item_rc(), std::nullopt);
    EXPECT_TRUE(plain.window().show());
    EXPECT_TRUE(plain.window().hide());
  });
}

// The adapter hears of a title from a timer, not from the write. A write marks the properties as
// changed, and the next tick reads them and passes them on once.
TEST(Window, WindowPropertiesAreReadUnderATrackerAndUpdatedFromATimer) {
  on_fresh_thread([] {
    WindowScene s;
    s.root().title.set("first");
    s.window().set_component(s.tree);
    EXPECT_TRUE(s.adapter->titles.empty());  // deferred to a zero-delay timer
    s.tick();
    ASSERT_EQ(s.adapter->titles.size(), 1u);
    EXPECT_EQ(s.adapter->titles[0], "first");
    s.root().title.set("second");
    EXPECT_EQ(s.adapter->titles.size(), 1u);  // never inside the write
    s.tick();
    ASSERT_EQ(s.adapter->titles.size(), 2u);
    EXPECT_EQ(s.adapter->titles[1], "second");
    // Nothing changed since the last tick, so the adapter is not called again.
    s.tick();
    EXPECT_EQ(s.adapter->titles.size(), 2u);
  });
}

// A tree that reports new instances a given number of times.
struct InstantiatingTree {
  // Number of calls to ensure_instantiated that will still report new instances; each such call
  // takes one off.
  int remaining = 0;
  static const item_tree::ItemTreeVTable& static_vtable() {
    static constexpr item_tree::ItemTreeVTable table = [] {
      // Starts from a table that does nothing and replaces what this test needs. The drop and
      // dealloc entries must fit this type, because VRc destroys the tree through them.
      item_tree::ItemTreeVTable t = i_tarno_core::testing::empty_item_tree_vtable();
      t.ensure_instantiated = [](item_tree::ItemTreeRef tree) {
        int& remaining = tree.as<InstantiatingTree>().remaining;
        // False tells the window that nothing new appeared, which ends its loop.
        if (remaining == 0) return false;
        --remaining;
        return true;
      };
      t.drop_in_place = &tarno_vtable::drop_in_place<item_tree::ItemTreeVTable, InstantiatingTree>;
      t.dealloc = &tarno_vtable::dealloc<item_tree::ItemTreeVTable>;
      return t;
    }();
    return table;
  }
};

TEST(Window, InstantiationChainsStopAfterTenPasses) {
  struct Case {
    int creating_passes;
    bool warned;
  };
  // After 9 creating passes the tenth reports nothing new and the loop ends quietly. With 10,
  // every allowed pass creates something, so the window warns although nothing is left to do. With
  // 50 it stops as well and leaves 50 - 10 = 40.
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{9, false}, Case{10, true}, Case{50, true}}) {
    SCOPED_TRACE(c.creating_passes);
    on_fresh_thread([&c] {
      auto platform = TestPlatform::install(false);
      auto adapter = TestWindowAdapter::make();
      item_tree::ItemTreeRc tree =
          tarno_vtable::VRc<item_tree::ItemTreeVTable, InstantiatingTree>::make(InstantiatingTree{c.creating_passes});
      adapter->inner().set_component(tree);
      adapter->inner().ensure_tree_instantiated();
      const std::vector<std::string> warning{"Tarno: long callback/instantiation chain detected"};
      EXPECT_EQ(platform->debug_lines, c.warned ? warning : std::vector<std::string>{});
      const int left = tree.borrow().as<InstantiatingTree>().remaining;
      EXPECT_EQ(left, std::max(c.creating_passes - 10, 0));
    });
  }
}

TEST(Window, DragImageAndSoftwareCursorHaveAnOverlayEachCursorOnTop) {
  on_fresh_thread([] {
    WindowScene s;
    s.window().set_component(s.tree);
    const int redraws = s.adapter->redraws;
    const ImageOverlay cursor{graphics::Image(), {5, 6, 8, 8}};
    const ImageOverlay drag{graphics::Image(), {1, 2, 10, 10}};
    s.window().set_image_overlay(ImageOverlaySlot::software_cursor, cursor);
    s.window().set_image_overlay(ImageOverlaySlot::software_cursor, cursor);  // unchanged: no redraw
    s.window().set_image_overlay(ImageOverlaySlot::drag_image, drag);
    // Three calls, but the repeated cursor is equal to the one already set, so two redraws are
    // added to the earlier count.
    EXPECT_EQ(s.adapter->redraws, redraws + 2);
    testing::RecordingRenderer renderer;
    renderer.window_inner = &s.window();
    s.window().render_image_overlays(renderer);
    // The drag image at (1, 2) is drawn first although it was set last. The order follows the
    // slots, which keeps the cursor on top.
    EXPECT_EQ(renderer.calls, (std::vector<std::string>{"save", "translate 1,2", "image direct", "restore", "save",
                                                        "translate 5,6", "image direct", "restore"}));
    // Moving the cursor marks its old and new place dirty.
    s.adapter->fake_renderer().dirty_boxes.clear();
    s.window().set_image_overlay(ImageOverlaySlot::software_cursor, ImageOverlay{graphics::Image(), {7, 6, 8, 8}});
    // The old place comes first so that it is repainted without the cursor, then the new one.
    EXPECT_EQ(s.adapter->fake_renderer().dirty_boxes,
              (std::vector<LogicalRect>{{5, 6, 8, 8}, {7, 6, 8, 8}}));
    // Clearing one slot must leave the other in place.
    s.window().set_image_overlay(ImageOverlaySlot::drag_image, std::nullopt);
    EXPECT_FALSE(s.window().image_overlay(ImageOverlaySlot::drag_image));
    EXPECT_TRUE(s.window().image_overlay(ImageOverlaySlot::software_cursor));
  });
}

TEST(Window, ChildWindowsShareTheParentsContext) {
  on_fresh_thread([] {
    WindowScene s;
    // An adapter that offers no child windows is no error; the caller gets nullopt and has to do
    // without.
    EXPECT_EQ(s.window().create_child_window_adapter(), std::nullopt);  // the default
    s.adapter->make_child_windows = true;
    std::optional<WindowAdapterRc> child = s.window().create_child_window_adapter();
    ASSERT_TRUE(child);
    // Addresses are compared, because parent and child must share one context and not hold two
    // equal ones.
    EXPECT_EQ(&(*child)->window().inner().context().inner(), &s.window().context().inner());
    ASSERT_TRUE((*child)->window().inner().parent_window_adapter());
    EXPECT_EQ(s.window().parent_window_adapter(), std::nullopt);

    // Made without the second interface, through which both answers come, so both are nullopt.
    auto without_internal = TestWindowAdapter::make(false);
    EXPECT_EQ(without_internal->inner().create_child_window_adapter(), std::nullopt);
    EXPECT_EQ(without_internal->inner().parent_window_adapter(), std::nullopt);
  });
}

}  // namespace
}  // namespace i_tarno_core::window

namespace i_tarno_core::window {
namespace {

TEST(Window, ANativeMenuBarNeedsTheAdaptersSecondInterface) {
  on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    // The adapter claims a native menu bar in both rounds; without the second interface the window
    // cannot learn of it and must answer no.
    for (const bool with_internal : {true, false}) {
      auto adapter = testing::TestWindowAdapter::make(with_internal);
      adapter->native_menu_bar = true;
      EXPECT_EQ(adapter->inner().supports_native_menu_bar(), with_internal);
    }
  });
}

TEST(Window, NativeMenusReachTheAdaptersSecondInterface) {
  on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    item_tree::ItemTreeRc menu_tree = testing::ItemsTree::make();
    testing::ItemsTree::of(menu_tree).add<items::Empty>(0);
    testing::ItemsTree::of(menu_tree).init_items(menu_tree);
    // One menu serves both rounds, so the loop below differs just in the adapter.
    const MenuRc menu(tarno_vtable::VRc<MenuVTable, MenuFromItemTree>::make(menu_tree));
    for (const bool with_internal : {true, false}) {
      SCOPED_TRACE(with_internal);
      auto adapter = testing::TestWindowAdapter::make(with_internal);
      item_tree::ItemTreeRc tree = testing::ItemsTree::make();
      testing::ItemsTree& items = testing::ItemsTree::of(tree);
      items.add<items::Empty>(0, {0, 0, 200, 100});
      // The item starts at (30, 40) in the window. The popup position below counts from it, so (5,
      // 6) reaches the adapter as (35, 46).
      const std::uint32_t parent = items.add<items::Empty>(0, {30, 40, 50, 50});
      items.set_window_adapter(adapter);
      items.init_items(tree);
      WindowInner& window = adapter->inner();
      window.set_component(tree);
      const item_tree::ItemRc item(tree, parent);

      window.setup_menubar(menu);
      EXPECT_EQ(static_cast<bool>(adapter->menubar), with_internal);
      // The default answer: the caller shows a menu of its own.
      EXPECT_FALSE(window.show_native_popup_menu(menu, {5, 6}, item));
      // The same call is repeated once the adapter agrees to show native menus; without the second
      // interface the answer stays no.
      adapter->native_popup_menus = true;
      EXPECT_EQ(window.show_native_popup_menu(menu, {5, 6}, item), with_internal);
      if (with_internal) {
        EXPECT_EQ(adapter->native_popup_positions, (std::vector<LogicalPosition>{{35, 46}}));
      }
      // Lets go of the menu that the adapter took over in setup_menubar().
      adapter->menubar = {};
    }
  });
}

// In each LayoutInfo here the first number is the maximum, the third the minimum and the fifth the
// preferred size. The expected value lists minimum, maximum and preferred size, where nullopt
// means that neither axis sets that limit.
TEST(WindowProperties, LayoutConstraintsFollowTheRootLayout) {
  struct Case {
    const char* title;
    layout::LayoutInfo horizontal, vertical;
    WindowLayoutConstraints expected;
  };
  // A maximum of this size counts as no maximum.
  constexpr float unbounded = std::numeric_limits<float>::max();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  // One limited axis is enough to give a size: a vertical minimum of 200 makes {0, 200}, and a
  // horizontal maximum of 800 puts 16777215 on the other axis. The preferred size is kept within
  // the limits, so 900 becomes 800. With minimum 300 above maximum 100, the limits become 100 and
  // 300. A NaN limit takes the value of the opposite one: minimum 50 with a NaN maximum gives 50
  // for both.
  const Case cases[] = {
      {"nothing set", {}, {}, {std::nullopt, std::nullopt, {0, 0}}},
      {"fixed size", {500, 100, 500, 0, 500, 0}, {400, 100, 400, 0, 400, 0},
       {LogicalSize{500, 400}, LogicalSize{500, 400}, {500, 400}}},
      {"a minimum on one axis only", {unbounded, 100, 0, 0, 50, 0}, {unbounded, 100, 200, 0, 300, 0},
       {LogicalSize{0, 200}, std::nullopt, {50, 300}}},
      {"a maximum on one axis is kept, the other limited", {800, 100, 0, 0, 900, 0}, {unbounded, 100, 0, 0, 10, 0},
       {std::nullopt, LogicalSize{800, 16777215}, {800, 10}}},
      {"min above max: the two swap roles", {100, 100, 300, 0, 0, 0}, {100, 100, 300, 0, 0, 0},
       {LogicalSize{100, 100}, LogicalSize{300, 300}, {300, 300}}},
      {"NaN gives way", {nan, 100, 50, 0, nan, 0}, {600, 100, nan, 0, 700, 0},
       {LogicalSize{50, 600}, LogicalSize{50, 600}, {50, 600}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    on_fresh_thread([&c] {
      auto platform = testing::TestPlatform::install(false);
      auto adapter = testing::TestWindowAdapter::make();
      item_tree::ItemTreeRc tree = testing::ItemsTree::make();
      testing::ItemsTree& items = testing::ItemsTree::of(tree);
      items.add<items::WindowItem>(0, {0, 0, 100, 100});
      // Stands in for a real layout by answering each axis from the case; it borrows the case,
      // which outlives the tree.
      items.layout_info = [&c](items::Orientation o) { return o == items::Orientation::horizontal ? c.horizontal : c.vertical; };
      items.set_window_adapter(adapter);
      items.init_items(tree);
      adapter->inner().set_component(tree);
      EXPECT_EQ(WindowProperties(adapter->inner()).layout_constraints(), c.expected);
    });
  }
}

}  // namespace
}  // namespace i_tarno_core::window
