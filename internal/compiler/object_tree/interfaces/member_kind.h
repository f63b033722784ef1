// What kind of member a type declares, as the interface checks and messages
// tell them apart. Private to the interfaces module.
#pragma once

#include <string_view>

#include "compiler/types/langtype.h"

namespace i_tarno_compiler::object_tree::interfaces::detail {

// "callback", "function" or "property", the word messages use for a member.
inline std::string_view member_kind_word(const langtype::Type& type) {
  if (type.is(langtype::TypeKind::Callback)) return "callback";
  if (type.is(langtype::TypeKind::Function)) return "function";
  return "property";
}

}  // namespace i_tarno_compiler::object_tree::interfaces::detail
