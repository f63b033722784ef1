// The walks with which renderers draw item trees and size the layers of Layer items: the
// render walk (children back to front through an item renderer) and the bounding rectangle
// of an item's children under a transform.
//
// Both run the visitor protocol of item trees, one tree level at a time from an explicit
// stack, so a deep user interface costs heap, never native stack. Neither changes a tree.
// UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/item_rendering/item_renderer.h"
#include "core/item_tree/item_rc.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::item_rendering {

// Appends the children of node `index` (the root item alone for -1) in drawing order,
// back to front, with the instances of repeaters and conditionals entered.
void collect_children(const item_tree::ItemTreeRc& tree, std::intptr_t index, std::vector<item_tree::ItemRc>& out);

// Draws the children of node `index` (the root item alone for -1) and their descendants,
// back to front. Around each item: save, filter, translate to its origin, render, its
// children, restore; every save is matched by one restore.
void render_item_children(ItemRenderer& renderer, const item_tree::ItemTreeRc& tree, std::intptr_t index,
                          const window::WindowAdapterRc& adapter);

// The area the children of node `index` may paint, in the coordinates `transform` maps to:
// each descendant's bounding rectangle under its ancestors' children transforms, a
// clipping descendant counting as exactly its geometry. (0, 0, 0, 0) without children.
LogicalRect item_children_bounding_rect_transformed(const item_tree::ItemTreeRc& tree, std::intptr_t index,
                                                    const window::WindowAdapterRc& adapter,
                                                    const ItemTransform& transform);

}  // namespace i_tarno_core::item_rendering
