// The box layout solver: the constraints of a row or column of cells combined into the
// layout's own, and the positions and sizes of the cells for the layout's actual size, as
// a layout cache. Also the size distribution the grid solver reuses and the writer of the
// cache format that every layout reader relies on.
//
// Layout cache: two floats (position, size) per slot; one slot per child in source order,
// where a repeater's slot holds the entry indices of its first instance's slot in the
// trailing part, which holds one slot per repeated instance. All functions are pure; NaN
// bounds and percentages are skipped, never rejected.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/layout/layout_info.h"
#include "core/sharedvector/shared_vector.h"

namespace i_tarno_core::layout {

using LayoutCache = SharedVector<float>;

struct BoxLayoutData {
  float size = 0;
  float spacing = 0;
  Padding padding;
  LayoutAlignment alignment = LayoutAlignment::stretch;
  std::span<const LayoutItemInfo> cells;
};

struct BoxLayoutOrthoData {
  float size = 0;
  Padding padding;
  CrossAxisAlignment cross_axis_alignment = CrossAxisAlignment::auto_;
  std::span<const LayoutItemInfo> cells;
};

// One cell (or grid row or column) of the distribution: inputs, then results.
struct LayoutSegment {
  float min = 0, max = 0, pref = 0, stretch = 0;
  float pos = 0, size = 0;
};

// Repeater indices: pairs (first cell, instance count), one per repeated child in order.
LayoutCache solve_box_layout(const BoxLayoutData& data, std::span<const std::uint32_t> repeater_indices);
LayoutCache solve_box_layout_ortho(const BoxLayoutOrthoData& data, std::span<const std::uint32_t> repeater_indices);
LayoutInfo box_layout_info(std::span<const LayoutItemInfo> cells, float spacing, Padding padding,
                           LayoutAlignment alignment);
LayoutInfo box_layout_info_ortho(std::span<const LayoutItemInfo> cells, Padding padding);

namespace grid_internal {

// Which way a distribution moves the segments' sizes, and how far each may still go.
enum class Direction { grow, shrink };

inline bool can_change(const LayoutSegment& segment, Direction direction) {
  return direction == Direction::grow ? segment.size < segment.max : segment.size > segment.min;
}

inline float room(const LayoutSegment& segment, Direction direction) {
  return direction == Direction::grow ? segment.max - segment.size : segment.size - segment.min;
}

// Fills `size` of every segment as `layout_items` does, segment i standing for `counts[i]`
// alike columns (one each where `counts` is empty) of the `columns` that `size` spans. False
// where a remainder too small to share would go to one column of a segment of several: the
// columns of that segment then part, which the caller must share out one by one.
bool size_runs(std::span<LayoutSegment> segments, std::span<const float> counts, float columns, float size,
               float spacing);

// Fills `pos` and `size` of every segment: sizes from `pref`, grown by stretch up to `max`
// or shrunk towards `min` until they fill `size`, then placed from `start` with `spacing`.
void layout_items(std::span<LayoutSegment> segments, float start, float size, float spacing);

}  // namespace grid_internal

// Writes slots of `entries_per_slot` floats ((position, size) for box and grid layouts,
// (x, y, width, height) for flexbox layouts) into a layout cache in cell order, placing
// repeated instances in the trailing part and each repeater's entry indices in its own
// slot. A cache too short for the repeated instances is a broken invariant.
class LayoutCacheGenerator {
 public:
  LayoutCacheGenerator(std::span<const std::uint32_t> repeater_indices, std::span<float> result,
                       std::size_t entries_per_slot = 2);
  void add(float position, float size) { add_slot(std::array{position, size}); }
  // Exactly `entries_per_slot` values.
  void add_slot(std::span<const float> values);

 private:
  std::span<const std::uint32_t> repeater_indices_;
  std::span<float> result_;
  std::size_t entries_per_slot_;
  std::size_t counter_ = 0;
  std::size_t next_pair_ = 0;
  std::size_t next_free_slot_ = 0;
  std::size_t repeat_slot_ = 0;
};

// A zero-filled cache of `length` entries.
LayoutCache zeroed_layout_cache(std::size_t length);

}  // namespace i_tarno_core::layout
