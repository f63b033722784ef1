// Small conversions that the text items and the text input share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/window/window_adapter.h"

namespace i_tarno_core::context {
class TarnoContext;
}

namespace i_tarno_core::items {

// A measured length rounded up to whole pixels, as the text items report their sizes.
float whole_pixels(float length);
// A byte offset as the items' 32-bit offset properties hold it, held at the largest one.
std::int32_t as_offset(std::size_t offset);
// The context of the item's window; the thread's current context when there is no window.
const context::TarnoContext* context_of(const window::WindowAdapterRc& adapter);

}  // namespace i_tarno_core::items
