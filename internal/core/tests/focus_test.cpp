/*
 * Moves the keyboard focus between the items of a window and checks three traces of each move: the
 * item that holds it, the focus events the items log and the changes reported to the window
 * adapter. A request starts at a given item and walks on through the tree until an item accepts,
 * with the reason deciding which items are passed over. The last two tests cover the text cursor,
 * whose visibility property the window switches on a timer. They set the platform's clock by hand
 * and then update timers and animations, since nothing blinks without that call.
 */
#include "core/window/focus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/items/clip.h"
#include "core/items/item_vtable.h"
#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window.h"
#include "test_focusable_item.h"

namespace i_tarno_core::window {
namespace {

using i_tarno_core::testing::Focusable;
using i_tarno_core::testing::ItemsTree;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;
using items::FocusReason;

// root (Empty 0..100)
// ├─ a (Focusable)
// ├─ hidden (visibility Clip) ─ b (Focusable)
// ├─ scroller (Clip 0,0 50x50, clipping) ─ c (Focusable at 60,60: scrolled out)
// └─ d (Focusable)
struct FocusScene {
  // Members are initialized in the order of declaration, so the platform is in place before the
  // adapter is made.
  std::shared_ptr<testing::TestPlatformState> platform = TestPlatform::install(false);
  std::shared_ptr<TestWindowAdapter> adapter = TestWindowAdapter::make();
  item_tree::ItemTreeRc tree = ItemsTree::make();
  std::vector<std::string> log;
  std::uint32_t a, hidden, scroller, d, b, c;

