#include "core/items/input_items/input_items.h"

namespace i_tarno_core::items {

namespace {

using standard::Bounds;
using standard::Filter;
using standard::Layout;

}  // namespace

constinit const ItemVTable KeyBindingVTable = standard::vtable(Layout::rigid, Filter::children_then_self, Bounds::geometry);
constinit const ItemVTable TooltipAreaVTable = standard::vtable(Layout::rigid, Filter::children_only, Bounds::geometry);
constinit const ItemVTable ContextMenuVTable = standard::vtable(Layout::rigid, Filter::children_then_self, Bounds::geometry);
constinit const ItemVTable DragAreaVTable = standard::vtable(Layout::stretchy, Filter::children_then_self, Bounds::empty);
constinit const ItemVTable DropAreaVTable = standard::vtable(Layout::stretchy, Filter::children_then_self, Bounds::empty);

const ItemVTable& KeyBinding::static_vtable() { return KeyBindingVTable; }
const ItemVTable& TooltipArea::static_vtable() { return TooltipAreaVTable; }
const ItemVTable& ContextMenu::static_vtable() { return ContextMenuVTable; }
const ItemVTable& DragArea::static_vtable() { return DragAreaVTable; }
const ItemVTable& DropArea::static_vtable() { return DropAreaVTable; }

}  // namespace i_tarno_core::items
