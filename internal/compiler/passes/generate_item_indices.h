// The position of every item of a component in its flat item tree, and the
// position of its first child, stored on the element for the lowering.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler {
class ItemTreeExtents;
}

namespace i_tarno_compiler::passes {

// Numbers the component's items from 0, then each repeater, popup and menu
// item component in an array of its own. Items that belong to an instantiated
// sub-component take their slots but are numbered with that component.
// Stops the program when an element was numbered before.
void generate_item_indices(const ComponentRc& component);
// The same, with the extents below instances kept for the next calls: numbering
// every component of a document with one set of them reads each component's tree
// once, not once for each component that holds it.
void generate_item_indices(const ComponentRc& component, ItemTreeExtents& extents);

}  // namespace i_tarno_compiler::passes
