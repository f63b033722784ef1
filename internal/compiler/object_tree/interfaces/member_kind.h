// What kind of member a type declares, as the interface checks and messages
// tell them apart. Private to the interfaces module.
#pragma once

#include <string_view>

#include "compiler/types/langtype.h"

namespace i_tarno_compiler::detail {

// "callback", "function" or "property", the word messages use for a member.
inline std::string_view member_kind_word(const i_tarno_compiler::Type& type) {
  if (type.is(TypeKind::Callback)) return "callback";
  if (type.is(TypeKind::Function)) return "function";
  return "property";
}

}  // namespace i_tarno_compiler::detail
