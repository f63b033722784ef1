// A component container of an interpreted design embeds the instances its factory makes
// (as the editing UI hosts the previewed design): they appear as the one instance of the
// container's node, hang from it, share its window, and are replaced when the factory is.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/debug_log.h"
#include "core/item_rendering/item_walks.h"
#include "core/items/component_container/component_container.h"
#include "core/testing/recording_renderer.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/api.h"
#include "interpreter/tests/container_documents.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter {
namespace {

namespace item_tree = i_tarno_core::item_tree;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

// The container's 120x60 differs from the window's 200x100, so a width of 120 on the embedded root
// can come from the container alone. `shows-design` passes the container's has-component out to
// the test.
constexpr const char* kHost = R"tarno(
export component Host inherits Window {
    width: 200px;
    height: 100px;
    in property <component-factory> design;
    out property <bool> shows-design: container.has-component;
    container := ComponentContainer {
        x: 10px;
        y: 20px;
        width: 120px;
        height: 60px;
        component-factory: design;
    }
}
)tarno";

// The root states no size and so can take the container's. The 7x3 rectangle is a mark to look for
// among the drawing calls: no other element here has that size.
constexpr const char* kDesign = R"tarno(
export component Design inherits Window {
    in-out property <string> label: "design";
    background: #102030;
    Rectangle { width: 7px; height: 3px; background: #00ff00; }
}
)tarno";

// The container's placeholder node of the host's tree.
std::uint32_t placeholder(const item_tree::ItemTreeRc& tree) {
  // Returns the first dynamic node, which is the container's as the host has no repeater or
  // condition.
  std::span<const item_tree::ItemTreeNode> nodes = item_tree::item_tree_nodes(tree);
  for (std::uint32_t index = 0; index < nodes.size(); ++index)
    if (nodes[index].is_dynamic()) return index;
  // ASSERT macros need a function returning void, so a missing node is recorded as a failure and 0
  // is returned; the test then goes on with that index.
  ADD_FAILURE() << "no dynamic node";
  return 0;
}

// Draws the whole tree into a recorder made for this call, so the result holds the calls of this
// pass and nothing from earlier ones. The recorder is given the adapter's window before the walk
// starts.
std::vector<std::string> draw(const std::shared_ptr<TestWindowAdapter>& adapter, const item_tree::ItemTreeRc& tree) {
  i_tarno_core::testing::RecordingRenderer renderer;
  renderer.window_inner = &adapter->inner();
  i_tarno_core::item_rendering::render_item_children(renderer, tree, -1, {});
  return renderer.calls;
}

// Matches part of a call. The callers put spaces around a size, so that " 7x3 " does not match a
// 17x3 or a 7x30.
bool contains(const std::vector<std::string>& calls, const std::string& wanted) {
  return std::any_of(calls.begin(), calls.end(),
                     [&](const std::string& call) { return call.find(wanted) != std::string::npos; });
}

