// Cells and caches for tests of the layout solvers: a cell from its preferred size,
// stretch and bounds, a cache as a plain vector, and random lengths that mix ordinary
// values with NaN, infinities and the largest floats.
#pragma once

#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "core/layout/box_layout.h"
#include "core/layout/layout_info.h"

namespace i_tarno_core::testing {

constexpr float kLargest = std::numeric_limits<float>::max();

inline layout::LayoutItemInfo cell(float preferred, float stretch = 0, float min = 0, float max = kLargest) {
  layout::LayoutItemInfo info;
  info.constraint.preferred = preferred;
  info.constraint.stretch = stretch;
  info.constraint.min = min;
  info.constraint.max = max;
  return info;
}

inline std::vector<float> values(const layout::LayoutCache& cache) { return {cache.begin(), cache.end()}; }

// One in three draws is a special value.
class RandomLengths {
 public:
  explicit RandomLengths(std::mt19937& random) : random_(random) {}
  float operator()() {
    static constexpr float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         kLargest,
                                         -kLargest,
                                         1e30f,
                                         -1e30f,
                                         0,
                                         1,
                                         -1,
                                         1e-30f};
    if (random_() % 3 == 0) return specials[random_() % std::size(specials)];
    return std::uniform_real_distribution<float>(-500, 500)(random_);
  }

 private:
  std::mt19937& random_;
};

}  // namespace i_tarno_core::testing
