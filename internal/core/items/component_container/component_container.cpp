/*
 * Embeds a component built by a factory below the container's dynamic node. `init` checks the node
 * layout and records weak handles and the embedding index; `ensure_updated` later uses them to
 * build the new tree and swap it in. Replacing the tree bumps a counter property, which is how
 * measures that read the old tree learn to run again. The function table at the top routes the
 * item's init, layout and render calls to these methods.
 */
#include "core/items/component_container/component_container.h"

#include "common/internal_error.h"
#include "core/item_rendering/item_renderer.h"
#include "core/item_tree/item_window.h"
#include "core/items/window_item.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::items {

namespace {

void init_container(item_tree::ItemRef item, const item_tree::ItemRc& self) {
  item.as<ComponentContainer>().init(self);
}

layout::LayoutInfo container_layout(item_tree::ItemRef item, Orientation orientation, float,
                                    const window::WindowAdapterRc&, const item_tree::ItemRc&) {
  return item.as<ComponentContainer>().embedded_layout_info(orientation);
}

class ContainerBackground final : public item_rendering::RenderRectangle {
 public:
  // Keeps only a reference to the container, so it must not outlive the draw call it is made for.
  explicit ContainerBackground(const ComponentContainer& container) : container_(container) {}
  graphics::Brush background() const override { return container_.background(); }

 private:
  const ComponentContainer& container_;
};

RenderingDecision render_container(item_tree::ItemRef item, item_rendering::ItemRenderer& renderer,
                                   const item_tree::ItemRc& own, LogicalSize size) {
  renderer.draw_rectangle(ContainerBackground(item.as<ComponentContainer>()), own, size, rendering_cache(item));
  return RenderingDecision::draw_children;
}

// The container's width or height, 0 once the container is gone.
LogicalLength container_extent(const item_tree::ItemWeak& weak, bool width) {
  // Upgraded on each evaluation, because the embedded window's bindings may still run after the
  // container has gone.
  std::optional<item_tree::ItemRc> item = weak.upgrade();
  if (!item) return {};
  auto container = item->downcast<ComponentContainer>();
  if (!container) return {};
  return (width ? container->width : container->height).get();
}

}  // namespace

// Starts from the standard table and replaces three entries; the others keep their standard
// behaviour.
constinit const ItemVTable ComponentContainerVTable = [] {
  ItemVTable table =
      standard::vtable(standard::Layout::rigid, standard::Filter::children_only, standard::Bounds::geometry);
  table.init = &init_container;
  table.layout_info = &container_layout;
  table.render = &render_container;
  return table;
}();

const ItemVTable& ComponentContainer::static_vtable() { return ComponentContainerVTable; }

void ComponentContainer::init(const item_tree::ItemRc& self) {
  // `self_` doubles as the mark that `init` has run; it is set below only after the node checks.
  if (!self_.is_null()) i_tarno_common::internal_error("ComponentContainer initialised twice");
  std::span<const item_tree::ItemTreeNode> nodes = item_tree::item_tree_nodes(self.item_tree());
  if (self.index() >= nodes.size() || !nodes[self.index()].is_item())
    i_tarno_common::internal_error("ComponentContainer not found in item tree");
  const item_tree::ItemTreeNode& node = nodes[self.index()];
  if (node.child_count != 1) i_tarno_common::internal_error("assertion failed: child_count == 1");
  if (node.children_index >= nodes.size() || !nodes[node.children_index].is_dynamic())
    i_tarno_common::internal_error("assertion failed: the child of a ComponentContainer is a DynamicTree node");
  own_tree_ = self.item_tree().downgrade();
  embedding_index_ = node.children_index;
  self_ = self.downgrade();
  factory_tracker_ = std::make_unique<properties::PropertyTracker<>>();
}

bool ComponentContainer::ensure_updated() {
  bool changed = false;
  // The tracker is null until `init`, so before that neither branch runs and nothing is built.
  if (factory_tracker_ && factory_tracker_->is_dirty()) {
    factory_ = factory_tracker_->evaluate([&] { return component_factory.get(); });
    changed = true;
    item_tree::ItemTreeRc own = own_tree_.upgrade();
    window::WindowAdapterRc adapter;
    if (own) own.vtable()->window_adapter(own.borrow(), false, adapter);
    // The old component may hold the focus: building the new one must not move it.
    bool previous_lock = false;
    if (adapter) {
      previous_lock = item_tree::window_of(*adapter).prevent_focus_change();
      item_tree::window_of(*adapter).set_prevent_focus_change(true);
    }
    item_tree::ItemTreeRc built = own ? factory_.build({own, embedding_index_}) : item_tree::ItemTreeRc();
    // Restores the saved value rather than false, so a lock set by an outer caller survives.
    if (adapter) item_tree::window_of(*adapter).set_prevent_focus_change(previous_lock);
    if (built) {
      if (auto window = item_tree::ItemRc(built, 0).downcast<WindowItem>()) {
        // Captures the container weakly: the container owns the embedded tree, so a strong handle
        // here would form a cycle and keep both alive.
        window->width.set_binding([weak = self_] { return container_extent(weak, true); });
        window->height.set_binding([weak = self_] { return container_extent(weak, false); });
      }
    }
    // Must come before the move below, which leaves `built` empty.
    has_component.set(static_cast<bool>(built));
    embedded_ = std::move(built);
    // Bumped after `embedded_` is replaced, and also when the factory built nothing, so readers of
    // the old tree are redone in both cases. The untracked read keeps the caller's binding from
    // depending on the counter it is changing.
    tree_changed_.set(tree_changed_.get_untracked() + 1);
  } else if (factory_tracker_) {
    // Nothing reads the factory on this path, so the dependency is registered by hand for the
    // calling binding.
    factory_tracker_->register_as_dependency_to_current_binding();
  }
  // The call stands left of `||` so that it runs even when `changed` is already true; the other
  // way round, a freshly built tree would skip its instantiation.
  if (embedded_) changed = embedded_.vtable()->ensure_instantiated(embedded_.borrow()) || changed;
  return changed;
}

std::optional<item_tree::ItemTreeWeak> ComponentContainer::subtree_component() const {
  if (!embedded_) return std::nullopt;
  return embedded_.downgrade();
}

layout::LayoutInfo ComponentContainer::embedded_layout_info(Orientation orientation) const {
  // Comes before the empty check, so a measure made without a component is redone once one is
  // embedded.
  track_embedded_tree();
  if (!embedded_) return {};
  return embedded_.vtable()->layout_info(embedded_.borrow(), orientation);
}

graphics::Brush ComponentContainer::background() const {
  if (embedded_)
    if (auto window = item_tree::ItemRc(embedded_, 0).downcast<WindowItem>()) return window->background.get();
  return graphics::Brush();
}

}  // namespace i_tarno_core::items
