// The 32 native item types by the names the interpreter's item registry gives them, in the
// order it registers them.
#pragma once

#include <array>
#include <string_view>

#include "core/items/item_vtable.h"

namespace i_tarno_core::items {

struct NativeItemType {
  std::string_view name;
  const ItemVTable* vtable;
};

const std::array<NativeItemType, 32>& native_item_types();

}  // namespace i_tarno_core::items
