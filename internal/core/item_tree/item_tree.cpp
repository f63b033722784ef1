#include "core/item_tree/item_tree.h"

#include <algorithm>
#include <tuple>

#include "core/debug_log.h"
#include "core/float_order.h"
#include "core/item_rendering/renderer_sealed.h"
#include "core/item_tree/item_rc.h"
#include "core/items/item_vtable.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::item_tree {

void fail_aborted_instance_too_large() {
  i_tarno_common::internal_error("assertion failed: index_within_repeater < u32::MAX as usize");
}

void sort_z_children(std::vector<ZSortedChild>& children) {
  auto key = [](const ZSortedChild& child) {
    // An absent instance sorts before every present one.
    const std::int64_t instance = child.instance ? static_cast<std::int64_t>(*child.instance) : -1;
    return std::tuple(float_total_order_key(child.z), child.child, instance);
  };
  std::sort(children.begin(), children.end(),
            [&](const ZSortedChild& a, const ZSortedChild& b) { return key(a) < key(b); });
}

void register_item_tree(const ItemTreeRc& tree, window::WindowAdapterRc adapter) {
  std::span<const ItemTreeNode> nodes = item_tree_nodes(tree);
  for (std::uint32_t index = 0; index < nodes.size(); ++index) {
    if (!nodes[index].is_item()) continue;
    const ItemRc own(tree, index);
    const ItemRef item = own.borrow();
    item.vtable->init(item, own);
  }
  if (!adapter) return;
  if (window::WindowAdapterInternal* internal = adapter->internal()) internal->register_item_tree(tree);
}

void unregister_item_tree(ItemTreeRef tree, std::span<const ItemRef> items, const window::WindowAdapterRc& adapter) {
  for (const ItemRef& item : items) item.vtable->deinit(item, adapter);
  // Teardown goes on whatever the renderer says: the tree is going away either way, and
  // stopping here would leave the window holding a dead tree.
  if (auto freed = adapter->renderer().free_graphics_resources(tree, items); !freed)
    debug_log::log_message("Error encountered when freeing graphics resources while destroying Tarno component: " +
                           freed.error().to_string());
  if (window::WindowAdapterInternal* internal = adapter->internal()) internal->unregister_item_tree(tree, items);
}

}  // namespace i_tarno_core::item_tree
