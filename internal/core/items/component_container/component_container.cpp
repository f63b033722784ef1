#include "core/items/component_container/component_container.h"

namespace i_tarno_core::items {

constinit const ItemVTable ComponentContainerVTable =
    standard::vtable(standard::Layout::stretchy, standard::Filter::children_only, standard::Bounds::geometry);

const ItemVTable& ComponentContainer::static_vtable() { return ComponentContainerVTable; }

}  // namespace i_tarno_core::items
