// Elements under an `if` whose condition folded to false are taken out of
// the tree, with their items in the box layouts around them; the cache reads
// of the items after them move down by the entries they held.
//
// Grid cells and flexbox items stay: their layouts number cells and items
// in ways this pass does not rewrite. So does a component container's
// placeholder, which the container fills at run time.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// The component with its repeated and conditional sub-components, popups
// and menu item trees; run right after constant propagation.
void remove_constant_conditions(const ComponentRc& component);

}  // namespace i_tarno_compiler::passes
