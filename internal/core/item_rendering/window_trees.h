// The item trees a renderer draws for a window, in order: the window's component, then
// the popups shown inside it. A popup of a component embedded in the window (the design
// inside the preview's editing UI) is drawn within its container's area: what its content
// needs beyond is cut there, over the host's own controls around it.
#pragma once

#include <vector>

#include "core/item_rendering/item_renderer.h"
#include "core/partial_renderer/partial_renderer.h"
#include "core/window/window.h"

namespace i_tarno_core::item_rendering {

// Into `out`, emptied first and its room kept.
void window_item_trees(const window::WindowInner& window, std::vector<WindowItemTree>& out);

// Draws `tree`, alive, as the entry `entry` lists it, within the entry's clip.
void render_window_item_tree(ItemRenderer& renderer, const item_tree::ItemTreeRc& tree, const WindowItemTree& entry,
                             const window::WindowAdapterRc& adapter);

}  // namespace i_tarno_core::item_rendering
