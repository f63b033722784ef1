// The check that nothing outside the default content of a named slot refers
// to an element inside it: an instance may replace that content. A slot whose
// default content is referenced from outside loses its default-content
// marking after the error.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// The component's own tree only (no popups or attached components).
void check_slot_defaults(const ComponentRc& component, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