  // b and c are added after d, although they come before it in the tree. The walk follows the
  // tree, a, b, c, d, and not the order of adding. The adapter is set before init_items, and the
  // window gets the finished tree last.
  FocusScene() {
    ItemsTree& items = ItemsTree::of(tree);
    items.add<items::Empty>(0, {0, 0, 100, 100});
    a = items.add<Focusable>(0, {0, 0, 10, 10});
    hidden = items.add<items::Clip>(0, {0, 0, 100, 100});
    scroller = items.add<items::Clip>(0, {0, 0, 50, 50});
    d = items.add<Focusable>(0, {20, 20, 10, 10});
    b = items.add<Focusable>(hidden, {0, 0, 10, 10});
    c = items.add<Focusable>(scroller, {60, 60, 10, 10});
    for (auto [index, name] : {std::pair{a, "a"}, {b, "b"}, {c, "c"}, {d, "d"}}) {
      // Each item writes to the log through a pointer into this scene, so the scene must stay in
      // place while events are delivered.
      items.item<Focusable>(index).name = name;
      items.item<Focusable>(index).log = &log;
    }
    items.item<items::Clip>(hidden).is_visibility_clip.set(true);
    items.item<items::Clip>(hidden).clip.set(true);
    items.item<items::Clip>(scroller).clip.set(true);
    items.set_window_adapter(adapter);
    items.init_items(tree);
    window().set_component(tree);
  }
  WindowInner& window() { return adapter->inner(); }
  Focusable& item(std::uint32_t index) { return ItemsTree::of(tree).item<Focusable>(index); }
  item_tree::ItemRc rc(std::uint32_t index) { return item_tree::ItemRc(tree, index); }
  // The cast to Focusable relies on focus never resting on the root or on a Clip in these tests.
  std::string focused() {
    std::optional<item_tree::ItemRc> focus = window().focus_item();
    if (!focus) return "none";
    return focus->borrow().as<Focusable>().name;
  }
};

TEST(Focus, TheWalkSkipsWhatTheReasonRulesOut) {
  struct Case {
    const char* title;
    const char* start;
    FocusReason reason;
    std::vector<std::string> ignoring;
    std::string focused;
    std::vector<std::string> log;
  };
  // A log line holds the direction, the item and the reason as a number: 0 programmatic, 1 tab
  // navigation, 2 click. In the second row a refuses with 0 and c is asked with 1, so a walk that
  // passes on continues as tab navigation. Tab navigation reaches c although it is scrolled out; a
  // click does not.
  const Case cases[] = {
      {"programmatic takes the start as it is", "b", FocusReason::programmatic, {}, "b", {"in b 0"}},
      {"an item that ignores passes on to the next visible one", "a", FocusReason::programmatic, {"a"}, "c",
       {"in a 0", "in c 1"}},
      {"tab navigation skips the invisible element", "b", FocusReason::tab_navigation, {}, "c", {"in c 1"}},
      {"a click skips the item scrolled out of its clip", "c", FocusReason::pointer_click, {}, "d", {"in d 2"}},
      {"nobody accepts: the walk ends at the start", "a", FocusReason::tab_navigation, {"a", "c", "d"}, "none",
       {"in a 1", "in c 1", "in d 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    on_fresh_thread([&c] {
      FocusScene s;
      const std::uint32_t indices[] = {s.a, s.b, s.c, s.d};
      const char* names[] = {"a", "b", "c", "d"};
      // indices and names run in parallel, so the start and the ignoring items can be given by
      // letter. Index 0, the root, would remain only if no name matched.
      std::uint32_t start = 0;
      for (int i = 0; i < 4; ++i) {
        if (std::string(names[i]) == c.start) start = indices[i];
        for (const std::string& name : c.ignoring)
          if (name == names[i]) s.item(indices[i]).ignores = true;
      }
      s.window().set_focus_item(s.rc(start), true, c.reason);
      EXPECT_EQ(s.focused(), c.focused);
      EXPECT_EQ(s.log, c.log);
      // The adapter hears of the whole walk once, with its result, however many items refused on
      // the way.
      ASSERT_EQ(s.adapter->focus_changes.size(), 1u);
      EXPECT_TRUE(s.adapter->focus_changes[0].old_focus.is_null());
      EXPECT_EQ(s.adapter->focus_changes[0].new_focus.is_null(), c.focused == "none");
    });
  }
}

TEST(Focus, GivingTakingAndTheSameItemAgain) {
  on_fresh_thread([] {
    FocusScene s;
    s.window().set_focus_item(s.rc(s.a), true, FocusReason::programmatic);
    s.window().set_focus_item(s.rc(s.a), true, FocusReason::programmatic);  // nothing at all
    EXPECT_EQ(s.log, (std::vector<std::string>{"in a 0"}));
    EXPECT_EQ(s.adapter->focus_changes.size(), 1u);
    // Taking the focus from an item that does not hold it changes nothing, so a keeps it and no
    // event is sent.
    s.window().set_focus_item(s.rc(s.d), false, FocusReason::programmatic);  // d has no focus
    EXPECT_EQ(s.adapter->focus_changes.size(), 1u);
    s.window().set_focus_item(s.rc(s.d), true, FocusReason::tab_navigation);
    // The focus-out of a carries the reason of the request that moves the focus on, and it comes
    // before the focus-in of d.
    EXPECT_EQ(s.log, (std::vector<std::string>{"in a 0", "out a 1", "in d 1"}));
    s.window().set_focus_item(s.rc(s.d), false, FocusReason::programmatic);
    EXPECT_EQ(s.focused(), "none");
    EXPECT_EQ(s.log.back(), "out d 0");
    // Three changes in all: none to a, a to d, and d to none. The two requests without effect
    // reported nothing.
    ASSERT_EQ(s.adapter->focus_changes.size(), 3u);
    EXPECT_TRUE(s.adapter->focus_changes[2].new_focus.is_null());
    // Installing a tree drops the focus without a focus-out.
    s.window().set_focus_item(s.rc(s.a), true, FocusReason::programmatic);
    const std::size_t heard = s.log.size();
    s.window().set_component(s.tree);
    EXPECT_EQ(s.focused(), "none");
    EXPECT_EQ(s.log.size(), heard);
  });
}

TEST(Focus, TheCursorBlinksEveryHalfFlashCycle) {
  on_fresh_thread([] {
    auto platform = TestPlatform::install(false);
    auto adapter = TestWindowAdapter::make();
    const context::TarnoContext& context = *context::current_context();
    auto first = std::make_unique<properties::Property<bool>>(false);
    adapter->inner().set_cursor_blink_binding(*first);
    EXPECT_TRUE(first->get());
    std::vector<bool> seen;
    // These are absolute times, not steps. Half a cycle is 500 ms, so the cursor shows up to 499,
    // is hidden from 500 to 999, shows again at 1000 and is hidden at 1500.
    for (int ms : {499, 500, 999, 1000, 1500}) {
      platform->now = std::chrono::milliseconds(ms);
      context.update_timers_and_animations();
      seen.push_back(first->get());
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false, false, true, false}));
    // Another input: visible at once, and the phase starts over from now.
    properties::Property<bool> second(false);
    // Bound at 1500, so it stays visible through 1999 and hides at 1500 + 500 = 2000. The first
    // property was hidden at that moment and is set back to visible, so the input that is left
    // does not keep a hidden cursor.
    adapter->inner().set_cursor_blink_binding(second);
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(first->get());
    platform->now = std::chrono::milliseconds(1999);
    context.update_timers_and_animations();
    EXPECT_TRUE(second.get());
    platform->now = std::chrono::milliseconds(2000);
    context.update_timers_and_animations();
    EXPECT_FALSE(second.get());
  });
}

TEST(Focus, WithoutAFlashCycleTheCursorStaysVisible) {
  struct StillCursor : TestPlatform {
    using TestPlatform::TestPlatform;
    std::chrono::nanoseconds cursor_flash_cycle() const override { return std::chrono::nanoseconds(0); }
  };
  on_fresh_thread([] {
    auto state = std::make_shared<testing::TestPlatformState>();
    // Set directly, because the platform has to be the subclass with a flash cycle of zero. The
    // state is kept outside so that the test can still move its clock.
    ASSERT_TRUE(context::set_platform(std::make_unique<StillCursor>(state, false)));
    auto adapter = TestWindowAdapter::make();
    // Starts as false, so the true at the end proves that the binding made the cursor visible.
    properties::Property<bool> visible(false);
    adapter->inner().set_cursor_blink_binding(visible);
    state->now = std::chrono::seconds(5);
    context::current_context()->update_timers_and_animations();
    EXPECT_TRUE(visible.get());
    // With no cycle there is nothing to switch, so no timer may be left running.
    EXPECT_EQ(timers::running_timer_count(), 0u);
  });
}

}  // namespace
}  // namespace i_tarno_core::window
