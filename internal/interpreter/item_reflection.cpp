/*
 * Explicitly instantiates ItemReflection over the interpreter's Value for each class in
 * TARNO_NATIVE_ITEMS.
 */
#include "interpreter/item_reflection.h"

namespace i_tarno_core::rtti {

#define TARNO_BUILD_REFLECTION(Class) template struct ItemReflection<items::Class, tarno_interpreter::Value>;
TARNO_NATIVE_ITEMS(TARNO_BUILD_REFLECTION)
#undef TARNO_BUILD_REFLECTION

}  // namespace i_tarno_core::rtti
