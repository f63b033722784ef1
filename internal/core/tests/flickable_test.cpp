// The Flickable's decisions on pointer and wheel events, its drags, flings and
// programmatic scrolls, on the animation clock that each test sets.
#include <gtest/gtest.h>

#include <thread>

#include "core/animations/animation_driver.h"
#include "core/context/operating_system.h"
#include "core/context/tarno_context.h"
#include "core/items/flickable/flickable.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core::items {
namespace {

using input::GesturePhase;
using input::MouseEvent;
using Kind = InputEventFilterResultKind;
using testing::ItemsTree;

using testing::on_fresh_thread;

// A 100 × 100 viewport over content of 100 × 400 (only y scrolls), clock at 1 s or later.
struct FlickableScene {
  // Initialized before the constructor body runs, so the tree is there when the constructor adds
  // item 0 to it. The raw flickable pointer below refers to an item inside this tree and is good
  // only as long as the tree lives.
  item_tree::ItemTreeRc tree = ItemsTree::make();
  Flickable* flickable = nullptr;
  std::uint64_t now_ms = 1000;
  MouseCursorInner cursor{};

  // The height comes first because most tests vary only that: FlickableScene(100) makes content
  // exactly as large as the viewport, so nothing scrolls, and FlickableScene(100, 400) scrolls
  // only sideways. Both ways of panning are switched on here, and a test that needs one off clears
  // it afterwards.
  explicit FlickableScene(float content_height = 400, float content_width = 100) {
    ItemsTree& items = ItemsTree::of(tree);
    items.add<Flickable>(0, {0, 0, 100, 100});
    flickable = &items.item<Flickable>(0);
    flickable->interactive.set(true);
    flickable->mouse_drag_pan_enabled.set(true);
    flickable->content_width.set({content_width});
    flickable->content_height.set({content_height});
    items.init_items(tree);
    // One clock per thread: a second scene goes on from where the first left it.
    now_ms = std::max<std::uint64_t>(now_ms, animations::current_tick().nanoseconds / 1'000'000);
    // A step of zero still hands now_ms to the animation driver, so the first event of a test
    // already sees the clock at 1 s or later.
    advance(0);
  }
  item_tree::ItemRc item() const { return {tree, 0}; }
  // Time moves only through this call, which turns milliseconds into the driver's nanoseconds.
  // Running springs and flings take their next value from the new tick, so a test must advance
  // before it reads a position in motion.
  void advance(std::uint64_t milliseconds) {
    now_ms += milliseconds;
    animations::current_animation_driver().update_animations(animations::Instant{now_ms * 1'000'000});
  }
  InputEventFilterResult filter(const MouseEvent& event) {
    return FlickableVTable.input_event_filter_before_children({&FlickableVTable, flickable}, event, {}, item(), cursor);
  }
  MouseEventResult input(const MouseEvent& event) {
    return FlickableVTable.input_event({&FlickableVTable, flickable}, event, {}, item(), cursor);
  }
  // What the window does with an event: the filter, then the item's own entry unless the
  // filter keeps the event for the children.
  MouseEventResult deliver(const MouseEvent& event) {
    // A press answered with forward_after_delay ends here as ignored and is not replayed later.
    // forward_and_watch_grab is not in the list, so a move with that answer still reaches the
    // item's own entry.
    const Kind kind = filter(event).kind;
    if (kind == Kind::forward_to_children_only || kind == Kind::forward_after_delay) return MouseEventResult::ignored;
    return input(event);
  }
  // The offset of the content, which gets more negative as the view scrolls on. With a viewport of
  // 100 and content of 400 it runs from 0 down to 100 - 400 = -300.
  float y() const { return flickable->content_y.get().value; }
  float x() const { return flickable->content_x.get().value; }
};

MouseEvent left_press(float x, float y) { return MouseEvent::pressed({x, y}, PointerEventButton::left); }
MouseEvent left_release(float x, float y) { return MouseEvent::released({x, y}, PointerEventButton::left); }

TEST(Flickable, PressesGoToTheChildrenAtOnceWhenNothingCanScroll) {
  on_fresh_thread([] {
    FlickableScene scene(100);
    EXPECT_EQ(scene.filter(left_press(50, 50)), InputEventFilterResult::of(Kind::forward_to_children_only));
    // With the default 400 px of content a left press may turn into a drag, so it is held back
    // with a delay of 100. A right press cannot start one and goes straight to the children.
    FlickableScene scrollable;
    EXPECT_EQ(scrollable.filter(left_press(50, 50)), InputEventFilterResult::forward_after_delay(100));
    EXPECT_EQ(scrollable.filter(MouseEvent::pressed({50, 50}, PointerEventButton::right)),
              InputEventFilterResult::of(Kind::forward_to_children_only));
    FlickableScene no_pan;
    no_pan.flickable->mouse_drag_pan_enabled.set(false);
    EXPECT_EQ(no_pan.filter(left_press(50, 50)).kind, Kind::forward_to_children_only);
    // mouse_drag_pan_enabled applies to the mouse alone: a press with pointer id 1, a finger, is
    // still held back. Clearing interactive below then rules out the finger as well.
    EXPECT_EQ(no_pan.filter(MouseEvent::pressed({50, 50}, PointerEventButton::left).with_pointer_id(1)).kind,
              Kind::forward_after_delay);
    no_pan.flickable->interactive.set(false);
    EXPECT_EQ(no_pan.filter(MouseEvent::pressed({50, 50}, PointerEventButton::left).with_pointer_id(1)).kind,
              Kind::forward_to_children_only);
    EXPECT_EQ(no_pan.input(left_press(50, 50)), MouseEventResult::ignored);
    // Outside the viewport and with no press recorded, nothing reaches the children.
    FlickableScene outside;
    EXPECT_EQ(outside.filter(left_press(150, 50)), InputEventFilterResult::of(Kind::intercept_event));
  });
}

TEST(Flickable, AMoveBecomesADragPastTheThresholdWithinHalfASecond) {
  struct Case {
    const char* name;
    float dy;
    std::uint64_t after_ms;
    Kind expected;
  };
  // The rows pin both edges: the distance must be greater than 8 px, so 8 is not enough and 8.01
  // is, while the time since the press may be 500 ms at most, so 500 still counts and 501 does
  // not.
  const Case cases[] = {
      {"9 px at once", 9, 10, Kind::intercept_event},
      {"exactly 8 px stays with the child", 8, 10, Kind::forward_and_watch_grab},
      {"8.01 px", 8.01f, 10, Kind::intercept_event},
      {"9 px after 501 ms", 9, 501, Kind::forward_and_watch_grab},
      {"9 px after exactly 500 ms", 9, 500, Kind::intercept_event},
      {"9 px along the axis that cannot scroll", 0, 10, Kind::forward_and_watch_grab},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      FlickableScene scene;
      // Only the filter is asked, not deliver, so the case checks the decision by itself without
      // moving any content.
      scene.filter(left_press(50, 50));
      scene.advance(c.after_ms);
      // A dy of 0 marks the sideways case: the pointer then moves 9 px along x, where content and
      // viewport are both 100 wide. That distance would start a drag on y but has nothing to
      // scroll on x.
      const float dx = c.dy == 0 ? 9 : 0;
      EXPECT_EQ(scene.filter(MouseEvent::moved({50 + dx, 50 + c.dy})).kind, c.expected);
    });
  }
}

