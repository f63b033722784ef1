// The grid layout solver: cells placed in columns and rows (automatically where they give
// no position), the grid's constraints per orientation, and the positions and sizes of the
// cells for the grid's actual size. Rows and columns are solved independently as lines of
// segments with the box solver's distribution.
//
// Organized data: four 16-bit entries (col, colspan, row, rowspan) per slot, one slot per
// child in source order, where a repeater's slot holds (offset, stride, 0, 0) of its area
// in the trailing part. Out-of-range positions and spans are clamped and logged as
// "Tarno layout error: " lines; a grid too large for 16-bit offsets places what fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/items/enums.h"
#include "core/layout/box_layout.h"
#include "core/sharedvector/shared_vector.h"

namespace i_tarno_core::layout {

// 65536 in `col` or `row`: not set, the cell is placed automatically.
struct GridLayoutInputData {
  bool new_row = false;
  float col = 65536, row = 65536, colspan = 1, rowspan = 1;
};

using OrganizedData = SharedVector<std::uint16_t>;

struct GridLayoutData {
  float size = 0;
  float spacing = 0;
  Padding padding;
  OrganizedData organized_data;
};

// The most cells a grid of `repeaters` repeaters places: the organized data's offsets are
// 16-bit, and the cells past this many (in source order) are left out of the grid.
std::size_t grid_cell_capacity(std::size_t repeaters);

// Repeater steps: cells per instance, one entry per repeater (a missing entry means 1).
OrganizedData organize_grid_layout(std::span<const GridLayoutInputData> input,
                                   std::span<const std::uint32_t> repeater_indices,
                                   std::span<const std::uint32_t> repeater_steps);

LayoutInfo grid_layout_info(const OrganizedData& organized_data, std::span<const LayoutItemInfo> cells,
                            std::span<const std::uint32_t> repeater_indices,
                            std::span<const std::uint32_t> repeater_steps, float spacing, Padding padding,
                            items::Orientation orientation);

LayoutCache solve_grid_layout(const GridLayoutData& data, std::span<const LayoutItemInfo> cells,
                              items::Orientation orientation, std::span<const std::uint32_t> repeater_indices,
                              std::span<const std::uint32_t> repeater_steps);

// The column (or row) and span of one cell in the organized data; (0, 0) where the data
// has no entry for it.
std::pair<std::uint16_t, std::uint16_t> col_or_row_and_span(const OrganizedData& organized_data, std::int32_t cell,
                                                            items::Orientation orientation,
                                                            std::span<const std::uint32_t> repeater_indices,
                                                            std::span<const std::uint32_t> repeater_steps);

namespace grid_internal {

// One segment per column (horizontal) or row (vertical), sized from the cells spanning it;
// percentages refer to `size` when one is given.
std::vector<LayoutSegment> to_layout_data(const OrganizedData& organized_data, std::span<const LayoutItemInfo> cells,
                                          items::Orientation orientation,
                                          std::span<const std::uint32_t> repeater_indices,
                                          std::span<const std::uint32_t> repeater_steps, float spacing,
                                          std::optional<float> size);

// The same, sharing each spanning cell out over every column it covers one by one: what
// `to_layout_data` falls back to where runs of equal columns would part.
std::vector<LayoutSegment> to_layout_data_by_column(const OrganizedData& organized_data,
                                                    std::span<const LayoutItemInfo> cells,
                                                    items::Orientation orientation,
                                                    std::span<const std::uint32_t> repeater_indices,
                                                    std::span<const std::uint32_t> repeater_steps, float spacing,
                                                    std::optional<float> size);

}  // namespace grid_internal

}  // namespace i_tarno_core::layout
