// DirtyRegion: the part of a window to draw again, as at most three boxes in logical
// window coordinates, the unit in which windows, renderers and the metrics collector pass
// the area to redraw; and the geometry helpers of partial rendering.
//
// A fixed array with a count: adding, merging, clipping and testing allocate nothing. A
// fourth box is merged into the box whose area grows least, which keeps the redrawn area
// small. Plain values, copied freely.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "core/lengths.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::item_rendering {

// Minimum and maximum corners; empty unless min < max on both axes (so NaN is empty).
struct Box {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;

  static Box of(const LogicalRect& rect) { return {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height}; }
  LogicalRect to_rect() const { return {min_x, min_y, max_x - min_x, max_y - min_y}; }
  bool is_empty() const { return !(min_x < max_x && min_y < max_y); }
  bool contains(const Box& other) const {
    return min_x <= other.min_x && other.max_x <= max_x && min_y <= other.min_y && other.max_y <= max_y;
  }
  friend bool operator==(const Box&, const Box&) = default;
};

struct DirtyRegion {
  std::array<Box, 3> boxes{};
  std::size_t count = 0;

  std::span<const Box> boxes_in_use() const { return {boxes.data(), count}; }
  bool is_empty() const { return count == 0; }

  // An empty box, or one inside a box of the region, changes nothing; boxes inside the
  // new one are dropped; a fourth box merges into the box that grows least (a growth that
  // is not a number counts as the largest).
  void add_box(const Box& box);
  void add_box(const LogicalRect& rect) { add_box(Box::of(rect)); }
  // This region with the other's boxes added in their order.
  DirtyRegion union_with(const DirtyRegion& other) const;
  // Every box clipped to `rect`; the empty ones dropped.
  DirtyRegion intersection(const LogicalRect& rect) const;
  // Whether `rect` overlaps a box; touching edges do not overlap.
  bool draw_intersects(const LogicalRect& rect) const;

  friend bool operator==(const DirtyRegion& a, const DirtyRegion& b) {
    return a.count == b.count && std::equal(a.boxes.begin(), a.boxes.begin() + static_cast<std::ptrdiff_t>(a.count),
                                            b.boxes.begin());
  }
};

// "[(x, y)–(x, y), ...]": the boxes in use, minimum and maximum corners.
std::string debug_string(const DirtyRegion& region);

// Six floats: a point (x, y) maps to (x·m11 + y·m21 + m31, x·m12 + y·m22 + m32).
struct Transform2D {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, m31 = 0, m32 = 0;
  static Transform2D translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
  friend bool operator==(const Transform2D&, const Transform2D&) = default;
};

// The on-screen bounding rectangle of `rect` under `transform`; none for a rectangle with
// an origin that is not finite or without area. A pure translation keeps the size exactly.
std::optional<LogicalRect> screen_rect(const LogicalRect& rect, const Transform2D& transform);

}  // namespace i_tarno_core::item_rendering

namespace i_tarno_core::item_rendering {}  // namespace i_tarno_core::item_rendering
