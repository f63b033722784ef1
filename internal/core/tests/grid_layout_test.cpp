#include "core/layout/grid_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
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

struct SegmentBounds {
  float min, max, pref, stretch;
  friend bool operator==(const SegmentBounds&, const SegmentBounds&) = default;
};

// Sums over a run of columns and over its columns one by one round apart in the last places
// of the sizes summed: of `scale` where small columns are what is left of large sums.
bool near(float a, float b, float scale) {
  return a == b || std::fabs(a - b) <= 1e-5f * std::fmax(scale, std::fmax(std::fabs(a), std::fabs(b)));
}

void expect_near(const std::vector<SegmentBounds>& actual, const std::vector<SegmentBounds>& expected,
                 float scale = 1) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t s = 0; s < actual.size(); ++s) {
    SCOPED_TRACE(::testing::Message() << "column " << s);
    EXPECT_PRED3(near, actual[s].min, expected[s].min, scale);
    EXPECT_PRED3(near, actual[s].max, expected[s].max, scale);
    EXPECT_PRED3(near, actual[s].pref, expected[s].pref, scale);
    EXPECT_PRED3(near, actual[s].stretch, expected[s].stretch, scale);
  }
}

std::vector<SegmentBounds> bounds(const std::vector<LayoutSegment>& segments) {
  std::vector<SegmentBounds> result;
  for (const LayoutSegment& segment : segments) result.push_back({segment.min, segment.max, segment.pref, segment.stretch});
  return result;
}