TEST(Flickable, ADragMovesTheContentClampedAndInvokesFlicked) {
  on_fresh_thread([] {
    FlickableScene scene;
    int flicked = 0;
    scene.flickable->flicked.set_handler([&] { ++flicked; });
    EXPECT_EQ(scene.deliver(left_press(50, 80)), MouseEventResult::ignored);  // held back for the children
    scene.advance(10);
    // The move of 20 px passes the threshold, so the filter intercepts it and the item's own entry
    // asks for the pointer grab. The offset becomes 60 - 80 = -20.
    EXPECT_EQ(scene.deliver(MouseEvent::moved({50, 60})), MouseEventResult::grab_pointer);
    EXPECT_EQ(scene.y(), -20);  // a mouse drag moves by the whole distance
    scene.advance(10);
    scene.deliver(MouseEvent::moved({50, 50}));
    EXPECT_EQ(scene.y(), -30);
    scene.advance(10);
    // The pointer is now 10 px below the press at 80, which would put the offset at +10. The
    // default overscroll behavior does not let it leave the range.
    scene.deliver(MouseEvent::moved({50, 90}));
    EXPECT_EQ(scene.y(), 0);  // clamped at the start
    // One call for each of the three moves, the clamped one included. The press added none.
    EXPECT_EQ(flicked, 3);
  });
}

TEST(Flickable, AFingersFirstDragStepLeavesOutTheThreshold) {
  on_fresh_thread([] {
    FlickableScene scene;
    // Pointer id 1 makes this a touch. The same 20 px that moved the content by 20 with the mouse
    // now give 20 - 8 = 12, so the content does not jump when the drag starts.
    scene.deliver(MouseEvent::pressed({50, 80}, PointerEventButton::left).with_pointer_id(1));
    scene.advance(10);
    scene.deliver(MouseEvent::moved({50, 60}).with_pointer_id(1));
    EXPECT_EQ(scene.y(), -12);
  });
}

