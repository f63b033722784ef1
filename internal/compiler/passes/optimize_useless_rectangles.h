// A child that is a bare `Rectangle` or `Empty`, draws nothing, is not
// positioned and is not observed, gives its place in its parent to its own
// children: the item tree gets one item less. The element stays alive in
// its component's optimized elements, where later passes still see it.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// The component with its repeated and conditional sub-components, popups
// and menu item trees. Not run with the debug-info option or debug hooks:
// tools then address every element written in the source.
void optimize_useless_rectangles(const ComponentRc& component);

}  // namespace i_tarno_compiler::passes
