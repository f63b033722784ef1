#include "core/window/window_adapter.h"

namespace i_tarno_core::window {

void WindowAdapterInternal::input_method_request(const ImeRequest&) {}

void WindowAdapterInternal::handle_focus_change(const std::optional<item_tree::ItemRc>&,
                                                const std::optional<item_tree::ItemRc>&) {}

void WindowAdapterInternal::register_item_tree(const item_tree::ItemTreeRc&) {}

void WindowAdapterInternal::unregister_item_tree(item_tree::ItemTreeRef, std::span<const item_tree::ItemRef>) {}

}  // namespace i_tarno_core::window
