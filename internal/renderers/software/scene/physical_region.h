// The dirty region in buffer pixels: what a frame may touch, at most three boxes of
// signed 16-bit coordinates after scaling, rounding outwards, clipping to the window,
// rotating into the buffer and widening to an alignment grid; and the walk of its x ranges
// line by line that both drawing paths share.
//
// Plain values. The logical region it is made from may hold any float (an item far outside
// the window, a huge scale factor); such values are saturated to 16 bits before clipping,
// never wrapped.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/partial_renderer/dirty_region.h"

namespace i_tarno_renderer_software {

// How a frame is rotated into its buffer, clockwise.
enum class RenderingRotation : std::uint8_t { none, rotate_90, rotate_180, rotate_270 };

constexpr bool swaps_axes(RenderingRotation rotation) {
  return rotation == RenderingRotation::rotate_90 || rotation == RenderingRotation::rotate_270;
}

// A texture drawn rotated and cut by the given amounts on each side of its target (in
// buffer pixels): how far along the source's own axes its first shown pixel lies.
struct SourceCut {
  std::int64_t x = 0, y = 0;
};
constexpr SourceCut source_cut(RenderingRotation rotation, std::int64_t left, std::int64_t top, std::int64_t right,
                               std::int64_t bottom) {
  switch (rotation) {
    case RenderingRotation::none: return {left, top};
    case RenderingRotation::rotate_90: return {top, right};
    case RenderingRotation::rotate_180: return {right, bottom};
    case RenderingRotation::rotate_270: return {bottom, left};
  }
  return {left, top};
}

struct PhysicalRect {
  std::int16_t x = 0, y = 0, width = 0, height = 0;

  // Right and bottom widened to 32 bits, so that a rectangle at the edge of the range
  // does not wrap.
  std::int32_t right() const { return std::int32_t{x} + width; }
  std::int32_t bottom() const { return std::int32_t{y} + height; }
  bool is_empty() const { return width <= 0 || height <= 0; }
  // Empty when they do not overlap.
  std::optional<PhysicalRect> intersection(const PhysicalRect& other) const;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// A rectangle in window pixels (x, y, width, height) mapped into the buffer of a window
// of `width` × `height` physical pixels (before rotation).
template <class T>
struct RotatedRect {
  T x, y, width, height;
};
template <class T>
RotatedRect<T> rotate_rect(RotatedRect<T> r, RenderingRotation rotation, T window_width, T window_height) {
  switch (rotation) {
    case RenderingRotation::none: return r;
    case RenderingRotation::rotate_90: return {window_height - r.y - r.height, r.x, r.height, r.width};
    case RenderingRotation::rotate_180: return {window_width - r.x - r.width, window_height - r.y - r.height, r.width, r.height};
    case RenderingRotation::rotate_270: return {r.y, window_width - r.x - r.width, r.height, r.width};
  }
  return r;
}

// One box: minimum corner inclusive, maximum exclusive.
struct PhysicalBox {
  std::int16_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool is_empty() const { return max_x <= min_x || max_y <= min_y; }
  friend bool operator==(const PhysicalBox&, const PhysicalBox&) = default;
};

struct PhysicalRegion {
  std::array<PhysicalBox, 3> boxes{};
  std::size_t count = 0;

  std::span<const PhysicalBox> boxes_in_use() const { return {boxes.data(), count}; }
  // The smallest rectangle holding every box; (0, 0, 0, 0) without boxes.
  PhysicalRect bounding_rect() const;
  friend bool operator==(const PhysicalRegion& a, const PhysicalRegion& b) {
    return a.count == b.count && std::equal(a.boxes.begin(), a.boxes.begin() + static_cast<std::ptrdiff_t>(a.count),
                                            b.boxes.begin());
  }
};

// Alignment of the dirty region's physical boxes, in buffer pixels.
struct DirtyRegionAlignment {
  std::uint16_t x = 1, y = 1;
  friend bool operator==(const DirtyRegionAlignment&, const DirtyRegionAlignment&) = default;
};

// Each box: minimum floored and maximum ceiled after scaling (saturated to 16 bits),
// clipped to the `width` × `height` window, rotated into the buffer and, per axis with an
// alignment above 1, widened to the grid within the buffer; empty boxes are dropped.
PhysicalRegion to_physical_region(const i_tarno_core::item_rendering::DirtyRegion& region, float scale_factor,
                                  RenderingRotation rotation, std::int16_t width, std::int16_t height,
                                  DirtyRegionAlignment alignment);

// The logical region grown by the alignment (in logical pixels, rounded up) on every side,
// so that the items around the widened physical edges are drawn too.
i_tarno_core::item_rendering::DirtyRegion expand_dirty_region_for_alignment(
    const i_tarno_core::item_rendering::DirtyRegion& region, float scale_factor, RenderingRotation rotation,
    DirtyRegionAlignment alignment);

// An x range of one line: start inclusive, end exclusive.
struct LineRange {
  std::int16_t start = 0, end = 0;
  friend bool operator==(const LineRange&, const LineRange&) = default;
};

// Fills `ranges` (emptied first) with the sorted, merged x ranges of the boxes covering
// `line` and answers the next line at which they can change; none when no box covers or
// lies below the line. Touching ranges merge. Allocates only when `ranges` must grow.
std::optional<std::int16_t> region_line_ranges(const PhysicalRegion& region, std::int16_t line,
                                               std::vector<LineRange>& ranges);

}  // namespace i_tarno_renderer_software
