// A lowered unit as compact, stable text for the recorded cases: per
// sub-component its members with use counts, items, instances, repeaters,
// tree and bindings; per global its members and bindings; then the public
// components. Expressions print in their debug form; nothing depends on an
// address or on the order of a hash map.
#pragma once

#include <string>
#include <vector>

#include "compiler/llr/item_tree.h"

namespace i_tarno_compiler::llr::testing {

// Globals whose entry in `hidden_globals` is true print as one line: the
// widget library's would bury a case.
std::string print_unit(const llr::CompilationUnit& unit, const std::vector<bool>& hidden_globals = {});

}  // namespace i_tarno_compiler::llr::testing
