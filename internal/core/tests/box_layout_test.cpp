/*
 * Checks how a box layout divides its length among cells, places them across its axis and combines
 * their limits into its own. Solver results are flat lists of floats, a position and a size per
 * cell, which the tests compare with values worked out by hand. Where repeaters are present, the
 * list also holds indices into its own trailing part. Generated inputs follow: some are checked
 * against the rules of growth, others only for the size of the result.
 */
#include "core/layout/box_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// One row of the table below. The expected values stand in the order of the cells as given, even
// where layout_order places them differently.
struct BoxCase {
  const char* name;
  float size, spacing;
  Padding padding;
  LayoutAlignment alignment;
  std::vector<LayoutItemInfo> cells;
  std::vector<float> expected;  // position, size per cell
};

TEST(SolveBoxLayout, DistributesAndAlignsCells) {
  auto ordered = [](std::vector<LayoutItemInfo> cells, std::vector<std::int32_t> orders) {
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i].layout_order = orders[i];
    return cells;
  };
  // The percentage is of the length left after padding and spacing: 200 - 20 - 20 = 160, so 50
  // percent gives a minimum of 80.
  auto with_min_percent = [](LayoutItemInfo info, float percent) {
    info.constraint.min_percent = percent;
    return info;
  };
  // Free space is the size less padding, spacing and preferred sizes, and goes out by stretch.
  // With 100, padding 5 and 5, spacing 10 and cells of 10 and 20, 50 is left; no cell stretches,
  // so each gets 25 and they end at 35 and 45. Missing space is taken away by stretch as well: 60
  // into 30 with stretches 1 and 2 takes 10 and 20. What a cell cannot take because of its limit
  // goes to the others. In the space alignments the cells keep their sizes and only the gaps grow.
  const BoxCase cases[] = {
      {"stretch 1 and 2 share 30 free pixels", 60, 0, {}, LayoutAlignment::stretch, {cell(10, 1), cell(20, 2)},
       {0, 20, 20, 40}},
      {"exact fit keeps preferred sizes", 30, 0, {}, LayoutAlignment::stretch, {cell(10), cell(20)}, {0, 10, 10, 20}},
      {"a maximum stops growth, the rest goes on", 100, 0, {}, LayoutAlignment::stretch,
       {cell(10, 1, 0, 20), cell(10, 1)}, {0, 20, 20, 80}},
      {"stretch 0 grows once the stretching cells meet their maxima", 100, 0, {}, LayoutAlignment::stretch,
       {cell(10, 1, 0, 20), cell(10, 0), cell(10, 2, 0, 15)}, {0, 20, 20, 65, 85, 15}},
      {"no stretch anywhere: equal shares", 100, 10, {5, 5}, LayoutAlignment::stretch, {cell(10), cell(20)},
       {5, 35, 50, 45}},
      {"too little space shrinks by stretch", 30, 0, {}, LayoutAlignment::stretch,
       {cell(30, 1, 0), cell(30, 2, 0)}, {0, 20, 20, 10}},
      {"shrinking stops at minimum", 30, 0, {}, LayoutAlignment::stretch, {cell(30, 1, 25), cell(30, 1, 0)},
       {0, 25, 25, 5}},
      {"end", 100, 5, {}, LayoutAlignment::end, {cell(10), cell(10), cell(10)}, {60, 10, 75, 10, 90, 10}},
      {"center", 100, 5, {}, LayoutAlignment::center, {cell(10), cell(10), cell(10)}, {30, 10, 45, 10, 60, 10}},
      {"start with padding", 100, 5, {7, 0}, LayoutAlignment::start, {cell(10), cell(10)}, {7, 10, 22, 10}},
      {"space-between single child", 100, 5, {3, 3}, LayoutAlignment::space_between, {cell(10)}, {3, 10}},
      {"space-between", 100, 0, {}, LayoutAlignment::space_between, {cell(10), cell(10), cell(10)},
       {0, 10, 45, 10, 90, 10}},
      {"space-around", 100, 0, {}, LayoutAlignment::space_around, {cell(10), cell(10)}, {20, 10, 70, 10}},
      {"space-evenly", 100, 0, {}, LayoutAlignment::space_evenly, {cell(10), cell(10)}, {80.0f / 3, 10, 190.0f / 3, 10}},
      {"layout order 2, 0, 1", 30, 0, {}, LayoutAlignment::start, ordered({cell(10), cell(11), cell(9)}, {2, 0, 1}),
       {20, 10, 0, 11, 11, 9}},
      {"equal orders keep source order", 30, 0, {}, LayoutAlignment::start,
       ordered({cell(10), cell(11), cell(9)}, {1, 1, 0}), {9, 10, 19, 11, 0, 9}},
      {"min percent of the content", 200, 20, {10, 10}, LayoutAlignment::start,
       {with_min_percent(cell(0), 50), cell(0)}, {10, 80, 110, 0}},
      // Stretches too small to weigh, or none at all, count as 0: the cells still add up.
      {"subnormal stretches share equally", 100, 0, {}, LayoutAlignment::stretch, {cell(0, 1e-38f), cell(0, 1e-38f)},
       {0, 50, 50, 50}},
      {"a subnormal stretch beside 1 gets nothing", 100, 0, {}, LayoutAlignment::stretch,
       {cell(0, 1e-38f), cell(0, 1)}, {0, 0, 0, 100}},
      {"a NaN stretch beside 1 gets nothing", 100, 0, {}, LayoutAlignment::stretch,
       {cell(0, std::numeric_limits<float>::quiet_NaN()), cell(0, 1)}, {0, 0, 0, 100}},
      {"small stretches keep their ratio", 90, 0, {}, LayoutAlignment::stretch, {cell(0, 1e-5f), cell(0, 2e-5f)},
       {0, 30, 30, 60}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BoxLayoutData data{c.size, c.spacing, c.padding, c.alignment, c.cells};
    const std::vector<float> result = values(solve_box_layout(data, {}));
    // The loop reads both lists by the same index, so a difference in length has to end the test
    // here.
    ASSERT_EQ(result.size(), c.expected.size());
    for (std::size_t i = 0; i < result.size(); ++i) EXPECT_FLOAT_EQ(result[i], c.expected[i]) << "entry " << i;
  }
}

