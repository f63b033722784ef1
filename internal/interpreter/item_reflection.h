// The native items' reflection over the interpreter's values, built once in this library
// (item_reflection_<n>.cpp, a run of the list each, so that they compile side by side):
// code that includes this header looks members up without instantiating the lists and
// their accessors again.
#pragma once

#include "core/rtti/item_reflection.h"
#include "interpreter/value.h"

namespace i_tarno_core::rtti {

#define TARNO_REFLECTION_BUILT_ELSEWHERE(Class) \
  extern template struct ItemReflection<items::Class, tarno_interpreter::Value>;
TARNO_NATIVE_ITEMS(TARNO_REFLECTION_BUILT_ELSEWHERE)
#undef TARNO_REFLECTION_BUILT_ELSEWHERE

// What each part expands its run with.
#define TARNO_BUILD_ITEM_REFLECTION(Class) template struct ItemReflection<items::Class, tarno_interpreter::Value>;

}  // namespace i_tarno_core::rtti
