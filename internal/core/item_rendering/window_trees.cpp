/*
 * Lists a window's component and its in-window popups as weak entries, and draws one entry between
 * a save and its restore.
 */
#include "core/item_rendering/window_trees.h"

#include <variant>

#include "core/item_rendering/item_walks.h"
#include "core/window/popup.h"

namespace i_tarno_core::item_rendering {

void window_item_trees(const window::WindowInner& window, std::vector<WindowItemTree>& trees) {
  trees.clear();
  if (const item_tree::ItemTreeRc root = window.try_component()) trees.push_back({root.downgrade(), {}, {}});
  for (const auto& popup : window.active_popups()) {
    // A popup whose location holds another alternative gets no entry.
    if (const auto* position = std::get_if<LogicalPosition>(&popup->location))
      trees.push_back({popup->component.downgrade(), *position, window::embedding_area(*popup)});
  }
}

void render_window_item_tree(ItemRenderer& renderer, const item_tree::ItemTreeRc& tree, const WindowItemTree& entry,
                             const window::WindowAdapterRc& adapter) {
  renderer.save_state();
  // An area out of view draws nothing of the popup, as its container shows nothing.
  if (!entry.clip || renderer.combine_clip(*entry.clip, CornerRadii{}, LogicalLength{0})) {
    // Shifting only after the clip is combined keeps the entry's clip in the caller's coordinates,
    // not the popup's own.
    renderer.translate(entry.origin);
    render_item_children(renderer, tree, -1, adapter);
  }
  renderer.restore_state();
}

}  // namespace i_tarno_core::item_rendering