// The pairs in the indices are the repeater's first cell and its number of instances. In the
// result a repeater takes one fixed entry however many instances it has, so B stays at entries 4
// and 5.
TEST(SolveBoxLayout, CacheHoldsRepeaterPointersAndInstancesInTheTrailingPart) {
  // A, R (three instances), B: cells [A, R0, R1, R2, B].
  const std::vector<LayoutItemInfo> cells{cell(1), cell(2), cell(3), cell(4), cell(5)};
  const std::uint32_t three[] = {1, 3};
  const BoxLayoutData data{15, 0, {}, LayoutAlignment::start, cells};
  // R's entry holds 6 and 7, the indices of its first instance's position and size; instance i is
  // found 2 × i further on. For R1 that is entries 8 and 9, position 3 and size 3.
  EXPECT_EQ(values(solve_box_layout(data, three)), (std::vector<float>{0, 1, 6, 7, 10, 5, 1, 2, 3, 3, 6, 4}));
  // A repeater without instances points just past the end, at its empty area.
  const std::vector<LayoutItemInfo> two{cell(1), cell(5)};
  const std::uint32_t empty[] = {1, 0};
  const BoxLayoutData data_two{6, 0, {}, LayoutAlignment::start, two};
  // The result has 6 entries, so the index 6 has to be checked against the length, or the instance
  // count, before it is read.
  EXPECT_EQ(values(solve_box_layout(data_two, empty)), (std::vector<float>{0, 1, 6, 7, 1, 5}));
  // No cells: zeros as long as the repeater indices.
  const BoxLayoutData none{100, 0, {}, LayoutAlignment::stretch, {}};
  EXPECT_EQ(values(solve_box_layout(none, empty)), (std::vector<float>{0, 0}));
}

