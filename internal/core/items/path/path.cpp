#include "core/items/path/path.h"

namespace i_tarno_core::items {

constinit const ItemVTable PathVTable =
    standard::vtable(standard::Layout::stretchy, standard::Filter::children_only, standard::Bounds::geometry);

const ItemVTable& Path::static_vtable() { return PathVTable; }

}  // namespace i_tarno_core::items
