/*
 * Sends window events to a window on a fake platform and checks who hears them, which popups
 * survive, and whether the window reports the event as ignored. Recorder items append lines to a
 * log that a window's tree shares with its popups, so one comparison covers the receiver, the
 * order and the local coordinates. The scene structs build a tree, attach the adapter, initialise
 * the items and then hand the tree to the window; popups and embedded trees are added afterwards.
 * Scrolling and hover tests also move the platform's clock by hand, because scrolling is animated.
 * Test bodies run through on_fresh_thread, each with a platform of its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/items/component_container/component_container.h"
#include "core/items/flickable/flickable.h"
#include "core/items/input_items/input_items.h"
#include "core/items/menu_item.h"
#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/menus/menu.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window.h"
#include "test_recorder_item.h"

namespace i_tarno_core::window {
namespace {

using i_tarno_core::testing::ItemsTree;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::Recorder;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;
using E = WindowEvent;

// A 200x100 window with one recording item under the pointer's usual place, and popups
// that record too.
struct InputScene {
  // Members are initialised in this order, so the platform is installed before the adapter and the
  // tree are made, and its handle is released after theirs.
  std::shared_ptr<testing::TestPlatformState> platform = TestPlatform::install(false);
  std::shared_ptr<TestWindowAdapter> adapter = TestWindowAdapter::make();
  item_tree::ItemTreeRc tree = ItemsTree::make();
  // The recorders keep the address of this vector, so a scene has to stay where it was constructed
  // and cannot be copied or moved.
  std::vector<std::string> log;

  InputScene() {
    adapter->physical_size = {200, 100};
    ItemsTree& items = ItemsTree::of(tree);
    // Items are numbered in the order they are added: the root is 0 and the recorder 1. The first
    // argument is the parent's number, which for the root is 0 as well.
    items.add<items::WindowItem>(0, {0, 0, 200, 100});
    items.add<Recorder>(0, {0, 0, 200, 100});
    items.item<Recorder>(1).name = "below";
    items.item<Recorder>(1).log = &log;
    // The adapter is attached before the items are initialised, and the window gets the tree last.
    items.set_window_adapter(adapter);
    items.init_items(tree);
    window().set_component(tree);
  }
  // A shown window and its tree hold each other until hide(), and an open popup refers to the tree
  // through its parent item. Both ties are cut here, before the members go. Many scenes are not
  // shown at all, so the result of hide() does not matter.
  ~InputScene() {
    window().close_all_popups();
    (void)window().hide();
  }
  WindowInner& window() { return adapter->inner(); }
  // Returns true when the window ignored the event and false when it accepted it. A dispatch that
  // fails also returns false, but it has already failed the test through the expectation.
  bool dispatch(const WindowEvent& event) {
    auto result = adapter->window().dispatch_event_with_result(event);
    EXPECT_TRUE(result);
    return result && *result;
  }
  // A 50x50 popup at (10, 10) that records as "popup".
  std::uint32_t popup(PopupClosePolicy policy, PopupKind kind = PopupKind::focus, WindowAdapterRc host = nullptr) {
    // The popup is a tree of its own with the same numbering as the main one, root 0 and recorder
    // 1, and it writes to the same log. A click at (20, 20) of the window is therefore logged as
    // "popup pressed 10,10".
    item_tree::ItemTreeRc popup = ItemsTree::make();
    ItemsTree& items = ItemsTree::of(popup);
    items.add<items::WindowItem>(0, {0, 0, 50, 50});
    items.add<Recorder>(0, {0, 0, 50, 50});
    items.item<Recorder>(1).name = "popup";
    items.item<Recorder>(1).log = &log;
    // The size is given twice, as the geometry of the item and as the width and height properties
    // of the WindowItem; the two have to agree.
    items.item<items::WindowItem>(0).width.set(LogicalLength{50});
    items.item<items::WindowItem>(0).height.set(LogicalLength{50});
    // With a host the tree belongs to another adapter, and the popup gets that window to itself.
    // Without one it is placed inside the opener's window.
    items.set_window_adapter(host ? host : adapter);
    // The position is a callback and counts from the parent item. That is the root here, whose
    // origin is the window's, so (10, 10) holds for both.
    return window().show_popup(PopupRequest{popup, [] { return LogicalPosition{10, 10}; }, policy,
                                            item_tree::ItemRc(tree, 0), kind, nullptr});
  }
};

// A window whose tree the test builds: add the items, then start().
struct BareWindow {
  std::shared_ptr<testing::TestPlatformState> platform = TestPlatform::install(false);
  std::shared_ptr<TestWindowAdapter> adapter = TestWindowAdapter::make();
  item_tree::ItemTreeRc tree = ItemsTree::make();
  // Refers into the object that tree owns, so it must be declared after tree.
  ItemsTree& items = ItemsTree::of(tree);
  std::vector<std::string> log;

  BareWindow() { items.add<items::WindowItem>(0, {0, 0, 200, 100}); }
  // The geometry counts from the parent item. The returned number is what item<Recorder>() and
  // further calls with this item as parent need.
  std::uint32_t recorder(std::uint32_t parent, LogicalRect geometry, const char* name) {
    const std::uint32_t index = items.add<Recorder>(parent, geometry);
    items.item<Recorder>(index).name = name;
    items.item<Recorder>(index).log = &log;
    return index;
  }
  // Call this after adding the static items, as it initialises those present at that moment. Trees
  // embedded later are initialised separately by the tests that need it.
  void start() {
    items.set_window_adapter(adapter);
    items.init_items(tree);
    adapter->inner().set_component(tree);
  }
  WindowInner& window() { return adapter->inner(); }
  // The assertion leaves only this helper when it fails, so the test itself goes on. The answer
  // whether the event was ignored is dropped.
  void dispatch(const WindowEvent& event) { ASSERT_TRUE(adapter->window().dispatch_event_with_result(event)); }
};

// The popup covers (10, 10) to (60, 60) of the 200x100 window, so (20, 20) is inside it and (150,
// 80) outside. The recorder below covers the whole window and would log any click that fell
// through.
TEST(WindowInput, PopupsCloseByTheirPolicy) {
  struct Case {
    const char* title;
    PopupClosePolicy policy;
    std::vector<WindowEvent> events;
    bool still_open;
    std::vector<std::string> log;
  };
  using P = PopupClosePolicy;
  const auto left = items::PointerEventButton::left;
  // The log stays empty for clicks outside whether or not the popup closes: neither the press nor
  // the release may fall through to the item below, even though the popup is gone by the end of
  // the first case.
  const Case cases[] = {
      {"click outside closes and reaches nothing below", P::close_on_click,
       {E{E::PointerPressed{{150, 80}, left}}, E{E::PointerReleased{{150, 80}, left}}}, false, {}},
      {"click inside reaches the popup and closes it on release", P::close_on_click,
       {E{E::PointerPressed{{20, 20}, left}}, E{E::PointerReleased{{20, 20}, left}}}, false,
       {"popup pressed 10,10 #0", "popup released 10,10 #0"}},
      {"click inside keeps a close-on-click-outside popup", P::close_on_click_outside,
       {E{E::PointerPressed{{20, 20}, left}}, E{E::PointerReleased{{20, 20}, left}}}, true,
       {"popup pressed 10,10 #0", "popup released 10,10 #0"}},
      {"no automatic close", P::no_auto_close, {E{E::PointerPressed{{150, 80}, left}}}, true, {}},
      {"Escape closes a popup that closes on clicks", P::close_on_click, {E{E::KeyPressed{"\x1b"}}}, false, {}},
      {"Escape keeps a popup without automatic close", P::no_auto_close, {E{E::KeyPressed{"\x1b"}}}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The body borrows the case by reference, so it has to be finished before the loop moves on.
    on_fresh_thread([&c] {
      InputScene s;
      s.popup(c.policy);
      for (const WindowEvent& event : c.events) s.dispatch(event);
      // Looked at after the last event, so a case cannot tell which of its events closed the
      // popup.
      EXPECT_EQ(!s.window().active_popups().empty(), c.still_open);
      EXPECT_EQ(s.log, c.log);
    });
  }
}

// The false from dispatch() means accepted: the window takes Escape even when there is no popup to
// close, and no item hears of it.
TEST(WindowInput, EscapeWithoutPopupIsAcceptedAndDoesNothing) {
  on_fresh_thread([] {
    InputScene s;
    EXPECT_FALSE(s.dispatch(E{E::KeyPressed{"\x1b"}}));
    EXPECT_TRUE(s.log.empty());
  });
}

// The answer of the handler decides both results: keep_window_shown makes the window report the
// request as ignored and stay, while hide_window, like having no handler, hides it and counts as
// accepted.
TEST(WindowInput, CloseRequestsAreKeptOrHideTheWindow) {
  struct Case {
    const char* title;
    std::optional<CloseRequestResponse> handler;
    bool ignored;
    bool shown;
  };
  const Case cases[] = {
      {"no handler hides", std::nullopt, false, false},
      {"hide", CloseRequestResponse::hide_window, false, false},
      {"keep", CloseRequestResponse::keep_window_shown, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    on_fresh_thread([&c] {
      InputScene s;
      // Without showing the window first, the cases that expect it hidden would pass without the
      // request doing anything.
      ASSERT_TRUE(s.window().show());
      int calls = 0;
      if (c.handler) s.window().close_requested().set_handler([&calls, &c] {
          ++calls;
          return *c.handler;
        });
      EXPECT_EQ(s.dispatch(E{E::CloseRequested{}}), c.ignored);
      EXPECT_EQ(s.window().is_shown(), c.shown);
      // An installed handler is asked exactly once per request.
      EXPECT_EQ(calls, c.handler ? 1 : 0);
    });
  }
}

// The popup lives in the child window, but the opener keeps the list of active popups. A close
// request sent to the child has to find its way to that list instead of being handled as that of
// an ordinary window.
TEST(WindowInput, ACloseRequestOfAPopupWindowClosesThePopupOnly) {
  on_fresh_thread([] {
    InputScene s;
    auto child = TestWindowAdapter::make();
    // The parent link ties the child to the window that opened the popup.
    child->parent = s.adapter;
    // With no_auto_close, clicks and Escape cannot close the popup, which leaves the close request
    // as the cause.
    s.popup(PopupClosePolicy::no_auto_close, PopupKind::focus, child);
    ASSERT_EQ(s.window().active_popups().size(), 1u);
    bool asked = false;
    // This handler would hide the child as well, so seeing it hidden proves little; the flag shows
    // that the handler was not consulted.
    child->inner().close_requested().set_handler([&asked] {
      asked = true;
      return CloseRequestResponse::hide_window;
    });
    auto result = child->window().dispatch_event_with_result(E{E::CloseRequested{}});
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(s.window().active_popups().empty());
    EXPECT_FALSE(asked);
    // The adapter records each visibility change: opening the popup showed the child once and
    // closing it hid it once.
    EXPECT_EQ(child->visibility, (std::vector<bool>{true, false}));
  });
}

TEST(WindowInput, APopupInAWindowOfItsOwnTakesThatWindowsEventsAndGuardsTheOpener) {
  const auto left = items::PointerEventButton::left;
  // Inside its own window the popup gets the click, whose release closes it.
  on_fresh_thread([&] {
    InputScene s;
    auto child = TestWindowAdapter::make();
    child->parent = s.adapter;
    s.popup(PopupClosePolicy::close_on_click, PopupKind::focus, child);
    ASSERT_TRUE(child->window().dispatch_event_with_result(E{E::PointerPressed{{20, 20}, left}}));
    // The press alone must leave the popup open, as otherwise the popup could not receive the
    // release that belongs to it.
    EXPECT_EQ(s.window().active_popups().size(), 1u);
    ASSERT_TRUE(child->window().dispatch_event_with_result(E{E::PointerReleased{{20, 20}, left}}));
    EXPECT_TRUE(s.window().active_popups().empty());
    // The popup fills its own window from the origin, so (20, 20) is logged unchanged, where a
    // popup placed at (10, 10) inside the opener would log 10,10.
    EXPECT_EQ(s.log, (std::vector<std::string>{"popup pressed 20,20 #0", "popup released 20,20 #0"}));
  });
  // A click in the opener closes it and reaches nothing there.
  on_fresh_thread([&] {
    InputScene s;
    auto child = TestWindowAdapter::make();
    child->parent = s.adapter;
    s.popup(PopupClosePolicy::close_on_click, PopupKind::focus, child);
    // Sent to the opener's adapter, not the child's. The recorder "below" lies at (150, 80) there
    // and must log neither half of the click.
    s.dispatch(E{E::PointerPressed{{150, 80}, left}});
    s.dispatch(E{E::PointerReleased{{150, 80}, left}});
    EXPECT_TRUE(s.window().active_popups().empty());
    EXPECT_EQ(s.log, std::vector<std::string>{});
  });
}

// A menu opened from a menu bar leaves the bar's other entries reachable, and only them.
// A design embedded in a host UI: a popup it opens holds the pointer over the design only,
// the host's controls around it stay usable; a popup of the host's own tree holds the whole
// window as before.
TEST(WindowInput, APopupOfAnEmbeddedComponentHoldsOnlyTheContainersArea) {
  struct Case {
    const char* title;
    PopupClosePolicy policy;
    // Chooses the item that opens the popup: the root of the embedded design or the root of the
    // host's tree. The area that the popup holds follows from this choice.
    bool opened_by_design;
    LogicalPosition at;
    bool still_open;
    std::vector<std::string> log;
  };
  using P = PopupClosePolicy;
  // The design fills x 100 to 200 and the popup covers (110, 10) to (160, 60) in each case. So
  // (50, 50) is on the host, (150, 80) on the design below the popup, and (120, 20) inside the
  // popup, where it is logged as 10,10.
  const Case cases[] = {
      {"the host beside the design hears the click", P::no_auto_close, true, {50, 50}, true,
       {"host pressed 50,50 #0", "host released 50,50 #0"}},
      {"the design outside the popup hears nothing", P::no_auto_close, true, {150, 80}, true, {}},
      {"the popup hears a click inside it", P::no_auto_close, true, {120, 20}, true,
       {"popup pressed 10,10 #0", "popup released 10,10 #0"}},
      {"a click on the host closes a popup that closes on clicks and reaches the host", P::close_on_click, true,
       {50, 50}, false, {"host pressed 50,50 #0", "host released 50,50 #0"}},
      {"the host's own popup still holds the whole window", P::no_auto_close, false, {50, 50}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    on_fresh_thread([&c] {
      BareWindow w;
      w.recorder(0, {0, 0, 200, 100}, "host");
      const std::uint32_t container = w.items.add<items::ComponentContainer>(0, {100, 0, 100, 100});
      // The dynamic node is the place in the host's tree where the design is attached as a
      // sub-tree.
      const std::uint32_t node = w.items.add_dynamic(container);
      w.start();
      item_tree::ItemTreeRc design = ItemsTree::make_sub_tree(w.tree, node, 0);
      // The coordinates count from the container, so x 0 of the design is x 100 of the window.
      ItemsTree::of(design).add<items::WindowItem>(0, {0, 0, 100, 100});
      ItemsTree::of(design).set_window_adapter(w.adapter);
      ItemsTree::of(design).init_items(design);

      item_tree::ItemTreeRc popup = ItemsTree::make();
      ItemsTree& items = ItemsTree::of(popup);
      items.add<items::WindowItem>(0, {0, 0, 50, 50});
      items.add<Recorder>(0, {0, 0, 50, 50});
      items.item<Recorder>(1).name = "popup";
      items.item<Recorder>(1).log = &w.log;
      items.item<items::WindowItem>(0).width.set(LogicalLength{50});
      items.item<items::WindowItem>(0).height.set(LogicalLength{50});
      items.set_window_adapter(w.adapter);
      const item_tree::ItemRc parent = c.opened_by_design ? item_tree::ItemRc(design, 0) : item_tree::ItemRc(w.tree, 0);
      // The offset counts from the opener's origin. For the design that is (100, 0), so its (10,
      // 10) and the host's (110, 10) are the same place in the window.
      const LogicalPosition offset = c.opened_by_design ? LogicalPosition{10, 10} : LogicalPosition{110, 10};
      w.window().show_popup(
          PopupRequest{popup, [offset] { return offset; }, c.policy, parent, PopupKind::focus, nullptr});
      ASSERT_EQ(w.window().active_popups().size(), 1u);
      // Makes sure both kinds of opener lead to the same place, so that the cases differ in who
      // opened the popup and not in where it is. std::get throws if the location holds another
      // alternative.
      ASSERT_EQ(std::get<LogicalPosition>(w.window().active_popups().back()->location), (LogicalPosition{110, 10}));

      w.dispatch(E{E::PointerPressed{c.at, items::PointerEventButton::left}});
      w.dispatch(E{E::PointerReleased{c.at, items::PointerEventButton::left}});
      EXPECT_EQ(!w.window().active_popups().empty(), c.still_open);
      // Exit lines are removed so that the comparison is about presses and releases alone; the
      // pointer leaving an item is not what these cases are about.
      std::erase_if(w.log, [](const std::string& line) { return line.ends_with(" exit"); });
      EXPECT_EQ(w.log, c.log);
      // BareWindow has no destructor that closes popups, unlike InputScene, so a popup that
      // outlived the click is closed here.
      w.window().close_all_popups();
    });
  }
}

// A design embedded below a host's header: a popup it opens that is too tall for the space
// below its opener is kept within the design's area, clear of the header above it; the
// host's own popup still has the whole window.
TEST(WindowInput, APopupOfAnEmbeddedComponentIsPlacedWithinTheContainersArea) {
  struct Case {
    const char* title;
    bool opened_by_design;
    float popup_height;
    // Position and size in window coordinates, after the popup was moved or cut to fit.
    LogicalRect placed;
  };
  // The window is 200 high, the design covers y 50 to 200, and the popup is asked for at y 110. A
  // height of 60 ends at 170 and fits. A height of 130 would end at 240, so it moves up to 200 -
  // 130 = 70. A height of 170 exceeds the design's 150, so it starts at 50 and is cut. The host's
  // popup of 170 has the whole window and moves to 200 - 170 = 30.
  const Case cases[] = {
      {"a popup that fits stays where it was asked", true, 60, {10, 110, 100, 60}},
      {"a tall one moves up to the design's top, not over the header", true, 130, {10, 70, 100, 130}},
      {"one taller than the design is cut to its height", true, 170, {10, 50, 100, 150}},
      {"the host's own popup moves up over the whole window", false, 170, {10, 30, 100, 170}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    on_fresh_thread([&c] {
      BareWindow w;
      // Taller than the 200x100 that BareWindow gives its root; set before start(), so the tree
      // meets a window of the final size.
      w.adapter->physical_size = {200, 200};
      w.recorder(0, {0, 0, 200, 50}, "header");
      const std::uint32_t container = w.items.add<items::ComponentContainer>(0, {0, 50, 200, 150});
      const std::uint32_t node = w.items.add_dynamic(container);
      w.start();
      item_tree::ItemTreeRc design = ItemsTree::make_sub_tree(w.tree, node, 0);
      ItemsTree::of(design).add<items::WindowItem>(0, {0, 0, 200, 150});
      ItemsTree::of(design).set_window_adapter(w.adapter);
      ItemsTree::of(design).init_items(design);

      item_tree::ItemTreeRc popup = ItemsTree::make();
      ItemsTree& items = ItemsTree::of(popup);
      items.add<items::WindowItem>(0, {0, 0, 100, c.popup_height});
      items.item<items::WindowItem>(0).width.set(LogicalLength{100});
      items.item<items::WindowItem>(0).height.set(LogicalLength{c.popup_height});
      items.set_window_adapter(w.adapter);
      const item_tree::ItemRc parent = c.opened_by_design ? item_tree::ItemRc(design, 0) : item_tree::ItemRc(w.tree, 0);
      // The design starts at y 50, so its 60 and the host's 110 both ask for y 110 of the window.
      const LogicalPosition offset = c.opened_by_design ? LogicalPosition{10, 60} : LogicalPosition{10, 110};
      w.window().show_popup(PopupRequest{popup, [offset] { return offset; }, PopupClosePolicy::no_auto_close, parent,
                                         PopupKind::focus, nullptr});
      ASSERT_EQ(w.window().active_popups().size(), 1u);
      // A reference into the list of active popups, so it is read before close_all_popups()
      // empties that list.
      const PopupWindow& shown = *w.window().active_popups().back();
      const LogicalPosition at = std::get<LogicalPosition>(shown.location);
      EXPECT_EQ((LogicalRect{at.x, at.y, shown.placed_size.width, shown.placed_size.height}), c.placed);
      w.window().close_all_popups();
    });
  }
}

// The bar covers y 0 to 20 with "file" at x 0 to 50 and "edit" at x 50 to 100; "below" fills the
// rest. The menu opens under the bar and covers (0, 20) to (50, 70), so both clicks of this test
// are outside it and close it, but they differ in what lies under them.
TEST(WindowInput, OutsideAMenuOfTheMenuBarOnlyTheBarIsReached) {
  on_fresh_thread([] {
    BareWindow w;
    const std::uint32_t bar = w.items.add<items::ContextMenu>(0, {0, 0, 200, 20});
    w.recorder(0, {0, 20, 200, 80}, "below");
    w.recorder(bar, {0, 0, 50, 20}, "file");
    w.recorder(bar, {50, 0, 50, 20}, "edit");
    // The item that opens the menu is marked as a menu bar, which is what keeps its entries
    // reachable while the menu is open.
    w.items.item<items::ContextMenu>(bar).is_menu_bar.set(true);
    w.start();
    // The menu has no recorder, so a log line can come only from the bar's entries or from
    // "below".
    auto open_menu = [&] {
      item_tree::ItemTreeRc menu = ItemsTree::make();
      ItemsTree::of(menu).add<items::WindowItem>(0, {0, 0, 50, 50});
      ItemsTree::of(menu).set_window_adapter(w.adapter);
      w.window().show_popup(PopupRequest{menu, [] { return LogicalPosition{0, 20}; },
                                         PopupClosePolicy::close_on_click_outside, item_tree::ItemRc(w.tree, bar),
                                         PopupKind::menu, nullptr});
    };
    auto click = [&](LogicalPosition at) {
      w.dispatch(E{E::PointerPressed{at, items::PointerEventButton::left}});
      w.dispatch(E{E::PointerReleased{at, items::PointerEventButton::left}});
    };
    open_menu();
    click({60, 10});
    EXPECT_TRUE(w.window().active_popups().empty());
    // The click on "edit" closed the first menu, so the second click needs a new one.
    open_menu();
    click({150, 90});
    EXPECT_TRUE(w.window().active_popups().empty());
    // "edit" starts at x 50, so (60, 10) is 10,10 in it. It hears the press and then an exit in
    // place of the release. The click at (150, 90) lies over "below" and leaves no line.
    EXPECT_EQ(w.log, (std::vector<std::string>{"edit pressed 10,10 #0", "edit exit"}));
  });
}

TEST(WindowInput, PointerPositionIsKeptUntilThePointerLeaves) {
  on_fresh_thread([] {
    InputScene s;
    s.dispatch(E{E::PointerMoved{{5, 6}}});
    EXPECT_EQ(s.window().last_pointer_position(), (LogicalPosition{5, 6}));
    s.dispatch(E{E::PointerExited{}});
    // Leaving clears the position instead of keeping the last one, so nullopt tells that no
    // pointer is over the window.
    EXPECT_EQ(s.window().last_pointer_position(), std::nullopt);
    EXPECT_EQ(s.log, (std::vector<std::string>{"below moved 5,6", "below exit"}));
    // Without a tree nothing is delivered.
    auto empty = TestWindowAdapter::make();
    auto result = empty->window().dispatch_event_with_result(E{E::PointerMoved{{1, 1}}});
    // The dispatch itself succeeds, and the true inside it means that the event was ignored.
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
  });
}

// Routing remembers what each sub-tree covers to skip those the pointer misses; instances
// that come and go below a repeated node must not be hidden by what it remembered.
TEST(WindowInput, ACursorTheWindowDrawsFollowsThePointerUntilItLeaves) {
  on_fresh_thread([] {
    InputScene s;
    // A 4x4 cursor whose hot spot lies beyond its right edge: it is held at the last column.
    s.adapter->software_cursor = SoftwareCursor{
        graphics::Image(graphics::ImageInner::embedded({}, graphics::SharedImageBuffer::rgba8(graphics::SharedRgba8Buffer::make(4, 4)))),
        10, 1};
    // Gives the place of the drawn cursor, or nullopt when there is none.
    const auto overlay_rect = [&s]() -> std::optional<LogicalRect> {
      const auto& overlay = s.window().image_overlay(ImageOverlaySlot::software_cursor);
      if (!overlay) return std::nullopt;
      return overlay->rect;
    };
    s.dispatch(E{E::PointerMoved{{20, 30}}});
    // The hot spot x of 10 is held at 3, the last column of a cursor 4 wide, so the image starts
    // at 20 - 3 = 17. Its y of 1 is within the image and gives 30 - 1 = 29.
    EXPECT_EQ(overlay_rect(), (LogicalRect{17, 29, 4, 4}));
    // The shape stays, so the backend is not asked again, but the drawn cursor moves.
    s.dispatch(E{E::PointerMoved{{50, 60}}});
    // The adapter has one entry for each cursor it was asked to show, so the count of 1 covers
    // both moves.
    EXPECT_EQ(s.adapter->cursors.size(), 1u);
    EXPECT_EQ(overlay_rect(), (LogicalRect{47, 59, 4, 4}));
    s.dispatch(E{E::PointerExited{}});
    EXPECT_EQ(overlay_rect(), std::nullopt);
  });
}

// The first move lets routing see the empty holder at a time when nothing lies below it. The row
// added next reaches outside the holder's zero size, so a remembered area that was not renewed
// would hide it from the second move.
TEST(WindowInput, InstancesAddedOrRemovedBetweenEventsAreRoutedTo) {
  on_fresh_thread([] {
    BareWindow w;
    // Sized like a layout's row: the pointer is always outside it.
    const std::uint32_t holder = w.items.add<Recorder>(0, {0, 0, 0, 0});
    const std::uint32_t rows = w.items.add_dynamic(holder);
    w.start();
    w.dispatch(E{E::PointerMoved{{15, 15}}});
    // The local handle keeps the row alive after it is taken out of the tree, so its item still
    // exists when the last move is routed.
    item_tree::ItemTreeRc row = ItemsTree::make_sub_tree(w.tree, rows, 0);
    ItemsTree::of(row).add<Recorder>(0, {10, 10, 20, 20});
    ItemsTree::of(row).item<Recorder>(0).name = "row";
    ItemsTree::of(row).item<Recorder>(0).log = &w.log;
    w.items.set_instances(rows, {row});
    w.dispatch(E{E::PointerMoved{{16, 16}}});
    w.items.set_instances(rows, {});
    w.dispatch(E{E::PointerMoved{{17, 17}}});
    // The row starts at (10, 10), so the move to (16, 16) is logged as 6,6. The move after the
    // removal adds no line of its own, just the exit.
    EXPECT_EQ(w.log, (std::vector<std::string>{"row moved 6,6", "row exit"}));
  });
}

// A window whose Flickable fills its height, over content 1000 high; `target`, a
// focusable item of that content, sits at y 300 to 350.
struct ScrollingWindow {
  std::shared_ptr<testing::TestPlatformState> platform = TestPlatform::install(false);
  std::shared_ptr<TestWindowAdapter> adapter = TestWindowAdapter::make();
  item_tree::ItemTreeRc tree = ItemsTree::make();
  // Points into the tree and is valid as long as the tree is.
  items::Flickable* flickable = nullptr;
  std::uint32_t target = 0;

  explicit ScrollingWindow(float height) {
    adapter->physical_size = {200, static_cast<std::uint32_t>(height)};
    ItemsTree& items = ItemsTree::of(tree);
    items.add<items::WindowItem>(0, {0, 0, 200, height});
    const std::uint32_t flickable_index = items.add<items::Flickable>(0);
    // This is item 2, the number under which HoverRows adds its rows; adding an item before it
    // would break that.
    const std::uint32_t viewport = items.add<items::Empty>(flickable_index);
    target = items.add<Recorder>(viewport, {0, 300, 10, 50});
    flickable = &items.item<items::Flickable>(flickable_index);
    flickable->content_width.set({100});
    flickable->content_height.set({1000});
    items::WindowItem* root = &items.item<items::WindowItem>(0);
    // The visible height is bound to the root's height, so a Resized event changes the area that
    // the target must fit in.
    items.geometry(flickable_index).set_binding([root] { return LogicalRect{0, 0, 100, root->height.get().value}; });
    // Scrolling moves the viewport: content_y is 0 at the top and negative further down. At -250,
    // the target at y 300 appears at y 50 of the window.
    items.geometry(viewport).set_binding([f = flickable] {
      return LogicalRect{f->content_x.get().value, f->content_y.get().value, 100, 1000};
    });
    items.set_window_adapter(adapter);
    items.init_items(tree);
    adapter->inner().set_component(tree);
  }
  // Moves the fake clock far ahead and updates once, so a running scroll animation reaches its end
  // in a single step.
  void settle() {
    platform->now += std::chrono::seconds(5);
    context::current_context()->update_timers_and_animations();
  }
};

TEST(WindowInput, TheFocusItemIsScrolledIntoView) {
  on_fresh_thread([] {
    ScrollingWindow w(100);
    w.adapter->inner().set_focus_item(item_tree::ItemRc(w.tree, w.target), true, items::FocusReason::tab_navigation);
    w.settle();
    // The target ends at y 350 and 100 are visible, so 100 - 350 = -250 brings its lower edge to
    // the lower edge of the window. The tolerance allows for the animated value.
    EXPECT_NEAR(w.flickable->content_y.get().value, -250, 0.5);
  });
  // A window made smaller scrolls it back into view at once.
  on_fresh_thread([] {
    ScrollingWindow w(400);
    w.adapter->inner().set_focus_item(item_tree::ItemRc(w.tree, w.target), true, items::FocusReason::tab_navigation);
    w.settle();
    // In a window 400 high the target at 300 to 350 is visible already, so focusing it scrolls
    // nothing.
    EXPECT_EQ(w.flickable->content_y.get().value, 0);
    ASSERT_TRUE(w.adapter->window().dispatch_event_with_result(E{E::Resized{{200, 200}}}));
    // With 200 visible, 200 - 350 = -150. There is no settle() in between, so the resize has to
    // set the position without an animation.
    EXPECT_EQ(w.flickable->content_y.get().value, -150);
  });
}

// Rows 60 high in a scrolling window, each a TouchArea, under a pointer that stays put.
struct HoverRows {
  ScrollingWindow w{100};
  // These pointers stay in use while more items are added, which relies on the tree not moving its
  // items.
  std::vector<items::TouchArea*> rows;

  HoverRows() {
    ItemsTree& items = ItemsTree::of(w.tree);
    for (std::uint32_t row = 0; row < 3; ++row) {
      // Item 2 is the viewport, so the rows scroll with the content. They cover y 0 to 60, 60 to
      // 120 and 120 to 180.
      const std::uint32_t index = items.add<items::TouchArea>(2, {0, 60.0f * static_cast<float>(row), 100, 60});
      rows.push_back(&items.item<items::TouchArea>(index));
      rows.back()->enabled.set(true);
    }
    w.flickable->interactive.set(true);
    // ScrollingWindow already initialised the tree in its constructor; the rows came later, so the
    // items are initialised once more.
    items.init_items(w.tree);
  }
  // Returns true when the wheel was accepted, the reverse of what the dispatch reports. A negative
  // dy scrolls towards the end of the content.
  bool wheel(LogicalPosition at, float dy) {
    auto result = w.adapter->window().dispatch_event_with_result(E{E::Internal{input::InternalEventBox::make(
        input::MouseEvent::wheel(at, 0, dy, input::GesturePhase::updated))}});
    return result && !*result;
  }
  std::vector<bool> hover() const {
    std::vector<bool> out;
    for (const items::TouchArea* row : rows) out.push_back(row->has_hover.get());
    return out;
  }
  // Lets the scroll animation run to its end, frame by frame.
  void frames(int count) {
    // Steps of 16 ms let each update see an intermediate position, as on a real display; 40 of
    // them make 640 ms.
    for (int frame = 0; frame < count; ++frame) {
      w.platform->now += std::chrono::milliseconds(16);
      context::current_context()->update_timers_and_animations();
    }
  }
};

// The pointer stays at y 30. After a scroll by -60 the second row covers y 0 to 60 of the window,
// and after another the third does. No pointer event follows the wheel, so the new hover has to
// come from the updates run by frames().
TEST(WindowInput, HoverFollowsTheRowsAWheelScrollBringsUnderTheStillPointer) {
  on_fresh_thread([] {
    HoverRows r;
    ASSERT_TRUE(r.w.adapter->window().dispatch_event_with_result(E{E::PointerMoved{{50, 30}}}));
    EXPECT_EQ(r.hover(), (std::vector<bool>{true, false, false}));
    ASSERT_TRUE(r.wheel({50, 30}, -60));
    r.frames(40);
    EXPECT_NEAR(r.w.flickable->content_y.get().value, -60, 0.5);
    EXPECT_EQ(r.hover(), (std::vector<bool>{false, true, false}));
    // A second notch goes on from there.
    ASSERT_TRUE(r.wheel({50, 30}, -60));
    r.frames(40);
    EXPECT_EQ(r.hover(), (std::vector<bool>{false, false, true}));
  });
  // A pointer that left the window meanwhile hovers nothing after the scroll.
  on_fresh_thread([] {
    HoverRows r;
    ASSERT_TRUE(r.w.adapter->window().dispatch_event_with_result(E{E::PointerMoved{{50, 30}}}));
    ASSERT_TRUE(r.wheel({50, 30}, -60));
    // The pointer leaves before the first frame, so the second row arrives under a position that
    // no longer counts.
    ASSERT_TRUE(r.w.adapter->window().dispatch_event_with_result(E{E::PointerExited{}}));
    r.frames(40);
    EXPECT_EQ(r.hover(), (std::vector<bool>{false, false, false}));
  });
}

// A wheel over a list too short to scroll, which nothing takes, leaves the row under the
// pointer hovered, although the row's touch area let it pass.
TEST(WindowInput, AWheelThatScrollsNothingKeepsTheHover) {
  on_fresh_thread([] {
    HoverRows r;
    // The content is now exactly as high as the visible 100, which leaves no distance to scroll.
    r.w.flickable->content_height.set({100});
    ASSERT_TRUE(r.w.adapter->window().dispatch_event_with_result(E{E::PointerMoved{{50, 30}}}));
    // False from wheel() means that the event was ignored. The touch area and the Flickable both
    // let it pass, and that must not clear the hover.
    EXPECT_FALSE(r.wheel({50, 30}, 60));
    r.frames(40);
    EXPECT_EQ(r.w.flickable->content_y.get().value, 0);
    EXPECT_EQ(r.hover(), (std::vector<bool>{true, false, false}));
  });
}

TEST(WindowInput, TouchPointsAndBackendEventsArriveThroughInternalEvents) {
  on_fresh_thread([] {
    InputScene s;
    // Passes on the answer of dispatch(), so false means that the touch was accepted.
    auto touch = [&s](std::uint32_t id, input::TouchPhase phase, LogicalPosition at) {
      return s.dispatch(E{E::Internal{input::InternalEventBox::make(input::TouchEvent{id, at, phase, {}})}});
    };
    EXPECT_FALSE(touch(4, input::TouchPhase::started, {10, 10}));
    EXPECT_FALSE(touch(4, input::TouchPhase::moved, {12, 10}));
    EXPECT_FALSE(touch(4, input::TouchPhase::ended, {12, 11}));
    // A single finger acts as the pointer with the left button. Lifting it gives two lines, the
    // release and an exit, because no pointer stays behind over the item.
    EXPECT_EQ(s.log, (std::vector<std::string>{"below pressed 10,10 #0", "below moved 12,10",
                                                "below released 12,11 #0", "below exit"}));
    // A move of a finger that is not down makes no event and is ignored.
    EXPECT_TRUE(touch(9, input::TouchPhase::moved, {1, 1}));

    s.log.clear();
    input::InternalKeyEvent key;
    key.event.text = "q";
    // Ignored because this scene gives no item the focus, so the key has no receiver.
    EXPECT_TRUE(s.dispatch(E{E::Internal{input::InternalEventBox::make(key)}}));
    EXPECT_FALSE(s.dispatch(E{E::Internal{input::InternalEventBox::make(input::MouseEvent::exit())}}));
    EXPECT_FALSE(s.dispatch(E{E::Internal{input::InternalEventBox::make(
        input::MouseEvent::pressed({3, 4}, items::PointerEventButton::left))}}));
    // The exit was accepted but left no line, as the end of the touch had already taken the
    // pointer off the item. The key left none either.
    EXPECT_EQ(s.log, (std::vector<std::string>{"below pressed 3,4 #0"}));
  });
}

TEST(WindowInput, AModifierKeyMovesThePointerAgainWhereItIs) {
  on_fresh_thread([] {
    InputScene s;
    s.dispatch(E{E::KeyPressed{"\x10"}});  // no pointer yet: no move
    s.dispatch(E{E::PointerMoved{{5, 6}}});
    // The position is known by now, so the release repeats the move at the same place and items
    // can react to the changed modifiers.
    s.dispatch(E{E::KeyReleased{"\x10"}});
    EXPECT_EQ(s.log, (std::vector<std::string>{"below moved 5,6", "below moved 5,6"}));
  });
}

// The same failure is met through both entry points. dispatch_event_with_result() hands the error
// to the caller, while dispatch_event() returns nothing and writes it to the platform's debug
// output.
TEST(WindowInput, ResizeFailuresAreReturned) {
  on_fresh_thread([] {
    InputScene s;
    s.adapter->fake_renderer().fail_resize = true;
    auto result = s.adapter->window().dispatch_event_with_result(E{E::Resized{{10, 10}}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "surface lost");
    s.adapter->window().dispatch_event(E{E::Resized{{10, 10}}});
    // A single line shows that the first call, which returned its error, did not print it too.
    EXPECT_EQ(s.platform->debug_lines, (std::vector<std::string>{"Tarno: window event failed: surface lost"}));
  });
}

// A window whose focused recorder takes printable keys, and a menu bar
// File:1 [ Open:3 "q", Close:4 "w" ], Quit:2 "q", flattened File, Quit, Open, Close.
struct MenuBarWindow : BareWindow {
  item_tree::ItemTreeRc menu_tree = ItemsTree::make();
  // The test's own reference is what keeps the menu alive; the shortcut setup does not hold it, as
  // AMenuThatIsGoneTakesNoKeys shows.
  tarno_vtable::VRc<MenuVTable, MenuFromItemTree> menu;

  MenuBarWindow() {
    // The recorder becomes item 1, the number that the focus call below uses.
    items.item<Recorder>(recorder(0, {0, 0, 200, 100}, "focus")).accepts_keys = true;
    start();
    window().set_focus_item(item_tree::ItemRc(tree, 1), true, items::FocusReason::programmatic);
    ItemsTree& menu_items = ItemsTree::of(menu_tree);
    menu_items.add<items::Empty>(0);
    // The second value is the number of the parent entry. Entries are numbered from 1 in this
    // order after the root, so "Open" and "Close" with parent 1 are children of "File".
    const struct {
      const char* title;
      std::uint32_t parent;
      const char* key;
    } specs[] = {{"File", 0, ""}, {"Quit", 0, "q"}, {"Open", 1, "q"}, {"Close", 1, "w"}};
    for (const auto& spec : specs) {
      const std::uint32_t index = menu_items.add<items::MenuItem>(spec.parent);
      items::MenuItem& item = menu_items.item<items::MenuItem>(index);
      item.title.set(string::SharedString(spec.title));
      item.enabled.set(true);
      item.shortcut.set(input::make_keys(spec.key, {}, false, false));
      // The handler writes to this window's log through this, so the struct must not be moved. The
      // title is copied into the handler.
      item.activated.set_handler([this, title = std::string(spec.title)] { log.push_back("activated " + title); });
    }
    menu_items.init_items(menu_tree);
    menu = tarno_vtable::VRc<MenuVTable, MenuFromItemTree>::make(menu_tree);
    window().setup_menubar_shortcuts(MenuRc(menu));
    // Setting the focus may already have left lines; the tests compare the whole log and need it
    // empty.
    log.clear();
  }
  items::MenuItem& item(std::uint32_t index) { return ItemsTree::of(menu_tree).item<items::MenuItem>(index); }
  // True when the window ignored the event.
  bool ignored(const WindowEvent& event) {
    auto result = adapter->window().dispatch_event_with_result(event);
    EXPECT_TRUE(result);
    return result && *result;
  }
};

// "Quit" and "Open" share a shortcut. "Quit" comes first in flattened order, since the top-level
// entries precede the children of "File", so it is activated and "Open" is just the reason for the
// warning.
TEST(WindowMenuBarShortcuts, ThePressActivatesTheFirstEntryInFlattenedOrderAndWarnsOfTheSecond) {
  on_fresh_thread([] {
    MenuBarWindow w;
    // The entries are defined with a lower-case "q", and the upper-case key finds them.
    EXPECT_FALSE(w.ignored(E{E::KeyPressed{"Q"}}));
    EXPECT_EQ(w.log, (std::vector<std::string>{"activated Quit"}));
    EXPECT_EQ(w.platform->debug_lines, (std::vector<std::string>{"Warning: Ambiguous menubar shortcut: Q"}));

    // The release is swallowed without activating anything.
    EXPECT_FALSE(w.ignored(E{E::KeyReleased{"q"}}));
    EXPECT_FALSE(w.ignored(E{E::KeyPressed{"w"}}));
    EXPECT_EQ(w.log, (std::vector<std::string>{"activated Quit", "activated Close"}));
    // "w" belongs to "Close" alone, so no second warning is added.
    EXPECT_EQ(w.platform->debug_lines.size(), 1u);
  });
}

TEST(WindowMenuBarShortcuts, KeysWithoutAShortcutReachTheFocusItem) {
  on_fresh_thread([] {
    MenuBarWindow w;
    EXPECT_FALSE(w.ignored(E{E::KeyPressed{"x"}}));
    // The focus item hears a key twice, in the capture step and then as the key itself, and
    // accepts it because accepts_keys is set.
    EXPECT_EQ(w.log, (std::vector<std::string>{"focus capture x", "focus key x"}));
  });
}

TEST(WindowMenuBarShortcuts, FollowChangesOfTheMenu) {
  on_fresh_thread([] {
    MenuBarWindow w;
    // Changed after setup_menubar_shortcuts() and without calling it again. "Open" gives up "q",
    // which leaves "Quit" as its single owner, so the warning must disappear too.
    w.item(3).shortcut.set(input::make_keys("e", {}, false, false));
    EXPECT_FALSE(w.ignored(E{E::KeyPressed{"e"}}));
    EXPECT_FALSE(w.ignored(E{E::KeyPressed{"q"}}));
    EXPECT_EQ(w.log, (std::vector<std::string>{"activated Open", "activated Quit"}));
    EXPECT_TRUE(w.platform->debug_lines.empty());
  });
}

TEST(WindowMenuBarShortcuts, AMenuThatIsGoneTakesNoKeys) {
  on_fresh_thread([] {
    MenuBarWindow w;
    // Drops the last strong reference. The shortcuts are still set up, but "q" must now pass them
    // by and go to the focus item.
    w.menu = {};
    EXPECT_FALSE(w.ignored(E{E::KeyPressed{"q"}}));
    EXPECT_EQ(w.log, (std::vector<std::string>{"focus capture q", "focus key q"}));
  });
}

}  // namespace
}  // namespace i_tarno_core::window
