// Accessible text inputs nested inside each other: a screen reader would
// announce the same text twice, once for each. The full pipeline runs this
// once per document when accessibility is enabled, after the accessibility
// properties have their bindings. Warnings only; nothing changes.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Walks every exported root of the document, its popups and the components
// its elements instantiate; each component at most twice (inside an element
// with a text role and outside one), each nested element reported once.
void check_nested_text_inputs(const Document& document, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
