/*
 * Checks trackers that evaluate an expression, remember its value and call a handler when a later
 * evaluation differs. Writing a property that the expression read only queues the tracker;
 * evaluation, comparison and handler call wait for run_change_handlers, so the tests alternate
 * writes with explicit runs. The queue is shared by the trackers of a test, which is why order,
 * dropped trackers and handlers that write properties matter.
 */
#include "core/properties/change_tracker/change_tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/properties/property.h"
#include "core/item_tree/erased_bindings.h"
#include "core/testing/test_item_tree.h"

namespace i_tarno_core::properties {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Watched {
  Property<int>* property;
};

// Arms `tracker` on one int property, recording "name=value" for each handler call.
void watch(ChangeTracker& tracker, Property<int>& property, std::vector<std::string>& calls,
           std::string name, ChangeTrackerMode mode, int* evaluations = nullptr) {
  // The tracker keeps a pointer to the property and a reference to calls, so both must stay alive
  // for as long as it can still run.
  tracker.init<int>(
      Watched{&property},
      [evaluations](const Watched& data) {
        if (evaluations != nullptr) ++*evaluations;
        return data.property->get();
      },
      [&calls, name](const Watched&, const int& value) {
        calls.push_back(name + "=" + std::to_string(value));
      },
      mode);
}

TEST(ChangeTracker, ImmediateArmingOnlyRemembers) {
  Property<int> p(3);
  std::vector<std::string> calls;
  ChangeTracker tracker;
  watch(tracker, p, calls, "t", ChangeTrackerMode::immediate);
  // Arming has already evaluated p and remembered 3, so a run without any write finds nothing to
  // report.
  ChangeTracker::run_change_handlers();
  EXPECT_TRUE(calls.empty());
  p.set(4);
  EXPECT_TRUE(calls.empty());  // never inside the write
  ChangeTracker::run_change_handlers();
  EXPECT_THAT(calls, ElementsAre("t=4"));
}

// Deferred arming leaves the first evaluation to the next run and compares it with a default int.
// An initial 0 equals that default and stays silent, while 5 differs and is reported once without
// any write.
TEST(ChangeTracker, DeferredArmingComparesWithDefault) {
  for (int initial : {0, 5}) {
    SCOPED_TRACE(initial);
    Property<int> p(initial);
    std::vector<std::string> calls;
    ChangeTracker tracker;
    watch(tracker, p, calls, "t", ChangeTrackerMode::deferred);
    EXPECT_TRUE(calls.empty());
    ChangeTracker::run_change_handlers();
    EXPECT_EQ(calls.size(), initial == 0 ? 0u : 1u);
  }
}

TEST(ChangeTracker, ChangeAndBackCallsNothingAndEvaluatesOnce) {
  Property<int> a(1);
  Property<int> b(1);
  int evaluations = 0;
  std::vector<std::string> calls;
  ChangeTracker tracker;
  tracker.init<int>(
      0,
      [&](int) {
        ++evaluations;
        return a.get() + b.get();
      },
      [&](int, const int& value) { calls.push_back(std::to_string(value)); },
      ChangeTrackerMode::immediate);
  a.set(2);
  a.set(1);
  ChangeTracker::run_change_handlers();
  EXPECT_TRUE(calls.empty());
  // One evaluation came from arming and one from the run. The two writes to a were folded
  // together, and the sum was back at 1 + 1 = 2, the remembered value.
  EXPECT_EQ(evaluations, 2);
  a.set(5);
  b.set(5);
  ChangeTracker::run_change_handlers();
  EXPECT_EQ(evaluations, 3);
  // Both inputs changed before the run, so the handler sees only the final 5 + 5 and never the
  // intermediate 5 + 1.
  EXPECT_THAT(calls, ElementsAre("10"));
}

TEST(ChangeTracker, MostRecentlyMarkedRunsFirst) {
  Property<int> a(0);
  Property<int> b(0);
  std::vector<std::string> calls;
  ChangeTracker first, second;
  watch(first, a, calls, "A", ChangeTrackerMode::immediate);
  watch(second, b, calls, "B", ChangeTrackerMode::immediate);
  a.set(1);
  b.set(1);
  ChangeTracker::run_change_handlers();
  // b was written after a, so its tracker is handled first; handlers cannot count on running in
  // the order of the writes.
  EXPECT_THAT(calls, ElementsAre("B=1", "A=1"));
}

TEST(ChangeTracker, HandlersThatFeedEachOtherStopAfterTenPasses) {
  Property<int> a(0);
  Property<int> b(0);
  int calls_a = 0;
  int calls_b = 0;
  ChangeTracker on_a, on_b;
  on_a.init<int>(
      0, [&](int) { return a.get(); },
      [&](int, const int& value) {
        ++calls_a;
        b.set(value + 1);
      },
      ChangeTrackerMode::immediate);
  on_b.init<int>(
      0, [&](int) { return b.get(); },
      [&](int, const int& value) {
        ++calls_b;
        a.set(value + 1);
      },
      ChangeTrackerMode::immediate);
  a.set(1);
  ::testing::internal::CaptureStderr();
  ChangeTracker::run_change_handlers();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("Tarno: long changed callback chain detected"));
  // a = 1 makes the first handler set b = 2, the second then sets a = 3, and so on. Each pass
  // queues only the other tracker, so ten passes make ten calls.
  EXPECT_EQ(calls_a + calls_b, 10);
  ::testing::internal::CaptureStderr();
  // The limit leaves the unfinished chain queued instead of discarding it, so this run carries on
  // from there for another ten calls.
  ChangeTracker::run_change_handlers();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls_a + calls_b, 20);
  // The twentieth call was b's handler writing a, so on_a is the tracker still queued; resetting
  // it ends the chain.
  on_a.reset();
  ChangeTracker::run_change_handlers();
}

