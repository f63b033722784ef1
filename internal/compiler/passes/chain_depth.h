// A cheap look at how deep a document's dependency chains may go, before the full
// pipeline: the binding analysis that measures them exactly runs after inlining and the
// layout lowering, which the language server does not run on every edit. A chain grows
// with the bindings the user wrote that read each other, and with the nesting of elements
// (each nested layout or default size reads its parent's or its children's).
#pragma once

#include <cstddef>

#include "compiler/object_tree/component.h"

namespace i_tarno_compiler::passes {

// Whether the elements of a component of `document` nest `depth` deep or deeper, counting
// those of the components they instantiate or inherit, or a chain of `depth` bindings or
// more read one another. Linear in the document and the components it uses; a binding
// loop counts as the bindings before it.
bool nests_or_chains_this_deep(const Document& document, std::size_t depth);

}  // namespace i_tarno_compiler::passes
