#include "core/window/window_event.h"

#include <cmath>
#include <limits>

namespace i_tarno_core::window {

std::uint32_t to_physical_length(float logical, float scale_factor) {
  const float physical = logical * scale_factor;
  if (!(physical > 0)) return 0;
  // The largest float below 2^32.
  if (physical > 4294967040.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(physical);
}

item_rendering::PhysicalSize to_physical_size(LogicalSize size, float scale_factor) {
  return {to_physical_length(size.width, scale_factor), to_physical_length(size.height, scale_factor)};
}

}  // namespace i_tarno_core::window
