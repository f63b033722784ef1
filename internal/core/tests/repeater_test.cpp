/*
 * Checks how a repeater turns the rows of a model into item tree instances, keeps or replaces them
 * as the model changes, and visits them. A host tree holds a dynamic node whose source forwards to
 * the repeater; instantiating goes through the tree's vtable to that source, which passes the
 * creating function to update_instances. Inserted and removed rows show in the instances after the
 * next such pass, so the tests change a model, instantiate, and then compare rows, data and
 * counters. The last tests exercise the slot bookkeeping and the instantiation loop directly,
 * without trees.
 */
#include "core/model/repeater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core::model {
namespace {

using item_tree::ItemTreeRc;
using testing::ItemsTree;

// The state of one repeated instance: the row it shows and how often it was initialised.
template <class Data>
struct RowState : RepeatedItemTree<Data> {
  // SIZE_MAX stands for "no row yet" until the first update.
  std::size_t row = SIZE_MAX;
  Data data{};
  int inits = 0;
  int updates = 0;
  // Runs for a new instance and again when its row number or data changes, so the counter tells an
  // untouched instance from one that was refreshed in place.
  void update(std::size_t new_row, const Data& new_data) override {
    row = new_row;
    data = new_data;
    ++updates;
  }
  void init() override { ++inits; }
};

// Makes a repeater the content of a dynamic node. The repeater is held by reference and must
// outlive the calls made through the tree; the creating function is kept here because every
// instantiation pass has to supply it.
template <class Data>
class RepeaterSource : public testing::DynamicSource {
 public:
  RepeaterSource(Repeater<Data>& repeater, typename Repeater<Data>::Create create)
      : repeater_(repeater), create_(std::move(create)) {}
  item_tree::VisitResult visit(item_tree::TraversalOrder order, item_tree::ItemVisitorRefMut visitor) override {
    return repeater_.visit(order, visitor);
  }
  item_tree::SubtreeRange range() override { return repeater_.range(); }
  void instance(std::size_t number, item_tree::ItemTreeWeak& result) override {
    repeater_.instance_at(number, result);
  }
  bool ensure_instantiated() override { return repeater_.update_instances(create_); }

 private:
  Repeater<Data>& repeater_;
  typename Repeater<Data>::Create create_;
};

// host:0 [ host:1 (the repeater) ]; each instance is one rectangle with a RowState.
template <class Data>
struct RepeaterHost {
  // The creating function captures this, so a host must stay at its address once built. It reads
  // node when it runs, by which time add_dynamic has set it.
  RepeaterHost() {
    ItemsTree& items = ItemsTree::of(tree);
    items.add<items::Rectangle>(0);
    node = items.add_dynamic(0);
    items.set_source(node, std::make_unique<RepeaterSource<Data>>(repeater, [this] {
      ItemTreeRc instance = ItemsTree::make_sub_tree(tree, node);
      ItemsTree::of(instance).add<items::Rectangle>(0);
      auto state = std::make_shared<RowState<Data>>();
      // The attachment makes the instance's tree share ownership of the state. RepeatedInstance
      // carries only the raw pointer, which stays valid as long as that tree does.
      ItemsTree::of(instance).attachment = state;
      ++created;
      if (decorate) decorate(instance);
      return RepeatedInstance<Data>{instance, state.get()};
    }));
  }
  bool instantiate() { return tree.vtable()->ensure_instantiated(tree.borrow()); }
  // The cast down to RowState holds because this host's creating function makes no other type.
  // at() throws for a position with no slot.
  const RowState<Data>& state(std::size_t position) {
    return *static_cast<RowState<Data>*>(repeater.inner().instances.at(position).instance.item);
  }
  // A slot without an instance is listed as SIZE_MAX, so a comparison with the expected rows also
  // proves that the slots are filled.
  std::vector<std::size_t> rows() {
    std::vector<std::size_t> shown;
    for (const auto& slot : repeater.inner().instances)
      shown.push_back(slot.instance ? static_cast<RowState<Data>*>(slot.instance.item)->row : SIZE_MAX);
    return shown;
  }
  // The block address serves as the identity of an instance: the same address after a pass means
  // that the slot kept its tree.
  const void* instance_block(std::size_t position) {
    return repeater.inner().instances.at(position).instance.tree.block_address();
  }

