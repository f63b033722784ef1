/*
 * Opens and closes popups on a test window and checks their placement, replacement, focus,
 * repainting and use of a window of their own. PopupScene builds the window with two anchors, and
 * its show method sends a popup tree through show_popup, whose callback writes to log while
 * focusable items write to focus_log. Popup ids count up from 1 in the order of showing and are
 * not reused, while the index into active_popups shifts as popups close. Changes to a popup's
 * position or size take effect at the next update of timers and animations, not at the write.
 */
#include "core/window/popup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window.h"
#include "test_focusable_item.h"

namespace i_tarno_core::window {
namespace {

using i_tarno_core::testing::ItemsTree;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

// A 200x100 window whose root holds two anchors; popups are WindowItem trees.
struct PopupScene {
  // Members are initialised in the order they are declared, so the platform is installed before
  // the adapter and the tree are made.
  std::shared_ptr<testing::TestPlatformState> platform = TestPlatform::install(false);
  std::shared_ptr<TestWindowAdapter> adapter = TestWindowAdapter::make();
  item_tree::ItemTreeRc tree = ItemsTree::make();
  std::vector<std::string> log;
  std::vector<std::string> focus_log;
  // Indices follow the order of the add calls in the constructor: the window item takes 0, the
  // plain anchor 1 and the focusable one 2. Another item added before these would shift them.
  static constexpr std::uint32_t first_anchor = 1, second_anchor = 2;

  PopupScene() {
    adapter->physical_size = {200, 100};
    ItemsTree& items = ItemsTree::of(tree);
    items.add<items::WindowItem>(0, {0, 0, 200, 100});
    items.add<items::Empty>(0, {10, 20, 5, 5});
    items.add<testing::Focusable>(0, {30, 40, 5, 5});
    // The item keeps a pointer to the scene's own log, so the scene must not be moved or copied
    // once it is built.
    items.item<testing::Focusable>(second_anchor).log = &focus_log;
    items.item<testing::Focusable>(second_anchor).name = "anchor";
    items.set_window_adapter(adapter);
    items.init_items(tree);
    // The tree is handed to the window last, when its items are complete, know their adapter and
    // have been initialised.
    window().set_component(tree);
  }
  // Open popups and their trees hold the adapter; closing them lets it go.
  ~PopupScene() { window().close_all_popups(); }
  WindowInner& window() { return adapter->inner(); }
  item_tree::ItemRc anchor(std::uint32_t index) { return {tree, index}; }

