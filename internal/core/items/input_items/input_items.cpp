/*
 * Defines the exported KeyBinding table from the standard answers alone, since FocusScope does the
 * matching and calls `activated` itself.
 */
#include "core/items/input_items/input_items.h"

namespace i_tarno_core::items {

namespace {

using standard::Bounds;
using standard::Filter;
using standard::Layout;

}  // namespace

constinit const ItemVTable KeyBindingVTable = standard::vtable(Layout::rigid, Filter::children_then_self, Bounds::geometry);

const ItemVTable& KeyBinding::static_vtable() { return KeyBindingVTable; }

}  // namespace i_tarno_core::items
