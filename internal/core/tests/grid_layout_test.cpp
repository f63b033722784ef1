#include "core/layout/grid_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/testing/test_platform.h"
#include "test_layout_cells.h"

namespace i_tarno_core::layout {
namespace {

using items::Orientation;

using testing::kLargest;
using testing::values;

GridLayoutInputData at(float col, float row, float colspan = 1, float rowspan = 1, bool new_row = false) {
  return {new_row, col, row, colspan, rowspan};
}
GridLayoutInputData automatic(bool new_row = false) { return {new_row, 65536, 65536, 1, 1}; }

std::vector<std::uint16_t> values(const OrganizedData& data) { return {data.begin(), data.end()}; }

LayoutItemInfo grid_cell(float min, float preferred, float stretch, float max = kLargest) {
  LayoutItemInfo info;
  info.constraint = {max, 100, min, 0, preferred, stretch};
  return info;
}

TEST(OrganizeGridLayout, PlacesCellsAutomaticallyAndClampsWithMessages) {
  struct Case {
    const char* name;
    std::vector<GridLayoutInputData> input;
    std::vector<std::uint16_t> expected;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"a row, then a new row; new row on the first cell ignored",
       {automatic(true), automatic(), automatic(), automatic(true)},
       {0, 1, 0, 1, 1, 1, 0, 1, 2, 1, 0, 1, 0, 1, 1, 1},
       {}},
      {"after an explicit column", {at(3, 65536, 2), automatic()}, {3, 2, 0, 1, 5, 1, 0, 1}, {}},
      {"an explicit other row restarts the columns", {automatic(), at(65536, 2), automatic()},
       {0, 1, 0, 1, 0, 1, 2, 1, 1, 1, 2, 1},
       {}},
      {"negative column and huge span", {at(-1, 65536), at(65536, 65536, 70000)},
       {0, 1, 0, 1, 0, 65535, 0, 1},
       {"Tarno layout error: cell col -1 is negative, clamping to 0",
        "Tarno layout error: cell colspan 70000 is too large, clamping to 65535"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::on_fresh_thread([&] {
      auto state = testing::TestPlatform::install(false);
      ASSERT_TRUE(state);
      EXPECT_EQ(values(organize_grid_layout(c.input, {}, {})), c.expected);
      EXPECT_EQ(state->debug_lines, c.messages);
    });
  }
}

TEST(OrganizeGridLayout, RepeatedRowsKeepTheirAreaAfterTheFixedCells) {
  // A fixed cell, then a repeater of three instances with two cells each.
  std::vector<GridLayoutInputData> input{automatic()};
  for (int i = 0; i < 6; ++i) input.push_back(automatic(i % 2 == 0));
  const std::uint32_t indices[] = {1, 3};
  const std::uint32_t steps[] = {2};
  const OrganizedData data = organize_grid_layout(input, indices, steps);
  ASSERT_EQ(data.size(), 4u * (7 + 1));
  // The repeater's slot points at its area of 24 entries, 8 per instance.
  EXPECT_EQ(data[4], 8);
  EXPECT_EQ(data[5], 8);
  EXPECT_EQ(col_or_row_and_span(data, 3, Orientation::horizontal, indices, steps),
            (std::pair<std::uint16_t, std::uint16_t>{0, 1}));
  EXPECT_EQ(col_or_row_and_span(data, 3, Orientation::vertical, indices, steps),
            (std::pair<std::uint16_t, std::uint16_t>{2, 1}));

  const std::vector<LayoutItemInfo> cells(7, grid_cell(0, 10, 1));
  const GridLayoutData grid{100, 0, {}, data};
  const std::vector<float> cache = values(solve_grid_layout(grid, cells, Orientation::vertical, indices, steps));
  ASSERT_EQ(cache.size(), 2u * 7 + 2);
  EXPECT_EQ(cache[2], 4);  // offset of the area
  EXPECT_EQ(cache[3], 4);  // two entries per cell, two cells per instance
}

TEST(GridLayoutInfo, SizesColumnsFromTheirCells) {
  struct Case {
    const char* name;
    std::vector<GridLayoutInputData> input;
    std::vector<LayoutItemInfo> cells;
    float spacing;
    LayoutInfo expected;
  };
  const Case cases[] = {
      {"stretch 0 and 2 in one column give 0", {at(0, 0), at(0, 1)}, {grid_cell(0, 5, 0), grid_cell(0, 5, 2)}, 0,
       {kLargest, 100, 0, 0, 5, 0}},
      {"a lone stretch 3 counts as 1", {at(0, 0)}, {grid_cell(0, 5, 3)}, 0, {kLargest, 100, 0, 0, 5, 1}},
      // Two unbounded columns sum to infinity.
      {"a gap column is 0 wide and rigid", {at(0, 0), at(2, 0)}, {grid_cell(1, 5, 1), grid_cell(1, 5, 1)}, 0,
       {std::numeric_limits<float>::infinity(), 100, 2, 0, 10, 2}},
      // Each column's minimum becomes 45; the span's stretch is shared out.
      {"a span of two with min 100 and spacing 10", {at(0, 0, 2)}, {grid_cell(100, 0, 1)}, 10,
       {kLargest, 100, 100, 0, 100, 1}},
      {"span 0 takes no part but counts its column", {at(1, 0, 0), at(0, 0)}, {grid_cell(50, 50, 1), grid_cell(1, 1, 1)}, 0,
       {kLargest, 100, 1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OrganizedData data = organize_grid_layout(c.input, {}, {});
    EXPECT_EQ(grid_layout_info(data, c.cells, {}, {}, c.spacing, {}, Orientation::horizontal), c.expected);
  }
  // A span's stretch is shared out when the columns carry more.
  const OrganizedData data = organize_grid_layout(std::vector{at(0, 0, 2)}, {}, {});
  const auto segments =
      grid_internal::to_layout_data(data, std::vector{grid_cell(0, 0, 1)}, Orientation::horizontal, {}, {}, 0, std::nullopt);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].stretch, 0.5f);
  EXPECT_EQ(segments[1].stretch, 0.5f);
  // An empty grid: the padding alone.
  EXPECT_EQ(grid_layout_info({}, {}, {}, {}, 5, {2, 3}, Orientation::vertical), (LayoutInfo{5, 100, 5, 0, 5, 0}));
  EXPECT_TRUE(solve_grid_layout({100, 5, {}, {}}, {}, Orientation::vertical, {}, {}).empty());
}

TEST(SolveGridLayout, PlacesSpansAcrossTheirColumns) {
  const OrganizedData data = organize_grid_layout(std::vector{at(0, 0), at(1, 0), at(0, 1, 2)}, {}, {});
  const std::vector<LayoutItemInfo> cells{grid_cell(0, 10, 1), grid_cell(0, 30, 1), grid_cell(0, 0, 1)};
  const GridLayoutData grid{110, 10, {5, 5}, data};
  // The spanning cell halves the columns' stretch; they grow by 25 each to fill 100 - 10
  // of spacing, and the span covers both and the gap.
  EXPECT_EQ(values(solve_grid_layout(grid, cells, Orientation::horizontal, {}, {})),
            (std::vector<float>{5, 35, 50, 55, 5, 100}));
}

// Organized data offsets are 16 bits: a grid too large for them logs one line and places
// what fits instead of wrapping.
TEST(OrganizeGridLayout, TooManyCellsLogOnceAndKeepWhatFits) {
  testing::on_fresh_thread([] {
    auto state = testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    const std::vector<GridLayoutInputData> input(20000, automatic());
    const OrganizedData data = organize_grid_layout(input, {}, {});
    EXPECT_EQ(data.size(), 65536u);
    EXPECT_EQ(state->debug_lines,
              (std::vector<std::string>{"Tarno layout error: grid of 20000 cells is too large, placing the first 16384"}));
    const std::vector<LayoutItemInfo> cells(20000, grid_cell(0, 1, 1));
    EXPECT_EQ(solve_grid_layout({20000, 0, {}, data}, cells, Orientation::horizontal, {}, {}).size(), 40000u);
  });
}

TEST(SolveGridLayout, SurvivesRandomInputs) {
  testing::on_fresh_thread([] {
    ASSERT_TRUE(testing::TestPlatform::install(false));
    std::mt19937 random(1219);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), kLargest, -1, 0, 1, 70000, 65536};
    auto any = [&]() -> float {
      if (random() % 3 == 0) return specials[random() % std::size(specials)];
      return std::uniform_real_distribution<float>(-5, 40)(random);
    };
    for (int round = 0; round < 300; ++round) {
      const std::size_t count = random() % 8;
      std::vector<GridLayoutInputData> input;
      std::vector<LayoutItemInfo> cells(count);
      for (std::size_t i = 0; i < count; ++i) {
        input.push_back({random() % 2 == 0, random() % 2 ? 65536.0f : any(), random() % 2 ? 65536.0f : any(),
                         std::fmod(std::fabs(any()), 4.0f), 1});
        cells[i].constraint = {any(), any(), any(), any(), any(), any()};
      }
      std::vector<std::uint32_t> indices, steps;
      if (count >= 2) {
        indices = {1, static_cast<std::uint32_t>((count - 1) / 2)};
        steps = {2};
      }
      const OrganizedData data = organize_grid_layout(input, indices, steps);
      for (Orientation orientation : {Orientation::horizontal, Orientation::vertical}) {
        grid_layout_info(data, cells, indices, steps, any(), {any(), any()}, orientation);
        solve_grid_layout({any(), any(), {any(), any()}, data}, cells, orientation, indices, steps);
      }
    }
  });
}

}  // namespace
}  // namespace i_tarno_core::layout
