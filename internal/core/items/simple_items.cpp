#include "core/items/simple_items.h"

namespace i_tarno_core::items {

namespace {

using standard::Bounds;
using standard::Filter;
using standard::Layout;

constexpr ItemVTable painting_item = standard::vtable(Layout::stretchy, Filter::children_only, Bounds::geometry);

}  // namespace

constinit const ItemVTable EmptyVTable = standard::vtable(Layout::stretchy, Filter::children_only, Bounds::empty);
constinit const ItemVTable RectangleVTable = painting_item;
constinit const ItemVTable BasicBorderRectangleVTable = painting_item;
constinit const ItemVTable BorderRectangleVTable = painting_item;
constinit const ItemVTable BoxShadowVTable = painting_item;
constinit const ItemVTable BackdropBlurVTable = painting_item;
constinit const ItemVTable OpacityVTable = painting_item;
constinit const ItemVTable LayerVTable = painting_item;
constinit const ItemVTable TransformVTable = painting_item;

const ItemVTable& Empty::static_vtable() { return EmptyVTable; }
const ItemVTable& Rectangle::static_vtable() { return RectangleVTable; }
const ItemVTable& BasicBorderRectangle::static_vtable() { return BasicBorderRectangleVTable; }
const ItemVTable& BorderRectangle::static_vtable() { return BorderRectangleVTable; }
const ItemVTable& BoxShadow::static_vtable() { return BoxShadowVTable; }
const ItemVTable& BackdropBlur::static_vtable() { return BackdropBlurVTable; }
const ItemVTable& Opacity::static_vtable() { return OpacityVTable; }
const ItemVTable& Layer::static_vtable() { return LayerVTable; }
const ItemVTable& Transform::static_vtable() { return TransformVTable; }

}  // namespace i_tarno_core::items
