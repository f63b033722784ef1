// The member table of one component's lowering: per element, one entry per
// name it declares, binds or keeps an analysis record of, in name order,
// made in the walk that lowers the elements. The steps after it read an
// element's entries by position instead of searching its maps by name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/object_tree.h"

namespace i_tarno_compiler::llr {

// The element's entries for one name; null where it has none.
struct MemberEntry {
  // The key, which lives in the element's maps as long as the lowering.
  std::string_view name;
  const object_tree::PropertyDeclaration* declaration = nullptr;
  const expression_tree::BindingExpression* binding = nullptr;
  const object_tree::PropertyAnalysis* record = nullptr;
  // The declaration's position in the element's declaration map.
  std::uint32_t declaration_position = 0;
  // A binding that only restates a default the chosen native class does not
  // even have: it is not lowered.
  bool skipped = false;
};

// One element's entries.
using MemberEntries = std::span<MemberEntry>;

}  // namespace i_tarno_compiler::llr