// The padding leaves 90 of the 100, starting at 5. Centred, a cell of 20 is at 5 + 70 / 2 = 40,
// and at the end it is at 5 + 70 = 75. A cell's own auto_ defers to the layout, and auto_ in both
// fills the space as far as the cell's maximum allows.
TEST(SolveBoxLayoutOrtho, PlacesEachCellByItsOwnOrTheLayoutsAlignment) {
  struct Case {
    const char* name;
    CrossAxisAlignment layout, self;
    float max;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"auto everywhere fills", CrossAxisAlignment::auto_, CrossAxisAlignment::auto_, kLargest, {5, 90}},
      {"auto fills up to its max", CrossAxisAlignment::auto_, CrossAxisAlignment::auto_, 40, {5, 40}},
      {"auto in a centring layout", CrossAxisAlignment::center, CrossAxisAlignment::auto_, kLargest, {40, 20}},
      {"own end wins", CrossAxisAlignment::center, CrossAxisAlignment::end, kLargest, {75, 20}},
      {"start", CrossAxisAlignment::stretch, CrossAxisAlignment::start, kLargest, {5, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutItemInfo info = cell(20, 0, 0, c.max);
    info.cross_axis_self_alignment = c.self;
    const std::vector<LayoutItemInfo> cells{info};
    const BoxLayoutOrthoData data{100, {5, 5}, c.layout, cells};
    EXPECT_EQ(values(solve_box_layout_ortho(data, {})), c.expected);
  }
}

TEST(BoxLayoutInfo, CombinesCellsAlongAndAcrossTheAxis) {
  const Padding padding{2, 3};
  // Without cells only the padding of 2 + 3 counts and the spacing of 10 does not. A stretching
  // layout is then fixed at 5, while one aligned to the start may grow without limit.
  EXPECT_EQ(box_layout_info({}, 10, padding, LayoutAlignment::stretch), (LayoutInfo{5, 100, 5, 0, 5, 0}));
  EXPECT_EQ(box_layout_info({}, 10, padding, LayoutAlignment::start), (LayoutInfo{kLargest, 100, 5, 0, 5, 0}));
  const std::vector<LayoutItemInfo> cells{cell(50, 1, 10, 40), cell(5, 2, 8, 100)};
  // The first cell's preferred size is lowered to its max, the second's raised to its min.
  EXPECT_EQ(box_layout_info(cells, 10, padding, LayoutAlignment::stretch), (LayoutInfo{155, 100, 33, 0, 63, 3}));
  // Any alignment other than stretch can put spare space around the cells, so their maxima do not
  // limit the layout.
  EXPECT_EQ(box_layout_info(cells, 10, padding, LayoutAlignment::center).max, kLargest);
  // Across the axis the cells share one extent, so the tightest limits win: the smallest maximum
  // 40 and the largest minimum 10, each plus 5 of padding. The stretch is the smallest of the
  // cells', which over no cells leaves the starting value kLargest.
  EXPECT_EQ(box_layout_info_ortho(cells, padding), (LayoutInfo{45, 100, 15, 0, 45, 1}));
  EXPECT_EQ(box_layout_info_ortho({}, padding), (LayoutInfo{kLargest, 100, 5, 0, 5, kLargest}));
}

// The texts are matched with their case. An unknown one gives nullopt, not a default alignment.
TEST(LayoutAlignment, ParsesTheLanguagesTexts) {
  EXPECT_EQ(layout_alignment_from("space-evenly"), LayoutAlignment::space_evenly);
  EXPECT_EQ(layout_alignment_from("stretch"), LayoutAlignment::stretch);
  EXPECT_EQ(layout_alignment_from("Stretch"), std::nullopt);
  EXPECT_EQ(debug_name(CrossAxisAlignment::auto_), "Auto");
}

// NaN, infinite and huge inputs never stop the solver or make it write outside the cache.
// Growth is one common step per unit of stretch, cut at each cell's maximum: every
// stretching cell ends at its maximum or at preferred + stretch × step, and only when all
// of them are at their maxima do the cells of stretch 0 share what is left.
TEST(SolveBoxLayout, GrowthFillsToOneCommonStepCutAtTheMaxima) {
  // The fixed seed lets a failing round be repeated, and the trace names the round.
  std::mt19937 random(4711);
  const float stretches[] = {0, 0.5f, 1, 2, 3};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<LayoutItemInfo> cells(1 + random() % 40);
    float pref_total = 0;
    for (LayoutItemInfo& c : cells) {
      const float preferred = std::uniform_real_distribution<float>(0, 50)(random);
      const float max = random() % 4 == 0 ? kLargest : preferred + std::uniform_real_distribution<float>(0, 60)(random);
      c = cell(preferred, stretches[random() % std::size(stretches)], 0, max);
      pref_total += preferred;
    }
    // The size is never below the sum of the preferred sizes, so these rounds exercise growth and
    // not shrinking.
    const float size = pref_total + std::uniform_real_distribution<float>(0, 3000)(random);
    const std::vector<float> result = values(solve_box_layout({size, 0, {}, LayoutAlignment::stretch, cells}, {}));
    float total = 0, step = -1;
    bool stretching_free = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const LayoutInfo& c = cells[i].constraint;
      const float got = result[2 * i + 1];
      total += got;
      EXPECT_LE(got, c.max);
      EXPECT_GE(got, c.preferred - 1e-3f);
      // A cell that does not stretch, or that was cut at its maximum, says nothing about the
      // common step.
      if (c.stretch == 0 || got == c.max) continue;
      stretching_free = true;
      // For example, a cell of preferred size 10 and stretch 2 that ends at 30 has a step of 10,
      // and every other free cell has to agree with it. A step of -1 means that no free cell has
      // been met yet.
      const float own_step = (got - c.preferred) / c.stretch;
      if (step < 0) step = own_step;
      EXPECT_NEAR(own_step, step, 1e-2f) << "cell " << i;
    }
    // This needs a second pass, because the step is known only after all cells have been seen. A
    // cell may stand at its maximum only if the common step would have carried it that far.
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const LayoutInfo& c = cells[i].constraint;
      if (c.stretch > 0 && result[2 * i + 1] == c.max && step >= 0) {
        EXPECT_LE((c.max - c.preferred) / c.stretch, step + 1e-2f) << "cell " << i << " stopped short";
      }
      if (c.stretch == 0 && stretching_free) {
        EXPECT_FLOAT_EQ(result[2 * i + 1], c.preferred) << "cell " << i;
      }
    }
    const bool all_at_max = std::all_of(cells.begin(), cells.end(), [&](const LayoutItemInfo& c) {
      // The cell's index comes from its address within the vector, so the lambda has to take the
      // cell by reference; a copy would give a meaningless distance.
      return result[2 * static_cast<std::size_t>(&c - cells.data()) + 1] == c.constraint.max;
    });
    // With every cell at its maximum the size may be more than they can fill, so the sum is
    // checked only otherwise.
    if (!all_at_max) {
      EXPECT_NEAR(total, size, size * 1e-5f);
    }
  }
}

