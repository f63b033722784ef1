/*
 * Ties properties to a tracker by reading them inside an evaluated callable, then sets them and
 * checks the dirty flag and a notification counter. Several tests run the evaluation within the
 * binding of an outer property, to see when a dependency passes through the tracker to that
 * binding. Order matters throughout: a change is noticed only through a read that came before it.
 */
#include "core/properties/property_tracker.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/properties/property.h"

namespace i_tarno_core::properties {
namespace {

// The handler is handed to the tracker as a temporary, so the count lives outside it, and the int
// pointed to must outlive the tracker.
struct CountingHandler {
  int* notifications;
  void notify() { ++*notifications; }
};

TEST(PropertyTracker, DirtyUntilEvaluatedAndAfterChange) {
  Property<int> p(1);
  PropertyTracker<> tracker;
  EXPECT_TRUE(tracker.is_dirty());
  EXPECT_EQ(tracker.evaluate([&] { return p.get(); }), 1);
  EXPECT_FALSE(tracker.is_dirty());
  p.set(2);
  EXPECT_TRUE(tracker.is_dirty());
}

TEST(PropertyTracker, ChangeDuringEvaluationLeavesItDirtyAndNotifies) {
  Property<int> p(1);
  int notifications = 0;
  PropertyTracker<CountingHandler> tracker(CountingHandler{&notifications});
  EXPECT_EQ(tracker.evaluate([&] {
    int value = p.get();
    // The read just above has already registered p, so this set reaches the tracker in
    // mid-evaluation. The result is still the 1 read before it.
    p.set(value + 1);
    return value;
  }),
            1);
  EXPECT_TRUE(tracker.is_dirty());
  EXPECT_EQ(notifications, 1);
}

TEST(PropertyTracker, ReadingNothingStaysCleanAndRegistersNoEnclosingBinding) {
  Property<int> trigger(0);
  PropertyTracker<> tracker;
  Property<int> outer;
  int evaluations = 0;
  outer.set_binding([&] {
    ++evaluations;
    tracker.evaluate([] {});
    return 1;
  });
  outer.get();
  EXPECT_FALSE(tracker.is_dirty());
  // The callable read no property, so the outer binding gains no dependency through the tracker
  // and its list stays empty.
  EXPECT_EQ(outer.handle().binding()->registered_nodes, nullptr);
  trigger.set(1);
  EXPECT_FALSE(tracker.is_dirty());
}

TEST(PropertyTracker, EnclosingBindingDependsOnlyWithoutRoot) {
  for (bool as_root : {false, true}) {
    SCOPED_TRACE(as_root ? "root" : "plain");
    Property<int> p(1);
    PropertyTracker<> tracker;
    Property<int> outer;
    int evaluations = 0;
    outer.set_binding([&] {
      ++evaluations;
      auto read = [&] { return p.get(); };
      return as_root ? tracker.evaluate_as_dependency_root(read) : tracker.evaluate(read);
    });
    EXPECT_EQ(outer.get(), 1);
    p.set(2);
    EXPECT_TRUE(tracker.is_dirty());
    // The binding runs when it is read, not when p is set, so this read is what lets the count
    // move: to 2 for plain evaluate, while the dependency root keeps the cached value and stays at
    // 1.
    outer.get();
    EXPECT_EQ(evaluations, as_root ? 1 : 2);
  }
}

TEST(PropertyTracker, NotifiesOncePerChangeWave) {
  int notifications = 0;
  Property<int> p(1);
  Property<int> q(1);
  PropertyTracker<CountingHandler> tracker(CountingHandler{&notifications});
  p.set(5);  // never evaluated: nothing to tell
  EXPECT_EQ(notifications, 0);
  tracker.evaluate([&] { return p.get() + p.get() + q.get(); });
  p.set(2);
  // p.set(2) has already made the tracker dirty, so this second change adds no notification. Only
  // another evaluation arms it again.
  q.set(3);
  EXPECT_EQ(notifications, 1);
  tracker.evaluate([&] { return p.get(); });
  p.set(4);
  EXPECT_EQ(notifications, 2);
}

TEST(PropertyTracker, DestroyedTrackerLeavesDependentBindingsWorking) {
  Property<int> p(1);
  auto tracker = std::make_unique<PropertyTracker<>>();
  Property<int> outer;
  outer.set_binding([&] { return tracker ? tracker->evaluate([&] { return p.get(); }) : p.get(); });
  EXPECT_EQ(outer.get(), 1);
  tracker.reset();
  p.set(3);
  // Set by hand so that the binding runs again whether or not p.set(3) reached it without the
  // tracker. That run reads p directly and registers it, so p.set(4) needs no such help.
  outer.handle().binding()->dirty = true;
  EXPECT_EQ(outer.get(), 3);
  p.set(4);
  EXPECT_EQ(outer.get(), 4);
}


// A tracker of many reads evaluated again takes its nodes back for the new registrations:
// while it runs the thread keeps what it gave up, past the usual cap, and afterwards no
// more than the cap; it depends on every property it read again.
TEST(PropertyTracker, EvaluatedAgainReusesItsNodesAndGivesBackTheSurplus) {
  constexpr int kCount = 20000;
  std::vector<std::unique_ptr<Property<int>>> properties;
  for (int i = 0; i < kCount; ++i) properties.push_back(std::make_unique<Property<int>>(i));
  PropertyTracker<> tracker;
  auto read_all = [&] {
    long sum = 0;
    for (const auto& property : properties) sum += property->get();
    return sum;
  };
  tracker.evaluate_as_dependency_root(read_all);
  trim_registration_node_pool();
  const std::size_t kept_before = pooled_registration_nodes();
  properties.back()->set(0);
  ASSERT_TRUE(tracker.is_dirty());
  std::size_t kept_while_running = 0;
  tracker.evaluate_as_dependency_root([&] {
    // Sampled before the first read, when the old registrations are given up and none is taken
    // again yet, hence at least 20000 nodes.
    kept_while_running = pooled_registration_nodes();
    return read_all();
  });
  // Pooled only where the allocator is not checking every node (not under the sanitizer).
  if (kept_before > 0 || kept_while_running > 0) {
    EXPECT_GE(kept_while_running, static_cast<std::size_t>(kCount));
  }
  EXPECT_LE(pooled_registration_nodes(), 4096u);
  EXPECT_FALSE(tracker.is_dirty());
  properties.front()->set(-1);
  EXPECT_TRUE(tracker.is_dirty());
  tracker.evaluate_as_dependency_root(read_all);
  properties[kCount / 2]->set(-1);
  EXPECT_TRUE(tracker.is_dirty());
}

}  // namespace
}  // namespace i_tarno_core::properties
