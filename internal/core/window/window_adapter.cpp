#include "core/window/window_adapter.h"

#include "core/debug_log.h"
#include "core/items/item_vtable.h"

namespace i_tarno_core::window {

void WindowAdapterInternal::register_item_tree(const item_tree::ItemTreeRc&) {}

void WindowAdapterInternal::unregister_item_tree(item_tree::ItemTreeRef, std::span<const item_tree::ItemRef>) {}

std::optional<WindowAdapterRc> WindowAdapterInternal::get_parent() { return std::nullopt; }

std::optional<WindowAdapterRc> WindowAdapterInternal::create_child_window_adapter() { return std::nullopt; }

std::optional<SoftwareCursor> WindowAdapterInternal::set_mouse_cursor(const items::MouseCursorInner&) {
  return std::nullopt;
}

void WindowAdapterInternal::input_method_request(const ImeRequest&) {}

void WindowAdapterInternal::handle_focus_change(const std::optional<item_tree::ItemRc>&,
                                                const std::optional<item_tree::ItemRc>&) {}

bool WindowAdapterInternal::start_drag(const DragRequest&) { return false; }

bool WindowAdapterInternal::show_native_popup_menu(MenuRc, LogicalPosition) { return false; }

void register_item_tree(const item_tree::ItemTreeRc& tree, WindowAdapterRc adapter) {
  std::span<const item_tree::ItemTreeNode> nodes = item_tree::item_tree_nodes(tree);
  for (std::uint32_t index = 0; index < nodes.size(); ++index) {
    if (!nodes[index].is_item()) continue;
    const item_tree::ItemRc own(tree, index);
    const item_tree::ItemRef item = own.borrow();
    item.vtable->init(item, own);
  }
  if (!adapter) return;
  if (WindowAdapterInternal* internal = adapter->internal()) internal->register_item_tree(tree);
}

void unregister_item_tree(item_tree::ItemTreeRef tree, std::span<const item_tree::ItemRef> items,
                          const WindowAdapterRc& adapter) {
  for (const item_tree::ItemRef& item : items) item.vtable->deinit(item, adapter);
  // Teardown goes on whatever the renderer says: the tree is going away either way, and
  // stopping here would leave the window holding a dead tree.
  if (auto freed = adapter->renderer().free_graphics_resources(tree, items); !freed)
    debug_log::log_message("Error encountered when freeing graphics resources while destroying Tarno component: " +
                           freed.error().to_string());
  if (WindowAdapterInternal* internal = adapter->internal()) internal->unregister_item_tree(tree, items);
}

}  // namespace i_tarno_core::window
