// Interpreted item trees as the run-time library sees them: flattened nodes, geometry of
// nested sub-components, items of classes the registry lacks, the window adapter asked of
// a platform that comes later, and the order in which an instance comes to life.
#include "interpreter/instance_tree.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/items/simple_items.h"
#include "core/properties/property_tracker.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/api.h"
#include "interpreter/tests/built_document.h"
#include "interpreter/tests/lowered_units.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter {
namespace {

namespace item_tree = i_tarno_core::item_tree;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestPlatformState;
using i_tarno_core::testing::TestWindowAdapter;

// A platform whose windows are test adapters, counting how often it was asked.
class WindowingPlatform : public TestPlatform {
 public:
  // `created` is borrowed, not owned: the counter has to stay alive for as long as the platform
  // can still be asked for a window.
  WindowingPlatform(std::shared_ptr<TestPlatformState> state, int* created)
      : TestPlatform(std::move(state), false), created_(created) {}
  tl::expected<std::shared_ptr<i_tarno_core::window::WindowAdapter>, i_tarno_core::context::PlatformError>
  create_window_adapter() override {
    // Counted before the adapter is made, so the number stands for requests that reached the
    // platform, not for windows still alive.
    ++*created_;
    return TestWindowAdapter::make();
  }

 private:
  int* created_;
};

// The use of `Badge` adds no node beyond the badge's own root item, so the tree flattens to three
// nodes: the window at 0, the badge's root at 1 and the Rectangle inside it at 2. Those indices
// are what the item handles further down are built from.
TEST(InstanceTree, NestedSubComponentsArePlacedByTheirUsers) {
  constexpr const char* source = R"tarno(
component Badge inherits Rectangle {
    in property <int> level: 1;
    width: 10px;
    height: 10px;
    Rectangle { x: 2px; width: 3px; height: 4px; background: level > 1 ? blue : red; }
}
export component Main inherits Window {
    width: 200px;
    height: 100px;
    out property <int> badge-level: inner.level;
    inner := Badge { x: 20px; y: 30px; level: 5; }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(source, {.component = "Main"}).create(TestWindowAdapter::make());
    EXPECT_EQ(instance.get_property("badge-level"), Value(5.0));
    std::span<const item_tree::ItemTreeNode> nodes = item_tree::item_tree_nodes(instance.item_tree());
    // An assertion that stops the test here, since the lines below index the span up to 2.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].child_count, 1u);
    EXPECT_EQ(nodes[1].child_count, 1u);
    EXPECT_EQ(nodes[1].parent, 0u);
    EXPECT_EQ(nodes[2].parent, 1u);
    // The badge's root takes the geometry Main gives it, its child its own.
    EXPECT_EQ(item_tree::ItemRc(instance.item_tree(), 1).geometry(), (i_tarno_core::LogicalRect{20, 30, 10, 10}));
    // Geometry is relative to the parent item: x is the 2 written inside `Badge`, not 22, although
    // the badge itself sits at 20. The source sets no y for this Rectangle, so only x and width
    // are compared.
    EXPECT_EQ(item_tree::ItemRc(instance.item_tree(), 2).geometry().x, 2);
    EXPECT_EQ(item_tree::ItemRc(instance.item_tree(), 2).geometry().width, 3);
  });
}

// A geometry is evaluated once and kept until something it read changes; whoever read it
// inside a binding is told of the change as before.
TEST(InstanceTree, GeometryIsKeptUntilWhatItReadChanges) {
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    width: 200px;
    height: 100px;
    in property <length> offset: 4px;
    in property <length> unrelated: 1px;
    Rectangle { x: offset; y: offset * 2; width: 10px; height: 5px; }
    Rectangle { x: unrelated; width: 1px; height: 1px; }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(source, {.component = "Main"}).create(TestWindowAdapter::make());
    // Index 0 is the window, 1 the Rectangle placed by `offset`, 2 the one placed by `unrelated`.
    const item_tree::ItemRc moved(instance.item_tree(), 1);
    // y comes from `offset * 2`, so 4 gives 8. This read happens outside any tracker, so the
    // tracker below meets a geometry that was already evaluated and still has to be registered as
    // its reader.
    EXPECT_EQ(moved.geometry(), (i_tarno_core::LogicalRect{4, 8, 10, 5}));
    // A tracker standing for a binding that draws the item.
    i_tarno_core::properties::PropertyTracker<> reader;
    EXPECT_EQ(reader.evaluate([&] { return moved.geometry(); }).x, 4);
    EXPECT_FALSE(reader.is_dirty());

    // The reader looked at item 1 alone, so a change that moves only item 2 must leave it clean.
    ASSERT_TRUE(instance.set_property("unrelated", Value(3.0)));
    EXPECT_FALSE(reader.is_dirty());
    EXPECT_EQ(item_tree::ItemRc(instance.item_tree(), 2).geometry().x, 3);

    ASSERT_TRUE(instance.set_property("offset", Value(6.0)));
    // Dirty at once, before anyone has asked for the geometry again.
    EXPECT_TRUE(reader.is_dirty());
    // Evaluates the geometry anew, 6 and 6 * 2 = 12, outside the tracker. The tracker's next
    // evaluation therefore finds a kept value rather than causing the evaluation itself.
    EXPECT_EQ(moved.geometry(), (i_tarno_core::LogicalRect{6, 12, 10, 5}));
    // Read again from the kept geometry, the reader depends on it as before.
    EXPECT_EQ(reader.evaluate([&] { return moved.geometry(); }).y, 12);
    // Evaluating cleared the dirty flag, so the flag can only be set here if that last evaluation
    // registered the dependency afresh.
    ASSERT_TRUE(instance.set_property("offset", Value(1.0)));
    EXPECT_TRUE(reader.is_dirty());
    EXPECT_EQ(moved.geometry().x, 1);
  });
}

