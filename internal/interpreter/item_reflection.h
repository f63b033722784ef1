// The native items' reflection over the interpreter's values, built once in this library
// (item_reflection.cpp): code that includes this header looks members up without
// instantiating the lists and their accessors again.
#pragma once

#include "core/rtti/item_reflection.h"
#include "interpreter/value.h"

namespace i_tarno_core::rtti {

#define TARNO_REFLECTION_BUILT_ELSEWHERE(Class) \
  extern template struct ItemReflection<items::Class, tarno_interpreter::Value>;
TARNO_NATIVE_ITEMS(TARNO_REFLECTION_BUILT_ELSEWHERE)
#undef TARNO_REFLECTION_BUILT_ELSEWHERE

}  // namespace i_tarno_core::rtti
