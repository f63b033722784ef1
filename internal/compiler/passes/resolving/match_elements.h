// The `match` of an element, checked and lowered into conditional elements
// while the element is resolved.
#pragma once

#include "compiler/object_tree/component.h"
#include "compiler/passes/resolving/resolving.h"

namespace i_tarno_compiler::passes::resolving {

// Every match of `element`, taken out of it; afterwards its cases are
// conditional children comparing a compiler-made property with their value.
void resolve_match_elements(const object_tree::ElementRc& element, const Scope& scope,
                            const object_tree::Document& document, typeloader::TypeLoader* loader,
                            diagnostics::BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes::resolving
