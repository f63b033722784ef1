// Points, sizes and edge insets in logical pixels, the structured geometry values of
// native item properties. Equality is IEEE per component: a NaN never compares equal.
#pragma once

namespace i_tarno_core {

struct LogicalPosition {
  float x = 0, y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct LogicalSize {
  float width = 0, height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// A rectangle: origin and size.
struct LogicalRect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const LogicalRect&, const LogicalRect&) = default;
};

struct Edges {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Edges&, const Edges&) = default;
};

// A 2D affine transform of logical coordinates: x' = x·m11 + y·m21 + m31,
// y' = x·m12 + y·m22 + m32. `a.then(b)` applies a first, then b.
struct ItemTransform {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, m31 = 0, m32 = 0;

  static constexpr ItemTransform translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
  constexpr LogicalPosition map(LogicalPosition p) const {
    return {p.x * m11 + p.y * m21 + m31, p.x * m12 + p.y * m22 + m32};
  }
  constexpr ItemTransform then(const ItemTransform& next) const {
    return {m11 * next.m11 + m12 * next.m21,       m11 * next.m12 + m12 * next.m22,
            m21 * next.m11 + m22 * next.m21,       m21 * next.m12 + m22 * next.m22,
            m31 * next.m11 + m32 * next.m21 + next.m31, m31 * next.m12 + m32 * next.m22 + next.m32};
  }
  // The bounding box of the rectangle's four mapped corners.
  LogicalRect map_rect(LogicalRect rect) const;
  friend bool operator==(const ItemTransform&, const ItemTransform&) = default;
};

// Empty: width or height not greater than 0 (NaN counts as empty).
inline bool is_empty(LogicalRect rect) { return !(rect.width > 0) || !(rect.height > 0); }
// Ignores an empty operand (two empty ones give the first).
LogicalRect rect_union(LogicalRect a, LogicalRect b);
// The all-zero rectangle when nothing is left.
LogicalRect rect_intersection(LogicalRect a, LogicalRect b);

}  // namespace i_tarno_core
