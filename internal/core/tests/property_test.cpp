#include "core/properties/property.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/debug_log.h"
#include "core/item_tree/erased_bindings.h"
#include "core/testing/test_item_tree.h"

namespace i_tarno_core::properties {
namespace {

using ::testing::ElementsAre;

// A binding that reads its inputs through a function and records each mark_dirty call.
struct RecordingBinding {
  std::function<int()> compute;
  std::vector<bool>* marks;
  BindingOutcome outcome = BindingOutcome::keep;
  BindingOutcome evaluate(void* value) {
    *static_cast<int*>(value) = compute();
    return outcome;
  }
  void mark_dirty(BindingHolder&, bool was_dirty) { marks->push_back(was_dirty); }
};

TEST(Property, EvaluatesLazilyAndOnlyWhenDirty) {
  Property<int> a(1);
  Property<int> b;
  int evaluations = 0;
  b.set_binding([&] {
    ++evaluations;
    return a.get() * 2;
  });
  EXPECT_EQ(evaluations, 0);
  EXPECT_EQ(b.get(), 2);
  EXPECT_EQ(b.get(), 2);
  EXPECT_EQ(evaluations, 1);
  a.set(5);
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(b.get(), 10);
  EXPECT_EQ(evaluations, 2);
  a.set(5);
  EXPECT_EQ(b.get(), 10);
  EXPECT_EQ(evaluations, 2);
}

TEST(Property, ChainsAndNestedEvaluationRegisterOnTheRightProperty) {
  Property<int> source(1);
  Property<int> middle;
  Property<int> top;
  middle.set_binding([&] { return source.get() + 1; });
  top.set_binding([&] { return middle.get() * 10; });
  // top evaluates middle on its way; top must depend on middle, not on source directly.
  EXPECT_EQ(top.get(), 20);
  EXPECT_EQ(current_binding(), nullptr);
  source.set(4);
  EXPECT_EQ(top.get(), 50);
  // Removing middle's binding leaves top registered on middle.
  middle.handle().remove_binding();
  source.set(100);
  EXPECT_EQ(top.get(), 50);
  middle.set(7);
  EXPECT_EQ(top.get(), 70);
}

TEST(PropertyDeathTest, ReentrantWriteFromOwnBinding) {
  struct Case {
    const char* name;
    void (*run)();
  };
  const Case cases[] = {
      {"set", [] {
         Property<int> p;
         p.set_binding([&] {
           p.set(3);
           return 1;
         });
         p.get();
       }},
      {"set_binding", [] {
         Property<int> p;
         p.set_binding([&] {
           p.set_binding([] { return 2; });
           return 1;
         });
         p.get();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.run(), "Recursion detected");
  }
}

// A binding loop reads the value stored before, evaluates once, and depends on nothing of
// itself: a later change of a real input still re-evaluates it.
TEST(Property, ReadInsideOwnEvaluationGivesThePreviousValue) {
  struct Case {
    const char* name;
    bool tracked;
  };
  const Case cases[] = {{"get", true}, {"get_untracked", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Property<int> input(10);
    Property<int> p(5);
    int evaluations = 0;
    p.set_binding([&] {
      ++evaluations;
      int self = c.tracked ? p.get() : p.get_untracked();
      return self + input.get();
    });
    EXPECT_EQ(p.get(), 15);
    EXPECT_EQ(p.get(), 15);
    EXPECT_EQ(evaluations, 1);
    // Registering on itself would put the binding into its own dependents list.
    EXPECT_EQ(p.handle().binding()->dependencies, 0u);
    EXPECT_EQ(current_binding(), nullptr);
    input.set(1);
    EXPECT_EQ(p.get(), 16);
    EXPECT_EQ(evaluations, 2);
    // The property still takes writes and new bindings.
    p.set(3);
    EXPECT_FALSE(p.handle().has_binding());
    EXPECT_EQ(p.get(), 3);
    p.set_binding([&] { return input.get() * 2; });
    EXPECT_EQ(p.get(), 2);
  }
}

TEST(Property, LoopThroughTwoPropertiesEndsWithTheStoredValue) {
  Property<int> a(100);
  Property<int> b(200);
  Property<int> reader;
  a.set_binding([&] { return b.get() + 1; });
  b.set_binding([&] { return a.get() + 1; });
  reader.set_binding([&] { return a.get() * 10; });
  // a evaluates, b evaluates and finds a locked: b sees a's stored 100.
  EXPECT_EQ(reader.get(), 1020);
  EXPECT_EQ(a.get(), 102);
  EXPECT_EQ(b.get(), 101);
  // A write breaks the loop like any write removes a binding.
  b.set(7);
  EXPECT_EQ(a.get(), 8);
  EXPECT_EQ(reader.get(), 80);
}

TEST(Property, LoopThroughATwoWayGroupEndsWithTheStoredValue) {
  Property<int> a(1);
  Property<int> b(2);
  Property<int>::link_two_way(a, b);
  EXPECT_EQ(a.get(), 2);
  // The binding lands on the common property and reads a member of its own group.
  a.set_binding([&] { return b.get() + 40; });
  EXPECT_EQ(b.get(), 42);
  EXPECT_EQ(a.get(), 42);
  a.set(5);
  EXPECT_EQ(b.get(), 5);
}

TEST(PropertyDeathTest, RecursionIsReportedOncePerDesignShown) {
  // A fresh process, so that no earlier test has used up the report.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    auto loop = [] {
      Property<int> p;
      p.set_binding([&] { return p.get() + 1; });
      p.get();
      return p.get() == 1;
    };
    ::testing::internal::CaptureStderr();
    bool values_kept = loop();
    Property<int> q;
    q.set_binding([&] { return q.get_untracked() + 1; });
    q.get();
    values_kept = values_kept && q.get() == 1;
    const std::string first_design = ::testing::internal::GetCapturedStderr();
    // The loop of the next design is news, and so is a loop still met once its report is
    // cleared away; met again in the same design it is not.
    ::testing::internal::CaptureStderr();
    i_tarno_core::debug_log::design_shown();
    values_kept = loop() && loop() && values_kept;
    i_tarno_core::debug_log::messages_cleared();
    values_kept = loop() && values_kept;
    const std::string later = ::testing::internal::GetCapturedStderr();
    return first_design == "Recursion detected\n" && later == "Recursion detected\nRecursion detected\n" &&
           values_kept;
  };
  EXPECT_EXIT(std::_Exit(run() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(Property, TwoReadsGiveTwoNotificationsAndOnePropagation) {
  Property<int> p(1);
  Property<int> bound;
  Property<int> reader;
  std::vector<bool> marks;
  std::vector<bool> reader_marks;
  bound.set_binding_holder(alloc_binding_holder(
      RecordingBinding{[&] { return p.get() + p.get(); }, &marks}));
  reader.set_binding_holder(
      alloc_binding_holder(RecordingBinding{[&] { return bound.get(); }, &reader_marks}));
  EXPECT_EQ(reader.get(), 2);
  reader_marks.clear();
  p.set(2);
  EXPECT_THAT(marks, ElementsAre(false, true));
  EXPECT_THAT(reader_marks, ElementsAre(false));
  EXPECT_EQ(reader.get(), 4);
}

TEST(Property, DependencyChangedDuringEvaluationLeavesTheBindingDirty) {
  Property<int> a(1);
  Property<int> b;
  Property<int> reader;
  int evaluations = 0;
  b.set_binding([&] {
    ++evaluations;
    int value = a.get();
    if (value == 1) a.set(2);
    return value;
  });
  reader.set_binding([&] { return b.get() * 10; });
  // The first result is already stale when it is stored: the next read must not keep it.
  EXPECT_EQ(reader.get(), 10);
  EXPECT_EQ(b.get(), 2);
  EXPECT_EQ(reader.get(), 20);
  EXPECT_EQ(b.get(), 2);
  EXPECT_EQ(evaluations, 2);
}

TEST(Property, MarksDependentsWhenBindingIsInstalled) {
  Property<int> p(1);
  Property<int> reader;
  reader.set_binding([&] { return p.get(); });
  EXPECT_EQ(reader.get(), 1);
  p.set_binding([] { return 9; });
  EXPECT_EQ(reader.get(), 9);
  // Replacing the binding drops the old one and keeps the dependents.
  p.set_binding([] { return 11; });
  EXPECT_EQ(reader.get(), 11);
}

TEST(Property, DirtyWalkIsDepthFirstMostRecentFirstAndStopsAtDirty) {
  Property<int> p(0);
  std::vector<std::string> order;
  struct Named {
    std::string name;
    std::vector<std::string>* order;
    std::function<int()> compute;
    BindingOutcome evaluate(void* value) {
      *static_cast<int*>(value) = compute();
      return BindingOutcome::keep;
    }
    void mark_dirty(BindingHolder&, bool) { order->push_back(name); }
  };
  Property<int> first, second, child_of_first;
  first.set_binding_holder(alloc_binding_holder(Named{"first", &order, [&] { return p.get(); }}));
  second.set_binding_holder(alloc_binding_holder(Named{"second", &order, [&] { return p.get(); }}));
  child_of_first.set_binding_holder(
      alloc_binding_holder(Named{"child", &order, [&] { return first.get(); }}));
  child_of_first.get();
  second.get();
  order.clear();
  p.set(1);
  EXPECT_THAT(order, ElementsAre("second", "first", "child"));
  order.clear();
  p.set(2);
  // Already dirty: direct dependents are told again, nothing propagates.
  EXPECT_THAT(order, ElementsAre("second", "first"));
}

// Deeper than any fixed bookkeeping of the walk: the order must stay depth-first with the
// most recent dependent first, and every link must come back up to date.
TEST(Property, DirtyWalkOrderHoldsThroughLongChains) {
  constexpr int length = 300;
  struct Named {
    int name;
    std::vector<int>* order;
    std::function<int()> compute;
    BindingOutcome evaluate(void* value) {
      *static_cast<int*>(value) = compute();
      return BindingOutcome::keep;
    }
    void mark_dirty(BindingHolder&, bool) { order->push_back(name); }
  };
  Property<int> source(0);
  std::vector<int> order;
  std::vector<std::unique_ptr<Property<int>>> chain, leaves;
  for (int i = 0; i < length; ++i) {
    const Property<int>* previous = i == 0 ? &source : chain.back().get();
    chain.push_back(std::make_unique<Property<int>>());
    chain.back()->set_binding_holder(
        alloc_binding_holder(Named{i, &order, [previous] { return previous->get() + 1; }}));
    const Property<int>* link = chain.back().get();
    leaves.push_back(std::make_unique<Property<int>>());
    leaves.back()->set_binding_holder(
        alloc_binding_holder(Named{-1 - i, &order, [link] { return link->get() * 2; }}));
  }
  // Reading the leaves in order registers each link's successor after its leaf, so every
  // link's list holds the next link first.
  for (auto& leaf : leaves) leaf->get();
  order.clear();
  source.set(1);
  std::vector<int> expected;
  for (int i = 0; i < length; ++i) expected.push_back(i);
  for (int i = length - 1; i >= 0; --i) expected.push_back(-1 - i);
  EXPECT_EQ(order, expected);
  for (int i = 0; i < length; ++i) {
    EXPECT_EQ(leaves[i]->get(), 2 * (i + 2));
  }
  source.set(2);
  order.clear();
  // Already dirty: only the direct dependent is told again.
  source.set(3);
  EXPECT_THAT(order, ElementsAre(0));
  EXPECT_EQ(leaves.back()->get(), 2 * (length + 3));
}

TEST(Property, RemoveOutcomeKeepsValueAndDependents) {
  Property<int> input(3);
  Property<int> p;
  Property<int> reader;
  std::vector<bool> marks;
  p.set_binding_holder(alloc_binding_holder(
      RecordingBinding{[&] { return input.get(); }, &marks, BindingOutcome::remove}));
  reader.set_binding([&] { return p.get() + 1; });
  EXPECT_EQ(reader.get(), 4);
  EXPECT_FALSE(p.handle().has_binding());
  input.set(10);
  EXPECT_TRUE(marks.empty());
  EXPECT_EQ(p.get(), 3);
  p.set(20);
  EXPECT_EQ(reader.get(), 21);
}

TEST(Property, DestroyedPropertyLeavesDependentsWorking) {
  Property<int> other(1);
  Property<int> reader;
  auto doomed = std::make_unique<Property<int>>(5);
  reader.set_binding([&] { return (doomed ? doomed->get() : 0) + other.get(); });
  EXPECT_EQ(reader.get(), 6);
  doomed.reset();
  other.set(2);
  EXPECT_EQ(reader.get(), 2);
  other.set(3);
  EXPECT_EQ(reader.get(), 3);
}

TEST(Property, DroppedBindingNoLongerNotified) {
  Property<int> input(1);
  Property<int> p;
  std::vector<bool> marks;
  p.set_binding_holder(
      alloc_binding_holder(RecordingBinding{[&] { return input.get(); }, &marks}));
  p.get();
  p.set_binding([] { return 0; });
  input.set(2);
  EXPECT_TRUE(marks.empty());
}

TEST(Property, ConstantPropertyRegistersNothing) {
  Property<int> constant(4);
  constant.handle().make_constant();
  Property<int> reader;
  std::vector<bool> marks;
  reader.set_binding_holder(
      alloc_binding_holder(RecordingBinding{[&] { return constant.get(); }, &marks}));
  EXPECT_EQ(reader.get(), 4);
  EXPECT_EQ(reader.handle().binding()->registered_nodes, nullptr);
  // Writing the equal value is allowed.
  constant.set(4);
}

TEST(Property, ConstantPropertiesByOffset) {
  struct Component {
    Property<int> a{1};
    Property<int> b{2};
    Property<int> c{3};
  } component;
  Property<int> reader;
  reader.set_binding([&] { return component.a.get() + component.b.get(); });
  EXPECT_EQ(reader.get(), 3);
  const std::size_t offsets[] = {offsetof(Component, a), offsetof(Component, c)};
  set_constant_properties_erased(&component, offsets);
  EXPECT_TRUE(component.a.handle().is_constant());
  EXPECT_FALSE(component.b.handle().is_constant());
  EXPECT_TRUE(component.c.handle().is_constant());
}

TEST(PropertyDeathTest, ConstantViolations) {
  EXPECT_DEATH(
      {
        Property<int> p(1);
        p.handle().make_constant();
        p.set(2);
      },
      "Constant property being changed ");
  EXPECT_DEATH(
      {
        Property<int> p(1);
        p.handle().make_constant();
        p.set_binding([] { return 2; });
      },
      "Constant property being changed ");
  EXPECT_DEATH(
      {
        Property<int> input(1);
        Property<int> p;
        p.set_binding([&] { return input.get(); });
        p.handle().make_constant();
        EXPECT_EQ(p.get(), 1);
        input.set(2);
      },
      "Const property marked as dirty");
}

TEST(Property, BindingOnConstantEvaluatesOnce) {
  Property<int> input(1);
  Property<int> p;
  int evaluations = 0;
  p.set_binding([&] {
    ++evaluations;
    return input.get_untracked() + 1;
  });
  p.handle().make_constant();
  EXPECT_EQ(p.get(), 2);
  EXPECT_EQ(p.get(), 2);
  EXPECT_EQ(evaluations, 1);
}

TEST(Property, SetComparesWithStoredValue) {
  Property<int> input(1);
  Property<int> p;
  Property<int> reader;
  int reader_evaluations = 0;
  p.set_binding([&] { return input.get() * 10; });
  reader.set_binding([&] {
    ++reader_evaluations;
    return p.get();
  });
  EXPECT_EQ(reader.get(), 10);
  // The binding would now give 20, but set compares with the stale 10.
  input.set(2);
  EXPECT_EQ(reader.get(), 20);
  reader_evaluations = 0;
  input.set(3);
  p.set(20);
  EXPECT_FALSE(p.handle().has_binding());
  EXPECT_EQ(p.get(), 20);
  // The equal write notified nobody beyond what the dependency change had marked.
  EXPECT_EQ(reader.get(), 20);
  EXPECT_EQ(reader_evaluations, 1);
  reader_evaluations = 0;
  p.set(20);
  EXPECT_EQ(reader.get(), 20);
  EXPECT_EQ(reader_evaluations, 0);
}

TEST(Property, NanAlwaysNotifies) {
  Property<float> p(std::nanf(""));
  Property<int> reader;
  int evaluations = 0;
  reader.set_binding([&] {
    ++evaluations;
    return std::isnan(p.get()) ? 1 : 0;
  });
  reader.get();
  p.set(std::nanf(""));
  reader.get();
  p.set(std::nanf(""));
  reader.get();
  EXPECT_EQ(evaluations, 3);
  p.set(-0.0f);
  reader.get();
  p.set(0.0f);
  reader.get();
  EXPECT_EQ(evaluations, 4);
}

TEST(Property, UntrackedReadEvaluatesButRegistersNothing) {
  Property<int> input(1);
  Property<int> p;
  p.set_binding([&] { return input.get() + 1; });
  Property<int> reader;
  int evaluations = 0;
  reader.set_binding([&] {
    ++evaluations;
    return p.get_untracked();
  });
  EXPECT_EQ(reader.get(), 2);
  input.set(5);
  EXPECT_EQ(reader.get(), 2);
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(p.get(), 6);
}

int times_ten(const void* instance) {
  return static_cast<const testing::TestTree*>(instance)->number * 10;
}

// The current binding and the recycled registration nodes are per thread: another thread
// sees no current binding while one evaluates here, and its own bindings live and die on
// their own.
TEST(Property, EvaluationsOnOtherThreadsStayApart) {
  Property<int> source(1);
  Property<int> bound;
  bool thread_saw_no_binding = false;
  int thread_result = 0;
  bound.set_binding([&] {
    std::thread([&] {
      thread_saw_no_binding = current_binding() == nullptr;
      Property<int> local(2);
      Property<int> reader;
      reader.set_binding([&] { return local.get() * 10; });
      thread_result = reader.get();
      local.set(3);
      thread_result += reader.get();
    }).join();
    return source.get() + thread_result;
  });
  EXPECT_EQ(bound.get(), 51);
  EXPECT_TRUE(thread_saw_no_binding);
  source.set(2);
  EXPECT_EQ(bound.get(), 52);
}

TEST(ErasedBinding, YieldsDefaultOnceComponentIsGone) {
  bool destroyed = false;
  bool freed = false;
  item_tree::ItemTreeRc tree = testing::TestTree::make(4, &destroyed, &freed);
  const testing::TestTree* instance = &testing::TestTree::of(tree);
  static int calls = 0;
  calls = 0;
  auto counting = [](const void* data) {
    ++calls;
    return times_ten(data);
  };
  Property<int> p;
  erased_bindings::set_property_binding_impl<int>(p, item_tree::ItemTreeWeak(tree), instance,
                                                  +counting);
  EXPECT_EQ(p.get(), 40);
  tree.reset();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(freed);  // the binding's weak reference keeps the block
  p.handle().binding()->dirty = true;
  EXPECT_EQ(p.get(), 0);
  EXPECT_EQ(calls, 1);
  p.handle().remove_binding();
  EXPECT_TRUE(freed);
}

}  // namespace
}  // namespace i_tarno_core::properties
