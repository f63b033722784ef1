// The position of every item of a component in its flat item tree, and the
// position of its first child, stored on the element for the lowering.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// Numbers the component's items from 0, then each repeater, popup and menu
// item component in an array of its own. Items that belong to an instantiated
// sub-component take their slots but are numbered with that component.
// Stops the program when an element was numbered before.
void generate_item_indices(const ComponentRc& component);

}  // namespace i_tarno_compiler::passes