// A row names its repeater's node as its parent, asked once or again, and after the
// model made the rows anew; two repeaters of one tree are told apart.
TEST(InstanceTree, ARowsParentIsItsRepeatersNode) {
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    width: 200px;
    height: 100px;
    in property <int> second-rows: 2;
    Rectangle { width: 1px; height: 1px; }
    for i in 3: Rectangle { x: i * 10px; width: 5px; height: 5px; }
    Rectangle { width: 1px; height: 1px; }
    for j in second-rows: Rectangle { y: j * 10px; width: 5px; height: 5px; }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    auto adapter = TestWindowAdapter::make();
    ComponentInstance instance = built_definition(source, {.component = "Main"}).create(adapter);
    const item_tree::ItemTreeRc& root = instance.item_tree();
    std::vector<std::uint32_t> repeater_nodes;
    std::span<const item_tree::ItemTreeNode> nodes = item_tree::item_tree_nodes(root);
    // The repeaters' places are looked up in the root's own nodes instead of being written as
    // fixed indices. A dynamic node stands for a whole repeater, however many rows it has.
    for (std::uint32_t index = 0; index < nodes.size(); ++index)
      if (nodes[index].is_dynamic()) repeater_nodes.push_back(index);
    ASSERT_EQ(repeater_nodes.size(), 2u);
    // The parent node of every row, by the order the rows are met in.
    const auto row_parents = [&] {
      // Rows are brought up to date on every call, so a changed row count shows in the walk that
      // follows.
      adapter->inner().ensure_tree_instantiated();
      std::vector<std::uint32_t> parents;
      // Stepping through siblings crosses tree borders: where the root has a repeater node, the
      // walk goes through the root items of that repeater's rows, each in an item tree of its own.
      for (std::optional<item_tree::ItemRc> child = item_tree::ItemRc(root, 0).first_child(); child;
           child = child->next_sibling()) {
        // The two static Rectangles belong to the root's tree and are no rows.
        if (item_tree::ItemTreeRc::ptr_eq(child->item_tree(), root)) continue;
        item_tree::ItemWeak parent;
        // `parent` is an out parameter that the row's tree fills with a weak reference: the tree
        // that holds the repeater and the node index in it.
        child->item_tree().vtable()->parent_node(child->item_tree().borrow(), parent);
        EXPECT_TRUE(item_tree::ItemTreeWeak::ptr_eq(parent.item_tree(), root.downgrade()));
        parents.push_back(parent.index());
      }
      return parents;
    };
    const std::uint32_t first = repeater_nodes[0], second = repeater_nodes[1];
    EXPECT_EQ(row_parents(), (std::vector<std::uint32_t>{first, first, first, second, second}));
    // Same rows, asked a second time: the answer must not depend on it being the first request.
    EXPECT_EQ(row_parents(), (std::vector<std::uint32_t>{first, first, first, second, second}));
    // One more row for the second repeater only: its index appears three times instead of two, and
    // the first repeater's entries stay as they were.
    ASSERT_TRUE(instance.set_property("second-rows", Value(3.0)));
    EXPECT_EQ(row_parents(), (std::vector<std::uint32_t>{first, first, first, second, second, second}));
  });
}

