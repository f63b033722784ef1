// Every element's `init` handler moves into its component's init code, in
// tree order; repeated content keeps its handlers in its own component.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// Afterwards no element of the component, its repeater or popup components
// has an `init` binding.
void collect_init_code(const ComponentRc& component);

}  // namespace i_tarno_compiler::passes
