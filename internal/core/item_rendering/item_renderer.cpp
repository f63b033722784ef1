/*
 * Computes the inset shape of a rounded clip and gives the default answers to whether an item or
 * its children are drawn. A clip item narrows the renderer's current clip through `combine_clip`,
 * and `filter_item` tests an item's bounds against what `get_current_clip` then reports. Both
 * leave the clip's storage to the renderer.
 */
#include "core/item_rendering/item_renderer.h"

#include <algorithm>

#include "common/internal_error.h"
#include "core/items/clip.h"
#include "core/properties/property_handle.h"

namespace i_tarno_core::item_rendering {

ClipShape clip_shape(LogicalRect rectangle, CornerRadii radius, LogicalLength border_width) {
  float w = border_width.value > 0 ? border_width.value : 0;
  // The smaller side wins: for 100 by 20 with a border of 30, the width allows 30 and the height
  // cuts it to 10, leaving 80 by 0, an empty clip.
  w = std::min(w, rectangle.width / 2);
  w = std::min(w, rectangle.height / 2);
  auto inner = [w](float r) { return std::max((r > 0 ? r : 0) - w, 0.0f); };
  return {{rectangle.x + w, rectangle.y + w, rectangle.width - 2 * w, rectangle.height - 2 * w},
          {inner(radius.top_left), inner(radius.top_right), inner(radius.bottom_right), inner(radius.bottom_left)}};
}

items::RenderingDecision ItemRenderer::visit_clip(items::Clip& clip, const item_tree::ItemRc&, LogicalSize size) {
  // Returns before the radii and border width are read, and leaves the current clip as it was.
  if (!clip.clip.get()) return items::RenderingDecision::draw_children;
  const CornerRadii radius{clip.border_top_left_radius.get().value, clip.border_top_right_radius.get().value,
                           clip.border_bottom_right_radius.get().value, clip.border_bottom_left_radius.get().value};
  const bool visible = combine_clip({0, 0, size.width, size.height}, radius, clip.border_width.get());
  return visible ? items::RenderingDecision::draw_children : items::RenderingDecision::skip_children;
}

ItemTransform ItemRenderer::current_transform() {
  i_tarno_common::internal_error("not yet implemented: this renderer does not track transforms for partial rendering");
}

FilterResult ItemRenderer::filter_item(const item_tree::ItemRc& item, const window::WindowAdapterRc& adapter) {
  const LogicalRect geometry = item.geometry();
  const item_tree::ItemRef ref = item.borrow();
  // Untracked: whether an item is drawn must not make the frame depend on its bounds.
  const LogicalRect bounds = properties::with_current_binding(
      nullptr, [&] { return ref.vtable->bounding_rect(ref, adapter, item, geometry); });
  const LogicalRect clip = get_current_clip();
  // Strict comparisons, so bounds that merely touch the clip's edge are not drawn: with a clip
  // from 0 to 100, an item starting at 100 is left out.
  const bool intersects = bounds.x < clip.x + clip.width && clip.x < bounds.x + bounds.width &&
                          bounds.y < clip.y + clip.height && clip.y < bounds.y + bounds.height;
  // Origin and size are filled in even when the item itself is not drawn.
  return {intersects, {geometry.x, geometry.y}, LogicalSize{geometry.width, geometry.height}};
}

}  // namespace i_tarno_core::item_rendering
