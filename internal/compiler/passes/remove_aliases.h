// Properties joined by two-way bindings become one property where they can:
// each group keeps one member, every reference is pointed at it, and the
// others' bindings, animations, change handlers and declarations move onto
// it. Links across components, or that would lose a change handler or an
// animation, stay two-way bindings for the run-time engine to keep.
//
// Groups and the callbacks linked to each target are kept in the order the
// walk meets them, so the same document always merges and reports alike.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Every used component, after the unique ids are given: the surviving member
// of a group is chosen by element id, and the removals run in id order.
void remove_aliases(const Document& document, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
