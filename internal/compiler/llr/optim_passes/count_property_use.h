// Use counts of every property, callback, function and binding of a freshly
// lowered unit, from the members the outside reaches; bindings nothing needs
// are emptied afterwards.
//
// Expects every counter at 0 (a unit counted twice has doubled counts).
// Binding chains are as long as the source makes them, so every traversal
// runs from a work list, never by recursion per binding.
#pragma once

#include "compiler/llr/item_tree.h"

namespace i_tarno_compiler::llr {

// Linear in the size of the unit: a binding becomes needed the moment the
// counter of its property leaves 0.
void count_property_use(const llr::CompilationUnit& unit);

// The same counts by sweeping all bindings until a sweep adds none:
// quadratic on a chain written backwards. The reference the work list is
// checked against.
void count_property_use_by_sweeps(const llr::CompilationUnit& unit);

}  // namespace i_tarno_compiler::llr
