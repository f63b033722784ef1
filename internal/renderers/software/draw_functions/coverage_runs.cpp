#include "renderers/software/draw_functions/coverage_runs.h"

#include <cstring>

namespace i_tarno_renderer_software {

std::vector<std::uint8_t> CoverageRuns::to_mask() const {
  std::vector<std::uint8_t> mask(std::size_t{width} * height);
  for (std::size_t row = 0; row < height; ++row) {
    for (std::uint32_t i = row_starts[row]; i < row_starts[row + 1]; ++i)
      std::memset(mask.data() + row * width + static_cast<std::size_t>(runs[i].x), runs[i].coverage, runs[i].length);
  }
  return mask;
}

}  // namespace i_tarno_renderer_software
