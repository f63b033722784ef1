// Alias type inference: properties and callbacks declared without a type
// and linked with `<=>` take the type of what they link to, before any
// expression is resolved, so that every binding reading an alias sees its
// real type. Links to model data wait for the resolving pass.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Every element of the component, parents first.
void infer_aliases_types(const Document& document, const ComponentRc& component, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
