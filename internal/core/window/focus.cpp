/*
 * Answers whether an item is hidden and where it sits, by climbing its ancestors up to the popup
 * boundary. Clips beyond that boundary are not consulted. One walk ends at the first clip that
 * hides the item, the other narrows a rectangle at each clipping ancestor.
 */
#include "core/window/focus.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/items/clip.h"

namespace i_tarno_core::window {

using item_tree::ItemRc;

bool is_visible_or_clipped_by_flickable(const ItemRc& item) {
  for (std::optional<ItemRc> current = item; current;
       current = current->parent_item(item_tree::PopupBoundary::stop)) {
    items::Clip* clip = current->downcast<items::Clip>().get();
    // Both flags are needed: an ordinary clip, such as a scrolling area's, does not count as
    // hiding.
    if (clip != nullptr && clip->is_visibility_clip.get() && clip->clip.get()) return false;
  }
  return true;
}

namespace {

LogicalRect intersect(const LogicalRect& a, const LogicalRect& b) {
  const float left = std::max(a.x, b.x);
  const float top = std::max(a.y, b.y);
  const float right = std::min(a.x + a.width, b.x + b.width);
  const float bottom = std::min(a.y + a.height, b.y + b.height);
  // Disjoint inputs give zero size, not a negative one: spans 0..10 and 20..25 yield left 20,
  // right 10, width 0.
  return {left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

}  // namespace

ClipAndGeometry absolute_clip_rect_and_geometry(const ItemRc& item) {
  const float huge = std::numeric_limits<float>::max();
  // Starting at minus half the maximum keeps x + width finite in intersect.
  LogicalRect clip{-huge / 2, -huge / 2, huge, huge};
  for (std::optional<ItemRc> current = item.parent_item(item_tree::PopupBoundary::stop); current;
       current = current->parent_item(item_tree::PopupBoundary::stop)) {
    items::Clip* clipping = current->downcast<items::Clip>().get();
    if (clipping == nullptr || !clipping->clip.get()) continue;
    const LogicalRect own = current->geometry();
    const LogicalPosition origin = current->map_to_window({});
    clip = intersect(clip, {origin.x, origin.y, own.width, own.height});
  }
  const LogicalRect own = item.geometry();
  const LogicalPosition origin = item.map_to_window({});
  return {clip, {origin.x, origin.y, own.width, own.height}};
}

}  // namespace i_tarno_core::window
