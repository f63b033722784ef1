// The reflection of the third run of the native items.
#include "interpreter/item_reflection.h"

namespace i_tarno_core::rtti {

TARNO_NATIVE_ITEMS_3(TARNO_BUILD_ITEM_REFLECTION)

}  // namespace i_tarno_core::rtti
