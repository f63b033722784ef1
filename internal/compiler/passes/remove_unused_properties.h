// Declarations nothing needs any more go, with their bindings: not public,
// not referenced, never read or set, without change handler and without a
// link to model data. Change handlers of names no longer declared go too.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// Every used component. `keep_testable` (the debug-info option) keeps the
// properties declared testable, which tools read at run time.
void remove_unused_properties(const Document& document, bool keep_testable);

}  // namespace i_tarno_compiler::passes
