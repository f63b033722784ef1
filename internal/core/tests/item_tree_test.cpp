/*
 * Checks how a tree offers its children to a visitor, how items are initialized and torn down, and
 * how downcasts and the item tables answer. The visit tests share RepeaterScene, a root with a
 * repeater of five rows, and Recording, which runs one visit through the tree's table and notes
 * the nodes by the names from Names. The z-order tests switch the same scene to sorted children.
 * For registration, Probe items and RecordingAdapter write to one static log, so its entries show
 * the order of calls across both; a test clears it before it starts.
 */
#include "core/item_tree/item_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/item_rendering/renderer_sealed.h"
#include "core/items/catalogue.h"
#include "core/items/clip.h"
#include "core/items/flickable/flickable.h"
#include "core/items/simple_items.h"
#include "core/items/text/text_input.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_window_adapter.h"

namespace i_tarno_core::item_tree {
namespace {

using items::Empty;
using items::Rectangle;
using testing::ItemsTree;

// Names trees so that visits read as text: "root:2" is node 2 of the tree named root.
struct Names {
  std::map<const void*, std::string> names;
  std::string operator()(const ItemTreeRc& tree, std::uint32_t index) const {
    auto found = names.find(tree.block_address());
    // A tree without a name reads as "?", so an unexpected visit shows up in the compared list and
    // does not throw.
    return (found == names.end() ? std::string("?") : found->second) + ":" + std::to_string(index);
  }
};

// Visits the children of `index` once (no descent) and records who was offered the visit;
// the visit aborts with `abort_with` at the item named `abort_at`.
struct Recording {
  // Without an abort_at the visit runs to its end, since each name holds a colon and an index and
  // so matches no default.
  explicit Recording(const Names& names, std::string abort_at = {},
                     VisitResult abort_with = VisitResult::continue_visit())
      : names(names), abort_at(std::move(abort_at)), abort_with(abort_with) {}

  // Only a reference: the Names must outlive the recording.
  const Names& names;
  std::vector<std::string> visited;
  std::string abort_at;
  VisitResult abort_with;

  // The index is signed because −1 stands for a visit to the root itself instead of the children
  // of a node.
  VisitResult run(const ItemTreeRc& tree, std::intptr_t index, TraversalOrder order) {
    auto visit = [&](const ItemTreeRc& visited_tree, std::uint32_t visited_index, ItemRef) {
      visited.push_back(names(visited_tree, visited_index));
      // The name is noted before it is compared, so the item that aborts is still the last entry
      // of `visited`.
      return visited.back() == abort_at ? abort_with : VisitResult::continue_visit();
    };
    return tree.vtable()->visit_children_item(tree.borrow(), index, order, stack_visitor(visit));
  }
};

// root:0 [ a:1, b:2, repeater:3 (rows row0, row1, row2, row3, row4), c:4 ]
struct RepeaterScene {
  // The members below have their initializers applied before this body runs, so `root` already
  // holds a tree and first_row is 0.
  RepeaterScene() {
    ItemsTree& items = ItemsTree::of(root);
    items.add<Empty>(0);
    items.add<Rectangle>(0);
    items.add<Rectangle>(0);
    // Becomes node 3, which leaves 4 for the rectangle after it. The tests use these numbers
    // directly.
    repeater = items.add_dynamic(0);
    items.add<Rectangle>(0);
    names.names[root.block_address()] = "root";
    std::vector<ItemTreeRc> instances;
    for (std::size_t row = 0; row < 5; ++row) {
      instances.push_back(ItemsTree::make_sub_tree(root, repeater, first_row + row));
      ItemsTree::of(instances.back()).add<Rectangle>(0);
      names.names[instances.back().block_address()] = "row" + std::to_string(row);
    }
    items.set_instances(repeater, instances, first_row);
  }
  // The repeater is addressed as 0 here, while set_instances takes its node index 3. first_row
  // stays 0 even when a test lists the rows from another start, so rows must be fetched before
  // such a call takes effect. The strong reference returned keeps the row alive while the list is
  // replaced.
  ItemTreeRc instance(std::size_t position) const {
    ItemTreeWeak result;
    root.vtable()->get_subtree(root.borrow(), 0, first_row + position, result);
    return result.upgrade();
  }

