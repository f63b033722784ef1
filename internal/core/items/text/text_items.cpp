#include "core/items/text/text_items.h"

namespace i_tarno_core::items {

constinit const ItemVTable SimpleTextVTable =
    standard::vtable(standard::Layout::rigid, standard::Filter::children_only, standard::Bounds::geometry);
constinit const ItemVTable ComplexTextVTable =
    standard::vtable(standard::Layout::rigid, standard::Filter::children_only, standard::Bounds::geometry);
constinit const ItemVTable StyledTextItemVTable =
    standard::vtable(standard::Layout::rigid, standard::Filter::children_then_self, standard::Bounds::geometry);

const ItemVTable& SimpleText::static_vtable() { return SimpleTextVTable; }
const ItemVTable& ComplexText::static_vtable() { return ComplexTextVTable; }
const ItemVTable& StyledTextItem::static_vtable() { return StyledTextItemVTable; }

}  // namespace i_tarno_core::items
