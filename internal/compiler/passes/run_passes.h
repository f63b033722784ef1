// The full pass pipeline: a loaded, type-checked document becomes element
// trees of primitive items, ready to be lowered for a preview or a device.
// The language server never runs it; it only needs the import-time passes.
//
// Single-threaded. The run suspends only while the type loader imports the
// style's components; the document, the loader and the diagnostics are
// borrowed until the task ends. Problems in the document are diagnostics and
// the run goes on, except where a step's new errors end it (the typed-slot
// steps), or where the style's own globals cannot be loaded.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "compiler/object_tree.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/task.h"
#include "compiler/typeloader.h"

namespace i_tarno_compiler::passes {

// Called with the name of each step once it finished (the names are listed
// in run_passes.cpp, one per step); false ends the run there, as an early
// stop does. Tests use it to look at the trees between steps.
using StepObserver = std::function<bool(std::string_view step)>;

// Runs every step on `document`. With `keep_raw` the result is a copy of the
// loader, with the document, taken after the import-time checks and before
// any lowering; otherwise nothing.
task::Task<std::unique_ptr<typeloader::TypeLoader>> run_passes(object_tree::Document& document,
                                                               typeloader::TypeLoader& loader,
                                                               diagnostics::BuildDiagnostics& diag, bool keep_raw,
                                                               StepObserver after_step);
task::Task<std::unique_ptr<typeloader::TypeLoader>> run_passes(object_tree::Document& document,
                                                               typeloader::TypeLoader& loader,
                                                               diagnostics::BuildDiagnostics& diag, bool keep_raw);

}  // namespace i_tarno_compiler::passes
