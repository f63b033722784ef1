// The tooltip, context-menu, drag and drop areas' answers to the window's mouse and key
// entries, and what they report.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/items/input_items/input_items.h"
#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/timers/timer.h"

namespace i_tarno_core::items {
namespace {

using input::MouseEvent;
using Kind = InputEventFilterResultKind;
using testing::ItemsTree;
using namespace std::chrono_literals;

using testing::on_fresh_thread;

// Calls the item's filter entry through its static vtable, without a window. The item lives in the
// tree and keeps its state, so successive calls act as one sequence of events; only the cursor is
// new each time.
template <class T>
Kind filter(const item_tree::ItemTreeRc& tree, std::uint32_t index, const MouseEvent& event) {
  MouseCursorInner cursor;
  T& item = ItemsTree::of(tree).item<T>(index);
  return T::static_vtable().input_event_filter_before_children({&T::static_vtable(), &item}, event, {}, {tree, index},
                                                               cursor).kind;
}

// Does the same for the entry that handles the event itself. It does not run the filter first, so
// a test whose item notes something there has to call filter before this.
template <class T>
MouseEventResult input(const item_tree::ItemTreeRc& tree, std::uint32_t index, const MouseEvent& event,
                       MouseCursorInner* cursor_out = nullptr) {
  MouseCursorInner cursor;
  T& item = ItemsTree::of(tree).item<T>(index);
  const MouseEventResult result =
      T::static_vtable().input_event({&T::static_vtable(), &item}, event, {}, {tree, index}, cursor);
  // Copied out whole: the item starts from a fresh cursor, and whatever the caller's variable held
  // is replaced.
  if (cursor_out != nullptr) *cursor_out = cursor;
  return result;
}

TEST(TooltipArea, ShowsOnceThePointerRestedForTheDelayAndHidesOnLeave) {
  on_fresh_thread([] {
    auto platform = testing::TestPlatform::install(false);
    auto advance = [&](std::chrono::milliseconds by) {
      // Time stands still unless now is moved, and a timer that is due fires only in the update
      // call, so both steps are needed, in this order.
      platform->now += by;
      context::current_context()->update_timers_and_animations();
    };
    auto tree = ItemsTree::make();
    ItemsTree::of(tree).add<TooltipArea>(0, {0, 0, 100, 100});
    ItemsTree::of(tree).init_items(tree);
    TooltipArea& area = ItemsTree::of(tree).item<TooltipArea>(0);
    std::vector<std::string> log;
    area.show.set_handler([&] { log.push_back("show"); });
    area.hide.set_handler([&] { log.push_back("hide"); });
    area.delay.set(500);
    EXPECT_EQ(filter<TooltipArea>(tree, 0, MouseEvent::moved({1, 1})), Kind::forward_and_track_exit);
    // The moves cover 1000 ms, twice the delay, but lie 100 ms apart. Each one starts the wait
    // again, so nothing may be shown yet.
    for (int step = 0; step < 10; ++step) {
      advance(100ms);
      filter<TooltipArea>(tree, 0, MouseEvent::moved({1.0f + static_cast<float>(step), 1}));
    }
    EXPECT_TRUE(log.empty());
    // Now 501 ms have passed since the last move, just over the delay of 500.
    advance(501ms);
    EXPECT_EQ(log, (std::vector<std::string>{"show"}));
    // The window tells the items the pointer left through their handlers.
    EXPECT_EQ(input<TooltipArea>(tree, 0, MouseEvent::exit()), MouseEventResult::ignored);
    // The tooltip is already hidden, so a second exit must not report hide again.
    input<TooltipArea>(tree, 0, MouseEvent::exit());
    EXPECT_EQ(log, (std::vector<std::string>{"show", "hide"}));

    // Without a delay the move itself shows the tooltip; the clock is not advanced here.
    area.delay.set(0);
    filter<TooltipArea>(tree, 0, MouseEvent::moved({1, 1}));
    EXPECT_EQ(log.back(), "show");
  });
}

TEST(ContextMenu, TheInnermostEnabledAreaUnderTheClickShowsItsMenu) {
  // outer:0 (0, 0, 200, 200) [ inner:1 (50, 50, 50, 50) ]
  struct Case {
    const char* name;
    LogicalPosition at;
    bool inner_enabled;
    std::vector<std::string> expected;
  };
  // Each position is reported in the coordinates of the area that shows its menu: (60, 60) is (10,
  // 10) for the inner area, which starts at (50, 50), but stays (60, 60) when the outer one takes
  // over.
  const Case cases[] = {
      {"on the inner area", {60, 60}, true, {"inner 10,10"}},
      {"outside the inner area", {10, 10}, true, {"outer 10,10"}},
      {"on a disabled inner area", {60, 60}, false, {"outer 60,60"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = ItemsTree::make();
    ItemsTree& items = ItemsTree::of(tree);
    items.add<ContextMenu>(0, {0, 0, 200, 200});
    items.add<ContextMenu>(0, {50, 50, 50, 50});
    items.init_items(tree);
    std::vector<std::string> log;
    for (std::uint32_t index : {0u, 1u}) {
      ContextMenu& menu = items.item<ContextMenu>(index);
      menu.enabled.set(index == 0 || c.inner_enabled);
      // The index is captured by value because the handler outlives the loop step; the log is
      // shared by both menus and outlives the calls.
      menu.show.set_handler([&log, index](const LogicalPosition& at) {
        log.push_back(std::string(index == 0 ? "outer " : "inner ") + std::to_string(static_cast<int>(at.x)) + "," +
                      std::to_string(static_cast<int>(at.y)));
      });
    }
    // As the window delivers it: the outer filter, then the inner one with the point mapped,
    // then the entries on the way back while nobody accepted.
    const MouseEvent outer_event = MouseEvent::pressed(c.at, PointerEventButton::right);
    MouseEvent inner_event = outer_event;
    // Maps the point into the inner area: (60, 60) becomes (10, 10).
    inner_event.translate({50, 50});
    // The right and bottom edges are outside, so x = 100 would no longer hit the inner area.
    const bool inside_inner = c.at.x >= 50 && c.at.x < 100 && c.at.y >= 50 && c.at.y < 100;
    const Kind outer_kind = filter<ContextMenu>(tree, 0, outer_event);
    bool accepted = false;
    // If the outer filter intercepts, the inner area gets neither its filter nor its input call.
    if (outer_kind != Kind::intercept_event && inside_inner) {
      filter<ContextMenu>(tree, 1, inner_event);
      accepted = input<ContextMenu>(tree, 1, inner_event) == MouseEventResult::accepted;
    }
    // Reached when the inner area was missed or did not accept, as when it is disabled. The outer
    // one then gets the event with its own, unmapped position.
    if (!accepted) input<ContextMenu>(tree, 0, outer_event);
    EXPECT_EQ(log, c.expected);
  }
}

TEST(ContextMenu, TheMenuKeyShowsTheMenuAtTheOrigin) {
  auto tree = ItemsTree::make();
  ItemsTree::of(tree).add<ContextMenu>(0);
  ItemsTree::of(tree).init_items(tree);
  ContextMenu& menu = ItemsTree::of(tree).item<ContextMenu>(0);
  menu.enabled.set(true);
  int shown = 0;
  // Adds 1 only when the position is the origin, so a menu shown elsewhere would leave the count
  // at 0.
  menu.show.set_handler([&](const LogicalPosition& at) { shown += at == LogicalPosition{0, 0}; });
  input::InternalKeyEvent key;
  key.event.text = string::SharedString("\xEF\x9C\xB5");
  EXPECT_EQ(ContextMenuVTable.key_event({&ContextMenuVTable, &menu}, key, {}, {tree, 0}), KeyEventResponse::accepted);
  key.event.text = string::SharedString("a");
  // Any other text is left to others and must not show the menu; the count stays at 1.
  EXPECT_EQ(ContextMenuVTable.key_event({&ContextMenuVTable, &menu}, key, {}, {tree, 0}), KeyEventResponse::ignored);
  EXPECT_EQ(shown, 1);
}

TEST(DragArea, StartsADragPastTheThresholdOnlyWithSomethingToDragAndAnAllowedAction) {
  // The data is present in both rounds and only allow_copy changes, so the second round shows that
  // data alone starts no drag.
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    auto tree = ItemsTree::make();
    ItemsTree::of(tree).add<DragArea>(0, {0, 0, 100, 100});
    ItemsTree::of(tree).init_items(tree);
    DragArea& area = ItemsTree::of(tree).item<DragArea>(0);
    area.enabled.set(true);
    area.allow_copy.set(allowed);
    area.data.set(input::DataTransfer::from_plain_text(string::SharedString("payload")));
    const MouseEvent press = MouseEvent::pressed({10, 10}, PointerEventButton::left);
    // The press goes through the filter, and the moves below are measured from it. Without it
    // there would be no starting point for a drag.
    EXPECT_EQ(filter<DragArea>(tree, 0, press), allowed ? Kind::forward_and_watch_grab : Kind::forward_to_children_only);
    EXPECT_EQ(filter<DragArea>(tree, 0, MouseEvent::moved({15, 10})),
              allowed ? Kind::forward_and_watch_grab : Kind::forward_to_children_only);
    // Five pixels from the press: the area accepts the move but does not start a drag yet.
    EXPECT_EQ(input<DragArea>(tree, 0, MouseEvent::moved({15, 10})),
              allowed ? MouseEventResult::accepted : MouseEventResult::ignored);
    // Nine pixels from the press are enough, so the threshold lies between the two distances tried
    // here.
    EXPECT_EQ(input<DragArea>(tree, 0, MouseEvent::moved({19, 10})),
              allowed ? MouseEventResult::begin_drag : MouseEventResult::ignored);
  }
}

TEST(DropArea, AcceptsOnlyActionsTheSourceAllows) {
  auto tree = ItemsTree::make();
  ItemsTree::of(tree).add<DropArea>(0, {0, 0, 100, 100});
  ItemsTree::of(tree).init_items(tree);
  DropArea& area = ItemsTree::of(tree).item<DropArea>(0);
  area.enabled.set(true);
  // The two handlers answer differently on purpose: move while hovering, which the source comes to
  // allow, and link on the drop, which it never does.
  area.can_drop.set_handler([](const input::DropEvent&) { return DragAction::move; });
  area.dropped.set_handler([](const input::DropEvent&) { return DragAction::link; });
  MouseEvent over;
  over.kind = input::MouseEventKind::drag_move;
  over.position = {5, 5};
  over.allow_copy = true;
  // The source allows only copy so far, so the handler's move is refused and the area does not
  // count as hovered.
  EXPECT_EQ(input<DropArea>(tree, 0, over), MouseEventResult::ignored);
  EXPECT_FALSE(area.has_drag.get());
  over.allow_move = true;
  MouseCursorInner cursor{5, {}, 0, 0};
  EXPECT_EQ(input<DropArea>(tree, 0, over, &cursor), MouseEventResult::accepted);
  EXPECT_TRUE(area.has_drag.get());
  // With move allowed too, the handler's answer stands and is published as the current action.
  EXPECT_EQ(area.current_action.get(), DragAction::move);
  EXPECT_EQ(cursor.named, 0u);
  // Copied from the hover event, so the drop carries the same permissions: copy and move, but not
  // link.
  MouseEvent drop = over;
  drop.kind = input::MouseEventKind::drop;
  EXPECT_EQ(input<DropArea>(tree, 0, drop), MouseEventResult::accepted);
  // The drop ends the hover, even though the action its handler asked for is turned down.
  EXPECT_FALSE(area.has_drag.get());
  EXPECT_EQ(area.current_action.get(), DragAction::none);  // link is not allowed
}

}  // namespace
}  // namespace i_tarno_core::items
