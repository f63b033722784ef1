#include "core/items/window_item.h"

namespace i_tarno_core::items {

constinit const ItemVTable WindowItemVTable =
    standard::vtable(standard::Layout::rigid, standard::Filter::children_only, standard::Bounds::geometry);

const ItemVTable& WindowItem::static_vtable() { return WindowItemVTable; }

}  // namespace i_tarno_core::items
