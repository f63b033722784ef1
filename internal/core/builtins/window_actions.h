// The language's builtin actions on an element's window: the close request, hiding, the
// element's position in the window, context-menu popups, and opening a URL. Each finds the
// window of the element's tree (creating its adapter if need be) and does nothing, with
// the default answer, when there is none. UI thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/context/tarno_context.h"
#include "core/item_tree/item_tree.h"
#include "core/items/input_items/input_items.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::builtin_functions {

// Runs the window's close-request handler for the root element of the window's component
// and hides the window unless the handler keeps it shown. True only when the window was
// hidden: a failure to hide is logged and answers false.
bool window_close(const item_tree::ItemTreeRc& tree, std::uint32_t index);
// Hides the window when the element is the root of its component; failures are ignored.
void window_hide(const item_tree::ItemTreeRc& tree, std::uint32_t index);
// The element's top-left corner in window coordinates; needs no window.
LogicalPosition item_absolute_position(const item_tree::ItemTreeRc& tree, std::uint32_t index);
// Closes the menu popup the item opened, if it is still open.
void context_menu_close(items::ContextMenu& item, const item_tree::ItemTreeRc& tree);
bool context_menu_is_open(const items::ContextMenu& item, const item_tree::ItemTreeRc& tree);
// Hands the text to the platform's opener, which takes a path for a file (and keeps any
// text from being read as an option of its own). False on any platform error.
bool open_url(const context::TarnoContext& context, std::string_view url);

}  // namespace i_tarno_core::builtin_functions
