/*
 * Expands runs into one byte a pixel, row by row, over a mask that starts zeroed, so pixels
 * between runs stay 0.
 */
#include "renderers/software/draw_functions/coverage_runs.h"

#include <cstring>

namespace i_tarno_renderer_software {

std::vector<std::uint8_t> CoverageRuns::to_mask() const {
  std::vector<std::uint8_t> mask(std::size_t{width} * height);
  for (std::size_t row = 0; row < height; ++row) {
    std::size_t varied = coverage_starts.empty() ? 0 : coverage_starts[row];
    for (std::uint32_t i = row_starts[row]; i < row_starts[row + 1]; ++i) {
      std::uint8_t* out = mask.data() + row * width + static_cast<std::size_t>(runs[i].x);
      if (runs[i].coverage != 0) {
        std::memset(out, runs[i].coverage, runs[i].length);
        continue;
      }
      std::memcpy(out, coverages.data() + varied, runs[i].length);
      // Only varied runs use up bytes: after lengths 3 and 5, the row's next one reads from 8 past
      // its start.
      varied += runs[i].length;
    }
  }
  return mask;
}

}  // namespace i_tarno_renderer_software
