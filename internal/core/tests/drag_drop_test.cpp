/*
 * Drives drag and drop through a test window and checks what the source, the target and the window
 * see of it. A drag begins either by a direct start_drag call or by a press and a move; later
 * pointer events reach the target as drag events until a release or an exit ends the drag. Results
 * are read from the shared log of the recording items, the list of finished actions, and the
 * dragging property of the source. Each scene is built inside on_fresh_thread, after which the
 * test sends its events in order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/items/input_items/input_items.h"
#include "core/items/window_item.h"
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
using items::DragAction;
using E = WindowEvent;

// A DragArea at the left and a recording drop target at the right.
struct DragScene {
  // Members are built in the order declared, so the test platform is in place before the adapter
  // and the tree are made.
  std::shared_ptr<testing::TestPlatformState> platform = TestPlatform::install(false);
  std::shared_ptr<TestWindowAdapter> adapter = TestWindowAdapter::make();
  item_tree::ItemTreeRc tree = ItemsTree::make();
  // The recording items write to this one list through a pointer, so it shows the order of events
  // across target and row.
  std::vector<std::string> log;
  std::vector<DragAction> finished;
  // These numbers follow the order in which the constructor adds the items, the window itself
  // being 0. Adding an item earlier would shift them. The row exists only in a scene built with
  // grabbing_row.
  static constexpr std::uint32_t source = 1, target = 2, row = 3;

  // With `grabbing_row`, the area holds a row that grabs the pointer on a press, as a
  // TouchArea does.
  explicit DragScene(bool grabbing_row = false) {
    ItemsTree& items = ItemsTree::of(tree);
    items.add<items::WindowItem>(0, {0, 0, 200, 100});
    items.add<items::DragArea>(0, {0, 0, 50, 50});
    items.add<Recorder>(0, {100, 0, 50, 50});
    items.item<Recorder>(target).name = "target";
    items.item<Recorder>(target).log = &log;
    if (grabbing_row) {
      items.add<Recorder>(source, {0, 0, 50, 50});
      items.item<Recorder>(row).name = "row";
      items.item<Recorder>(row).log = &log;
      items.item<Recorder>(row).release_ends_grab = true;
    }
    // The handler keeps `this` and the recorders keep the address of log, so a scene must stay
    // where it was built and can't be copied or moved.
    area().drag_finished.set_handler([this](DragAction action) { finished.push_back(action); });
    items.set_window_adapter(adapter);
    items.init_items(tree);
    window().set_component(tree);
  }
  WindowInner& window() { return adapter->inner(); }
  items::DragArea& area() { return ItemsTree::of(tree).item<items::DragArea>(source); }
  // A failed ASSERT_TRUE leaves only this helper; the calling test records the failure and goes on
  // with its next event.
  void dispatch(const WindowEvent& event) { ASSERT_TRUE(adapter->window().dispatch_event_with_result(event)); }
  void allow(bool copy, bool move, bool link) {
    area().allow_copy.set(copy);
    area().allow_move.set(move);
    area().allow_link.set(link);
  }
};

TEST(DragDrop, AnInWindowDragMovesAndDropsOnTheTargetUnderThePointer) {
  on_fresh_thread([] {
    DragScene s;
    s.allow(false, true, false);
    // Calling start_drag directly needs no press and no minimum distance: the source counts as
    // dragging at once.
    s.window().start_drag(item_tree::ItemRc(s.tree, DragScene::source), {10, 10});
    EXPECT_TRUE(s.area().dragging.get());
    // Control asks for copy, which is not allowed: the drag stays a move.
    s.dispatch(E{E::KeyPressed{"\x11"}});
    s.dispatch(E{E::PointerMoved{{110, 10}}});
    // Another button's release passes as it is and leaves the drag alone.
    s.dispatch(E{E::PointerReleased{{110, 10}, items::PointerEventButton::right}});
    // The release lies one pixel beyond the last move, which shows that the drop takes its
    // position from the release: 111 - 100 gives 11 in the target's own coordinates.
    s.dispatch(E{E::PointerReleased{{111, 10}, items::PointerEventButton::left}});
    // The complete log is compared, so an extra or misplaced event fails too. The last number of a
    // drag-move line follows the allowed action: 2 here with only move allowed, 3 in the test that
    // allows only link. After the drop the target receives an ordinary move again.
    EXPECT_EQ(s.log, (std::vector<std::string>{"target drag-move 10,10 2", "target released 10,10 #0",
                                                "target drop 11,10 0", "target moved 11,10"}));
    EXPECT_FALSE(s.area().dragging.get());
    EXPECT_EQ(s.finished, (std::vector<DragAction>{DragAction::none}));
  });
}

// A press on a row that grabs the pointer (a TouchArea inside the DragArea), then one
// quick stroke that leaves the area in the move that passes the threshold and ends
// there: the drag starts all the same, whichever way the stroke went, and the target
// under the pointer hears it and takes the drop.
TEST(DragDrop, AStrokeThatLeavesTheAreaInItsFirstMoveStartsTheDrag) {
  struct Case {
    const char* title;
    LogicalPosition from, to;
  };
  // Each stroke starts inside the 50 by 50 area and ends inside the target, which covers x from
  // 100 to 150 and y from 0 to 50.
  for (const Case& c : {Case{"straight across", {10, 10}, {120, 10}}, Case{"down and across", {10, 10}, {120, 40}},
                        Case{"up and across", {10, 45}, {120, 5}}}) {
    SCOPED_TRACE(c.title);
    on_fresh_thread([&c] {
      DragScene s(true);
      s.allow(true, false, false);
      // This drag has to arise from a real press, not from start_drag, so the area is enabled and
      // given data beforehand.
      s.area().enabled.set(true);
      s.area().data.set(input::DataTransfer::from_plain_text("row"));
      s.dispatch(E{E::PointerPressed{c.from, items::PointerEventButton::left}});
      // The pointer jumps from the area to the target in this single event, with no position in
      // between that could start the drag inside the area.
      s.dispatch(E{E::PointerMoved{c.to}});
      EXPECT_TRUE(s.area().dragging.get()) << ::testing::PrintToString(s.log);
      // The release at once, as when the window system gave the whole stroke as one move.
      s.dispatch(E{E::PointerReleased{c.to, items::PointerEventButton::left}});
      // Guards the access to log[0] below.
      ASSERT_GE(s.log.size(), 2u) << ::testing::PrintToString(s.log);
      // With a start position of 0, rfind can match only at the beginning, so this tests for a
      // prefix and ignores the coordinates after it.
      EXPECT_EQ(s.log[0].rfind("row pressed", 0), 0u) << s.log[0];
      EXPECT_NE(std::find(s.log.begin(), s.log.end(), "row exit"), s.log.end());
      EXPECT_NE(std::find_if(s.log.begin(), s.log.end(),
                             [](const std::string& line) { return line.rfind("target drag-move", 0) == 0; }),
                s.log.end());
      EXPECT_NE(std::find_if(s.log.begin(), s.log.end(),
                             [](const std::string& line) { return line.rfind("target drop", 0) == 0; }),
                s.log.end());
      EXPECT_FALSE(s.area().dragging.get());
      EXPECT_EQ(s.finished.size(), 1u);
    });
  }
}

// The point (180, 80) is inside the window but over neither the area nor the target. The target
// hears an exit and no drop, and the source is still told that the drag finished, with the action
// none.
TEST(DragDrop, ReleasingOutsideAnyTargetCancels) {
  on_fresh_thread([] {
    DragScene s;
    s.allow(false, false, true);
    s.window().start_drag(item_tree::ItemRc(s.tree, DragScene::source), {10, 10});
    s.dispatch(E{E::PointerMoved{{110, 10}}});
    s.dispatch(E{E::PointerMoved{{180, 80}}});
    s.dispatch(E{E::PointerReleased{{180, 80}, items::PointerEventButton::left}});
    EXPECT_EQ(s.log, (std::vector<std::string>{"target drag-move 10,10 3", "target exit"}));
    EXPECT_EQ(s.finished, (std::vector<DragAction>{DragAction::none}));
    EXPECT_FALSE(s.area().dragging.get());
  });
}

TEST(DragDrop, OnlyWhatAPlatformCanCarryIsOfferedToIt) {
  // A type without any text form, so data that holds it gives the platform nothing to carry.
  struct HostObject {};
  struct Case {
    const char* title;
    input::DataTransfer data;
    bool adapter_accepts;
    std::size_t offered;
    bool in_window;
  };
  // Text is offered to the adapter once, and the adapter's answer decides who runs the drag: if it
  // accepts, the window keeps no drag data; if it refuses, the window carries on by itself. Data
  // made only of a host object is not offered at all, even though the adapter would accept.
  const Case cases[] = {
      {"text, taken by the platform", input::DataTransfer::from_plain_text("hi"), true, 1, false},
      {"text, refused by the platform", input::DataTransfer::from_plain_text("hi"), false, 1, true},
      {"user data only", input::DataTransfer::from_user_data(std::make_shared<const HostObject>()), true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    on_fresh_thread([&c] {
      DragScene s;
      // Must be set before start_drag, which asks the adapter.
      s.adapter->accept_drags = c.adapter_accepts;
      s.area().data.set(c.data);
      s.window().start_drag(item_tree::ItemRc(s.tree, DragScene::source), {10, 10});
      EXPECT_EQ(s.adapter->drags.size(), c.offered);
      EXPECT_EQ(s.window().mouse_input_state().drag_data.has_value(), c.in_window);
      // The source counts as dragging whoever runs the drag.
      EXPECT_TRUE(s.area().dragging.get());
    });
  }
}

TEST(DragDrop, AnEmptyDragImageDrawsNoOverlay) {
  on_fresh_thread([] {
    DragScene s;
    s.allow(true, false, false);
    s.window().start_drag(item_tree::ItemRc(s.tree, DragScene::source), {10, 10});
    s.dispatch(E{E::PointerMoved{{30, 30}}});
    EXPECT_FALSE(s.window().image_overlay(ImageOverlaySlot::drag_image));
    // Leaving the window ends a drag that the window runs itself, and the source hears none as the
    // action.
    s.dispatch(E{E::PointerExited{}});
    EXPECT_EQ(s.finished, (std::vector<DragAction>{DragAction::none}));
  });
}

}  // namespace
}  // namespace i_tarno_core::window
