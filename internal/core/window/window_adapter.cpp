#include "core/window/window_adapter.h"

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

bool WindowAdapterInternal::show_native_popup_menu(menus::MenuRc, LogicalPosition) { return false; }

}  // namespace i_tarno_core::window
