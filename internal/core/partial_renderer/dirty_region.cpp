/*
 * Gathers areas to redraw into a few boxes and maps item rectangles to the window. Additions and
 * unions go through add_box(), which drops boxes already covered and merges once the array is
 * full, while intersection() only shrinks or drops boxes. Slots from `count` on may hold
 * leftovers, so the code here reads only those before it. The order of the boxes carries no
 * meaning, as removal moves the last box into the gap.
 */
#include "core/partial_renderer/dirty_region.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace i_tarno_core::item_rendering {

namespace {

float area(const Box& box) { return (box.max_x - box.min_x) * (box.max_y - box.min_y); }

Box united(const Box& a, const Box& b) {
  return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
          std::max(a.max_y, b.max_y)};
}

}  // namespace

void DirtyRegion::add_box(const Box& box) {
  if (box.is_empty()) return;
  // `i` stays put after a removal, so the box moved into the slot is tested too. Returning after a
  // removal loses nothing: a box that holds the new one also holds those the new one held.
  for (std::size_t i = 0; i < count;) {
    if (boxes[i].contains(box)) return;
    if (boxes[i].is_empty() || box.contains(boxes[i])) {
      boxes[i] = boxes[count - 1];
      --count;
      continue;
    }
    ++i;
  }
  if (count < boxes.size()) {
    boxes[count++] = box;
    return;
  }
  std::size_t best = 0;
  float best_growth = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // Merging (0, 0)–(10, 10) with (10, 0)–(20, 10) grows the first by 200 - 100 = 100.
    float growth = area(united(boxes[i], box)) - area(boxes[i]);
    // Unbounded boxes grow by NaN: never the best choice, unless nothing else is.
    if (std::isnan(growth)) growth = INFINITY;
    // The first box is taken whatever its growth, so `best` is valid even if all growths are
    // infinite.
    if (i == 0 || growth < best_growth) {
      best = i;
      best_growth = growth;
    }
  }
  boxes[best] = united(boxes[best], box);
}

DirtyRegion DirtyRegion::union_with(const DirtyRegion& other) const {
  DirtyRegion result = *this;
  for (const Box& box : other.boxes_in_use()) result.add_box(box);
  return result;
}

DirtyRegion DirtyRegion::intersection(const LogicalRect& rect) const {
  DirtyRegion result = *this;
  Box clip = Box::of(rect);
  for (std::size_t i = 0; i < result.count;) {
    Box& box = result.boxes[i];
    Box clipped{std::max(box.min_x, clip.min_x), std::max(box.min_y, clip.min_y), std::min(box.max_x, clip.max_x),
                std::min(box.max_y, clip.max_y)};
    if (!clipped.is_empty()) {
      box = clipped;
      ++i;
      continue;
    }
    // The box moved in from the end has not been clipped yet, so the same index is visited again.
    box = result.boxes[result.count - 1];
    --result.count;
  }
  return result;
}

bool DirtyRegion::draw_intersects(const LogicalRect& rect) const {
  Box r = Box::of(rect);
  return std::any_of(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(count), [&](const Box& b) {
    return b.min_x < r.max_x && r.min_x < b.max_x && b.min_y < r.max_y && r.min_y < b.max_y;
  });
}

std::string debug_string(const DirtyRegion& region) {
  std::string text = "[";
  for (std::size_t i = 0; i < region.count; ++i) {
    const Box& box = region.boxes[i];
    if (i > 0) text += ", ";
    text += fmt::format("({}, {})–({}, {})", box.min_x, box.min_y, box.max_x, box.max_y);
  }
  return text + "]";
}

std::optional<LogicalRect> screen_rect(const LogicalRect& rect, const Transform2D& t) {
  // The negated tests also reject a NaN width or height.
  if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !(rect.width > 0) || !(rect.height > 0)) return std::nullopt;
  if (t.m11 == 1 && t.m12 == 0 && t.m21 == 0 && t.m22 == 1)
    return LogicalRect{rect.x + t.m31, rect.y + t.m32, rect.width, rect.height};
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (auto [x, y] : {std::pair{rect.x, rect.y}, std::pair{rect.x + rect.width, rect.y},
                      std::pair{rect.x, rect.y + rect.height}, std::pair{rect.x + rect.width, rect.y + rect.height}}) {
    // A quarter turn (m12 = 1, m21 = -1, m11 = m22 = 0) maps a 10 by 20 rectangle at the origin to
    // x -20 to 0 and y 0 to 10.
    float sx = x * t.m11 + y * t.m21 + t.m31, sy = x * t.m12 + y * t.m22 + t.m32;
    min_x = std::min(min_x, sx);
    min_y = std::min(min_y, sy);
    max_x = std::max(max_x, sx);
    max_y = std::max(max_y, sy);
  }
  return LogicalRect{min_x, min_y, max_x - min_x, max_y - min_y};
}

}  // namespace i_tarno_core::item_rendering