// Maxima chosen so that each estimate of the step takes only one more cell to its maximum:
// the distribution still ends with those cells at their maxima and the rest shared.
TEST(SolveBoxLayout, MaximaMetOneAtATimeStillFill) {
  const std::size_t count = 8;
  const float available = 800;
  std::vector<LayoutItemInfo> cells;
  float left = available, epsilon = 64, settled = 0;
  // Each maximum lies just under an equal share of what is left, by a margin that shrinks quickly.
  // The first share is 800 / 8 = 100 and only the maximum 36 is below it. The next is 764 / 7 ≈
  // 109.14, which passes the second maximum of about 101.14 but not the third of about 109.33.
  for (std::size_t k = 0; k + 1 < count; ++k) {
    const float room = left / static_cast<float>(count - k) - epsilon;
    cells.push_back(cell(0, 1, 0, room));
    left -= room;
    settled += room;
    epsilon /= static_cast<float>(count - k);
  }
  cells.push_back(cell(0, 1));
  const std::vector<float> result = values(solve_box_layout({available, 0, {}, LayoutAlignment::stretch, cells}, {}));
  for (std::size_t k = 0; k + 1 < count; ++k) EXPECT_FLOAT_EQ(result[2 * k + 1], cells[k].constraint.max) << k;
  // The last cell is given no maximum and takes all that the others could not.
  EXPECT_NEAR(result[2 * (count - 1) + 1], available - settled, 1e-3f);
}

TEST(SolveBoxLayout, SurvivesRandomInputs) {
  std::mt19937 random(20261219);
  testing::RandomLengths any(random);
  for (int round = 0; round < 500; ++round) {
    std::vector<LayoutItemInfo> cells(random() % 8);
    for (LayoutItemInfo& c : cells) {
      c.constraint = {any(), any(), any(), any(), any(), any()};
      c.cross_axis_self_alignment = static_cast<CrossAxisAlignment>(random() % 5);
      c.layout_order = static_cast<std::int32_t>(random() % 3);
    }
    std::vector<std::uint32_t> repeaters;
    // Without cells there is no valid first index, and the remainder by a size of zero would be
    // undefined.
    if (!cells.empty()) {
      const std::uint32_t first = static_cast<std::uint32_t>(random() % cells.size());
      // The run of instances stays inside the cells: with 5 cells and first 3 the count is 0, 1 or
      // 2. A count of 0 also covers a repeater without instances.
      repeaters = {first, static_cast<std::uint32_t>(random() % (cells.size() - first + 1))};
    }
    const BoxLayoutData data{any(), any(), {any(), any()}, static_cast<LayoutAlignment>(random() % 7), cells};
    // With such inputs no particular positions can be expected; only the length is fixed, two
    // entries per cell and one per repeater index.
    EXPECT_EQ(solve_box_layout(data, repeaters).size(), 2 * cells.size() + repeaters.size());
    const BoxLayoutOrthoData ortho{any(), {any(), any()}, static_cast<CrossAxisAlignment>(random() % 5), cells};
    EXPECT_EQ(solve_box_layout_ortho(ortho, repeaters).size(), 2 * cells.size() + repeaters.size());
    // The results are dropped: these two calls only have to return.
    box_layout_info(cells, any(), {any(), any()}, data.alignment);
    box_layout_info_ortho(cells, {any(), any()});
  }
}

}  // namespace
}  // namespace i_tarno_core::layout
