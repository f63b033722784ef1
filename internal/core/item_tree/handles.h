// The names of an item tree's handles, for code below the item tree that passes trees on
// without looking into them.
#pragma once

#include "helpers/vtable/vrc.h"

namespace i_tarno_core::item_tree {

struct ItemTreeVTable;

using ItemTreeRef = tarno_vtable::VRef<ItemTreeVTable>;
using ItemTreeRefMut = tarno_vtable::VRefMut<ItemTreeVTable>;
// Owners of an item tree of any implementation; the same tree exactly when their blocks are.
using ItemTreeRc = tarno_vtable::VRc<ItemTreeVTable>;
using ItemTreeWeak = tarno_vtable::VWeak<ItemTreeVTable>;

}  // namespace i_tarno_core::item_tree
