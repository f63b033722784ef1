// PathData: the commands of a Path item, as elements of the language's path syntax.
// "No path" is the empty element list. Compared by value.
#pragma once

#include <vector>

namespace i_tarno_core::graphics {

enum class PathElementKind { move_to, line_to, arc_to, cubic_to, quadratic_to, close };

// One command with its coordinates; only the ones the kind uses are meaningful.
struct PathElement {
  PathElementKind kind = PathElementKind::move_to;
  float x = 0, y = 0;
  float control_1_x = 0, control_1_y = 0, control_2_x = 0, control_2_y = 0;
  friend bool operator==(const PathElement&, const PathElement&) = default;
};

struct PathData {
  std::vector<PathElement> elements;
  bool is_empty() const { return elements.empty(); }
  friend bool operator==(const PathData&, const PathData&) = default;
};

}  // namespace i_tarno_core::graphics