  ItemTreeRc root = ItemsTree::make();
  std::uint32_t repeater = 0;
  std::size_t first_row = 0;
  Names names;
};

TEST(VisitItemTree, IndexMinusOneOffersOnlyTheRootAndReturnsTheVisitorsAnswer) {
  RepeaterScene scene;
  // 42 is an arbitrary answer that the visit has to hand back unchanged.
  Recording recording(scene.names, "root:0", VisitResult::from_raw(42));
  EXPECT_EQ(recording.run(scene.root, -1, TraversalOrder::first_to_last), VisitResult::from_raw(42));
  EXPECT_EQ(recording.visited, (std::vector<std::string>{"root:0"}));
}

TEST(VisitItemTree, WalksChildrenInBothOrdersEnteringInstances) {
  RepeaterScene scene;
  Recording forward(scene.names);
  EXPECT_EQ(forward.run(scene.root, 0, TraversalOrder::first_to_last), VisitResult::continue_visit());
  // The repeater node 3 is never offered itself; the root item of each row stands in its place.
  EXPECT_EQ(forward.visited,
            (std::vector<std::string>{"root:1", "root:2", "row0:0", "row1:0", "row2:0", "row3:0", "row4:0", "root:4"}));
  Recording backward(scene.names);
  // Running backwards turns the rows around as well, not just the nodes of the root.
  backward.run(scene.root, 0, TraversalOrder::last_to_first);
  EXPECT_EQ(backward.visited,
            (std::vector<std::string>{"root:4", "row4:0", "row3:0", "row2:0", "row1:0", "row0:0", "root:2", "root:1"}));
}

TEST(VisitItemTree, AbortResultsNameTheNodeAndTheInstance) {
  struct Case {
    const char* abort_at;
    std::size_t first_row;
    VisitResult expected;
  };
  const Case cases[] = {
      // An item's answer comes back unchanged, whatever node it stands at.
      {"root:2", 0, VisitResult::from_raw(42)},
      // Inside an instance: its position above, the dynamic node below.
      {"row3:0", 0, VisitResult::abort(3, 3)},
      // Positions count from the first instantiated row.
      {"row3:0", 100, VisitResult::abort(3, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abort_at);
    // A new scene for each case, because set_instances changes the rows.
    RepeaterScene scene;
    // Lists the first four rows again from row 100 on. row3 is then row 103, but its position in
    // the list is still 3, and that is the number in the expected result. The instances are
    // fetched as arguments, before the list is replaced.
    if (c.first_row != 0) ItemsTree::of(scene.root).set_instances(3, {scene.instance(0), scene.instance(1), scene.instance(2), scene.instance(3)}, c.first_row);
    Recording recording(scene.names, c.abort_at, VisitResult::from_raw(42));
    EXPECT_EQ(recording.run(scene.root, 0, TraversalOrder::first_to_last), c.expected);
  }
}

TEST(VisitItemTree, EmptyInstanceSlotsAreSkipped) {
  RepeaterScene scene;
  // The new list replaces the old one, so row3 and row4 are gone and position 1 is an empty slot.
  // The visit must pass over the slot and still reach row2 behind it.
  ItemsTree::of(scene.root).set_instances(3, {scene.instance(0), ItemTreeRc(), scene.instance(2)});
  Recording recording(scene.names);
  recording.run(scene.root, 0, TraversalOrder::first_to_last);
  EXPECT_EQ(recording.visited, (std::vector<std::string>{"root:1", "root:2", "row0:0", "row2:0", "root:4"}));
}

TEST(VisitItemTreeZSorted, OrdersByTheTotalOrderOfZThenPositionThenRow) {
  struct Case {
    const char* name;
    float a, b, c;
    // The z values of the two rows; each row is sorted by its own value, not by one of the
    // repeater.
    std::vector<float> rows;
    std::vector<std::string> expected;
  };
  // Negating it flips only the sign. Ordinary comparisons are false for NaN and would give no
  // usable order; the total order places −NaN before all numbers and NaN after them.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // With z of 2 and −2 the rows do not stay together: row1 comes before root:1 and row0 after
  // root:4. For −0 and +0 a plain `<` would see equal values and keep root:1 first. Equal z falls
  // back to the position in the tree, then to the row.
  const Case cases[] = {
      {"all zero: node order", 0, 0, 0, {0, 0}, {"root:1", "root:2", "row0:0", "row1:0", "root:4"}},
      {"minus one first", 0, 0, -1, {0, 0}, {"root:4", "root:1", "root:2", "row0:0", "row1:0"}},
      {"minus zero before plus zero", 0.0f, -0.0f, 0, {0, 0}, {"root:2", "root:1", "row0:0", "row1:0", "root:4"}},
      {"rows by z, equal z in row order", 0, 0, 0, {2, -2}, {"row1:0", "root:1", "root:2", "root:4", "row0:0"}},
      {"NaN last, negative NaN first", nan, -nan, 0, {0, 0}, {"root:2", "row0:0", "row1:0", "root:4", "root:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RepeaterScene scene;
    ItemsTree& items = ItemsTree::of(scene.root);
    items.set_instances(3, {scene.instance(0), scene.instance(1)});
    // Comes before the z values are set, and they still count: the order is worked out from the
    // values found at the visit.
    items.sort_children_by_z(0);
    items.set_z(1, c.a);
    items.set_z(2, c.b);
    items.set_z(4, c.c);
    // The z of a row is kept in the row's own tree, while the plain children have theirs set in
    // the parent by node index.
    ItemsTree::of(scene.instance(0)).z_order = c.rows[0];
    ItemsTree::of(scene.instance(1)).z_order = c.rows[1];
    Recording forward(scene.names);
    forward.run(scene.root, 0, TraversalOrder::first_to_last);
    EXPECT_EQ(forward.visited, c.expected);
    Recording backward(scene.names);
    backward.run(scene.root, 0, TraversalOrder::last_to_first);
    // The backward visit has to be the exact mirror, also among equal z values.
    EXPECT_EQ(backward.visited, std::vector<std::string>(c.expected.rbegin(), c.expected.rend()));
  }
}

TEST(VisitItemTreeZSorted, AbortInsideAnInstanceReportsItsRow) {
  RepeaterScene scene;
  ItemsTree& items = ItemsTree::of(scene.root);
  items.set_instances(3, {scene.instance(0), scene.instance(1), scene.instance(2), scene.instance(3)}, 10);
  items.sort_children_by_z(0);
  Recording recording(scene.names, "row3:0", VisitResult::from_raw(42));
  // Sorted children report the row itself: the fourth instance of a list starting at 10 is row 13.
  // The visit in node order reports the position instead, which would be 3.
  EXPECT_EQ(recording.run(scene.root, 0, TraversalOrder::first_to_last), VisitResult::abort(3, 13));
}

// An item that records its init and deinit calls, by its `id`.
struct Probe : items::NativeItem {
  int id = 0;
  // One log for the whole process, shared by the probes and the adapter. It keeps its entries
  // between tests until somebody clears it.
  static std::vector<std::string>& log() {
    static std::vector<std::string> calls;
    return calls;
  }
  static const items::ItemVTable& static_vtable() {
    // Starts from a standard table and replaces only init and deinit. Neither lambda captures
    // anything, so both convert to the plain function pointers that a constexpr table can hold.
    static constexpr items::ItemVTable table = [] {
      items::ItemVTable t = items::standard::vtable(items::standard::Layout::rigid,
                                                    items::standard::Filter::children_only,
                                                    items::standard::Bounds::geometry);
      t.init = [](ItemRef self, const ItemRc& own) {
        log().push_back("init " + std::to_string(self.as<Probe>().id) + " at " + std::to_string(own.index()));
      };
      // Unlike init, this gets no ItemRc and so no index; the id is all it can log to tell the
      // probes apart.
      t.deinit = [](ItemRef self, const window::WindowAdapterRc&) {
        log().push_back("deinit " + std::to_string(self.as<Probe>().id));
      };
      return t;
    }();
    return table;
  }
};

// Records what the window's internal interface hears and lets freeing resources fail.
class RecordingAdapter : public testing::TestWindowAdapter {
 public:
  static std::shared_ptr<RecordingAdapter> make() {
    std::shared_ptr<RecordingAdapter> adapter(new RecordingAdapter);
    // attach_window is given the shared pointer to the adapter itself, which exists only once
    // construction is done, hence the two steps.
    adapter->attach_window(adapter);
    return adapter;
  }
  void register_item_tree(const ItemTreeRc&) override { Probe::log().push_back("registered"); }
  // Logs only the number of items, since by now they have been through deinit.
  void unregister_item_tree(ItemTreeRef, std::span<const ItemRef> items) override {
    Probe::log().push_back("unregistered " + std::to_string(items.size()) + " items");
  }
  item_rendering::RendererSealed& renderer() override { return failing_renderer; }

  struct FailingRenderer : item_rendering::RendererSealed {
    tl::expected<void, context::PlatformError> free_graphics_resources(ItemTreeRef,
                                                                      std::span<const ItemRef>) override {
      Probe::log().push_back("free resources");
      // Fails each time, so the test can see whether the teardown goes on after an error.
      return tl::unexpected(context::PlatformError::other("device lost"));
    }
  } failing_renderer;
};

TEST(RegisterItemTree, InitsItemsInNodeOrderThenTellsTheAdapter) {
  // Drops what other tests in the same process may have left in the shared log.
  Probe::log().clear();
  auto adapter = RecordingAdapter::make();
  {
    ItemTreeRc tree = ItemsTree::make();
    ItemsTree& items = ItemsTree::of(tree);
    items.add<Probe>(0);
    // Node 1 is no item: it gets no init call, and the teardown counts two items for three nodes.
    items.add_dynamic(0);
    items.add<Probe>(0);
    items.item<Probe>(0).id = 10;
    items.item<Probe>(2).id = 12;
    // Set before init_items, which is the call that reports the tree to the adapter.
    items.set_window_adapter(adapter);
    items.init_items(tree);
    EXPECT_EQ(Probe::log(), (std::vector<std::string>{"init 10 at 0", "init 12 at 2", "registered"}));
    // Leaves only the teardown in the log. `tree` is the last owner and dies at the brace below,
    // while the adapter, declared outside the block, is still there to hear of it.
    Probe::log().clear();
  }
  // A failing renderer is logged and the teardown goes on to the adapter.
  EXPECT_EQ(Probe::log(),
            (std::vector<std::string>{"deinit 10", "deinit 12", "free resources", "unregistered 2 items"}));
}

TEST(ItemRcDowncast, MatchesTheTableAndOwnsTheTree) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree::of(tree).add<items::Clip>(0);
  const ItemRc item(tree, 0);
  EXPECT_FALSE(item.downcast<items::Flickable>());
  // `tree` and `item` are the two owners; the failed downcast has left no reference behind.
  EXPECT_EQ(tree.strong_count(), 2u);
  auto clip = item.downcast<items::Clip>();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip.get(), &ItemsTree::of(tree).item<items::Clip>(0));
  // The result of a successful downcast is an owner of its own, so it keeps the item valid even
  // without `tree` and `item`.
  EXPECT_EQ(tree.strong_count(), 3u);
}

TEST(NativeItemCatalogue, HasDistinctTablesWithTheirStandardAnswers) {
  const auto& types = items::native_item_types();
  for (std::size_t i = 0; i < types.size(); ++i) {
    SCOPED_TRACE(std::string(types[i].name));
    // Compares each pair once. A downcast tells types by their table, so two types with a common
    // table could be taken for one another.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(types[i].vtable, types[j].vtable);
    EXPECT_EQ(types[i].vtable->rendering_cache_offset, 0u);
  }
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree::of(tree).add<Empty>(0);
  ItemsTree::of(tree).add<Rectangle>(0);
  // An empty adapter handle is enough here, because the tables are called directly and these
  // answers do not depend on a window.
  const window::WindowAdapterRc none;
  const ItemRc empty(tree, 0), rectangle(tree, 1);
  const LogicalRect geometry{3, 4, 50, 60};
  // An Empty keeps its position but has nothing to draw, so its bounds shrink to size 0; a
  // Rectangle fills its whole geometry.
  EXPECT_EQ(empty.borrow().vtable->bounding_rect(empty.borrow(), none, empty, geometry), (LogicalRect{3, 4, 0, 0}));
  EXPECT_EQ(rectangle.borrow().vtable->bounding_rect(rectangle.borrow(), none, rectangle, geometry), geometry);
  const layout::LayoutInfo stretchy =
      empty.borrow().vtable->layout_info(empty.borrow(), items::Orientation::horizontal, -1, none, empty);
  // An Empty sets no upper limit of its own: it takes part in stretching and may grow to the
  // largest float.
  EXPECT_EQ(stretchy.stretch, 1);
  EXPECT_EQ(stretchy.max, std::numeric_limits<float>::max());
  EXPECT_EQ(stretchy.max_percent, 100);
}

}  // namespace
}  // namespace i_tarno_core::item_tree
