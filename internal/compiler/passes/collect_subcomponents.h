// The document's used sub-components: every component that an exported root
// (or the popup-menu implementation) uses as the base of an element, each
// after the components it uses itself. Repeater and popup components are
// walked through but not listed.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// Replaces the document's list of used sub-components.
void collect_subcomponents(Document& document);

}  // namespace i_tarno_compiler::passes
