/*
 * Carries out window, popup and URL actions for an element given by its tree and index. The window
 * and menu functions first get the adapter through adapter_of and stop if there is none; closing
 * and hiding then also require is_window_root to hold.
 */
#include "core/builtins/window_actions.h"

#include <algorithm>

#include "core/debug_log.h"
#include "core/item_tree/item_rc.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::builtin_functions {

namespace {

window::WindowAdapterRc adapter_of(const item_tree::ItemTreeRc& tree) {
  window::WindowAdapterRc adapter;
  if (tree) tree.vtable()->window_adapter(tree.borrow(), true, adapter);
  return adapter;
}

// The element is the root item of the window's component (held weakly by the window).
bool is_window_root(window::WindowInner& window, const item_tree::ItemTreeRc& tree, std::uint32_t index) {
  const item_tree::ItemTreeRc component = window.try_component();
  // Index 0 alone is not enough, since every tree has an item 0; the tree must also be the very
  // one the window shows.
  return index == 0 && component && item_tree::ItemTreeRc::ptr_eq(component, tree);
}

}  // namespace

bool window_close(const item_tree::ItemTreeRc& tree, std::uint32_t index) {
  window::WindowAdapterRc adapter = adapter_of(tree);
  if (!adapter) return false;
  window::WindowInner& window = adapter->window().inner();
  if (!is_window_root(window, tree, index)) return false;
  // The handler runs before anything is hidden, so its answer can still keep the window shown.
  if (window.close_requested().call() == window::CloseRequestResponse::keep_window_shown) return false;
  auto hidden = window.hide();
  if (hidden) return true;
  // The window is still shown, so the request did not close it.
  debug_log::log_message("Tarno: Failed to hide window after close request: " + hidden.error().to_string());
  return false;
}

void window_hide(const item_tree::ItemTreeRc& tree, std::uint32_t index) {
  window::WindowAdapterRc adapter = adapter_of(tree);
  if (!adapter) return;
  window::WindowInner& window = adapter->window().inner();
  if (is_window_root(window, tree, index)) (void)window.hide();
}

LogicalPosition item_absolute_position(const item_tree::ItemTreeRc& tree, std::uint32_t index) {
  // Maps the item's own origin, which is why the result is its top-left corner.
  return item_tree::ItemRc(tree, index).map_to_window({0, 0});
}

void context_menu_close(items::ContextMenu& item, const item_tree::ItemTreeRc& tree) {
  window::WindowAdapterRc adapter = adapter_of(tree);
  if (!adapter) return;
  // The id is cleared before the popup closes, so a repeated call finds 0 and closes nothing.
  const std::uint32_t id = std::exchange(item.popup_id, 0);
  if (id != 0) adapter->window().inner().close_popup(id);
}

bool context_menu_is_open(const items::ContextMenu& item, const item_tree::ItemTreeRc& tree) {
  window::WindowAdapterRc adapter = adapter_of(tree);
  // A popup id of 0 means that the item has opened none.
  if (!adapter || item.popup_id == 0) return false;
  const auto& popups = adapter->window().inner().active_popups();
  // A stored id can outlast its popup, so the menu counts as open only while the window still
  // lists that id.
  return std::any_of(popups.begin(), popups.end(), [&](const auto& popup) { return popup->id == item.popup_id; });
}

bool open_url(const context::TarnoContext& context, std::string_view url) {
  return context.platform().open_url(url).has_value();
}

}  // namespace i_tarno_core::builtin_functions
