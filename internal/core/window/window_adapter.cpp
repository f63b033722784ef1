#include "core/window/window_adapter.h"

namespace i_tarno_core::window {

void WindowAdapterInternal::input_method_request(const ImeRequest&) {}

void WindowAdapterInternal::handle_focus_change(const std::optional<item_tree::ItemRc>&,
                                                const std::optional<item_tree::ItemRc>&) {}

}  // namespace i_tarno_core::window
