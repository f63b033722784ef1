// The flexbox solver: growing, alignment, order, cross sizes, wrapping and its column
// fallback, rounding, the cache with repeaters, the layout's cross-axis constraints, and
// survival of any input.
#include "core/layout/flexbox_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "test_layout_cells.h"

namespace i_tarno_core::layout {
namespace {

using testing::cell;
using testing::kLargest;
using testing::values;

// One row of items in a container 100 wide, with the x positions and widths expected after
// rounding, both in item order.
struct RowCase {
  const char* name;
  LayoutAlignment alignment;
  std::vector<LayoutItemInfo> widths;
  std::vector<float> expected_x, expected_width;
};

TEST(SolveFlexboxLayout, RowsGrowAndAlignAlongTheMainAxis) {
  // Edges are rounded, and widths are the differences between them. In the first case 40 free
  // units add 13.33 to each item, so the edges 23.33 and 56.67 become 23 and 57, and the widths
  // 23, 34 and 43. With a maximum of 15, the first item takes 5 of the 70 free units and the
  // others share 65. When shrinking, 50 units too many are taken in the ratio 100 to 50, which
  // leaves 66.67 and 33.33.
  const RowCase cases[] = {
      {"stretch without stretch factors: all grow alike", LayoutAlignment::stretch, {cell(10), cell(20), cell(30)},
       {0, 23, 57}, {23, 34, 43}},
      {"stretch: only the item with a factor grows", LayoutAlignment::stretch, {cell(10), cell(20, 2), cell(30)},
       {0, 10, 70}, {10, 60, 30}},
      {"a maximum stops the growth, the rest goes to the others", LayoutAlignment::stretch,
       {cell(10, 0, 0, 15), cell(10), cell(10)}, {0, 15, 58}, {15, 43, 42}},
      {"center keeps the basis sizes", LayoutAlignment::center, {cell(10), cell(20)}, {35, 45}, {10, 20}},
      {"end", LayoutAlignment::end, {cell(10), cell(20)}, {70, 80}, {10, 20}},
      {"space between", LayoutAlignment::space_between, {cell(10), cell(10), cell(10)}, {0, 45, 90}, {10, 10, 10}},
      {"space evenly", LayoutAlignment::space_evenly, {cell(10), cell(10), cell(10)}, {18, 45, 73}, {10, 10, 10}},
      {"overflowing items shrink by their basis", LayoutAlignment::start, {cell(100), cell(50)}, {0, 67}, {67, 33}},
      {"minima hold against shrinking", LayoutAlignment::start, {cell(100, 0, 90), cell(50)}, {0, 90}, {90, 10}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlexboxLayoutData data;
    data.width = 100;
    data.height = 50;
    data.alignment = c.alignment;
    data.flex_wrap = FlexboxLayoutWrap::no_wrap;
    data.cells_h = c.widths;
    const std::vector<float> cache = values(solve_flexbox_layout_with_measure(data, {}, nullptr));
    // The cache holds four numbers per item: x, y, width and height. The size is asserted first
    // because the loop indexes into it.
    ASSERT_EQ(cache.size(), 4 * c.widths.size());
    for (std::size_t i = 0; i < c.widths.size(); ++i) {
      EXPECT_EQ(cache[4 * i], c.expected_x[i]) << i;
      EXPECT_EQ(cache[4 * i + 2], c.expected_width[i]) << i;
      EXPECT_EQ(cache[4 * i + 1], 0) << i;
      EXPECT_EQ(cache[4 * i + 3], 50) << i;  // stretched across
    }
  }
}

TEST(SolveFlexboxLayout, RoundedEdgesNeverGapOrOverlap) {
  // Seven equal shares of 100 are 14.29 each. Rounding every width alone would give 7 * 14 = 98
  // and leave a gap; rounding the edges to 14, 29, 43, 57, 71 and 86 mixes widths of 14 and 15
  // that fill the row.
  const std::vector<LayoutItemInfo> widths(7, cell(0));
  FlexboxLayoutData data;
  data.width = 100;
  data.height = 10;
  data.cells_h = widths;
  const std::vector<float> cache = values(solve_flexbox_layout_with_measure(data, {}, nullptr));
  // Carries the right edge of one item to the next, which must begin exactly there. Exact
  // comparison works because the numbers are whole.
  float edge = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    EXPECT_EQ(cache[4 * i], edge) << i;
    EXPECT_EQ(cache[4 * i + 2], std::round(cache[4 * i + 2])) << i;
    edge = cache[4 * i] + cache[4 * i + 2];
  }
  EXPECT_EQ(edge, 100);
}

TEST(SolveFlexboxLayout, CrossAlignmentOrderPaddingAndSpacing) {
  const std::vector<LayoutItemInfo> widths{cell(10), cell(20)};
  const std::vector<LayoutItemInfo> heights{cell(20), cell(30)};
  // Each entry gives an item's own cross alignment and its order. Item 0 is centered: (100 - 20) /
  // 2 puts it at y = 40. Item 1 leaves the choice to the container and is stretched to the full
  // height.
  const std::vector<FlexItemProps> props{{CrossAxisAlignment::center, 1}, {CrossAxisAlignment::auto_, 0}};
  FlexboxLayoutData data;
  data.width = 100;
  data.height = 100;
  data.alignment = LayoutAlignment::start;
  data.flex_wrap = FlexboxLayoutWrap::no_wrap;
  data.cells_h = widths;
  data.cells_v = heights;
  data.flex_props = props;
  // Order 1 after order 0: item 0 goes second; the cache keeps item order.
  EXPECT_EQ(values(solve_flexbox_layout_with_measure(data, {}, nullptr)),
            (std::vector<float>{20, 40, 10, 20, 0, 0, 20, 100}));

  data.padding_h = {5, 7};
  data.padding_v = {3, 4};
  data.spacing_h = 6;
  // The reversed row starts at the right, inside the padding: 100 - 7 = 93. Item 1 covers 73 to
  // 93, and after the spacing of 6 item 0 covers 57 to 67. Across, 100 - 3 - 4 = 93 remain, so the
  // centered item starts at 3 + 36.5 = 39.5, rounded to 40.
  data.direction = FlexboxLayoutDirection::row_reverse;
  EXPECT_EQ(values(solve_flexbox_layout_with_measure(data, {}, nullptr)),
            (std::vector<float>{57, 40, 10, 20, 73, 3, 20, 93}));
}

TEST(SolveFlexboxLayout, WrappingRowsMeasureHeightsForTheirWidths) {
  const std::vector<LayoutItemInfo> widths{cell(40), cell(40), cell(40)};
  FlexboxLayoutData data;
  data.width = 100;
  data.alignment = LayoutAlignment::start;
  data.cells_h = widths;
  // Heights come from this callback instead of cells_v: 10, 20 and 30 for items 0, 1 and 2. Two
  // items of 40 fit into 100 and the third does not, so it starts a second line at y = 20, below
  // the higher item of the first line.
  const FlexboxMeasure measure = [](std::size_t item, float width, float) {
    return std::pair{width, 10.f * static_cast<float>(item + 1)};
  };
  // Two lines: the first as high as its higher item.
  EXPECT_EQ(values(solve_flexbox_layout_with_measure(data, {}, &measure)),
            (std::vector<float>{0, 0, 40, 20, 40, 0, 40, 20, 0, 20, 40, 30}));

  // Lines now stack from the bottom edge: the first covers 40 to 60 and the second 10 to 40, with
  // the 10 spare units left at the top.
  data.flex_wrap = FlexboxLayoutWrap::wrap_reverse;
  data.height = 60;
  data.cross_axis_line_alignment = LayoutAlignment::start;
  EXPECT_EQ(values(solve_flexbox_layout_with_measure(data, {}, &measure)),
            (std::vector<float>{0, 40, 40, 20, 40, 40, 40, 20, 0, 10, 40, 30}));
}

TEST(SolveFlexboxLayout, AMeasureThatLaysOutANestedLayoutLeavesTheOuterOneIntact) {
  const std::vector<LayoutItemInfo> widths{cell(40), cell(40), cell(40)};
  FlexboxLayoutData data;
  data.width = 100;
  data.alignment = LayoutAlignment::start;
  data.cells_h = widths;
  const FlexboxMeasure plain = [](std::size_t item, float width, float) {
    return std::pair{width, 10.f * static_cast<float>(item + 1)};
  };
  // Calls the solver again while the outer solve is still waiting for this answer. Any working
  // storage that both calls shared would be overwritten, and the 50 inner items make the nested
  // problem much larger than the outer one.
  const FlexboxMeasure nesting = [&](std::size_t item, float width, float height) {
    const std::vector<LayoutItemInfo> inner(50, cell(3));
    FlexboxLayoutData nested;
    nested.width = width;
    nested.cells_h = inner;
    // The result is dropped on purpose; what counts is that the call leaves no trace in the outer
    // layout.
    solve_flexbox_layout_with_measure(nested, {}, nullptr);
    return plain(item, width, height);
  };
  EXPECT_EQ(values(solve_flexbox_layout_with_measure(data, {}, &nesting)),
            values(solve_flexbox_layout_with_measure(data, {}, &plain)));
}

// Three heights of 40 exceed 100, so wrapping would need two columns. At 80 wide these would take
// 160 of the 100 available, and the solver falls back to a single column that runs down to 120.
TEST(SolveFlexboxLayout, AWrappingColumnThatLeavesTheWidthBecomesOneColumn) {
  const std::vector<LayoutItemInfo> widths{cell(80), cell(80), cell(80)};
  const std::vector<LayoutItemInfo> heights{cell(40), cell(40), cell(40)};
  FlexboxLayoutData data;
  data.width = 100;
  data.height = 100;
  data.direction = FlexboxLayoutDirection::column;
  data.alignment = LayoutAlignment::start;
  data.cross_axis_alignment = CrossAxisAlignment::start;
  data.cells_h = widths;
  data.cells_v = heights;
  // Preferred heights do not fit: no shrinking, the last item overflows.
  EXPECT_EQ(values(solve_flexbox_layout_with_measure(data, {}, nullptr)),
            (std::vector<float>{0, 0, 80, 40, 0, 40, 80, 40, 0, 80, 80, 40}));
  // Narrower columns fit beside each other: the layout keeps wrapping, the lines
  // stretched to share the width.
  const std::vector<LayoutItemInfo> narrow{cell(40), cell(40), cell(40)};
  // Two columns of 40 leave 20 units, 10 for each line, so the second line starts at x = 50. The
  // items themselves keep their width of 40 because they are aligned to the start.
  data.cells_h = narrow;
  EXPECT_EQ(values(solve_flexbox_layout_with_measure(data, {}, nullptr)),
            (std::vector<float>{0, 0, 40, 40, 0, 40, 40, 40, 50, 0, 40, 40}));
}

TEST(SolveFlexboxLayout, CacheHoldsRepeaterPointersWithFourEntriesPerSlot) {
  // A, R (two instances), B.
  const std::vector<LayoutItemInfo> widths{cell(10), cell(20), cell(30), cell(40)};
  // A pair per repeater: the index of its first cell and its number of instances.
  const std::uint32_t two[] = {1, 2};
  FlexboxLayoutData data;
  data.width = 100;
  data.height = 10;
  data.alignment = LayoutAlignment::start;
  data.flex_wrap = FlexboxLayoutWrap::no_wrap;
  data.cells_h = widths;
  // The three slots for A, R and B come first. R's slot holds the indices 12 to 15, where x, y,
  // width and height of its first instance are stored; the second instance follows four entries
  // later. That makes 3 * 4 + 2 * 4 = 20 numbers.
  EXPECT_EQ(values(solve_flexbox_layout_with_measure(data, two, nullptr)),
            (std::vector<float>{0, 0, 10, 10, 12, 13, 14, 15, 60, 0, 40, 10, 10, 0, 20, 10, 30, 0, 30, 10}));
  // Without cells only the repeater's own slot remains, filled with zeros, although the pair still
  // speaks of two instances.
  data.cells_h = {};
  EXPECT_EQ(values(solve_flexbox_layout_with_measure(data, two, nullptr)), (std::vector<float>{0, 0, 0, 0}));
}

TEST(FlexboxLayoutInfoCrossAxis, MinimumMeasuresNothingAndPreferredMeasuresTheItems) {
  const std::vector<LayoutItemInfo> squares(4, cell(10));
  FlexboxCrossAxisQuery query;
  query.cells_h = squares;
  query.cells_v = squares;
  // No main size: about square, 20 wide, so two lines of two.
  LayoutInfo info = flexbox_layout_info_cross_axis_with_measure(query, nullptr);
  EXPECT_EQ(info.preferred, 20);
  EXPECT_EQ(info.min, 0);
  EXPECT_EQ(info.max, kLargest);

  // All four squares fit into one line of 40, so the height is 10 plus the padding of 1 + 2. With
  // the measure below, its 25 replaces the 10 and gives 28.
  query.main_axis_size = 40;
  query.padding_v = {1, 2};
  EXPECT_EQ(flexbox_layout_info_cross_axis_with_measure(query, nullptr).preferred, 13);
  const FlexboxMeasure tall = [](std::size_t, float width, float) { return std::pair{width, 25.f}; };
  EXPECT_EQ(flexbox_layout_info_cross_axis_with_measure(query, &tall).preferred, 28);

  // Without wrapping there is one line whatever the main size, so the missing size no longer leads
  // to the square estimate.
  query.flex_wrap = FlexboxLayoutWrap::no_wrap;
  query.main_axis_size = 0;
  EXPECT_EQ(flexbox_layout_info_cross_axis_with_measure(query, nullptr).preferred, 13);

  // With no items, only the padding counts: 3 + 4 = 7 is at once minimum, maximum and preferred
  // size.
  FlexboxCrossAxisQuery empty;
  empty.padding_v = {3, 4};
  info = flexbox_layout_info_cross_axis_with_measure(empty, nullptr);
  EXPECT_EQ(info.min, 7);
  EXPECT_EQ(info.max, 7);
  EXPECT_EQ(info.preferred, 7);
}

TEST(SolveFlexboxLayout, SurvivesRandomInputs) {
  // A fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
  std::mt19937 random(20261220);
  testing::RandomLengths any(random);
  // Ignores its arguments and returns unrelated sizes, so the solver can't rely on a measure that
  // fits its request or answers the same way twice.
  const FlexboxMeasure measure = [&](std::size_t, float, float) { return std::pair{any(), any()}; };
  for (int round = 0; round < 500; ++round) {
    // The two lengths are drawn separately, from 0 to 7, so the axes often have different numbers
    // of cells. The flex properties below get a third length of their own.
    std::vector<LayoutItemInfo> cells_h(random() % 8), cells_v(random() % 8);
    for (auto* cells : {&cells_h, &cells_v})
      for (LayoutItemInfo& c : *cells) c.constraint = {any(), any(), any(), any(), any(), any()};
    if (cells_h.empty()) cells_v.clear();
    std::vector<FlexItemProps> props(random() % 8);
    for (FlexItemProps& p : props)
      p = {static_cast<CrossAxisAlignment>(random() % 5), static_cast<std::int32_t>(random() % 3) - 1};
    std::vector<std::uint32_t> repeaters;
    if (!cells_h.empty()) {
      const auto first = static_cast<std::uint32_t>(random() % cells_h.size());
      // The pair stays within the cells: with 5 cells and first = 3, the count is 0, 1 or 2. The
      // check for empty cells above also avoids a remainder by zero. A repeater without instances
      // can occur.
      repeaters = {first, static_cast<std::uint32_t>(random() % (cells_h.size() - first + 1))};
    }
    FlexboxLayoutData data;
    data.width = any();
    data.height = any();
    data.spacing_h = any();
    data.spacing_v = any();
    data.padding_h = {any(), any()};
    data.padding_v = {any(), any()};
    data.alignment = static_cast<LayoutAlignment>(random() % 7);
    data.direction = static_cast<FlexboxLayoutDirection>(random() % 4);
    data.cross_axis_line_alignment = static_cast<LayoutAlignment>(random() % 7);
    data.cross_axis_alignment = static_cast<CrossAxisAlignment>(random() % 5);
    data.flex_wrap = static_cast<FlexboxLayoutWrap>(random() % 3);
    data.cells_h = cells_h;
    data.cells_v = cells_v;
    data.flex_props = props;
    // About half the rounds run without a measure, so both ways of finding sizes are covered.
    const bool measured = random() % 2 == 0;
    // Positions can't be predicted for random input, but the size can: four numbers per cell, plus
    // four for the repeater's slot, which is twice the two entries of its pair.
    EXPECT_EQ(solve_flexbox_layout_with_measure(data, repeaters, measured ? &measure : nullptr).size(),
              4 * cells_h.size() + 2 * repeaters.size());
    // The result is not looked at; the call only has to return. Values in braces are evaluated
    // from left to right, which keeps the order of the random draws fixed.
    FlexboxCrossAxisQuery query{cells_h, cells_v, props, any(), any(), any(), {any(), any()}, {any(), any()},
                                data.direction, data.alignment, data.flex_wrap};
    flexbox_layout_info_cross_axis_with_measure(query, measured ? &measure : nullptr);
  }
}

}  // namespace
}  // namespace i_tarno_core::layout
