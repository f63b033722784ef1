// The `match` of an element, checked and lowered into conditional elements
// while the element is resolved.
#pragma once

#include "compiler/object_tree/component.h"
#include "compiler/passes/resolving/resolving.h"

namespace i_tarno_compiler::passes {

// Every match of `element`, taken out of it; afterwards its cases are
// conditional children comparing a compiler-made property with their value.
void resolve_match_elements(const ElementRc& element, const Scope& scope, const Document& document,
                            i_tarno_compiler::TypeLoader* loader, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
