// Binding analysis: follows the dependencies of every binding of every used
// component, reports binding loops and over-deep dependency chains, and marks
// every property as set, read or read from outside and every binding as
// constant or in a loop, for the passes that follow. Problems are
// diagnostics; the pass never fails as a whole.
#pragma once

#include <string_view>

#include "compiler/expression_tree/binding_analysis_summary.h"
#include "compiler/loader/configuration.h"
#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Runs once per compiled document, after the passes that create or rewrite
// bindings and before ids are assigned and constants propagated; the summary
// goes to constant propagation. `config.binding_analysis_switch` makes a loop
// through a window's layout an error rather than a warning.
BindingAnalysisSummary binding_analysis(Document& document, const CompilerConfiguration& config,
                                        BuildDiagnostics& diag);

// Whether `message` is the analysis's report of a dependency chain deeper than it follows.
bool tells_of_too_deep_a_chain(std::string_view message);

}  // namespace i_tarno_compiler::passes