// Follows one container through four states: no factory, a first factory, a second one, and the
// empty one. A change of the factory shows once ensure_instantiated has run, so that call comes
// before each group of checks.
TEST(ComponentContainer, EmbedsTheInstancesItsFactoryMakes) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    auto adapter = TestWindowAdapter::make();
    adapter->physical_size = {200, 100};
    ComponentInstance host = container_definition(kHost, "Host").create(adapter);
    const ComponentDefinition design = container_definition(kDesign, "Design");
    const item_tree::ItemTreeRc& tree = host.item_tree();
    const std::uint32_t node = placeholder(tree);

    tree.vtable()->ensure_instantiated(tree.borrow());
    // The range is half open: {0, 0} means no instance, {0, 1} further down means the one at
    // position 0.
    EXPECT_EQ(tree.vtable()->get_subtree_range(tree.borrow(), node), (item_tree::SubtreeRange{0, 0}));
    EXPECT_EQ(host.get_property("shows-design"), Value::boolean(false));

    // Collects the instances the factories make. Its size counts the factory's runs, and its
    // entries are compared with what the container shows.
    std::vector<ComponentInstance> made;
    auto factory_of = [&](const ComponentDefinition& definition) { return embedding_factory(made, definition); };
    ASSERT_TRUE(host.set_property("design", factory_of(design)));
    // True says that the pass changed the tree. The second pass finds the same factory, returns
    // false and makes no further instance, so running it again for each frame costs no new design.
    EXPECT_TRUE(tree.vtable()->ensure_instantiated(tree.borrow()));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_FALSE(tree.vtable()->ensure_instantiated(tree.borrow()));
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(host.get_property("shows-design"), Value::boolean(true));
    EXPECT_EQ(tree.vtable()->get_subtree_range(tree.borrow(), node), (item_tree::SubtreeRange{0, 1}));
    item_tree::ItemTreeWeak sub;
    tree.vtable()->get_subtree(tree.borrow(), node, 0, sub);
    // Compares identity, not content: the container has to hand out the very instance the factory
    // made.
    EXPECT_TRUE(item_tree::ItemTreeRc::ptr_eq(sub.upgrade(), made[0].item_tree()));

    // The embedded instance hangs from the placeholder, lives in the host's window and is
    // reached by name like any other instance.
    item_tree::ItemWeak parent;
    // The way up is the inverse of get_subtree: the embedded root names the host's tree and the
    // placeholder's index as its parent.
    made[0].item_tree().vtable()->parent_node(made[0].item_tree().borrow(), parent);
    EXPECT_EQ(parent.index(), node);
    EXPECT_TRUE(item_tree::ItemTreeRc::ptr_eq(parent.item_tree().upgrade(), tree));
    auto embedded_adapter = made[0].window_adapter();
    ASSERT_TRUE(embedded_adapter);
    EXPECT_EQ(embedded_adapter->get(), adapter.get());
    // The design's root is a Window too, but as an embedded instance it must not take the host's
    // place as the window's component.
    EXPECT_TRUE(item_tree::ItemTreeRc::ptr_eq(adapter->inner().try_component(), tree));
    EXPECT_EQ(made[0].get_property("label"), Value::string("design"));

    // The embedded window takes the container's size and is drawn inside it.
    EXPECT_EQ(made[0].item_tree().vtable()->item_geometry(made[0].item_tree().borrow(), 0).width, 120);
    const std::vector<std::string> calls = draw(adapter, tree);
    EXPECT_TRUE(contains(calls, " 7x3 ")) << ::testing::PrintToString(calls);

    // A new factory replaces the design; the empty one removes it.
    ASSERT_TRUE(host.set_property("design", factory_of(design)));
    // The definition is the same as before, but the factory is a new object, and that is enough
    // for a new instance: `made` grows to two.
    EXPECT_TRUE(tree.vtable()->ensure_instantiated(tree.borrow()));
    ASSERT_EQ(made.size(), 2u);
    // Emptied first, so that the check below cannot pass on what the earlier lookup left there.
    sub = {};
    tree.vtable()->get_subtree(tree.borrow(), node, 0, sub);
    EXPECT_TRUE(item_tree::ItemTreeRc::ptr_eq(sub.upgrade(), made[1].item_tree()));
    ASSERT_TRUE(host.set_property("design", Value(i_tarno_core::ComponentFactory())));
    // Taking the design away counts as a change as well. Both instances still live in `made`, so
    // the checks below show that the host dropped them, not merely that they were destroyed.
    EXPECT_TRUE(tree.vtable()->ensure_instantiated(tree.borrow()));
    EXPECT_EQ(tree.vtable()->get_subtree_range(tree.borrow(), node), (item_tree::SubtreeRange{0, 0}));
    EXPECT_EQ(host.get_property("shows-design"), Value::boolean(false));
    EXPECT_FALSE(contains(draw(adapter, tree), " 7x3 "));
  });
}

// The host gives itself no size here, so its layout info comes from the layout and the container
// in it: 0 without a design, then the design's minimum width of 150 and preferred height of 40.
TEST(ComponentContainer, TheHostsMeasureFollowsTheEmbeddedDesign) {
  constexpr const char* host_source = R"tarno(
export component Host inherits Window {
    in property <component-factory> design;
    VerticalLayout {
        ComponentContainer { component-factory: design; }
    }
}
)tarno";
  constexpr const char* design_source = R"tarno(
export component Design inherits Window {
    min-width: 150px;
    preferred-height: 40px;
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance host = container_definition(host_source, "Host").create(TestWindowAdapter::make());
    const ComponentDefinition design = container_definition(design_source, "Design");
    const item_tree::ItemTreeRc& tree = host.item_tree();
    tree.vtable()->ensure_instantiated(tree.borrow());
    // With no factory set, the container adds nothing to the minimum width.
    EXPECT_EQ(tree.vtable()->layout_info(tree.borrow(), i_tarno_core::items::Orientation::horizontal).min, 0);

    std::vector<ComponentInstance> made;
    ASSERT_TRUE(host.set_property("design", embedding_factory(made, design)));
    tree.vtable()->ensure_instantiated(tree.borrow());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(tree.vtable()->layout_info(tree.borrow(), i_tarno_core::items::Orientation::horizontal).min, 150);
    EXPECT_EQ(tree.vtable()->layout_info(tree.borrow(), i_tarno_core::items::Orientation::vertical).preferred, 40);
  });
}

