// The check of drag sources that can never start a drag: a `DragArea` that
// permits no drag action, or that carries no data. Run by the full pipeline
// per component; the editor's import-time checks leave it out.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Warnings only; the element tree is not changed. Covers the components
// attached to `component` (popups and the like).
void check_drag_area(const ComponentRc& component, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
