// The reserved "z" orders siblings: a higher "z" is drawn later, on top.
// When every "z" of a group of siblings is a compile-time number the
// children are sorted once and the bindings dropped; otherwise every child
// of the group gets a z-order record for the run-time ordering.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// The children of every element of the component, of its repeated and
// conditional sub-components, popups and menu item trees.
void reorder_by_z_order(const ComponentRc& component);

}  // namespace i_tarno_compiler::passes
