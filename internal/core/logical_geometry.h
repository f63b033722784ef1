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

}  // namespace i_tarno_core
