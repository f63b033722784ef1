// The member table of one component's lowering: per element, one entry per
// name it declares, binds or keeps an analysis record of, in name order,
// made in the walk that lowers the elements. The steps after it read an
// element's entries by position instead of searching its maps by name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/llr/member_reference.h"
#include "compiler/object_tree/forward.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler::llr {

// What a builtin type makes of a member name on a native item that does not
// declare the name itself.
struct NativeMemberFacts {
  // Interned once per type and name, not per reference.
  llr::NativeName name;
  Type type;
  // A builtin function, which no reference can stand for.
  bool is_function = false;
  llr::NativeMemberKind kind = llr::NativeMemberKind::Property;
  // The type itself writes it (an output or in-out property of the type).
  bool written_by_type = false;
};

// The element's entries for one name; null where it has none.
struct MemberEntry {
  // The key, which lives in the element's maps as long as the lowering.
  std::string_view name;
  const PropertyDeclaration* declaration = nullptr;
  const i_tarno_compiler::BindingExpression* binding = nullptr;
  const PropertyAnalysis* record = nullptr;
  // On a native item, for a name it binds or uses without declaring it: the
  // type's facts of the member, found when the item's class is chosen.
  const NativeMemberFacts* native = nullptr;
  // The declaration's position in the element's declaration map.
  std::uint32_t declaration_position = 0;
  // On an instance of a component, for a name the element binds without
  // declaring it: the position of the declaration of the name in the map of
  // the component's root; `kNoPosition` where the root declares none.
  static constexpr std::uint32_t kNoPosition = UINT32_MAX;
  std::uint32_t base_declaration_position = kNoPosition;
  // A binding that only restates a default the chosen native class does not
  // even have: it is not lowered.
  bool skipped = false;
};

// One element's entries.
using MemberEntries = std::span<MemberEntry>;

}  // namespace i_tarno_compiler::llr
