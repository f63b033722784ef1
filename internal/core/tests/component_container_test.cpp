// The component container: its embedded tree follows the factory, an embedded window
// follows the container's size, focus stays put while a component is built, and its layout
// constraints and background come from what it embeds.
#include <gtest/gtest.h>

#include <thread>

#include "core/items/component_container/component_container.h"
#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/properties/property_tracker.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_window_adapter.h"

namespace i_tarno_core::items {
namespace {

using item_tree::ItemTreeRc;
using testing::ItemsTree;

// root:0 [ container:1 [ dynamic:2 ] ]
struct ContainerScene {
  // Answers the tree's questions about the dynamic node from the container's current state. It
  // holds a reference to the scene, so a scene must stay where it was constructed.
  struct Embedding : testing::DynamicSource {
    explicit Embedding(ContainerScene& scene) : scene(scene) {}
    // Reports nothing to visit, so traversals pass over the embedded tree; the tests reach it
    // through subtree_component instead.
    item_tree::VisitResult visit(item_tree::TraversalOrder, item_tree::ItemVisitorRefMut) override {
      return item_tree::VisitResult::continue_visit();
    }
    // The range is half-open: 0 to 1 with a component embedded, 0 to 0 without.
    item_tree::SubtreeRange range() override { return {0, scene.container().subtree_component() ? 1u : 0u}; }
    void instance(std::size_t number, item_tree::ItemTreeWeak& result) override {
      // The result is left untouched when nothing is embedded or another number is asked for.
      if (auto weak = scene.container().subtree_component(); weak && number == 0) result = *weak;
    }
    bool ensure_instantiated() override { return scene.container().ensure_updated(); }
    ContainerScene& scene;
  };

  explicit ContainerScene(window::WindowAdapterRc adapter = {}) {
    ItemsTree& items = ItemsTree::of(tree);
    items.add<Empty>(0);
    container_index = items.add<ComponentContainer>(0);
    node = items.add_dynamic(container_index);
    items.set_source(node, std::make_unique<Embedding>(*this));
    if (adapter) items.set_window_adapter(std::move(adapter));
    // Comes last because initialising the container requires its dynamic child to be in place; the
    // death test below shows what happens otherwise.
    items.init_items(tree);
  }
  ComponentContainer& container() { return ItemsTree::of(tree).item<ComponentContainer>(container_index); }
  // Goes through the tree's vtable, as a real pass would, and so ends in
  // Embedding::ensure_instantiated. The result tells whether the pass updated anything.
  bool update() { return tree.vtable()->ensure_instantiated(tree.borrow()); }
  // A factory of window components of the given background.
  ComponentFactory window_factory(graphics::Color background) {
    // The factory captures this scene by pointer, so it must not be invoked after the scene is
    // gone.
    return ComponentFactory([this, background](const FactoryContext& context) {
      EXPECT_TRUE(ItemTreeRc::ptr_eq(context.parent_item_tree, tree));
      EXPECT_EQ(context.parent_item_tree_index, node);
      ++built;
      // The new tree hangs below the dynamic node rather than the container item, matching the
      // parent index checked above.
      ItemTreeRc component = ItemsTree::make_sub_tree(tree, node, 0);
      ItemsTree::of(component).add<WindowItem>(0);
      ItemsTree::of(component).item<WindowItem>(0).background.set(graphics::Brush(background));
      return component;
    });
  }

