/*
 * Supplies MenuItem's constant table, made wholly of standard answers: rigid layout, no drawing,
 * input ignored.
 */
#include "core/items/menu_item.h"

namespace i_tarno_core::items {

constinit const ItemVTable MenuItemVTable =
    standard::vtable(standard::Layout::rigid, standard::Filter::children_then_self, standard::Bounds::geometry);

const ItemVTable& MenuItem::static_vtable() { return MenuItemVTable; }

}  // namespace i_tarno_core::items