  // A popup of `width` x `height` whose tree draws into `host` (this window by default).
  item_tree::ItemTreeRc popup_tree(float width, float height, window::WindowAdapterRc host = nullptr) {
    item_tree::ItemTreeRc popup = ItemsTree::make();
    ItemsTree& items = ItemsTree::of(popup);
    items.add<items::WindowItem>(0, {0, 0, width, height});
    // The size is given twice, as the geometry in the tree and as the root item's own properties.
    // The test of a shrinking popup binds the first to the second and then changes the property.
    items.item<items::WindowItem>(0).width.set(LogicalLength{width});
    items.item<items::WindowItem>(0).height.set(LogicalLength{height});
    // The adapter set here decides where the popup appears: with the scene's own it is drawn
    // inside the window, with another it gets a window to itself.
    items.set_window_adapter(host ? host : adapter);
    return popup;
  }
  std::uint32_t show(const std::string& name, item_tree::ItemTreeRc popup, std::uint32_t anchor_index,
                     PopupKind kind = PopupKind::focus, std::function<LogicalPosition()> at = [] {
                       return LogicalPosition{5, 5};
                     }) {
    // The position is a function and not a value, because it is evaluated again when something it
    // reads changes. Its result is relative to the anchor item, so the default of (5, 5) is an
    // offset from there.
    return window().show_popup(PopupRequest{popup, std::move(at), PopupClosePolicy::close_on_click,
                                            anchor(anchor_index), kind, [this, name](bool open) {
                                              log.push_back(name + (open ? " open" : " closed"));
                                            }});
  }
  std::vector<std::uint32_t> open_ids() {
    std::vector<std::uint32_t> ids;
    // Oldest first, the order in which active_popups keeps them.
    for (const auto& popup : window().active_popups()) ids.push_back(popup->id);
    return ids;
  }
  LogicalPosition location(std::size_t index) {
    // Meant for popups drawn inside the window. std::get throws when the variant holds something
    // other than a position. The index is the place in the list of open popups and not the id.
    return std::get<LogicalPosition>(window().active_popups()[index]->location);
  }
};

TEST(Popup, PlacedAtItsParentAndKeptInsideTheWindow) {
  on_fresh_thread([] {
    PopupScene s;
    s.show("fits", s.popup_tree(50, 20), PopupScene::first_anchor);
    // The anchor lies at (10, 20), and the offset of (5, 5) leads to (15, 25).
    EXPECT_EQ(s.location(0), (LogicalPosition{15, 25}));
    s.show("wide", s.popup_tree(300, 20), PopupScene::second_anchor);
    // From the anchor at (30, 40) the popup would start at (35, 45), but at 300 wide it does not
    // fit into 200 and is pushed to x = 0. Its y stays at 45.
    EXPECT_EQ(s.location(1), (LogicalPosition{0, 45}));
    EXPECT_EQ(s.open_ids(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(s.window().popups_generation(), 2u);
  });
}

TEST(Popup, ASecondPopupOfTheSameParentReplacesTheFirst) {
  on_fresh_thread([] {
    PopupScene s;
    s.show("a", s.popup_tree(10, 10), PopupScene::first_anchor);
    s.show("b", s.popup_tree(10, 10), PopupScene::first_anchor);
    // The first popup reports its closing before the second reports that it is open, so a parent
    // is not told of two open popups at once.
    EXPECT_EQ(s.log, (std::vector<std::string>{"a open", "a closed", "b open"}));
    EXPECT_EQ(s.open_ids(), (std::vector<std::uint32_t>{2}));
    s.window().close_popup(99);  // unknown: nothing
    // Setting the component, even the same tree again, closes the popups that are open.
    s.window().set_component(s.tree);
    EXPECT_TRUE(s.open_ids().empty());
    EXPECT_EQ(s.log.back(), "b closed");
  });
}

// A popup of an item inside another popup drawn in the window is placed through that
// popup, and a second popup of a parent replaces that parent's popup alone, whatever
// popups closed in between.
TEST(Popup, APopupOfAnItemInAPopupIsPlacedThroughItAndReplacedAlone) {
  on_fresh_thread([] {
    PopupScene s;
    s.show("a", s.popup_tree(10, 10), PopupScene::first_anchor);
    item_tree::ItemTreeRc outer = s.popup_tree(60, 40);
    const std::uint32_t inside = ItemsTree::of(outer).add<items::Empty>(0, {7, 8, 5, 5});
    const std::uint32_t outer_id = s.show("outer", outer, PopupScene::second_anchor);
    // The outer popup lies at its anchor (30, 40) plus (5, 5).
    EXPECT_EQ(s.location(1), (LogicalPosition{35, 45}));
    const auto show_inside = [&](const std::string& name) {
      return s.window().show_popup(PopupRequest{s.popup_tree(10, 10), [] { return LogicalPosition{1, 1}; },
                                                PopupClosePolicy::close_on_click, item_tree::ItemRc(outer, inside),
                                                PopupKind::no_focus, [&s, name](bool open) {
                                                  s.log.push_back(name + (open ? " open" : " closed"));
                                                }});
    };
    show_inside("b");
    // The places add up through the outer popup: 35 + 7 + 1 = 43 and 45 + 8 + 1 = 54.
    EXPECT_EQ(s.location(2), (LogicalPosition{43, 54}));
    // Closing the first popup moves the others down one place in the list. Replacing "b" by "c"
    // must still find the right one, which a remembered index would miss.
    s.window().close_popup(1);
    const std::uint32_t c = show_inside("c");
    EXPECT_EQ(s.open_ids(), (std::vector<std::uint32_t>{outer_id, c}));
    EXPECT_EQ(s.location(1), (LogicalPosition{43, 54}));
    EXPECT_EQ(s.log, (std::vector<std::string>{"a open", "outer open", "b open", "a closed", "b closed", "c open"}));
  });
}

TEST(Popup, ClosingAMenuClosesTheMenusOpenedAfterIt) {
  on_fresh_thread([] {
    PopupScene s;
    // Parents in the popups' own trees, so that none replaces another.
    item_tree::ItemTreeRc menu = s.popup_tree(10, 10);
    const std::uint32_t first = s.show("menu", menu, PopupScene::first_anchor, PopupKind::menu);
    item_tree::ItemTreeRc sub = s.popup_tree(10, 10);
    // The parent is the root of the menu's own tree, which makes this a submenu of it. With the
    // same parent as the menu it would have replaced it.
    s.window().show_popup(PopupRequest{sub, [] { return LogicalPosition{}; }, PopupClosePolicy::close_on_click,
                                       item_tree::ItemRc(menu, 0), PopupKind::menu,
                                       [&s](bool open) { s.log.push_back(open ? "sub open" : "sub closed"); }});
    s.window().show_popup(PopupRequest{s.popup_tree(10, 10), [] { return LogicalPosition{}; },
                                       PopupClosePolicy::close_on_click, item_tree::ItemRc(sub, 0), PopupKind::focus,
                                       [&s](bool open) { s.log.push_back(open ? "dialog open" : "dialog closed"); }});
    s.show("tooltip", s.popup_tree(10, 10), PopupScene::second_anchor, PopupKind::no_focus);
    // The openings are dropped, so that the next comparison sees the closings alone.
    s.log.clear();
    s.window().close_popup(first);
    EXPECT_EQ(s.log, (std::vector<std::string>{"menu closed", "sub closed"}));
    // The dialog stays open although its parent item belongs to the closed submenu, and so does
    // the tooltip. Being opened later is not enough: the popup must itself be a menu to close
    // along with one.
    EXPECT_EQ(s.open_ids(), (std::vector<std::uint32_t>{3, 4}));
    // The top popup is the one opened last, here the tooltip with id 4.
    s.window().close_top_popup();
    EXPECT_EQ(s.log.back(), "tooltip closed");
    s.window().close_all_popups();
    EXPECT_EQ(s.log.back(), "dialog closed");
  });
}

TEST(Popup, APopupThatTakesTheFocusGivesItBack) {
  on_fresh_thread([] {
    PopupScene s;
    s.window().set_focus_item(s.anchor(PopupScene::second_anchor), true, items::FocusReason::programmatic);
    const std::uint32_t id = s.show("p", s.popup_tree(10, 10), PopupScene::first_anchor, PopupKind::focus);
    // The popup has taken the focus away from the anchor, but its tree holds no item to receive
    // it, so the window has no focus item for now.
    EXPECT_EQ(s.window().focus_item(), std::nullopt);
    s.window().close_popup(id);
    EXPECT_EQ(s.window().focus_item(), s.anchor(PopupScene::second_anchor));
    // A line ends with the number of the reason. It is 0 where the test set the focus itself and 3
    // where the popup took the focus or gave it back.
    EXPECT_EQ(s.focus_log, (std::vector<std::string>{"in anchor 0", "out anchor 3", "in anchor 3"}));
    // A tooltip leaves the focus where it is.
    s.show("tip", s.popup_tree(10, 10), PopupScene::first_anchor, PopupKind::no_focus);
    EXPECT_EQ(s.window().focus_item(), s.anchor(PopupScene::second_anchor));
  });
}

// A field of the popup that takes the focus as the popup's parts are made, as a field
// opened to be typed into does: it keeps the focus, and closing the popup gives the focus
// back to what had it before.
TEST(Popup, AFieldThatTakesTheFocusAsThePopupIsMadeKeepsIt) {
  // A dynamic part of the popup, made when the popup is: its making focuses the field.
  struct FocusingPart : testing::DynamicSource {
    // Run at the first instantiation and then discarded.
    std::function<void()> made;
    item_tree::VisitResult visit(item_tree::TraversalOrder, item_tree::ItemVisitorRefMut) override {
      return item_tree::VisitResult::continue_visit();
    }
    item_tree::SubtreeRange range() override { return {}; }
    void instance(std::size_t, item_tree::ItemTreeWeak&) override {}
    bool ensure_instantiated() override {
      // The exchange empties made before the call, so another pass, even one reached from inside
      // the callback, does not move the focus a second time. It also lets go of the closure
      // afterwards, and with it the closure's hold on the popup's tree.
      if (made) std::exchange(made, nullptr)();
      return false;
    }
  };
  on_fresh_thread([] {
    PopupScene s;
    s.window().set_focus_item(s.anchor(PopupScene::second_anchor), true, items::FocusReason::programmatic);
    item_tree::ItemTreeRc popup = s.popup_tree(40, 30);
    ItemsTree& items = ItemsTree::of(popup);
    const std::uint32_t field = items.add<testing::Focusable>(0, {0, 0, 10, 10});
    items.item<testing::Focusable>(field).log = &s.focus_log;
    items.item<testing::Focusable>(field).name = "field";
    const std::uint32_t part = items.add_dynamic(0);
    auto source = std::make_unique<FocusingPart>();
    source->made = [&s, popup, field] {
      s.window().set_focus_item(item_tree::ItemRc(popup, field), true, items::FocusReason::programmatic);
    };
    items.set_source(part, std::move(source));
    const std::uint32_t id = s.show("p", popup, PopupScene::first_anchor);
    // Taking the focus for the popup must not come after its parts are made, or it would clear the
    // field that has just been focused.
    EXPECT_EQ(s.window().focus_item(), item_tree::ItemRc(popup, field));
    s.window().close_popup(id);
    EXPECT_EQ(s.window().focus_item(), s.anchor(PopupScene::second_anchor));
    // The anchor loses the focus before the field gains it, so the popup remembers the anchor, and
    // not its own field, as the item to give the focus back to.
    EXPECT_EQ(s.focus_log, (std::vector<std::string>{"in anchor 0", "out anchor 3", "in field 0", "out field 3",
                                                      "in anchor 3"}));
  });
}

TEST(Popup, FollowsWhatItsPositionReadsAfterTheNextTimerTick) {
  on_fresh_thread([] {
    PopupScene s;
    properties::Property<float> x(5);
    // The position reads x, and through that read the popup comes to depend on it.
    s.show("p", s.popup_tree(10, 10), PopupScene::first_anchor, PopupKind::focus, [&x] {
      return LogicalPosition{x.get(), 0};
    });
    EXPECT_EQ(s.location(0), (LogicalPosition{15, 20}));
    x.set(50);
    EXPECT_EQ(s.location(0), (LogicalPosition{15, 20}));  // never inside the write
    context::current_context()->update_timers_and_animations();
    // The anchor's x of 10 plus the new 50 gives 60, while y stays at the anchor's 20.
    EXPECT_EQ(s.location(0), (LogicalPosition{60, 20}));
  });
}

TEST(Popup, AShrinkingPopupRepaintsAllItCovered) {
  on_fresh_thread([] {
    PopupScene s;
    item_tree::ItemTreeRc popup = s.popup_tree(40, 30);
    ItemsTree& items = ItemsTree::of(popup);
    items::WindowItem& root = items.item<items::WindowItem>(0);
    // Ties the root's rectangle to its size properties, so that setting the width below really
    // shrinks the popup.
    items.geometry(0).set_binding([&root] { return LogicalRect{0, 0, root.width.get().value, root.height.get().value}; });
    s.show("p", popup, PopupScene::first_anchor);
    // Opening the popup has marked areas as dirty too. They are cleared so that the boxes looked
    // at later come from the shrinking alone.
    s.adapter->fake_renderer().dirty_boxes.clear();
    root.width.set(LogicalLength{20});
    context::current_context()->update_timers_and_animations();
    // The popup sits at (15, 25); the strip it left, up to x = 55, is repainted too.
    float right = 0;
    // The largest right edge is enough here: the shrunken popup ends at 15 + 20 = 35, so a box
    // reaching 55 must cover the strip that was left.
    for (const LogicalRect& box : s.adapter->fake_renderer().dirty_boxes) right = std::max(right, box.x + box.width);
    EXPECT_EQ(right, 55);
  });
}

// A popup that moves repaints what it drew past its own rectangle at the old place: its
// drop shadow left a strip there.
TEST(Popup, AMovedPopupRepaintsItsShadowWhereItWas) {
  on_fresh_thread([] {
    PopupScene s;
    item_tree::ItemTreeRc popup = s.popup_tree(40, 30);
    ItemsTree& items = ItemsTree::of(popup);
    auto& shadow = items.item<items::BoxShadow>(items.add<items::BoxShadow>(0, {0, 0, 40, 30}));
    shadow.color.set(graphics::Color{0, 0, 0, 255});
    // The shadow is as large as the popup but lies 30 to the right, so part of it falls outside
    // the popup's own rectangle.
    shadow.offset_x.set(LogicalLength{30});
    properties::Property<float> x(5);
    s.show("p", popup, PopupScene::first_anchor, PopupKind::focus, [&x] { return LogicalPosition{x.get(), 0}; });
    EXPECT_EQ(s.location(0), (LogicalPosition{15, 20}));
    s.adapter->fake_renderer().dirty_boxes.clear();
    x.set(105);
    context::current_context()->update_timers_and_animations();
    EXPECT_EQ(s.location(0), (LogicalPosition{115, 20}));
    // The old shadow lay at x 45 to 85, outside the popup's old (15 to 55) and new rectangles.
    const auto covers = [&](float px, float py) {
      // Looks for a box around the point and does not compare the boxes themselves, so the
      // repainted area may be split or joined in any way.
      return std::ranges::any_of(s.adapter->fake_renderer().dirty_boxes, [&](const LogicalRect& box) {
        return box.x <= px && px < box.x + box.width && box.y <= py && py < box.y + box.height;
      });
    };
    // At x = 75 there was nothing but the old shadow: the old popup ended at 55 and the new one
    // starts at 115.
    EXPECT_TRUE(covers(75, 35));
    // At x = 175 there is nothing but the new shadow, which reaches from 145 to 185, while the
    // popup itself ends at 155.
    EXPECT_TRUE(covers(175, 35));
  });
}

TEST(Popup, WhileThePopupOnTopHasItsOwnWindowTheFocusGoesThere) {
  on_fresh_thread([] {
    PopupScene s;
    s.window().set_focus_item(s.anchor(PopupScene::second_anchor), true, items::FocusReason::programmatic);
    auto child = TestWindowAdapter::make();
    // Passing the child adapter makes the popup open in a window of its own.
    item_tree::ItemTreeRc popup = s.popup_tree(40, 30, child);
    ItemsTree& items = ItemsTree::of(popup);
    const std::uint32_t field = items.add<testing::Focusable>(0, {0, 0, 10, 10});
    items.item<testing::Focusable>(field).log = &s.focus_log;
    items.item<testing::Focusable>(field).name = "field";
    s.show("own", popup, PopupScene::first_anchor);

    // The request goes to the opener's window although the item belongs to the popup. It has to be
    // passed on to the child window, and the opener must not keep a focus item as well.
    s.window().set_focus_item(item_tree::ItemRc(popup, field), true, items::FocusReason::tab_navigation);
    EXPECT_EQ(child->inner().focus_item(), item_tree::ItemRc(popup, field));
    EXPECT_EQ(s.window().focus_item(), std::nullopt);
    EXPECT_EQ(s.focus_log, (std::vector<std::string>{"in anchor 0", "out anchor 3", "in field 1"}));

    // Closed, it gives the focus back to the opener's window.
    s.window().close_all_popups();
    EXPECT_EQ(s.window().focus_item(), s.anchor(PopupScene::second_anchor));
  });
}

TEST(Popup, InItsOwnWindowOrDroppedWhenThatWindowCannotShow) {
  on_fresh_thread([] {
    PopupScene s;
    auto child = TestWindowAdapter::make();
    s.show("own", s.popup_tree(40, 30, child), PopupScene::first_anchor);
    // Stops the test here if the popup did not open, since the next line reads the first entry of
    // the list.
    ASSERT_EQ(s.window().active_popups().size(), 1u);
    EXPECT_NE(s.window().active_popups()[0]->own_window(), nullptr);
    EXPECT_EQ(child->visibility, (std::vector<bool>{true}));
    ASSERT_FALSE(child->size_requests.empty());
    EXPECT_EQ(std::get<LogicalSize>(child->size_requests[0]), (LogicalSize{40, 30}));
    // The offset from the anchor is worked out as for a popup drawn inside the window: (10, 20)
    // plus (5, 5).
    EXPECT_EQ(std::get<LogicalPosition>(child->positions[0]), (LogicalPosition{15, 25}));
    s.window().close_all_popups();
    // Closing the popup hides its window, which adds the second entry.
    EXPECT_EQ(child->visibility, (std::vector<bool>{true, false}));

    auto broken = TestWindowAdapter::make();
    // Makes showing the window fail. The popup must then be taken out of the list again, and the
    // error goes to the platform's debug log.
    broken->fail_set_visible = true;
    s.show("broken", s.popup_tree(40, 30, broken), PopupScene::second_anchor);
    EXPECT_TRUE(s.window().active_popups().empty());
    EXPECT_EQ(s.platform->debug_lines, (std::vector<std::string>{"unable to show popup window: no display"}));
    // The log ends with "own": the broken popup never opened.
    EXPECT_EQ(s.log.back(), "own closed");
  });
}

}  // namespace
}  // namespace i_tarno_core::window