// Overlapping spans share their sizes out over the columns they cover; columns between the
// same cell edges stay alike.
TEST(GridLayoutInfo, OverlappingSpansShareOutTheirBounds) {
  struct Case {
    const char* name;
    std::vector<GridLayoutInputData> input;
    std::vector<LayoutItemInfo> cells;
    float spacing;
    std::vector<SegmentBounds> expected;
  };
  const Case cases[] = {
      // The span of two halves its minimum, its maximum and its stretch; the span of four
      // then grows all four columns by their stretches to its minimum of 60.
      {"a span of four over a span of two",
       {at(0, 0, 2), at(0, 1, 4)},
       {grid_cell(20, 20, 1), grid_cell(60, 60, 1)},
       0,
       {{50.0f / 3, kLargest / 6, 50.0f / 3, 1.0f / 6},
        {50.0f / 3, kLargest / 6, 50.0f / 3, 1.0f / 6},
        {40.0f / 3, kLargest / 3, 40.0f / 3, 1.0f / 3},
        {40.0f / 3, kLargest / 3, 40.0f / 3, 1.0f / 3}}},
      {"spacing counts between the columns a span covers",
       {at(1, 0, 3)},
       {grid_cell(90, 90, 2)},
       15,
       {{0, 0, 0, 0},
        {20, kLargest / 3, 20, 2.0f / 3},
        {20, kLargest / 3, 20, 2.0f / 3},
        {20, kLargest / 3, 20, 2.0f / 3}}},
      {"a bounded column takes no more than its maximum",
       {at(0, 0), at(0, 1, 3)},
       {grid_cell(0, 5, 1, 5), grid_cell(50, 50, 1)},
       0,
       {{5, 5, 5, 1.0f / 3}, {22.5f, kLargest / 2, 22.5f, 1.0f / 3}, {22.5f, kLargest / 2, 22.5f, 1.0f / 3}}},
      {"a span's maximum is shared out as its columns' maxima",
       {at(0, 0, 4)},
       {grid_cell(0, 0, 1, 40)},
       0,
       {{0, 10, 0, 0.25f}, {0, 10, 0, 0.25f}, {0, 10, 0, 0.25f}, {0, 10, 0, 0.25f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OrganizedData data = organize_grid_layout(c.input, {}, {});
    for (auto solve : {grid_internal::to_layout_data, grid_internal::to_layout_data_by_column})
      expect_near(bounds(solve(data, c.cells, Orientation::horizontal, {}, {}, c.spacing, std::nullopt)), c.expected);
  }
}

// Spans of hundreds of columns cost the cells' edges, not the columns; what they give is what
// sharing each span out column by column gives.
TEST(GridLayoutInfo, RunsOfAlikeColumnsGiveWhatColumnByColumnGives) {
  std::mt19937 random(87);
  auto whole = [&](int below) { return static_cast<float>(random() % static_cast<unsigned>(below)); };
  for (int round = 0; round < 200; ++round) {
    const std::size_t count = 1 + random() % 12;
    std::vector<GridLayoutInputData> input;
    std::vector<LayoutItemInfo> cells;
    for (std::size_t i = 0; i < count; ++i) {
      const float span = random() % 3 == 0 ? 1 : whole(round < 100 ? 6 : 400);
      input.push_back(at(whole(round < 100 ? 8 : 300), static_cast<float>(i), span));
      const float min = whole(4) * 10;
      const float max = random() % 3 == 0 ? min + whole(20) * 5 : kLargest;
      cells.push_back(grid_cell(min, min + whole(5) * 10, whole(3), max));
    }
    const OrganizedData data = organize_grid_layout(input, {}, {});
    const float spacing = whole(3) * 2;
    const std::optional<float> size = random() % 2 ? std::optional<float>(whole(1000)) : std::nullopt;
    SCOPED_TRACE(round);
    expect_near(bounds(grid_internal::to_layout_data(data, cells, Orientation::horizontal, {}, {}, spacing, size)),
                bounds(grid_internal::to_layout_data_by_column(data, cells, Orientation::horizontal, {}, {}, spacing,
                                                               size)));
  }
}

// Spans one column apart leave most of the runs they cover alike, so those are shared out
// as one group, parted again where a later span's edge falls inside it; a group joined
// wrongly, or parted without its bounds, gives columns other than column by column does.
TEST(GridLayoutInfo, AlikeRunsSharedOutTogetherGiveWhatColumnByColumnGives) {
  struct Case {
    const char* name;
    std::size_t spans;
    float span, step;
    LayoutItemInfo (*cell)(std::size_t);
  };
  const Case cases[] = {
      {"empty cells one column apart", 60, 200, 1, [](std::size_t) { return LayoutItemInfo{}; }},
      {"stretched cells", 60, 200, 1, [](std::size_t) { return grid_cell(0, 0, 1); }},
      {"cells of sizes of their own", 60, 200, 1,
       [](std::size_t i) { return grid_cell(static_cast<float>(i % 3) * 10, static_cast<float>(i % 7) * 25, 1); }},
      {"bounded cells three columns apart", 40, 90, 3,
       [](std::size_t i) { return grid_cell(5, 40, static_cast<float>(i % 2), 100 + static_cast<float>(i) * 7); }},
      {"shrinking into spans narrower than their columns' sizes", 40, 50, 2,
       [](std::size_t i) { return grid_cell(0, i % 4 == 0 ? 2000 : 10, 1, i % 5 == 0 ? 30 : kLargest); }},
      // A negative stretch stops a share where it stands, even that of a minimum of nothing.
      {"a negative stretch among spans of no minimum", 40, 50, 2,
       [](std::size_t i) { return grid_cell(0, static_cast<float>(i % 5) * 20, i % 6 == 0 ? -1.0f : 1.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GridLayoutInputData> input;
    std::vector<LayoutItemInfo> cells;
    for (std::size_t i = 0; i < c.spans; ++i) {
      input.push_back(at(static_cast<float>(i) * c.step, 0, c.span));
      cells.push_back(c.cell(i));
    }
    // One-column cells inside the spans part the groups at their own edges from the start.
    for (std::size_t i = 0; i < 6; ++i) {
      input.push_back(at(static_cast<float>(i * 37 + 11), 1));
      cells.push_back(grid_cell(static_cast<float>(i) * 3, 20, 1, 60 + static_cast<float>(i)));
    }
    const OrganizedData data = organize_grid_layout(input, {}, {});
    for (const float spacing : {0.0f, 2.0f})
      for (const std::optional<float> size : {std::optional<float>(), std::optional<float>(800)}) {
        const std::vector<SegmentBounds> expected = bounds(grid_internal::to_layout_data_by_column(
            data, cells, Orientation::horizontal, {}, {}, spacing, size));
        // Sixty spans in a chain each share out what the last left; their columns differ in
        // the last places of the whole grid's size.
        float whole = 0;
        for (const SegmentBounds& column : expected) whole += column.pref;
        expect_near(
            bounds(grid_internal::to_layout_data(data, cells, Orientation::horizontal, {}, {}, spacing, size)),
            expected, whole);
      }
  }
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

// The cells past what the organized data holds are left out: neither placed nor sized, so
// nothing they ask changes the cells placed. A cell after a repeater that passes it would
// otherwise find the entries of the repeater's first cell and size its column.
TEST(SolveGridLayout, CellsPastWhatFitsAreLeftOutWhateverTheyAsk) {
  testing::on_fresh_thread([] {
    ASSERT_TRUE(testing::TestPlatform::install(false));
    constexpr std::uint32_t repeated = 16390;
    std::vector<GridLayoutInputData> input;
    for (std::uint32_t i = 0; i < repeated; ++i)
      input.push_back(at(static_cast<float>(i % 2), static_cast<float>(i / 2)));
    input.push_back(at(0, 0));
    const std::vector<std::uint32_t> indices{0, repeated}, steps{1};
    const OrganizedData data = organize_grid_layout(input, indices, steps);
    const std::size_t capacity = grid_cell_capacity(1);
    ASSERT_LT(capacity, input.size());
    for (const Orientation orientation : {Orientation::horizontal, Orientation::vertical}) {
      EXPECT_EQ(col_or_row_and_span(data, static_cast<std::int32_t>(repeated), orientation, indices, steps),
                (std::pair<std::uint16_t, std::uint16_t>{0, 0}));
      EXPECT_EQ(col_or_row_and_span(data, static_cast<std::int32_t>(capacity), orientation, indices, steps),
                (std::pair<std::uint16_t, std::uint16_t>{0, 0}));
    }
    std::vector<LayoutItemInfo> asking(input.size(), grid_cell(0, 10, 1));
    std::vector<LayoutItemInfo> silent = asking;
    for (std::size_t i = capacity; i < input.size(); ++i) {
      asking[i] = grid_cell(500, 700, i % 2 == 0 ? -1 : std::numeric_limits<float>::infinity(), 800);
      silent[i] = LayoutItemInfo{};
    }
    for (const Orientation orientation : {Orientation::horizontal, Orientation::vertical}) {
      SCOPED_TRACE(orientation == Orientation::horizontal ? "horizontal" : "vertical");
      const GridLayoutData grid{100000, 2, {1, 1}, data};
      const std::vector<float> solved = values(solve_grid_layout(grid, asking, orientation, indices, steps));
      EXPECT_EQ(solved, values(solve_grid_layout(grid, silent, orientation, indices, steps)));
      EXPECT_EQ(grid_layout_info(data, asking, indices, steps, 2, {1, 1}, orientation),
                grid_layout_info(data, silent, indices, steps, 2, {1, 1}, orientation));
      // The cell after the repeater gets no size.
      ASSERT_GE(solved.size(), 2u);
      EXPECT_EQ(solved[3], 0);
    }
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
