// Wrapping an element into a new parent of a builtin type (a shadow, an
// opacity or clip layer...): the parent takes the child's place, size,
// z order, layout cell and layout info, and the child sits at 0,0 inside it.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler {

// Moves the placement of `child` to `parent`, its new wrapper: "z" follows
// the child's, the geometry references and z order move over, and the
// child's "x" and "y" read the parent's unbound "dummy" (0). Stops the
// program when the child has no geometry properties.
void adjust_geometry_for_injected_parent(const ElementRc& parent, const ElementRc& child);

// Makes `new_root` the root of the component the repeated element
// instantiates, with the former root as its one child, carrying placement,
// layout cell, layout order and layout info over. The component must be
// held by nobody but the repeated element, else the program stops.
void inject_element_as_repeated_element(const ElementRc& repeated_element, const ElementRc& new_root);

}  // namespace i_tarno_compiler
