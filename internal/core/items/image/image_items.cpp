#include "core/items/image/image_items.h"

namespace i_tarno_core::items {

constinit const ItemVTable ImageItemVTable =
    standard::vtable(standard::Layout::rigid, standard::Filter::children_only, standard::Bounds::geometry);
constinit const ItemVTable ClippedImageVTable =
    standard::vtable(standard::Layout::rigid, standard::Filter::children_only, standard::Bounds::geometry);

const ItemVTable& ImageItem::static_vtable() { return ImageItemVTable; }
const ItemVTable& ClippedImage::static_vtable() { return ClippedImageVTable; }

}  // namespace i_tarno_core::items
