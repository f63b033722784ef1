// Drops every property, callback and function nothing uses, with the table
// entries that belong to them, and renumbers every stored index so that the
// member lists are dense again.
//
// Needs the use counts of a counted unit. Sub-components, globals, items,
// timers, repeaters and instances are never removed and keep their indices.
// A second run changes nothing.
#pragma once

#include "compiler/llr/item_tree.h"

namespace i_tarno_compiler::llr {

void remove_unused(llr::CompilationUnit& unit);

}  // namespace i_tarno_compiler::llr
