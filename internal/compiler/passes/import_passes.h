// The checks run on every loaded document, after its imports are in place.
//
// So far they hold nothing: name resolution of bindings and the checks on
// every document come with expression resolution. The loader already calls
// this at the one point where they run, and skips it after earlier errors.
#pragma once

#include "compiler/syntax/diagnostics.h"
#include "compiler/object_tree.h"

namespace i_tarno_compiler::typeloader {
class TypeLoader;
}  // namespace i_tarno_compiler::typeloader

namespace i_tarno_compiler::passes {

void run_import_passes(object_tree::Document& document, typeloader::TypeLoader& loader,
                       diagnostics::BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
