#include "core/item_rendering/item_walks.h"

#include <vector>

#include "core/items/component_container/component_container.h"
#include "core/items/simple_items.h"
#include "core/properties/property_handle.h"

namespace i_tarno_core::item_rendering {

using item_tree::ItemRc;
using item_tree::ItemTreeRc;

void collect_children(const ItemTreeRc& tree, std::intptr_t index, std::vector<ItemRc>& out) {
  // Most items are leaves: the node array answers for them without a visit.
  if (index >= 0) {
    std::span<const item_tree::ItemTreeNode> nodes = item_tree::item_tree_nodes(tree);
    if (static_cast<std::size_t>(index) < nodes.size() && nodes[static_cast<std::size_t>(index)].is_item() &&
        nodes[static_cast<std::size_t>(index)].child_count == 0)
      return;
  }
  auto collect = [&out](const ItemTreeRc& child_tree, std::uint32_t child, item_tree::ItemRef) {
    out.emplace_back(child_tree, child);
    return item_tree::VisitResult::continue_visit();
  };
  tree.vtable()->visit_children_item(tree.borrow(), index, item_tree::TraversalOrder::first_to_last,
                                     item_tree::stack_visitor(collect));
}

namespace {

// Items that draw something of their own even when their bounds miss the clip: their
// children may lie elsewhere, or the item changes how they are drawn.
bool renders_when_filtered_out(const ItemRc& item) {
  const item_tree::ItemRef ref = item.borrow();
  return ref.vtable == &items::LayerVTable || ref.vtable == &items::OpacityVTable ||
         ref.vtable == &items::TransformVTable || ref.vtable == &items::BoxShadowVTable ||
         ref.vtable->clips_children(ref);
}

}  // namespace

void render_item_children(ItemRenderer& renderer, const ItemTreeRc& tree, std::intptr_t index,
                          const window::WindowAdapterRc& adapter) {
  // A stack of what is left to do: an item to draw, or the restore that closes an item
  // whose children come before it on the stack (and, for a component container, the end
  // of the component it embeds).
  struct Step {
    std::optional<ItemRc> item;
    bool leaves_embedded = false;
  };
  std::vector<Step> stack;
  std::vector<ItemRc> children;
  auto push_children = [&](const ItemTreeRc& of_tree, std::intptr_t of_index) {
    children.clear();
    collect_children(of_tree, of_index, children);
    for (auto child = children.rbegin(); child != children.rend(); ++child) stack.push_back({std::move(*child)});
  };
  push_children(tree, index);
  while (!stack.empty()) {
    Step step = std::move(stack.back());
    stack.pop_back();
    if (step.leaves_embedded) {
      renderer.leave_embedded_component();
      continue;
    }
    if (!step.item) {
      renderer.restore_state();
      continue;
    }
    const ItemRc& item = *step.item;
    renderer.save_state();
    const FilterResult filter = renderer.filter_item(item, adapter);
    renderer.translate(filter.origin);
    if (renderer.global_alpha_transparent()) {
      renderer.restore_state();
      continue;
    }
    if (filter.draw || renders_when_filtered_out(item)) {
      const LogicalSize size = filter.size ? *filter.size : properties::with_current_binding(nullptr, [&] {
        const LogicalRect geometry = item.geometry();
        return LogicalSize{geometry.width, geometry.height};
      });
      const item_tree::ItemRef ref = item.borrow();
      if (ref.vtable->render(ref, renderer, item, size) == items::RenderingDecision::skip_children) {
        renderer.restore_state();
        continue;
      }
    }
    stack.push_back({std::nullopt});
    if (item.borrow().vtable == &items::ComponentContainerVTable) {
      renderer.enter_embedded_component();
      stack.push_back({std::nullopt, true});
    }
    push_children(item.item_tree(), item.index());
  }
}

LogicalRect item_children_bounding_rect_transformed(const ItemTreeRc& tree, std::intptr_t index,
                                                    const window::WindowAdapterRc& adapter,
                                                    const ItemTransform& transform) {
  // One frame per level being summed: its children, the next to look at, their transform,
  // what they covered so far, and the own box of the child whose children are summed above.
  struct Frame {
    std::vector<ItemRc> children;
    std::size_t next = 0;
    ItemTransform transform;
    LogicalRect accumulated;
    LogicalRect pending_own;
  };
  std::vector<Frame> frames;
  frames.push_back({{}, 0, transform, {}, {}});
  collect_children(tree, index, frames.back().children);
  for (;;) {
    Frame& frame = frames.back();
    if (frame.next == frame.children.size()) {
      const LogicalRect covered = frame.accumulated;
      frames.pop_back();
      if (frames.empty()) return covered;
      Frame& parent = frames.back();
      parent.accumulated = rect_union(parent.accumulated, rect_union(parent.pending_own, covered));
      continue;
    }
    const ItemRc item = frame.children[frame.next++];
    const item_tree::ItemRef ref = item.borrow();
    const LogicalRect geometry = item.geometry();
    if (ref.vtable->clips_children(ref)) {
      frame.accumulated = rect_union(frame.accumulated, frame.transform.map_rect(geometry));
      continue;
    }
    const LogicalRect own = frame.transform.map_rect(ref.vtable->bounding_rect(ref, adapter, item, geometry));
    const ItemTransform children_transform = item.children_transform()
                                                 .value_or(ItemTransform{})
                                                 .then(ItemTransform::translation(geometry.x, geometry.y))
                                                 .then(frame.transform);
    Frame next{{}, 0, children_transform, {}, {}};
    collect_children(item.item_tree(), item.index(), next.children);
    if (next.children.empty()) {
      frame.accumulated = rect_union(frame.accumulated, own);
      continue;
    }
    frame.pending_own = own;
    frames.push_back(std::move(next));
  }
}

}  // namespace i_tarno_core::item_rendering
