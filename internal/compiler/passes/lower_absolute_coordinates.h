// An element whose window position ("absolute-position") is read anywhere
// gets a binding that asks the run time for it.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

void lower_absolute_coordinates(const ComponentRc& component);

}  // namespace i_tarno_compiler::passes
