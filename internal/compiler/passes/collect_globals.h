// The document's used globals, each after the globals it refers to, and the
// marking of those that a library provides.
#pragma once

#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// Replaces the document's list of used globals: the exported globals first,
// then those the used components refer to.
void collect_globals(Document& document);

// Marks the used globals that come from a library: their properties are set
// and read from outside, and each is listed among the library imports under
// its id and under "Inner" followed by its id.
void mark_library_globals(Document& document);

}  // namespace i_tarno_compiler::passes
