#include "core/item_rendering/render_layer.h"

#include "core/item_rendering/item_walks.h"

namespace i_tarno_core::item_rendering {

LogicalRect layer_rectangle(ItemRenderer& renderer, const item_tree::ItemRc& item,
                            const window::WindowAdapterRc& adapter) {
  return properties::with_current_binding(nullptr, [&] {
    const LogicalRect children =
        item_children_bounding_rect_transformed(item.item_tree(), item.index(), adapter, ItemTransform{});
    LogicalRect visible = renderer.get_current_clip();
    const LogicalRect geometry = item.geometry();
    if (geometry.width > 0 && geometry.height > 0)
      visible = rect_union(visible, LogicalRect{0, 0, geometry.width, geometry.height});
    return rect_intersection(children, visible);
  });
}

}  // namespace i_tarno_core::item_rendering