TEST(Flickable, AQuickReleaseFlingsAndALateOneDoesNot) {
  // Both runs make the same drag and differ only in the time between the last move and the
  // release: none at all, or 41 ms with the pointer at rest.
  for (const std::uint64_t pause : {0u, 41u}) {
    SCOPED_TRACE(pause);
    on_fresh_thread([&] {
      FlickableScene scene;
      scene.deliver(left_press(50, 90));
      // Five moves of 10 px, one every 10 ms, from 90 to 40. That gives a steady speed to estimate
      // and an offset of -50.
      for (float y = 80; y >= 40; y -= 10) {
        scene.advance(10);
        scene.deliver(MouseEvent::moved({50, y}));
      }
      const float at_release = scene.y();
      EXPECT_EQ(at_release, -50);
      scene.advance(pause);
      // The release is accepted in both runs because it ends a drag. Whether a fling follows shows
      // only once the clock moves on.
      EXPECT_EQ(scene.deliver(left_release(50, 40)), MouseEventResult::accepted);
      scene.advance(100);
      if (pause == 0)
        EXPECT_LT(scene.y(), at_release);
      else
        EXPECT_EQ(scene.y(), at_release);
      // Long enough for the fling to run out, so the bound of -300 is checked on its resting place
      // and not halfway.
      scene.advance(5000);
      EXPECT_GE(scene.y(), -300);  // never past the end
    });
  }
}

// Windows fits the recent positions and remembers the last move's direction, so a drag
// that turns back at the very end does not fling; elsewhere the older moves outweigh it.
TEST(Flickable, TheWindowsEstimateDropsAFlingAgainstTheLastMove) {
  using context::OperatingSystemType;
  struct Case {
    OperatingSystemType system;
    bool turn_back;
    bool flings;
  };
  for (const Case c : {Case{OperatingSystemType::Windows, false, true}, Case{OperatingSystemType::Windows, true, false},
                       Case{OperatingSystemType::Linux, true, true}}) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.system) << " turn back " << c.turn_back);
    on_fresh_thread([&] {
      // Set before the scene exists, so that the whole drag, from the press to the release, is
      // judged by the rules of the chosen system.
      context::operating_system_override() = c.system;
      FlickableScene scene;
      scene.deliver(left_press(50, 90));
      // Ten moves of 5 px, one every 10 ms, take the pointer from 90 to 40 and the content to -50.
      for (int i = 1; i <= 10; ++i) {
        scene.advance(10);
        scene.deliver(MouseEvent::moved({50, 90 - 5.0f * static_cast<float>(i)}));
      }
      if (c.turn_back) {
        scene.advance(10);
        // A step back of only 0.1 px after 50 px the other way. It hardly changes the average
        // speed, so what differs between the systems is the weight given to the direction of the
        // last move.
        scene.deliver(MouseEvent::moved({50, 40.1f}));
      }
      const float at_release = scene.y();
      // The release is at the place of the last move and at the same time, so it adds no motion of
      // its own to the estimate.
      scene.deliver(left_release(50, c.turn_back ? 40.1f : 40));
      scene.advance(100);
      if (c.flings)
        EXPECT_LT(scene.y(), at_release);
      else
        EXPECT_EQ(scene.y(), at_release);
      // Cleared so that a later case or test does not inherit the system chosen here.
      context::operating_system_override().reset();
    });
  }
}

TEST(Flickable, FlickedMayScrollTheItemAgain) {
  on_fresh_thread([] {
    FlickableScene scene;
    // The handler calls back into the Flickable while the drag step is being handled. The step
    // itself gives -20, and the final -250 shows that the new offset is written before flicked
    // runs; the other way round, the drag would overwrite the handler's scroll.
    scene.flickable->flicked.set_handler(
        [&] { scene.flickable->scroll_to(scene.item(), ScrollBehavior::instant, {0, 250}); });
    scene.deliver(left_press(50, 80));
    scene.advance(10);
    scene.deliver(MouseEvent::moved({50, 60}));
    EXPECT_EQ(scene.y(), -250);
  });
}

