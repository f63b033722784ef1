// Which exported components of the root document become the public API of a
// compilation, and what each of them exposes. Only the full pipeline runs
// this, on the root document after the import-time passes; the language
// server never does. Warnings only.
#pragma once

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Keeps the exports the configuration's component selection asks for (globals
// and types always stay), exports the last import of a document that exports
// nothing, and marks the public properties of each exported root and global.
// Reads only the component selection of the loader's configuration.
void check_public_api(Document& document, const i_tarno_compiler::TypeLoader& loader, BuildDiagnostics& diag);

// Marks the declarations of the component's root: written properties are
// exposed (and, unless output, may be set from outside), private ones are
// recorded as such, compiler-made ones are left alone.
void check_public_api_component(const ComponentRc& component, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
