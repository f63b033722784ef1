// Early returns leave function and callback bodies: the lowered program has
// no return statement, so every expression holding one becomes conditionals,
// locals and an anonymous record saying whether a return happened, with the
// value it carried and the value evaluation would have gone on with.
//
// Expressions without a return are left as they are. A chain of else-if
// branches and a long list of statements are processed with a list, not one
// call per link; nested blocks recurse, bounded by the resolver's nesting
// limit.
#pragma once

#include "compiler/object_tree/element.h"

namespace i_tarno_compiler::passes {

// Every expression of every used component. Invented locals take their
// names from `counters`, shared with the other passes, so they never clash.
void remove_return(const Document& document, SymbolCounters& counters);

}  // namespace i_tarno_compiler::passes
