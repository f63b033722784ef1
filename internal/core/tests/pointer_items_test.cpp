// The pointer and gesture items' answers to the window's two mouse entries, and what they
// report through their properties and callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/items/input_items/input_items.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_window_adapter.h"

namespace i_tarno_core::items {
namespace {

using input::MouseEvent;
using Kind = InputEventFilterResultKind;
using testing::ItemsTree;

// One item of type T at (0, 0, 100, 100), its entries called as the window calls them.
template <class T>
struct PointerScene {
  // The tree owns the item, so references from item() and ref() last no longer than the scene.
  item_tree::ItemTreeRc tree = ItemsTree::make();
  // Empty unless the test passes one. The window move test does, because its item has to reach the
  // window.
  window::WindowAdapterRc adapter;
  // Handed to both entries by reference, so that a test can read which cursor the item asked for.
  MouseCursorInner cursor{};

  explicit PointerScene(window::WindowAdapterRc with = {}) : adapter(std::move(with)) {
    ItemsTree::of(tree).add<T>(0, {0, 0, 100, 100});
    // The item is enabled before init_items runs, so it starts out ready to answer events.
    item().enabled.set(true);
    ItemsTree::of(tree).init_items(tree);
  }
  T& item() { return ItemsTree::of(tree).item<T>(0); }
  // Pairs the item's address with its type's static table, the form in which the entries take
  // their item.
  item_tree::ItemRef ref() { return {&T::static_vtable(), &item()}; }
  Kind filter(const MouseEvent& event) {
    // The {tree, 0} names the item's place in the tree. Of the filter's answer just the kind is
    // kept, since that is what the tests compare.
    return T::static_vtable().input_event_filter_before_children(ref(), event, adapter, {tree, 0}, cursor).kind;
  }
  MouseEventResult input(const MouseEvent& event) {
    return T::static_vtable().input_event(ref(), event, adapter, {tree, 0}, cursor);
  }
};

// The count starts at 0 for a first click, so the second press of a double click carries 1 and the
// third 2.
MouseEvent press(float x, float y, PointerEventButton button = PointerEventButton::left, std::uint8_t count = 0) {
  return MouseEvent::pressed({x, y}, button, count);
}
MouseEvent release(float x, float y, PointerEventButton button = PointerEventButton::left, std::uint8_t count = 0) {
  return MouseEvent::released({x, y}, button, count);
}

// What a TouchArea reported, one line per callback.
struct TouchLog {
  std::vector<std::string> lines;
  // The handlers capture this, so the log must stay where it was built for as long as events are
  // sent.
  explicit TouchLog(TouchArea& area) {
    area.clicked.set_handler([this] { lines.push_back("clicked"); });
    area.double_clicked.set_handler([this] { lines.push_back("double-clicked"); });
    area.moved.set_handler([this] { lines.push_back("moved"); });
    area.pointer_event.set_handler([this](const input::PointerEvent& event) {
      // Joins button and kind into one line, such as "pointer left down". Moves and cancels belong
      // to no button and appear as "other".
      lines.push_back(std::string("pointer ") + std::string(enum_variant_name(event.button)) + " " +
                      std::string(enum_variant_name(event.kind)));
    });
  }
};

TEST(TouchArea, ReportsClicksOnlyForLeftPressesReleasedInside) {
  struct Case {
    const char* name;
    std::vector<MouseEvent> events;
    std::vector<std::string> expected;
    bool pressed_after;
  };
  // The lists also fix the order of the callbacks: "clicked" comes before the up event of the same
  // release. In the three quick clicks "double-clicked" follows the second one, with count 1, and
  // is not repeated at count 2. The release at x = 150 lies outside the 100 wide item and so gives
  // no click.
  const Case cases[] = {
      {"left click",
       {press(10, 10), release(10, 10)},
       {"pointer left down", "clicked", "pointer left up"},
       false},
      {"right click: no clicked, pressed stays false",
       {press(10, 10, PointerEventButton::right), release(10, 10, PointerEventButton::right)},
       {"pointer right down", "pointer right up"},
       false},
      {"released outside", {press(10, 10), release(150, 10)}, {"pointer left down", "pointer left up"}, false},
      {"three quick clicks",
       {press(1, 1, PointerEventButton::left, 0), release(1, 1, PointerEventButton::left, 0),
        press(1, 1, PointerEventButton::left, 1), release(1, 1, PointerEventButton::left, 1),
        press(1, 1, PointerEventButton::left, 2), release(1, 1, PointerEventButton::left, 2)},
       {"pointer left down", "clicked", "pointer left up", "pointer left down", "clicked", "double-clicked",
        "pointer left up", "pointer left down", "clicked", "pointer left up"},
       false},
      {"a drag while pressed", {press(10, 10), MouseEvent::moved({20, 20})},
       {"pointer left down", "pointer other move", "moved"},
       true},
      {"exit while pressed cancels", {press(10, 10), MouseEvent::exit()},
       {"pointer left down", "pointer other cancel"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PointerScene<TouchArea> scene;
    TouchLog log(scene.item());
    for (const MouseEvent& event : c.events) {
      // The filter sees the event before the item does, as both have a share in the result: hover
      // and cursor are handled in the filter, presses and clicks in the input entry.
      scene.filter(event);
      scene.input(event);
    }
    EXPECT_EQ(log.lines, c.expected);
    EXPECT_EQ(scene.item().pressed.get(), c.pressed_after);
  }
}

TEST(TouchArea, TracksHoverAndTheCursorAndCancelsOnceWhenDisabledDuringAPress) {
  PointerScene<TouchArea> scene;
  TouchLog log(scene.item());
  scene.item().mouse_cursor.set({3, {}, 0, 0});
  EXPECT_EQ(scene.filter(MouseEvent::moved({12, 34})), Kind::forward_and_watch_grab);
  EXPECT_TRUE(scene.item().has_hover.get());
  EXPECT_EQ(scene.item().mouse_x.get().value, 12);
  EXPECT_EQ(scene.item().mouse_y.get().value, 34);
  // Just the filter has run so far, so it is the filter that passes the item's cursor on.
  EXPECT_EQ(scene.cursor.named, 3u);
  EXPECT_EQ(scene.input(press(12, 34)), MouseEventResult::grab_pointer);
  EXPECT_EQ(scene.item().pressed_x.get().value, 12);

  scene.item().enabled.set(false);
  // Two moves follow the disabling, because the press has to be cancelled once and not again for
  // each later event. The log below therefore holds a single cancel.
  EXPECT_EQ(scene.filter(MouseEvent::moved({13, 34})), Kind::forward_to_children_only);
  EXPECT_EQ(scene.filter(MouseEvent::moved({14, 34})), Kind::forward_to_children_only);
  EXPECT_FALSE(scene.item().pressed.get());
  EXPECT_FALSE(scene.item().has_hover.get());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"pointer left down", "pointer other cancel"}));
}

TEST(TouchArea, AWheelWithoutAHandlerGoesOnAndClearsTheHover) {
  PointerScene<TouchArea> scene;
  scene.filter(MouseEvent::moved({5, 5}));
  const MouseEvent wheel = MouseEvent::wheel({5, 5}, 0, -10, input::GesturePhase::updated);
  // An ignored wheel is free to scroll something else, and what lies under the pointer may then
  // change. The hover is therefore given up until a later event sets it again.
  EXPECT_EQ(scene.input(wheel), MouseEventResult::ignored);
  EXPECT_FALSE(scene.item().has_hover.get());
  scene.item().scroll_event.set_handler([](const input::PointerScrollEvent& event) {
    // Accepts nothing but -10, so the accepted result below also shows that the delta arrives
    // unchanged.
    return event.delta_y == -10 ? EventResult::accept : EventResult::reject;
  });
  EXPECT_EQ(scene.input(wheel), MouseEventResult::accepted);
}

TEST(SwipeGestureHandler, SwipesOnlyWhereAnEnabledDirectionDominates) {
  struct Case {
    LogicalPosition to;
    Kind filter;
    bool swiping;
  };
  const Case cases[] = {
      {{41, 53}, Kind::intercept_event, true},       // (-9, 3)
      {{41, 70}, Kind::forward_and_watch_grab, false},  // (-9, 20): the other axis dominates
      {{42, 50}, Kind::forward_and_watch_grab, false},  // exactly 8 px
      {{59, 50}, Kind::forward_and_watch_grab, false},  // right is not enabled
  };
  for (const Case& c : cases) {
    // Turns the target into one number for the failure message: (41, 53) becomes 41053.
    SCOPED_TRACE(c.to.x * 1000 + c.to.y);
    PointerScene<SwipeGestureHandler> scene;
    scene.item().handle_swipe_left.set(true);
    int moved = 0, swiped = 0;
    scene.item().moved.set_handler([&] { ++moved; });
    scene.item().swiped.set_handler([&] { ++swiped; });
    EXPECT_EQ(scene.filter(press(50, 50)), Kind::forward_after_delay);
    EXPECT_EQ(scene.filter(MouseEvent::moved(c.to)), c.filter);
    scene.input(MouseEvent::moved(c.to));
    EXPECT_EQ(scene.item().swiping.get(), c.swiping);
    // The move is reported in all four cases, whether or not a swipe began, so moved alone does
    // not mean that a swipe is under way.
    EXPECT_EQ(moved, 1);
    scene.filter(release(c.to.x, c.to.y));
    // The release goes through both entries, and a finished swipe must still be counted once.
    scene.input(release(c.to.x, c.to.y));
    EXPECT_EQ(swiped, c.swiping ? 1 : 0);
    EXPECT_FALSE(scene.item().swiping.get());
  }
}

TEST(SwipeGestureHandler, ExitAndCancelEndASwipeWithCancelled) {
  for (const bool by_exit : {true, false}) {
    SCOPED_TRACE(by_exit);
    PointerScene<SwipeGestureHandler> scene;
    scene.item().handle_swipe_down.set(true);
    int cancelled = 0;
    scene.item().cancelled.set_handler([&] { ++cancelled; });
    scene.filter(press(50, 50));
    // The move goes straight to the input entry, without the filter. At 20 px down it is past the
    // 8 px threshold, so this entry starts the swipe by itself.
    scene.input(MouseEvent::moved({50, 70}));
    ASSERT_TRUE(scene.item().swiping.get());
    if (by_exit)
      EXPECT_EQ(scene.filter(MouseEvent::exit()), Kind::forward_to_children_only);
    else
      scene.item().cancel();
    EXPECT_FALSE(scene.item().swiping.get());
    EXPECT_EQ(cancelled, 1);
    // With no swipe running, cancel must do nothing, so the count stays at 1.
    scene.item().cancel();
    EXPECT_EQ(cancelled, 1);
  }
}

TEST(ScaleRotateGestureHandler, FollowsAGestureAndResetsAtItsEnd) {
  PointerScene<ScaleRotateGestureHandler> scene;
  ScaleRotateGestureHandler& handler = scene.item();
  EXPECT_EQ(handler.scale.get(), 1.0f);
  std::vector<std::string> lines;
  // Writing down the scale inside the handler shows that it is already updated when started is
  // called: 1 + 0.5, which to_string prints as 1.500000.
  handler.started.set_handler([&] { lines.push_back("started " + std::to_string(handler.scale.get())); });
  handler.updated.set_handler([&] { lines.push_back("updated"); });
  handler.ended.set_handler([&] { lines.push_back("ended"); });
  handler.cancelled.set_handler([&] { lines.push_back("cancelled"); });
  using input::GesturePhase;
  const auto pinch = [](float delta, GesturePhase phase) {
    return MouseEvent::gesture(input::MouseEventKind::pinch_gesture, {30, 40}, delta, phase);
  };
  // The filter lets the first pinch through to the children, and the item grabs the pointer in its
  // input entry. Once the gesture runs, the filter intercepts even a plain move, as checked
  // further down.
  EXPECT_EQ(scene.filter(pinch(0.5f, GesturePhase::started)), Kind::forward_to_children);
  EXPECT_EQ(scene.input(pinch(0.5f, GesturePhase::started)), MouseEventResult::grab_pointer);
  // A rotation during a pinch joins the gesture already running, so it gives "updated" and no
  // second "started".
  EXPECT_EQ(scene.input(MouseEvent::gesture(input::MouseEventKind::rotation_gesture, {30, 40}, 15,
                                            GesturePhase::updated)),
            MouseEventResult::grab_pointer);
  EXPECT_EQ(handler.rotation.get(), 15);
  EXPECT_EQ(handler.center.get(), (LogicalPosition{30, 40}));
  EXPECT_EQ(scene.filter(MouseEvent::moved({1, 1})), Kind::intercept_event);
  // The end puts scale and rotation back to 1 and 0. It adds "ended" to the lines but no further
  // "updated".
  EXPECT_EQ(scene.input(pinch(0, GesturePhase::ended)), MouseEventResult::accepted);
  EXPECT_EQ(handler.scale.get(), 1.0f);
  EXPECT_EQ(handler.rotation.get(), 0);
  EXPECT_FALSE(handler.active.get());
  EXPECT_EQ(lines, (std::vector<std::string>{"started 1.500000", "updated", "ended"}));

  // A pinch while disabled cancels the running gesture.
  scene.input(pinch(0.1f, GesturePhase::started));
  handler.enabled.set(false);
  EXPECT_EQ(scene.input(pinch(0.1f, GesturePhase::updated)), MouseEventResult::ignored);
  EXPECT_FALSE(handler.active.get());
  EXPECT_EQ(lines.back(), "cancelled");
}

TEST(WindowMoveArea, ADragPastTheThresholdStartsOneWindowMove) {
  // The distances lie on either side of the 8 px threshold: 5 stays a press, 9 becomes a window
  // move.
  for (const float distance : {5.0f, 9.0f}) {
    SCOPED_TRACE(distance);
    auto adapter = testing::TestWindowAdapter::make();
    PointerScene<WindowMoveArea> scene(adapter);
    EXPECT_EQ(scene.filter(press(10, 10)), Kind::forward_and_watch_grab);
    EXPECT_EQ(scene.input(press(10, 10)), MouseEventResult::accepted);
    const MouseEvent move = MouseEvent::moved({10 + distance, 10});
    EXPECT_EQ(scene.filter(move), distance > 8 ? Kind::intercept_event : Kind::forward_and_watch_grab);
    EXPECT_EQ(scene.input(move), MouseEventResult::accepted);
    // Both moves are accepted, so the result does not tell them apart. The count kept by the
    // adapter does.
    EXPECT_EQ(adapter->window_moves, distance > 8 ? 1 : 0);
    if (distance > 8) {
      EXPECT_EQ(scene.input(MouseEvent::moved({40, 10})), MouseEventResult::ignored);  // the drag was handed over
      EXPECT_EQ(adapter->window_moves, 1);
    }
  }
}

}  // namespace
}  // namespace i_tarno_core::items
