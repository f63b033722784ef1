// The compiler-provided body of a list view's `ensure-row-visible`: a call
// that scrolls the list view's Flickable to a row of its repeater. The
// check before inlining makes sure the list view's children end up directly
// inside that Flickable.
#pragma once

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Nothing unless the component is a "ListView" declaring the function.
void check_children_in_flickable(const ComponentRc& component, BuildDiagnostics& diag);

// The type of the element that receives a component's `@children`,
// followed through base components down to a non-component type.
ElementType children_type(const ElementType& type);

// Every used component; runs after the required inlining, when the list
// view's repeater sits inside the inlined Flickable.
void lower_ensure_row_visible(const Document& document, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
