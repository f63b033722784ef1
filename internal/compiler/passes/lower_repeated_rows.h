// Repeated grid rows need no item of their own once the grid lays out their
// children: they become empty elements.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

void lower_repeated_rows(const ComponentRc& component, const i_tarno_compiler::TypeRegister& tr);

}  // namespace i_tarno_compiler::passes