// The unit is put together by hand instead of being built from source, which lets it name a native
// class of the test's choosing.
TEST(InstanceTree, AClassTheRegistryLacksBecomesAnEmptyItem) {
  namespace llr = i_tarno_compiler::llr;
  auto unit = std::make_shared<llr::CompilationUnit>();
  llr::SubComponent& root = unit->sub_components.emplace_back();
  root.name = "Native";
  auto cls = std::make_shared<i_tarno_compiler::NativeClass>();
  cls->class_name = "NativeButton";
  root.items.push_back({cls, "button", 0});
  // One geometry entry to go with the one item pushed above.
  root.geometries.emplace_back();
  llr::PublicComponent& component = unit->public_components.emplace_back();
  component.name = "Native";
  // Both indices point at the entries added above: sub-component 0 and, within it, item 0.
  component.item_tree.root = llr::SubComponentIdx(0);
  component.item_tree.tree.item_index = llr::ItemInstanceIdx(0);
  on_fresh_thread([&] {
    std::shared_ptr<TestPlatformState> state = TestPlatform::install();
    ASSERT_NE(state, nullptr);
    InstanceOptions options;
    options.window_adapter = TestWindowAdapter::make();
    item_tree::ItemTreeRc tree = new_instance_with_options(unit, 0, std::move(options));
    item_tree::ItemRc item(tree, 0);
    EXPECT_TRUE(item.is_of_type(i_tarno_core::items::EmptyVTable));
    // Must hold before `front()` is called, which is undefined on an empty vector.
    ASSERT_FALSE(state->debug_lines.empty());
    EXPECT_NE(state->debug_lines.front().find("NativeButton"), std::string::npos);
  });
}

TEST(InstanceTree, AMissingPlatformIsNotRememberedAsAFailure) {
  constexpr const char* source = "export component Main inherits Window { width: 10px; }";
  // Only the definition is made out here; the instance is created inside the fresh thread, where
  // no platform has been set yet.
  ComponentDefinition main = built_definition(source, {.component = "Main"});
  on_fresh_thread([&] {
    // No platform yet: the instance lives without a window.
    ComponentInstance instance = main.create();
    auto first = instance.window_adapter();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind(), i_tarno_core::context::PlatformError::Kind::NoPlatform);

    // Declared ahead of the platform that keeps a pointer to it.
    int created = 0;
    auto state = std::make_shared<TestPlatformState>();
    ASSERT_TRUE(i_tarno_core::context::set_platform(std::make_unique<WindowingPlatform>(state, &created)));
    // The same instance as before, asked again now that a platform exists: the earlier NoPlatform
    // error must not have been kept.
    auto second = instance.window_adapter();
    ASSERT_TRUE(second) << second.error().to_string();
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(instance.window_adapter());
    // The repeated request was answered with the adapter already obtained, so the platform's count
    // stays at 1.
    EXPECT_EQ(created, 1);
  });
}

TEST(InstanceTree, AFailedWindowIsNotAskedForAgain) {
  constexpr const char* source = "export component Main inherits Window { width: 10px; }";
  ComponentDefinition main = built_definition(source, {.component = "Main"});
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    // The test platform makes no windows.
    ComponentInstance instance = main.create();
    auto first = instance.window_adapter();
    ASSERT_FALSE(first);
    auto second = instance.window_adapter();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().to_string(), first.error().to_string());
    // Kind Other, unlike the NoPlatform of the test above: there a platform was absent and a later
    // request may succeed, here a platform was present and failed.
    EXPECT_EQ(second.error().kind(), i_tarno_core::context::PlatformError::Kind::Other);
  });
}

// `Inner` reports through a callback whose handler in `Main` appends to `log`, so the string
// records the order: "inner;" from the child's init, then "main;" from the root's own.
TEST(InstanceTree, InitCodeRunsOnceInnermostFirst) {
  constexpr const char* source = R"tarno(
component Inner inherits Rectangle {
    callback report(string);
    init => { report("inner"); }
}
export component Main inherits Window {
    in-out property <string> log;
    init => { log += "main;"; }
    Inner { report(what) => { log += what + ";"; } }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = built_definition(source, {.component = "Main"}).create(TestWindowAdapter::make());
    EXPECT_EQ(instance.get_property("log"), Value::string("inner;main;"));
    // `create` has already run the init code, as the check above shows; finalizing a second time
    // must append nothing.
    finalize_instance(instance.item_tree());
    EXPECT_EQ(instance.get_property("log"), Value::string("inner;main;"));
  });
}

TEST(InstanceTree, DroppingTheLastHandleFreesTheTreeAndLeavesTheWindow) {
  constexpr const char* source = "export component Main inherits Window { Rectangle {} }";
  ComponentDefinition main = built_definition(source, {.component = "Main"});
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    auto adapter = TestWindowAdapter::make();
    // Declared outside the block so that it outlives the instance and can be asked afterwards.
    item_tree::ItemTreeWeak weak;
    {
      ComponentInstance instance = main.create(adapter);
      weak = instance.item_tree().downgrade();
      // The strong handle made by `upgrade` is a temporary that ends with this statement; kept in
      // a variable of the outer scope, it would hold the tree alive past the block.
      ASSERT_TRUE(weak.upgrade());
    }
    EXPECT_FALSE(weak.upgrade());
    // The test still owns the adapter, so its window can be asked, and it must no longer report a
    // component.
    EXPECT_FALSE(adapter->inner().try_component());
  });
}

}  // namespace
}  // namespace tarno_interpreter
