/*
 * Checks how an ItemRc finds its parent, first child, next sibling and focus neighbours, inside
 * one tree and across repeater rows and popups. Forest builds the trees and remembers a name for
 * each block address, so results compare as text such as "row0:1". A repeater row needs links both
 * ways: the sub-tree is made with its parent node, and set_instances then lists it in the parent.
 * A popup gets only the upward link. The scenes skip init_items, as the walks need nothing but the
 * structure.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/item_tree/item_rc.h"
#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"

namespace i_tarno_core::item_tree {
namespace {

using items::Rectangle;
using testing::ItemsTree;

// A forest of named test trees; items read as "name:index".
class Forest {
 public:
  ItemTreeRc tree(const std::string& name) {
    return named(name, ItemsTree::make());
  }
  // Sets the link from the new tree up to `node` only. The parent does not know the tree until
  // set_instances lists it; popups leave that out and pass SIZE_MAX as their row.
  ItemTreeRc sub_tree(const std::string& name, const ItemTreeRc& parent, std::uint32_t node, std::size_t row) {
    return named(name, ItemsTree::make_sub_tree(parent, node, row));
  }
  // A sub-tree of one item per row, set as the instances of `node`.
  std::vector<ItemTreeRc> rows(const std::string& prefix, const ItemTreeRc& parent, std::uint32_t node,
                               std::size_t count, std::size_t first_row = 0) {
    std::vector<ItemTreeRc> instances;
    for (std::size_t i = 0; i < count; ++i) {
      // The name carries the row number, not the position: a count of 2 with first_row 7 makes
      // row7 and row8.
      instances.push_back(sub_tree(prefix + std::to_string(first_row + i), parent, node, first_row + i));
      ItemsTree::of(instances.back()).add<Rectangle>(0);
    }
    ItemsTree::of(parent).set_instances(node, instances, first_row);
    return instances;
  }
  std::string name(const std::optional<ItemRc>& item) const {
    if (!item) return "none";
    // at() throws for a tree that was not made through this forest, so a stray result fails the
    // test instead of passing under a made-up name.
    return names_.at(item->item_tree().block_address()) + ":" + std::to_string(item->index());
  }
  std::vector<std::string> forward_chain(const ItemRc& start, int steps) const {
    // The start counts as the first entry, so the chain has steps + 1 names.
    std::vector<std::string> chain{name(start)};
    ItemRc item = start;
    // The assignment inside the call makes each step start from the item found by the one before.
    for (int i = 0; i < steps; ++i) chain.push_back(name(item = item.next_focus_item()));
    return chain;
  }
  std::vector<std::string> backward_chain(const ItemRc& start, int steps) const {
    std::vector<std::string> chain{name(start)};
    ItemRc item = start;
    for (int i = 0; i < steps; ++i) chain.push_back(name(item = item.previous_focus_item()));
    return chain;
  }

 private:
  ItemTreeRc named(const std::string& name, ItemTreeRc tree) {
    names_[tree.block_address()] = name;
    return tree;
  }
  // Keeps addresses, not the trees. A test has to hold its trees for as long as it uses the names,
  // since a freed address may be given to a new tree.
  std::map<const void*, std::string> names_;
};

using Chain = std::vector<std::string>;

TEST(ItemNavigation, ParentsInsideTreesAndAcrossDynamicNodesAndPopups) {
  Forest forest;
  // w:0 [ w:1 [ w:3 (repeater) ], w:2 ]
  ItemTreeRc window = forest.tree("w");
  ItemsTree& items = ItemsTree::of(window);
  items.add<Rectangle>(0);
  items.add<Rectangle>(0);
  items.add<Rectangle>(0);
  // Dynamic nodes share the numbering of the items, so this one is node 3 although it is not an
  // item.
  const std::uint32_t repeater = items.add_dynamic(1);
  std::vector<ItemTreeRc> rows = forest.rows("row", window, repeater, 1);
  ItemsTree::of(rows[0]).add<Rectangle>(0);  // row0:1 below row0:0
  // Hangs on w:2 without being listed there, so it can be reached only from its own side.
  ItemTreeRc popup = forest.sub_tree("popup", window, 2, SIZE_MAX);
  ItemsTree::of(popup).add<Rectangle>(0);

  struct Case {
    ItemRc item;
    PopupBoundary mode;
    const char* expected;
  };
  // PopupBoundary matters only at the root of a popup. The root of a row leaves its tree even with
  // `stop`, while the root of the popup answers "none" unless told to cross.
  const Case cases[] = {
      {ItemRc(window, 2), PopupBoundary::stop, "w:0"},
      {ItemRc(window, 0), PopupBoundary::cross, "none"},
      {ItemRc(rows[0], 1), PopupBoundary::stop, "row0:0"},
      // The item that contains the repeater, not the repeater node.
      {ItemRc(rows[0], 0), PopupBoundary::stop, "w:1"},
      {ItemRc(popup, 0), PopupBoundary::stop, "none"},
      {ItemRc(popup, 0), PopupBoundary::cross, "w:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(forest.name(c.item));
    EXPECT_EQ(forest.name(c.item.parent_item(c.mode)), c.expected);
  }
}

TEST(ItemNavigation, FirstChildAndNextSiblingEnterAndLeaveRepeaters) {
  Forest forest;
  // w:0 [ w:1 (repeater), w:2, w:3 [ w:4 (repeater) ] ]
  ItemTreeRc window = forest.tree("w");
  ItemsTree& items = ItemsTree::of(window);
  items.add<Rectangle>(0);
  // Takes index 1, so the two rectangles after it are w:2 and w:3 and the second repeater is node
  // 4.
  const std::uint32_t first = items.add_dynamic(0);
  items.add<Rectangle>(0);
  items.add<Rectangle>(0);
  const std::uint32_t last = items.add_dynamic(3);

  EXPECT_EQ(forest.name(ItemRc(window, 0).first_child()), "w:2");  // the repeater is empty
  std::vector<ItemTreeRc> rows = forest.rows("row", window, first, 5);
  std::vector<ItemTreeRc> tail = forest.rows("tail", window, last, 2);
  EXPECT_EQ(forest.name(ItemRc(window, 0).first_child()), "row0:0");

  struct Case {
    ItemRc item;
    const char* expected;
  };
  // The last row of the first repeater goes on to w:2, the node behind the repeater. The last row
  // of the tail has nothing after it in w:3, and the search does not climb on to look for siblings
  // of w:3.
  const Case cases[] = {
      {ItemRc(rows[2], 0), "row3:0"},
      {ItemRc(rows[4], 0), "w:2"},
      {ItemRc(window, 2), "w:3"},
      {ItemRc(window, 3), "none"},
      // The repeater is the last child of w:3.
      {ItemRc(tail[1], 0), "none"},
      {ItemRc(window, 0), "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(forest.name(c.item));
    EXPECT_EQ(forest.name(c.item.next_sibling()), c.expected);
  }
}

TEST(FocusChain, IsThePreOrderOfAllItemsBothWays) {
  struct Case {
    const char* name;
    // Builds the scene; answers where the chains start.
    std::function<ItemRc(Forest&, std::vector<ItemTreeRc>&)> build;
    // As many steps as the scene has items, so the chain comes back to its start.
    int steps;
    Chain forward;
  };
  const Case cases[] = {
      {"A(B, C)",
       [](Forest& forest, std::vector<ItemTreeRc>& keep) {
         keep.push_back(forest.tree("w"));
         ItemsTree& items = ItemsTree::of(keep[0]);
         items.add<Rectangle>(0);
         items.add<Rectangle>(0);
         items.add<Rectangle>(0);
         return ItemRc(keep[0], 0);
       },
       3,
       {"w:0", "w:1", "w:2", "w:0"}},
      {"rows between X and Y",
       [](Forest& forest, std::vector<ItemTreeRc>& keep) {
         keep.push_back(forest.tree("w"));
         ItemsTree& items = ItemsTree::of(keep[0]);
         items.add<Rectangle>(0);
         items.add<Rectangle>(0);  // X
         // Takes index 2, which makes Y w:3. Starting at X shows both the passage through the rows
         // and the wrap from Y to the root.
         const std::uint32_t repeater = items.add_dynamic(0);
         items.add<Rectangle>(0);  // Y
         for (ItemTreeRc& row : forest.rows("row", keep[0], repeater, 2)) keep.push_back(row);
         return ItemRc(keep[0], 1);
       },
       5,
       {"w:1", "row0:0", "row1:0", "w:3", "w:0", "w:1"}},
      {"an empty repeater is invisible",
       [](Forest& forest, std::vector<ItemTreeRc>& keep) {
         keep.push_back(forest.tree("w"));
         ItemsTree& items = ItemsTree::of(keep[0]);
         items.add<Rectangle>(0);
         items.add_dynamic(0);
         items.add<Rectangle>(0);
         const std::uint32_t repeater = items.add_dynamic(0);
         // The rows begin at 7, so a walk that counted from 0 would miss them.
         for (ItemTreeRc& row : forest.rows("row", keep[0], repeater, 2, 7)) keep.push_back(row);
         // An empty repeater as the last child: the step from row8:0 must pass it and wrap to the
         // root instead of stopping there.
         items.add_dynamic(0);
         return ItemRc(keep[0], 0);
       },
       4,
       {"w:0", "w:2", "row7:0", "row8:0", "w:0"}},
      {"nested rows with children",
       [](Forest& forest, std::vector<ItemTreeRc>& keep) {
         keep.push_back(forest.tree("w"));
         ItemsTree& items = ItemsTree::of(keep[0]);
         items.add<Rectangle>(0);
         items.add<Rectangle>(0);
         const std::uint32_t repeater = items.add_dynamic(1);
         for (ItemTreeRc& row : forest.rows("row", keep[0], repeater, 2)) {
           // Gives each row a child after the rows were listed in the parent. The chain must visit
           // row0:1 before it turns to row1:0.
           ItemsTree::of(row).add<Rectangle>(0);
           keep.push_back(row);
         }
         return ItemRc(keep[0], 0);
       },
       6,
       {"w:0", "w:1", "row0:0", "row0:1", "row1:0", "row1:1", "w:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forest forest;
    // Holds the trees that `build` creates, so they outlive it and the chains can walk them.
    std::vector<ItemTreeRc> keep;
    const ItemRc start = c.build(forest, keep);
    EXPECT_EQ(forest.forward_chain(start, c.steps), c.forward);
    // Works because the chain is closed: w:0, w:1, w:2, w:0 read from the end is w:0, w:2, w:1,
    // w:0, which is the backward walk from the same start.
    EXPECT_EQ(forest.backward_chain(start, c.steps), Chain(c.forward.rbegin(), c.forward.rend()));
  }
}

TEST(FocusChain, WrapsInsideAPopup) {
  Forest forest;
  ItemTreeRc window = forest.tree("w");
  ItemsTree::of(window).add<Rectangle>(0);
  ItemsTree::of(window).add<Rectangle>(0);
  ItemTreeRc popup = forest.sub_tree("popup", window, 1, SIZE_MAX);
  ItemsTree::of(popup).add<Rectangle>(0);
  ItemsTree::of(popup).add<Rectangle>(0);
  // Both ends of the popup lead back into it, and the items of the window never show up. With two
  // items the next and the previous one are the same, so both directions give the same chain.
  EXPECT_EQ(forest.forward_chain(ItemRc(popup, 0), 3), (Chain{"popup:0", "popup:1", "popup:0", "popup:1"}));
  EXPECT_EQ(forest.backward_chain(ItemRc(popup, 0), 3), (Chain{"popup:0", "popup:1", "popup:0", "popup:1"}));
}

TEST(FocusChain, SubTreeAtIndexZeroOfItsParentGoesOutwardInsteadOfStopping) {
  Forest forest;
  // outer:0 [ outer:1 (repeater) ] holding middle, whose node 0 is itself a repeater of one
  // row with a missing neighbour.
  ItemTreeRc outer = forest.tree("outer");
  ItemsTree::of(outer).add<Rectangle>(0);
  const std::uint32_t outer_repeater = ItemsTree::of(outer).add_dynamic(0);
  ItemTreeRc middle = forest.sub_tree("middle", outer, outer_repeater, 0);
  ItemsTree::of(outer).set_instances(outer_repeater, {middle});
  // The first node of `middle`, so it gets index 0 and `middle` has no item of its own. From the
  // row the search reaches the root slot of `middle` and has to go on in `outer`.
  const std::uint32_t inner_repeater = ItemsTree::of(middle).add_dynamic(0);
  std::vector<ItemTreeRc> rows = forest.rows("row", middle, inner_repeater, 1);
  EXPECT_EQ(forest.name(ItemRc(rows[0], 0).next_sibling()), "none");
  // Only two items exist in the three trees, so two steps close the circle; `middle` itself does
  // not appear.
  EXPECT_EQ(forest.forward_chain(ItemRc(outer, 0), 2), (Chain{"outer:0", "row0:0", "outer:0"}));
  EXPECT_EQ(forest.backward_chain(ItemRc(outer, 0), 2), (Chain{"outer:0", "row0:0", "outer:0"}));
}

}  // namespace
}  // namespace i_tarno_core::item_tree
