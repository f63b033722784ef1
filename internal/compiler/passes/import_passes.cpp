#include "compiler/passes/import_passes.h"

namespace i_tarno_compiler::passes {

void run_import_passes(object_tree::Document&, typeloader::TypeLoader&, diagnostics::BuildDiagnostics&) {}

}  // namespace i_tarno_compiler::passes
