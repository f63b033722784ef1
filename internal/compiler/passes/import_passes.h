// The checks and resolutions every loaded document gets as soon as the type
// loader has built it: the edited document, each import and each file of the
// embedded widget library. Afterwards every binding is a typed expression
// (or `Invalid` after a diagnostic). Nothing is lowered here; the language
// server needs no more of the compiler than this.
//
// Stateless: the document is changed in place and every problem goes into the
// diagnostics. The loader skips the passes once its diagnostics hold an error.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler {
class TypeLoader;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler::passes {

void run_import_passes(Document& document, i_tarno_compiler::TypeLoader& loader, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
