// LayoutInfo: the constraints of an item or a layout along one axis, as item trees, native
// items and the layout solvers exchange them. Six 32-bit floats in this order.
#pragma once

#include <limits>

namespace i_tarno_core::layout {

struct LayoutInfo {
  float max = std::numeric_limits<float>::max();
  float max_percent = 100;
  float min = 0;
  float min_percent = 0;
  float preferred = 0;
  float stretch = 0;
  friend bool operator==(const LayoutInfo&, const LayoutInfo&) = default;
};

}  // namespace i_tarno_core::layout
