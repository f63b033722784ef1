/*
 * Computes axis-aligned rectangles by finding the extreme edges of its inputs and turning them
 * back into origin and size: the bounding box of a transformed rectangle, and the union and
 * intersection of two.
 */
#include "core/logical_geometry.h"

#include <algorithm>

namespace i_tarno_core {

LogicalRect ItemTransform::map_rect(LogicalRect rect) const {
  const LogicalPosition corners[] = {map({rect.x, rect.y}), map({rect.x + rect.width, rect.y}),
                                     map({rect.x, rect.y + rect.height}),
                                     map({rect.x + rect.width, rect.y + rect.height})};
  float left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
  for (const LogicalPosition& corner : corners) {
    left = std::min(left, corner.x);
    right = std::max(right, corner.x);
    top = std::min(top, corner.y);
    bottom = std::max(bottom, corner.y);
  }
  return {left, top, right - left, bottom - top};
}

LogicalRect rect_union(LogicalRect a, LogicalRect b) {
  // Without these checks an empty rectangle at (0, 0) would stretch the union to the origin.
  if (is_empty(b)) return a;
  if (is_empty(a)) return b;
  const float left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const float right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

LogicalRect rect_intersection(LogicalRect a, LogicalRect b) {
  const float left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const float right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  // Disjoint inputs give a negative size: x ranges 0 to 10 and 20 to 30 make left 20, right 10 and
  // width -10, which counts as empty.
  const LogicalRect result{left, top, right - left, bottom - top};
  return is_empty(result) ? LogicalRect{} : result;
}

}  // namespace i_tarno_core
