// Costs of the grid layout solver on shapes whose spans reach far: cells spanning many
// columns share their sizes out over every column they cover.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/layout/grid_layout.h"

namespace layout = i_tarno_core::layout;

// `count` cells each spanning `span` columns and rows, placed `step` apart along the
// diagonal so that the spans overlap, as a grid whose spans come from a run-time value does.
static void GridOfLargeSpans(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto span = static_cast<float>(state.range(1));
  const auto step = static_cast<std::size_t>(state.range(2));
  std::vector<layout::GridLayoutInputData> input;
  for (std::size_t i = 0; i < count; ++i)
    input.push_back({false, static_cast<float>(i * step), static_cast<float>(i * step), span, span});
  const std::vector<layout::LayoutItemInfo> cells(count);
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
// 6,000 runs, each cell covering 3,000 of them.
BENCHMARK(GridOfLargeSpans)
    ->Args({300, 30000, 100})
    ->Args({300, 100, 100})
    ->Args({3000, 30000, 1})
    ->Unit(benchmark::kMillisecond);
