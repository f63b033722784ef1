// The reflection of the first run of the native items.
#include "interpreter/item_reflection.h"

namespace i_tarno_core::rtti {

TARNO_NATIVE_ITEMS_1(TARNO_BUILD_ITEM_REFLECTION)

}  // namespace i_tarno_core::rtti