TEST(ChangeTracker, HandlerMayDropOrRearmItsOwnTracker) {
  Property<int> p(0);
  std::vector<std::string> calls;
  auto tracker = std::make_unique<ChangeTracker>();
  // The handler destroys the very tracker that is calling it, so the run must not use that tracker
  // once the handler returns.
  tracker->init<int>(
      0, [&](int) { return p.get(); }, [&](int, const int&) { tracker.reset(); },
      ChangeTrackerMode::immediate);
  p.set(1);
  ChangeTracker::run_change_handlers();
  EXPECT_EQ(tracker, nullptr);

  ChangeTracker rearmed;
  rearmed.init<int>(
      0, [&](int) { return p.get(); },
      [&](int, const int&) { watch(rearmed, p, calls, "new", ChangeTrackerMode::immediate); },
      ChangeTrackerMode::immediate);
  // This write reaches the first handler, which re-arms the tracker in immediate mode and so
  // remembers 2. Only the later write of 3 is a change for the new handler.
  p.set(2);
  ChangeTracker::run_change_handlers();
  p.set(3);
  ChangeTracker::run_change_handlers();
  EXPECT_THAT(calls, ElementsAre("new=3"));
}

TEST(ChangeTracker, DroppedQueuedTrackerLeavesTheQueue) {
  Property<int> p(0);
  std::vector<std::string> calls;
  ChangeTracker kept;
  watch(kept, p, calls, "kept", ChangeTrackerMode::immediate);
  {
    ChangeTracker dropped;
    watch(dropped, p, calls, "dropped", ChangeTrackerMode::immediate);
    // Queues both trackers; the end of the block then destroys one of them while it is still
    // queued, so its destructor has to unlink it.
    p.set(1);
  }
  ChangeTracker::run_change_handlers();
  EXPECT_THAT(calls, ElementsAre("kept=1"));
}

TEST(ChangeTracker, ReadingNothingIsNeverQueuedAgain) {
  int evaluations = 0;
  ChangeTracker tracker;
  tracker.init<int>(
      0,
      [&](int) {
        ++evaluations;
        return 1;
      },
      [](int, const int&) {}, ChangeTrackerMode::deferred);
  ChangeTracker::run_change_handlers();
  ChangeTracker::run_change_handlers();
  // The single evaluation is the one postponed by deferred arming. It read no property, so nothing
  // exists that could queue the tracker again.
  EXPECT_EQ(evaluations, 1);
}

TEST(ChangeTracker, NanAlwaysCountsAsChanged) {
  Property<float> p(0);
  Property<int> trigger(0);
  int calls = 0;
  ChangeTracker tracker;
  tracker.init<float>(
      0,
      [&](int) {
        // Read only to register the dependency: without it, writing trigger would not queue the
        // tracker.
        trigger.get();
        return std::nanf("");
      },
      [&](int, const float&) { ++calls; }, ChangeTrackerMode::immediate);
  trigger.set(1);
  ChangeTracker::run_change_handlers();
  trigger.set(2);
  ChangeTracker::run_change_handlers();
  // NaN is unequal even to itself, so going from NaN to NaN counts as a change in both runs.
  EXPECT_EQ(calls, 2);
}

int number_of(const void* instance) { return static_cast<const testing::TestTree*>(instance)->number; }
// remember is a plain function and cannot capture anything, so the value reaches the test through
// this global.
int last_erased_value = 0;
void remember(const void*, const int& value) { last_erased_value = value; }

TEST(ChangeTracker, ErasedTrackerOfGeneratedCode) {
  auto tree = testing::TestTree::make(7);
  Property<int> p(1);
  ChangeTracker tracker;
  static Property<int>* watched = nullptr;
  // Assigned apart from the static's initialiser, which runs only once, so that a repeated test
  // run does not keep pointing at an earlier, destroyed p.
  watched = &p;
  erased_bindings::change_tracker_init_impl<int>(
      tracker, item_tree::ItemTreeWeak(tree), &testing::TestTree::of(tree),
      [](const void* instance) { return number_of(instance) * watched->get(); }, &remember);
  p.set(2);
  ChangeTracker::run_change_handlers();
  // The tree's number 7 times the new property value 2.
  EXPECT_EQ(last_erased_value, 14);
}

void arm_on_dropped_component() {
  auto tree = testing::TestTree::make(1);
  ChangeTracker tracker;
  static Property<int> watched_property(0);
  item_tree::ItemTreeWeak weak(tree);
  const void* instance = &testing::TestTree::of(tree);
  // The tree is gone before arming, and the function ends without running any handlers, so the
  // expected death does not depend on run_change_handlers.
  tree.reset();
  erased_bindings::change_tracker_init_impl<int>(
      tracker, weak, instance, [](const void*) { return watched_property.get(); }, &remember);
}

TEST(ChangeTrackerDeathTest, ErasedTrackerOnDroppedComponent) {
  EXPECT_DEATH(arm_on_dropped_component(), "change tracker on dropped component");
}

}  // namespace
}  // namespace i_tarno_core::properties
