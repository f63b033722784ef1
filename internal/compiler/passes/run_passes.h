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

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/support/task.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Called with the name of each step once it finished (the names are listed
// in run_passes.cpp, one per step); false ends the run there, as an early
// stop does, and as a stop asked through the loader's `config.stop` does at
// the end of the step it comes in. Tests use it to look at the trees between
// steps.
using StepObserver = std::function<bool(std::string_view step)>;

// What an observer does at a step. One that only times the steps, or only
// ends the run at a step, reads no tree, so the run may leave a component
// emptied where no later step looks, as a run without observer does.
enum class Observing : std::uint8_t { Trees, TimeOnly };

// Runs every step on `document`. With `keep_raw` the result is a copy of the
// loader, with the document, taken after the import-time checks and before
// any lowering; otherwise nothing.
i_tarno_compiler::Task<std::unique_ptr<i_tarno_compiler::TypeLoader>> run_passes(
    Document& document, i_tarno_compiler::TypeLoader& loader, BuildDiagnostics& diag, bool keep_raw,
    StepObserver after_step, Observing observing = Observing::Trees);
i_tarno_compiler::Task<std::unique_ptr<i_tarno_compiler::TypeLoader>> run_passes(Document& document,
                                                                                 i_tarno_compiler::TypeLoader& loader,
                                                                                 BuildDiagnostics& diag, bool keep_raw);

}  // namespace i_tarno_compiler::passes