TEST(Flickable, ScrollToClampsIntoRangeAtOnceOrWithASpring) {
  on_fresh_thread([] {
    FlickableScene scene;
    // scroll_to takes a positive position in the content and returns the offset it settles on,
    // with the sign turned. A request for 1000 is held at the end, -300, and negative positions at
    // the start, 0.
    EXPECT_EQ(scene.flickable->scroll_to(scene.item(), ScrollBehavior::instant, {0, 100}), (LogicalPosition{0, -100}));
    EXPECT_EQ(scene.y(), -100);
    EXPECT_EQ(scene.flickable->scroll_to(scene.item(), ScrollBehavior::instant, {0, 1000}), (LogicalPosition{0, -300}));
    EXPECT_EQ(scene.y(), -300);
    EXPECT_EQ(scene.flickable->scroll_to(scene.item(), ScrollBehavior::instant, {-5, -5}), (LogicalPosition{0, 0}));

    // The smooth variant returns its target at once while the content has not moved yet, so the
    // return value tells where the motion will end and not where the content is.
    EXPECT_EQ(scene.flickable->scroll_to(scene.item(), ScrollBehavior::smooth, {0, 200}), (LogicalPosition{0, -200}));
    EXPECT_EQ(scene.y(), 0);
    scene.advance(30);
    const float moving = scene.y();
    EXPECT_LT(moving, 0);
    EXPECT_GT(moving, -200);
    scene.advance(2000);
    // A spring approaches its target gradually, hence the tolerance instead of an exact match.
    EXPECT_NEAR(scene.y(), -200, 0.01f);
    // A press stops a running motion where it is.
    scene.flickable->scroll_to(scene.item(), ScrollBehavior::smooth, {0, 0});
    scene.advance(30);
    // The filter alone stops the spring, so it ends even though the press has not reached the
    // item's own entry.
    scene.filter(left_press(50, 50));
    const float stopped = scene.y();
    scene.advance(500);
    EXPECT_EQ(scene.y(), stopped);
  });
}

TEST(Flickable, WheelScrollsOnlyWhereTheContentIsLargerAndShiftTurnsItSideways) {
  on_fresh_thread([] {
    FlickableScene scene;
    // A sideways delta on content exactly as wide as the viewport is ignored, which leaves the
    // event free for another item. The vertical delta of the same size is accepted.
    EXPECT_EQ(scene.input(MouseEvent::wheel({50, 50}, -30, 0, GesturePhase::updated)), MouseEventResult::ignored);
    EXPECT_EQ(scene.input(MouseEvent::wheel({50, 50}, 0, -30, GesturePhase::updated)), MouseEventResult::accepted);
    scene.advance(1000);
    EXPECT_LT(scene.y(), -20);
    EXPECT_EQ(scene.x(), 0);

    auto platform = testing::TestPlatform::install(false);
    // Height 100 and width 400: now only x can scroll, so the vertical delta below has an effect
    // only if Shift turns it to the other axis.
    FlickableScene wide(100, 400);
    context::ModifierState& state = context::current_context()->platform_context().modifier_state;
    state[static_cast<std::size_t>(context::ModifierKey::Shift)] = true;
    EXPECT_EQ(wide.input(MouseEvent::wheel({50, 50}, 0, -30, GesturePhase::updated)), MouseEventResult::accepted);
    wide.advance(1000);
    EXPECT_LT(wide.x(), -20);
    EXPECT_EQ(wide.y(), 0);
    state[static_cast<std::size_t>(context::ModifierKey::Shift)] = false;
  });
}

// A notch moves the content by its own delta over 180 ms, slowing down towards the end;
// a notch while one runs adds what the running one still had to go; the end of the
// content stops a notch that would pass it.
TEST(Flickable, AWheelNotchScrollsItsOwnDeltaOver180Milliseconds) {
  on_fresh_thread([] {
    FlickableScene scene;
    scene.input(MouseEvent::wheel({50, 50}, 0, -60, GesturePhase::updated));
    // Half of the 180 ms. An even speed would stand at -30 here, but the content is already past
    // -45, three quarters of the way, because the motion is fastest at its start.
    scene.advance(90);
    EXPECT_LT(scene.y(), -45);
    EXPECT_GT(scene.y(), -60);
    scene.advance(90);
    EXPECT_FLOAT_EQ(scene.y(), -60);
    scene.advance(500);
    EXPECT_FLOAT_EQ(scene.y(), -60);

    // Starts from -60. The next two notches arrive 40 ms apart, while the one before is still
    // running, and nothing gets lost: -60 - 60 - 60 + 30 = -150. The last one turns back and takes
    // its 30 off the distance left.
    scene.input(MouseEvent::wheel({50, 50}, 0, -60, GesturePhase::updated));
    scene.advance(40);
    scene.input(MouseEvent::wheel({50, 50}, 0, -60, GesturePhase::updated));
    scene.advance(40);
    scene.input(MouseEvent::wheel({50, 50}, 0, 30, GesturePhase::updated));
    scene.advance(500);
    EXPECT_NEAR(scene.y(), -150, 0.01);

    // From -150 this would lead to -750, so the motion stops at the end of the content, -300.
    scene.input(MouseEvent::wheel({50, 50}, 0, -600, GesturePhase::updated));
    scene.advance(500);
    EXPECT_FLOAT_EQ(scene.y(), -300);
  });
}

