// `Timer` elements leave the item tree and become timer records of their
// component; starting and stopping a timer become assignments of its
// "running", and every change of "running" or "interval" updates the
// component's timers.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// The component with its repeated and conditional sub-components, popups
// and menu item trees.
void lower_timers(const ComponentRc& component, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
