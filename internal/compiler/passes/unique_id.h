// Element ids: at import time, two elements of one component declared with
// one id are reported; late in the pipeline every element gets an id no
// other element of its component has, since later stages name generated
// members after it, and every used global's root gets its final name.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// One error per element that shares its id with an earlier element of the
// component's own tree; the first of them is reported with the second.
void check_unique_id_in_component(const ComponentRc& component, BuildDiagnostics& diag);

// "{id or lower-cased type}-{n}" for every element of every used non-global
// component (n counting from 1 per component, its repeater, popup and menu
// components included), "optimized-{id}-{n}" for its optimized elements.
// Not idempotent: a second run appends a second number.
void assign_unique_id(Document& document);

}  // namespace i_tarno_compiler::passes
