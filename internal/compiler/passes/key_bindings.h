// The duplicate key-binding check of the full pipeline: two key bindings of
// one focus scope with the same keys leave it undefined which one fires.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Every element of the component and of its sub-components that is a focus
// scope: an error at each key binding among its direct children whose
// constant keys an earlier sibling already uses, with a note at that first
// one. Computed keys take no part. Changes nothing.
void warn_duplicates(const ComponentRc& component, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
