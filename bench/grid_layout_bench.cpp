// Costs of the grid layout solver on shapes whose spans reach far: cells spanning many
// columns share their sizes out over every column they cover.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/layout/grid_layout.h"

namespace layout = i_tarno_core::layout;

// What each cell asks: nothing (as an empty cell), a stretch of 1 (as a rectangle), or a
// stretch of 1 and a preferred size of its own.
enum CellKind { empty_cells, stretched_cells, stretched_cells_of_many_sizes };

// `count` cells each spanning `span` columns and rows, placed `step` apart along the
// diagonal so that the spans overlap, as a grid whose spans come from a run-time value does.
static void GridOfLargeSpans(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto span = static_cast<float>(state.range(1));
  const auto step = static_cast<std::size_t>(state.range(2));
  const auto kind = static_cast<CellKind>(state.range(3));
  std::vector<layout::GridLayoutInputData> input;
  for (std::size_t i = 0; i < count; ++i)
    input.push_back({false, static_cast<float>(i * step), static_cast<float>(i * step), span, span});
  std::vector<layout::LayoutItemInfo> cells(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (kind != empty_cells) cells[i].constraint.stretch = 1;
    if (kind == stretched_cells_of_many_sizes) cells[i].constraint.preferred = static_cast<float>(i % 97) * 3;
  }
  const layout::OrganizedData data = layout::organize_grid_layout(input, {}, {});
  for (auto _ : state) {
    // What one frame asks of a grid: its size in both directions, then its placement.
    for (auto orientation : {i_tarno_core::items::Orientation::horizontal, i_tarno_core::items::Orientation::vertical}) {
      benchmark::DoNotOptimize(layout::grid_layout_info(data, cells, {}, {}, 0, {}, orientation));
      benchmark::DoNotOptimize(layout::solve_grid_layout({400, 0, {}, data}, cells, orientation, {}, {}));
    }
  }
}
// Each cell's edges part the columns: 3,000 cells one column apart over 30,000 columns make
// 6,000 runs, each cell covering 3,000 of them; runs the spans leave alike are shared out as
// one, so the cost follows the runs that differ: few for empty or stretched cells, half of
// them where each cell asks a size of its own.
BENCHMARK(GridOfLargeSpans)
    ->Args({300, 30000, 100, empty_cells})
    ->Args({300, 100, 100, empty_cells})
    ->Args({3000, 30000, 1, empty_cells})
    ->Args({3000, 30000, 1, stretched_cells})
    ->Args({3000, 30000, 1, stretched_cells_of_many_sizes})
    ->Unit(benchmark::kMillisecond);