// An instance that a condition makes, as tall as the embedded design (or as the Flickable
// it scrolls in), leaves the design's height to its host: the design's bounds are those of
// the same child made once, and the host's layout, which reads them to size the design,
// does not meet the design's own height.
TEST(ComponentContainer, AConditionalChildAsTallAsTheDesignLeavesItsHeightToTheHost) {
  // The host's height is fixed at 100 and the container is the layout's single child, so the
  // design is to be stretched to 100 whatever height it prefers.
  constexpr const char* host_source = R"tarno(
export component Host inherits Window {
    width: 200px;
    height: 100px;
    in property <component-factory> design;
    VerticalLayout {
        ComponentContainer { component-factory: design; }
    }
}
)tarno";
  // `child` is source text that is pasted into the design; `name` tells the cases apart in a
  // failure's trace.
  struct Case {
    const char* name;
    const char* child;
  };
  // Each kind of child appears made once and made by a condition, and all cases are held to the
  // same numbers: a condition must make no difference to the design's bounds.
  const Case cases[] = {
      {"made once", "Rectangle { height: parent.height; background: #00ff00; }"},
      {"conditional", "if true: Rectangle { height: parent.height; background: #00ff00; }"},
      {"conditional, in percent", "if true: Rectangle { width: 100%; height: 100%; background: #00ff00; }"},
      {"layout made once in a flickable",
       "Flickable { VerticalLayout { height: parent.height; Rectangle { background: #00ff00; } } }"},
      {"conditional layout in a flickable",
       "Flickable { if true: VerticalLayout { height: parent.height; Rectangle { background: #00ff00; } } }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The child goes in as the design's last element, before the closing brace. `shown-height`
    // lets the test read the height that the root ended up with.
    const std::string design_source = std::string(R"tarno(
export component Design inherits Window {
    preferred-height: 40px;
    out property <length> shown-height: self.height;
    )tarno") + c.child + "\n}\n";
    on_fresh_thread([&] {
      ASSERT_NE(TestPlatform::install(), nullptr);
      // Static, so that the handler below can reach it without a capture, and thread_local, so
      // that each thread has its own list.
      static thread_local std::vector<std::string> logged;
      logged.clear();
      // Set on the context that install() provided and before the design and the host exist, so
      // that a message logged while they are made is caught too.
      i_tarno_core::context::current_context()->set_log_message_handler(
          [](const i_tarno_core::debug_log::LogMessage& message) { logged.push_back(message.text); });
      DocumentBuild build{.component = "Design"};
      build.config.edition = i_tarno_compiler::kLatestEdition;
      const ComponentDefinition design = built_definition(design_source, build);
      auto adapter = TestWindowAdapter::make();
      ComponentInstance host = container_definition(host_source, "Host").create(adapter);
      std::vector<ComponentInstance> made;
      ASSERT_TRUE(host.set_property("design", embedding_factory(made, design)));
      const item_tree::ItemTreeRc& tree = host.item_tree();
      // Runs the factory; before this the container has no design and `made` is empty.
      adapter->inner().ensure_tree_instantiated();
      ASSERT_EQ(made.size(), 1u);
      // A frame: the host's layout sizes the design, whose child is drawn at that size.
      i_tarno_core::testing::RecordingRenderer renderer;
      renderer.window_inner = &adapter->inner();
      i_tarno_core::item_rendering::render_item_children(renderer, tree, -1, {});
      const item_tree::ItemTreeRc& embedded = made[0].item_tree();
      // Asked of the design itself, after the frame, when its height is already 100. A child as
      // tall as its parent must not feed that height back: the minimum stays 0 and the preferred
      // height the stated 40.
      const auto vertical =
          embedded.vtable()->layout_info(embedded.borrow(), i_tarno_core::items::Orientation::vertical);
      EXPECT_EQ(vertical.min, 0);
      EXPECT_EQ(vertical.preferred, 40);
      // The maximum must lie above 100, or the host could not stretch the design to its own
      // height.
      EXPECT_GT(vertical.max, 100);
      const auto shown = made[0].get_property("shown-height");
      ASSERT_TRUE(shown);
      // The height handed down by the host's layout, not the design's preferred 40.
      EXPECT_EQ(*shown, Value::number(100));
      // Counts messages with exactly this text. The numbers alone would not do: a loop between the
      // height and the bounds has to show up here even if the values come out right.
      EXPECT_EQ(std::count(logged.begin(), logged.end(), "Recursion detected"), 0)
          << ::testing::PrintToString(logged);
    });
  }
}

}  // namespace
}  // namespace tarno_interpreter
