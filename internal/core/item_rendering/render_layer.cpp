#include "core/item_rendering/render_layer.h"

#include "core/item_rendering/item_walks.h"

namespace i_tarno_core::item_rendering {

LogicalRect layer_rectangle(ItemRenderer& renderer, const item_tree::ItemRc& item,
                            const window::WindowAdapterRc& adapter) {
  return properties::with_current_binding(nullptr, [&] {
    const LogicalRect children =
        item_children_bounding_rect_transformed(item.item_tree(), item.index(), adapter, ItemTransform{});
    return rect_intersection(children, renderer.get_current_clip());
  });
}

}  // namespace i_tarno_core::item_rendering