  ItemTreeRc tree = ItemsTree::make();
  std::uint32_t container_index = 0, node = 0;
  int built = 0;
};

TEST(ComponentContainer, EmbedsWhatTheFactoryBuildsAndRebuildsOnlyWhenItChanges) {
  ContainerScene scene;
  EXPECT_TRUE(scene.update());  // the first pass reads the empty factory
  EXPECT_FALSE(scene.container().has_component.get());
  EXPECT_FALSE(scene.container().subtree_component());
  EXPECT_EQ(scene.container().background(), graphics::Brush());

  scene.container().component_factory.set(scene.window_factory(graphics::Color::from_packed_argb(0xff010203)));
  EXPECT_TRUE(scene.update());
  EXPECT_TRUE(scene.container().has_component.get());
  EXPECT_EQ(scene.built, 1);
  EXPECT_EQ(scene.container().background(), graphics::Brush(graphics::Color::from_packed_argb(0xff010203)));
  // Nothing the build depends on has changed, so the pass reports no update and the factory is not
  // run a second time.
  EXPECT_FALSE(scene.update());
  EXPECT_EQ(scene.built, 1);

  // A factory that builds nothing leaves the container empty.
  scene.container().component_factory.set(ComponentFactory([](const FactoryContext&) { return ItemTreeRc(); }));
  // The pass counts as an update even though nothing was built, because the previous component had
  // to go.
  EXPECT_TRUE(scene.update());
  EXPECT_FALSE(scene.container().has_component.get());
  EXPECT_EQ(scene.container().background(), graphics::Brush());
}

TEST(ComponentContainer, AnEmbeddedWindowFollowsTheContainersSizeAndZeroOnceItIsGone) {
  // Declared outside the block so that the embedded tree outlives the container whose size it
  // follows.
  ItemTreeRc component;
  {
    ContainerScene scene;
    scene.container().width.set({120});
    scene.container().height.set({80});
    scene.container().component_factory.set(scene.window_factory({}));
    scene.update();
    // The container hands out only a weak reference; this strong one keeps the component alive
    // past the end of the block.
    component = scene.container().subtree_component()->upgrade();
    ASSERT_TRUE(component);
    WindowItem& window = ItemsTree::of(component).item<WindowItem>(0);
    EXPECT_EQ(window.width.get().value, 120);
    scene.container().height.set({90});
    // The new height arrives without another update, because the window's size is bound to the
    // container's properties rather than copied during the build.
    EXPECT_EQ(window.height.get().value, 90);
    // Left dirty, so that they are evaluated again after the container is gone.
    scene.container().width.set({121});
    scene.container().height.set({91});
  }
  WindowItem& window = ItemsTree::of(component).item<WindowItem>(0);
  // The binding can no longer reach the container, so evaluating it yields 0 instead of the 121
  // written last.
  EXPECT_EQ(window.width.get().value, 0);
  EXPECT_EQ(window.height.get().value, 0);
}

TEST(ComponentContainer, FocusCannotMoveWhileAComponentIsBuilt) {
  auto adapter = testing::TestWindowAdapter::make();
  ContainerScene scene(adapter);
  // Stays empty if the factory is never called, so the comparison with true below also proves that
  // it ran.
  std::optional<bool> locked_during_build;
  scene.container().component_factory.set(ComponentFactory([&](const FactoryContext&) {
    locked_during_build = adapter->inner().prevent_focus_change();
    return ItemTreeRc();
  }));
  scene.update();
  EXPECT_EQ(locked_during_build, true);
  // The lock is lifted after the build even though the factory returned no component.
  EXPECT_FALSE(adapter->inner().prevent_focus_change());
}

TEST(ComponentContainer, LayoutInfoIsReadAgainWhenTheEmbeddedTreeChanges) {
  ContainerScene scene;
  scene.update();
  properties::PropertyTracker<> tracker;
  const item_tree::ItemRc container(scene.tree, scene.container_index);
  const item_tree::ItemRef item = container.borrow();
  // Evaluating inside the tracker records whatever layout_info reads as a dependency. The returned
  // value is ignored: only the dirty flag matters here.
  tracker.evaluate([&] { return item.vtable->layout_info(item, Orientation::horizontal, -1, {}, container); });
  EXPECT_FALSE(tracker.is_dirty());
  scene.container().component_factory.set(scene.window_factory({}));
  scene.update();
  EXPECT_TRUE(tracker.is_dirty());
}

// The container's child is an ordinary item here instead of a dynamic node, which breaks the tree
// shape the container relies on.
TEST(ComponentContainerDeathTest, ANodeWithoutItsDynamicChildStopsTheProgram) {
  EXPECT_DEATH(
      {
        ItemTreeRc tree = ItemsTree::make();
        ItemsTree& items = ItemsTree::of(tree);
        items.add<Empty>(0);
        const std::uint32_t container = items.add<ComponentContainer>(0);
        items.add<Empty>(container);
        items.init_items(tree);
      },
      "child of a ComponentContainer");
}

}  // namespace
}  // namespace i_tarno_core::items