TEST(Flickable, ANotchSoonAfterAtTheSamePlaceStaysWithTheFlickableThatScrolled) {
  struct Case {
    std::uint64_t after_ms;
    Kind expected;
  };
  for (const Case& c : {Case{300, Kind::intercept_event}, Case{900, Kind::forward_to_children}}) {
    SCOPED_TRACE(c.after_ms);
    on_fresh_thread([&] {
      FlickableScene scene;
      const MouseEvent notch = MouseEvent::wheel({50, 50}, 0, -30, GesturePhase::updated);
      // The first notch is offered to the children, since no scroll has happened yet. The input
      // call after it makes this Flickable the one that scrolled; without it the second answer
      // would not depend on the time.
      EXPECT_EQ(scene.filter(notch).kind, Kind::forward_to_children);
      scene.input(notch);
      scene.advance(c.after_ms);
      EXPECT_EQ(scene.filter(notch).kind, c.expected);
    });
  }
}

TEST(Flickable, APhasedGestureScrollsDirectlyAfterItsDeadZone) {
  on_fresh_thread([] {
    FlickableScene scene;
    EXPECT_EQ(scene.input(MouseEvent::wheel({50, 50}, 0, 0, GesturePhase::started)), MouseEventResult::ignored);
    scene.advance(10);
    // The first 8 px of the gesture are swallowed, so -20 moves the content by -12. The clock does
    // not advance before the check: a phased gesture sets the offset directly, where a plain notch
    // needs 180 ms.
    EXPECT_EQ(scene.input(MouseEvent::wheel({50, 50}, 0, -20, GesturePhase::updated)), MouseEventResult::accepted);
    EXPECT_EQ(scene.y(), -12);
    // Once the gesture scrolls, the filter keeps its events from the children. Asking it moves
    // nothing, so only the input call below counts and the whole 5 px take the offset from -12 to
    // -17.
    EXPECT_EQ(scene.filter(MouseEvent::wheel({50, 50}, 0, -5, GesturePhase::updated)).kind, Kind::intercept_event);
    scene.advance(10);
    scene.input(MouseEvent::wheel({50, 50}, 0, -5, GesturePhase::updated));
    EXPECT_EQ(scene.y(), -17);
  });
}

TEST(Flickable, ElasticDragsStretchPastTheStartAndSpringBack) {
  on_fresh_thread([] {
    FlickableScene scene;
    scene.flickable->overscroll_behavior.set(OverscrollBehavior::elastic);
    scene.deliver(left_press(50, 20));
    scene.advance(10);
    // The pointer goes 40 px past the start. Elastic behavior lets the content follow, but by less
    // than the pointer's distance, so the offset lies between 0 and 40.
    scene.deliver(MouseEvent::moved({50, 60}));
    const float stretched = scene.y();
    EXPECT_GT(stretched, 0);
    EXPECT_LT(stretched, 40);
    // The pointer rests for 100 ms before the release, so the way back is the work of the spring
    // and not of a fling.
    scene.advance(100);
    scene.deliver(left_release(50, 60));
    scene.advance(3000);
    EXPECT_NEAR(scene.y(), 0, 0.5f);
  });
}

TEST(Flickable, ContentThatShrinksSpringsBackWhenElastic) {
  on_fresh_thread([] {
    FlickableScene scene;
    scene.flickable->overscroll_behavior.set(OverscrollBehavior::elastic);
    scene.flickable->scroll_to(scene.item(), ScrollBehavior::instant, {0, 300});
    // Deals with the changes made so far, while -300 is still within the range, so that the second
    // run reacts to the new height alone.
    properties::ChangeTracker::run_change_handlers();
    // The range now ends at 100 - 200 = -100, which leaves the offset of -300 out by 200. The
    // spring has to bring it back to -100.
    scene.flickable->content_height.set({200});
    properties::ChangeTracker::run_change_handlers();
    EXPECT_EQ(scene.y(), -300);  // not snapped: a spring starts
    scene.advance(3000);
    EXPECT_NEAR(scene.y(), -100, 0.5f);
  });
}

}  // namespace
}  // namespace i_tarno_core::items
