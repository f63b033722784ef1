/*
 * Builds Clip's function table during constant initialisation from the standard parts alone, with
 * no entry replaced afterwards.
 */
#include "core/items/clip.h"

namespace i_tarno_core::items {

constinit const ItemVTable ClipVTable = standard::vtable(standard::Layout::stretchy, standard::Filter::children_only,
                                                         standard::Bounds::geometry);

const ItemVTable& Clip::static_vtable() { return ClipVTable; }

}  // namespace i_tarno_core::items
