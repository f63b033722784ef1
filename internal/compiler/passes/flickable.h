// A Flickable's children scroll inside one inner element, the viewport,
// whose position and size follow the Flickable's content position and size.
// The Flickable also gets size constraints and a content size from its
// layout children when the user set none. Runs before layouts are lowered,
// so the layout lowering sees the viewport as the children's parent.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

// The element's own base type is the builtin Flickable; a component that
// inherits one is not (its root is lowered with its own component).
bool is_flickable_element(const Element& element);

// Lowers every Flickable of the component and of its sub-components.
void handle_flickable(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register);

}  // namespace i_tarno_compiler::passes
