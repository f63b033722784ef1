// Declarations of non-root elements move to their component's root under
// names unique there ("{element id}-{name}", numbered on a clash), with
// their bindings, analysis and change callbacks; every reference follows.
// Optimized elements first declare the properties of the builtin they were,
// so those move too. Needs the unique ids of every element.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// Moves the declarations of the component, of its repeater components (to
// their own roots), popup and menu item components.
void move_declarations(const ComponentRc& component);

}  // namespace i_tarno_compiler::passes
