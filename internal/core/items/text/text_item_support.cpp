/*
 * Rounds measured lengths up to whole pixels, clamps byte offsets to 32 bits and finds the context
 * that belongs to a window.
 */
#include "core/items/text/text_item_support.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/context/tarno_context.h"
#include "core/item_tree/item_window.h"

namespace i_tarno_core::items {

float whole_pixels(float length) { return std::ceil(length); }

std::int32_t as_offset(std::size_t offset) {
  return static_cast<std::int32_t>(std::min<std::size_t>(offset, std::numeric_limits<std::int32_t>::max()));
}

const context::TarnoContext* context_of(const window::WindowAdapterRc& adapter) {
  // The result can be null, so callers check it before use.
  if (!adapter) return context::current_context();
  return item_tree::window_of(*adapter).try_context();
}

}  // namespace i_tarno_core::items
