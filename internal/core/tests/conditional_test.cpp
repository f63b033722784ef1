/*
 * Tests a conditional subtree: one instance exists while a boolean property holds and is dropped
 * when it no longer does. Setting the condition changes nothing by itself; the next update of the
 * hosting tree creates or drops the instance through the source attached to its dynamic node.
 * Counters in the host record how often an instance was created and initialised.
 */
#include "core/model/conditional.h"

#include <gtest/gtest.h>

#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"

namespace i_tarno_core::model {
namespace {

using item_tree::ItemTreeRc;
using testing::ItemsTree;

// host:0 [ host:1 (the conditional) ]; each instance is one rectangle.
struct ConditionalHost {
  struct Source : testing::DynamicSource {
    explicit Source(ConditionalHost& host) : host(host) {}
    item_tree::VisitResult visit(item_tree::TraversalOrder order, item_tree::ItemVisitorRefMut visitor) override {
      return host.conditional.visit(order, visitor);
    }
    item_tree::SubtreeRange range() override { return host.conditional.range(); }
    void instance(std::size_t number, item_tree::ItemTreeWeak& result) override {
      host.conditional.instance_at(number, result);
    }
    // The first function builds an instance and the second initialises it. They are counted
    // separately, so the test can see that each runs once per instance.
    bool ensure_instantiated() override {
      return host.conditional.ensure_updated(
          [this] {
            ++host.created;
            ItemTreeRc instance = ItemsTree::make_sub_tree(host.tree, host.node, 0);
            ItemsTree::of(instance).add<items::Rectangle>(0);
            return instance;
          },
          [this](const ItemTreeRc&) { ++host.inits; });
    }
    ConditionalHost& host;
  };

  ConditionalHost() {
    ItemsTree& items = ItemsTree::of(tree);
    items.add<items::Rectangle>(0);
    node = items.add_dynamic(0);
    items.set_source(node, std::make_unique<Source>(*this));
  }
  bool update() { return tree.vtable()->ensure_instantiated(tree.borrow()); }

  // Declared before the tree and therefore destroyed after the host's reference to it, because the
  // source inside the tree refers back to this member.
  ConditionalInner conditional;
  ItemTreeRc tree = ItemsTree::make();
  std::uint32_t node = 0;
  int created = 0, inits = 0;
};

TEST(Conditional, KeepsOneInstanceWhileTheConditionHolds) {
  ConditionalHost host;
  EXPECT_FALSE(host.update());
  EXPECT_EQ(host.created, 0);

  // A binding that reads the range follows the instance.
  properties::Property<std::size_t> instances;
  instances.set_binding([&] { return host.conditional.range().end; });
  EXPECT_EQ(instances.get(), 0u);

  host.conditional.condition.set(true);
  EXPECT_TRUE(host.update());
  EXPECT_EQ(host.created, 1);
  EXPECT_EQ(host.inits, 1);
  // The binding was evaluated while no instance existed, so creating one must have marked it
  // dirty; otherwise it would still return the cached 0.
  EXPECT_EQ(instances.get(), 1u);
  EXPECT_FALSE(host.update());
  EXPECT_EQ(host.created, 1);
  // A weak reference, so that checking whether the old instance is gone does not itself keep it
  // alive.
  item_tree::ItemTreeWeak weak = host.conditional.instance().downgrade();

  host.conditional.condition.set(false);
  EXPECT_TRUE(host.update());
  EXPECT_FALSE(weak.upgrade());
  EXPECT_EQ(instances.get(), 0u);
  EXPECT_FALSE(host.update());

  // Back again: a fresh instance, initialised once more.
  host.conditional.condition.set(true);
  EXPECT_TRUE(host.update());
  EXPECT_EQ(host.created, 2);
  EXPECT_EQ(host.inits, 2);

  // Visits reach the instance's root as part of the hosting tree.
  int visited = 0;
  auto visit = [&](const ItemTreeRc& tree, std::uint32_t, item_tree::ItemRef) {
    visited += ItemTreeRc::ptr_eq(tree, host.conditional.instance()) ? 1 : 0;
    return item_tree::VisitResult::from_raw(5);
  };
  // The visitor stops at the instance's root, so it counts one visit, and the result names the
  // dynamic node of the hosting tree rather than an item inside the instance.
  EXPECT_EQ(host.tree.vtable()->visit_children_item(host.tree.borrow(), 0, item_tree::TraversalOrder::first_to_last,
                                                    item_tree::stack_visitor(visit)),
            item_tree::VisitResult::abort(host.node, 0));
  EXPECT_EQ(visited, 1);
}

}  // namespace
}  // namespace i_tarno_core::model
