// An expression that reads one property several times reads it once into a
// local at its start. Reads on only some paths (a branch of a condition, the
// right side of `&&` and `||`) are counted in a scope of their own, so no
// property is read earlier than the expression as written reads it.
//
// Callback handlers and expressions that call something impure are left as
// they are. Conditional parts nest as deeply as an else-if ladder is long;
// they are handled with a list of pending scopes, not a call per level.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// Every expression of the component, of its repeated and conditional
// sub-components, popups and menu item trees.
void deduplicate_property_read(const ComponentRc& component);

}  // namespace i_tarno_compiler::passes
