// Every repeated or conditional element gets a component of its own: the
// element stays in its parent as a placeholder (repetition, id, debug
// entries) whose base type is the new component, and the component's root
// takes over everything else the element carried. The component names the
// placeholder as its parent element. Later passes reach repeated content
// only through that link.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// Gives every repeated element of the component's tree, of its popups and of
// its menu item trees its repeater component; nested repeated elements get
// theirs inside the outer one's. An element that has one already is left as
// it is, so running twice changes nothing.
void create_repeater_components(const ComponentRc& component);

// Points references to a placeholder's properties, and element references to
// a placeholder, at the root of its repeater component; `$model` references
// keep naming the placeholder.
void adjust_references(const ComponentRc& component);

}  // namespace i_tarno_compiler::passes
