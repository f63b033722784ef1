// Lengths in logical pixels, the value type of geometry properties.
#pragma once

namespace i_tarno_core {

struct LogicalLength {
  float value = 0;

  friend bool operator==(LogicalLength a, LogicalLength b) { return a.value == b.value; }
  friend LogicalLength operator+(LogicalLength a, LogicalLength b) { return {a.value + b.value}; }
  friend LogicalLength operator-(LogicalLength a, LogicalLength b) { return {a.value - b.value}; }
  friend LogicalLength operator*(LogicalLength a, float factor) { return {a.value * factor}; }
};

}  // namespace i_tarno_core