  // Declared before the tree, so it is destroyed after it: the tree's source holds a reference to
  // the repeater.
  Repeater<Data> repeater;
  ItemTreeRc tree = ItemsTree::make();
  std::uint32_t node = 0;
  int created = 0;
  // Adds to each new instance, after its rectangle.
  std::function<void(const ItemTreeRc&)> decorate;
};

// Counts how often its tree asks it to instantiate.
class CountingSource : public testing::DynamicSource {
 public:
  explicit CountingSource(int& calls) : calls_(calls) {}
  item_tree::VisitResult visit(item_tree::TraversalOrder, item_tree::ItemVisitorRefMut) override {
    return item_tree::VisitResult::continue_visit();
  }
  item_tree::SubtreeRange range() override { return {0, 0}; }
  void instance(std::size_t, item_tree::ItemTreeWeak&) override {}
  // The comma operator counts the call and then returns false, so this source never makes a pass
  // report a change by itself.
  bool ensure_instantiated() override { return ++calls_, false; }

 private:
  int& calls_;
};

TEST(Repeater, FollowsAVectorModelsRowsAndReusesInstances) {
  RepeaterHost<int> host;
  auto rows = std::make_shared<VecModel<int>>(std::vector<int>{10, 20, 30});
  host.repeater.model_property().set(ModelRc<int>(rows));
  EXPECT_TRUE(host.instantiate());
  EXPECT_EQ(host.rows(), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(host.state(2).data, 30);
  EXPECT_EQ(host.state(0).inits, 1);
  // With no change in between, a second pass has nothing to do and says so.
  EXPECT_FALSE(host.instantiate());

  // A changed row updates its instance at once, without a new pass.
  rows->set_row_data(1, 21);
  EXPECT_EQ(host.state(1).data, 21);
  EXPECT_FALSE(host.repeater.needs_update());

  // Inserting at 1 keeps slot 0, adds one slot and moves the rest to their new rows.
  const void* first = host.instance_block(0);
  rows->insert(1, 15);
  EXPECT_TRUE(host.repeater.needs_update());
  EXPECT_TRUE(host.instantiate());
  EXPECT_EQ(host.rows(), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(host.state(1).data, 15);
  // The rows went from {10, 21, 30} to {10, 15, 21, 30}, so 30 is now at row 3.
  EXPECT_EQ(host.state(3).data, 30);
  EXPECT_EQ(host.instance_block(0), first);
  EXPECT_EQ(host.created, 4);

  // Removing the first row leaves {15, 21, 30}. The remaining instances are renumbered from 0 and
  // none is made, so created stays at 4.
  rows->remove(0);
  EXPECT_TRUE(host.instantiate());
  EXPECT_EQ(host.rows(), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(host.state(0).data, 15);
  EXPECT_EQ(host.created, 4);

  // Replacing the whole vector discards the instances even though a row 0 existed before: one new
  // instance takes created from 4 to 5.
  rows->set_vec({1});
  EXPECT_TRUE(host.instantiate());
  EXPECT_EQ(host.rows(), (std::vector<std::size_t>{0}));
  EXPECT_EQ(host.created, 5);
}

TEST(Repeater, AnAppendedRowLeavesTheOtherInstancesUntouched) {
  RepeaterHost<int> host;
  int instantiations = 0;
  host.decorate = [&](const ItemTreeRc& instance) {
    ItemsTree& items = ItemsTree::of(instance);
    items.set_source(items.add_dynamic(0), std::make_unique<CountingSource>(instantiations));
  };
  auto rows = std::make_shared<VecModel<int>>(std::vector<int>{1, 2, 3});
  host.repeater.model_property().set(ModelRc<int>(rows));
  host.instantiate();
  const std::vector<const void*> blocks{host.instance_block(0), host.instance_block(1), host.instance_block(2)};
  // Cleared after the first pass, so that what is counted from here on belongs to the appended row
  // alone.
  instantiations = 0;
  rows->push(4);
  EXPECT_TRUE(host.instantiate());
  EXPECT_EQ(host.created, 4);
  EXPECT_EQ(host.state(3).data, 4);
  EXPECT_EQ(host.state(3).inits, 1);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(host.instance_block(i), blocks[i]);
    // The single update is the one from creation; a second would mean that the append had
    // refreshed this row as well.
    EXPECT_EQ(host.state(i).updates, 1);
    EXPECT_EQ(host.state(i).inits, 1);
  }
  // Only the new instance instantiated its own sub-trees.
  EXPECT_EQ(instantiations, 1);
  EXPECT_FALSE(host.instantiate());
  EXPECT_EQ(instantiations, 1);
}

TEST(Repeater, ANestedRepeaterFollowsItsModelThroughTheOuterInstance) {
  RepeaterHost<int> host;
  auto inner_rows = std::make_shared<VecModel<int>>(std::vector<int>{7});
  std::vector<std::unique_ptr<Repeater<int>>> nested;
  int nested_created = 0;
  host.decorate = [&](const ItemTreeRc& instance) {
    ItemsTree& items = ItemsTree::of(instance);
    const std::uint32_t node = items.add_dynamic(0);
    // Each repeater sits in its own allocation, since the source keeps a reference to it and the
    // vector may move its elements when it grows.
    Repeater<int>& repeater = *nested.emplace_back(std::make_unique<Repeater<int>>());
    repeater.model_property().set(ModelRc<int>(inner_rows));
    // Weak: the instance owns this source.
    items.set_source(node, std::make_unique<RepeaterSource<int>>(repeater, [&, weak = instance.downgrade(), node] {
      ItemTreeRc made = ItemsTree::make_sub_tree(weak.upgrade(), node);
      auto state = std::make_shared<RowState<int>>();
      ItemsTree::of(made).attachment = state;
      ++nested_created;
      return RepeatedInstance<int>{made, state.get()};
    }));
  };
  host.repeater.model_property().set(ModelRc<int>(std::make_shared<VecModel<int>>(std::vector<int>{1, 2})));
  host.instantiate();
  EXPECT_EQ(nested_created, 2);
  inner_rows->push(8);
  // The outer model has not changed: the pass returns true because the nested sources report new
  // instances. Each of the two outer instances gains one, so nested_created goes from 2 to 4.
  EXPECT_TRUE(host.instantiate());
  EXPECT_EQ(nested_created, 4);
  ASSERT_EQ(nested.size(), 2u);
  for (const auto& repeater : nested) EXPECT_EQ(repeater->inner().instances.size(), 2u);
  inner_rows->remove(0);
  host.instantiate();
  for (const auto& repeater : nested) EXPECT_EQ(repeater->range(), (item_tree::SubtreeRange{0, 1}));
}

TEST(Repeater, ANewModelObjectRecreatesEveryInstanceTheSameOneNone) {
  RepeaterHost<int> host;
  auto rows = std::make_shared<VecModel<int>>(std::vector<int>{1, 2});
  int evaluations = 0;
  std::shared_ptr<VecModel<int>> current = rows;
  properties::Property<int> trigger;
  host.repeater.model_property().set_binding([&] {
    // Only this read makes the binding depend on something. current is a plain variable, so
    // assigning it goes unnoticed until trigger is set.
    trigger.get();
    ++evaluations;
    return ModelRc<int>(current);
  });
  host.instantiate();
  EXPECT_EQ(host.created, 2);
  trigger.set(1);
  host.instantiate();
  EXPECT_EQ(evaluations, 2);
  // The binding ran again but returned the same model object, so the instances survive.
  EXPECT_EQ(host.created, 2);
  // Equal contents do not help: identity decides, and a different object has both rows made anew,
  // 2 + 2 = 4.
  current = std::make_shared<VecModel<int>>(std::vector<int>{1, 2});
  trigger.set(2);
  host.instantiate();
  EXPECT_EQ(host.created, 4);
  // The old model no longer reaches the repeater.
  rows->push(3);
  EXPECT_FALSE(host.repeater.needs_update());
}

TEST(Repeater, ARowCountThatGrowsOrShrinksKeepsItsInstances) {
  RepeaterHost<std::size_t> host;
  host.repeater.model_property().set(ModelRc<std::size_t>(std::make_shared<IntegerModel>(3)));
  host.instantiate();
  const void* first = host.instance_block(0);
  // Here a different model object does keep the instances, unlike with a vector model. Going from
  // 3 rows to 5 creates only the two missing ones, and going down to 2 drops the tail.
  host.repeater.model_property().set(ModelRc<std::size_t>(std::make_shared<IntegerModel>(5)));
  host.instantiate();
  EXPECT_EQ(host.created, 5);
  EXPECT_EQ(host.instance_block(0), first);
  host.repeater.model_property().set(ModelRc<std::size_t>(std::make_shared<IntegerModel>(2)));
  host.instantiate();
  EXPECT_EQ(host.rows(), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(host.instance_block(0), first);
}

TEST(Repeater, VisitsInstancesInBothOrdersAndReportsTheAbortingSlot) {
  RepeaterHost<std::size_t> host;
  host.repeater.model_property().set(ModelRc<std::size_t>(std::make_shared<IntegerModel>(5)));
  host.instantiate();
  std::vector<std::size_t> visited;
  // Translates the visited tree back to its slot by identity and aborts at slot 2. back() relies
  // on the tree having matched a slot, as visited would otherwise be empty on the first call.
  auto visit = [&](const ItemTreeRc& tree, std::uint32_t, item_tree::ItemRef) {
    for (std::size_t i = 0; i < 5; ++i)
      if (ItemTreeRc::ptr_eq(tree, host.repeater.inner().instances[i].instance.tree)) visited.push_back(i);
    return visited.back() == 2 ? item_tree::VisitResult::from_raw(7) : item_tree::VisitResult::continue_visit();
  };
  const item_tree::VisitResult result =
      host.repeater.visit(item_tree::TraversalOrder::last_to_first, item_tree::stack_visitor(visit));
  EXPECT_EQ(visited, (std::vector<std::size_t>{4, 3, 2}));
  // The visitor aborted with 7, but the repeater returns the number of the slot where it stopped,
  // which is 2.
  EXPECT_EQ(result, item_tree::VisitResult::from_raw(2));
  // Through the hosting tree: high half the slot, low half the repeater node.
  visited.clear();
  EXPECT_EQ(host.tree.vtable()->visit_children_item(host.tree.borrow(), 0, item_tree::TraversalOrder::first_to_last,
                                                    item_tree::stack_visitor(visit)),
            item_tree::VisitResult::abort(host.node, 2));
}

TEST(RepeaterInner, KeepsTheWindowAnchoredAtItsFirstRow) {
  struct Case {
    const char* name;
    std::size_t first_row, slots;
    bool added;
    std::size_t index, count;
    bool changed;
    std::size_t first_row_after, slots_after;
    std::size_t first_dirty;  // slots from here on are dirty
  };
  // A window at 5 with 3 slots covers rows 5 to 7. Removing rows 4 and 5 takes one row before it
  // and one slot inside it, giving a start of 4 and 2 slots. Adding 2 rows at 1 only moves the
  // start to 7, yet all slots become dirty because their row numbers changed. Where first_dirty
  // equals the slot count, no slot is dirty.
  const Case cases[] = {
      {"remove two before a window at 5", 5, 3, false, 0, 2, true, 3, 3, 0},
      {"remove across the window start", 5, 3, false, 4, 2, true, 4, 2, 0},
      {"add at the end appends", 0, 3, true, 3, 1, true, 0, 4, 3},
      {"add two beyond the end", 0, 3, true, 5, 1, false, 0, 3, 3},
      {"add before the window shifts it", 5, 3, true, 1, 2, true, 7, 3, 0},
      {"add into the window start", 5, 3, true, 4, 2, true, 5, 4, 0},
      {"remove nothing", 0, 3, false, 1, 0, false, 0, 3, 3},
      {"remove in the middle", 0, 4, false, 1, 1, true, 0, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RepeaterInner<int> inner;
    inner.first_row = c.first_row;
    inner.instances.resize(c.slots);
    // Starting from clean slots means that any dirty one was marked by the single call under test.
    for (auto& slot : inner.instances) slot.state = InstanceSlotState::clean;
    EXPECT_EQ(c.added ? inner.row_added(c.index, c.count) : inner.row_removed(c.index, c.count), c.changed);
    EXPECT_EQ(inner.first_row, c.first_row_after);
    // Has to stop the test on a mismatch, as the loop below compares slot by slot against the
    // expected layout.
    ASSERT_EQ(inner.instances.size(), c.slots_after);
    for (std::size_t i = 0; i < inner.instances.size(); ++i)
      EXPECT_EQ(inner.instances[i].state == InstanceSlotState::dirty, i >= c.first_dirty) << "slot " << i;
  }
}

TEST(UpdateAllInstances, InstantiatesUpToTheLimitAndLogsTheRowsLeftOut) {
  // Stands in for a repeater with mere counters, so that more than a million slots can be run
  // through without building a tree.
  struct Counting {
    std::size_t slots = 0, updated = 0;
    // Slots before index, plus the inserted ones, plus those behind the removed range. The sum is
    // unsigned, so index + remove must not exceed slots. With 4 slots, inserting 1 at 4 gives 4 +
    // 1 + 0 = 5.
    void splice(std::size_t index, std::size_t remove, std::size_t insert) { slots = index + insert + (slots - index - remove); }
    bool ensure_updated(std::size_t, std::size_t) { return ++updated, true; }
    bool refused() const { return false; }
  };
  testing::on_fresh_thread([] {
    auto state = testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    Counting at_limit;
    update_all_instances(at_limit, 0, 0, kMaxRepeatedInstances);
    EXPECT_EQ(at_limit.slots, 1048576u);
    EXPECT_EQ(at_limit.updated, 1048576u);
    // Exactly the limit still fits, so nothing is logged.
    EXPECT_TRUE(state->debug_lines.empty());
    Counting beyond;
    // Four slots exist beforehand and count towards the limit: the total ends at 1048576, not four
    // above it, and the existing ones are updated too.
    beyond.slots = 4;
    update_all_instances(beyond, 4, 0, kMaxRepeatedInstances + 1);
    // The first rows are shown, not none.
    EXPECT_EQ(beyond.slots, 1048576u);
    EXPECT_EQ(beyond.updated, 1048576u);
    EXPECT_EQ(state->debug_lines, (std::vector<std::string>{
                                      "A repeater's model has 1048577 rows: only the first 1048576 are shown"}));
  });
}

// A host with room for three instances, under a model of a billion rows: the slots stop
// at the first row it refuses, instead of a million made before it is asked.
TEST(UpdateAllInstances, MakesNoSlotPastTheFirstRowTheHostRefuses) {
  struct Refusing {
    // largest keeps the highest slot count seen, since slots alone would not show any that were
    // made and then removed again.
    std::size_t slots = 0, asked = 0, largest = 0;
    void splice(std::size_t index, std::size_t remove, std::size_t insert) {
      slots = index + insert + (slots - index - remove);
      largest = std::max(largest, slots);
    }
    // Accepts the first three requests and refuses from the fourth on. refused() turns true with
    // that same fourth request, which is how the loop can tell a refusal from an instance that
    // needed no update.
    bool ensure_updated(std::size_t, std::size_t) { return ++asked <= 3; }
    bool refused() const { return asked > 3; }
  };
  testing::on_fresh_thread([] {
    auto state = testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    Refusing host;
    update_all_instances(host, 0, 0, 1'000'000'000);
    // Three accepted rows and the one refused make four requests. The slot count never passes four
    // either, so slots are made in step with the requests and not for the whole model up front.
    EXPECT_EQ(host.asked, 4u);
    EXPECT_EQ(host.largest, 4u);
  });
}

}  // namespace
}  // namespace i_tarno_core::model
