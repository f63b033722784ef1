// Which library each name imported from a library comes from.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// Fills the document's library map from its imports; a name imported twice
// keeps the last import's library.
void collect_libraries(Document& document);

}  // namespace i_tarno_compiler::passes
