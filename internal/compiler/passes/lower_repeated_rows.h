// Repeated grid rows need no item of their own once the grid lays out their
// children: they become empty elements.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes::lower_repeated_rows {

void lower_repeated_rows(const object_tree::ComponentRc& component, const typeregister::TypeRegister& tr);

}  // namespace i_tarno_compiler::passes::lower_repeated_rows
