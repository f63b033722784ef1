// SVG path data: the command grammar of the "d" attribute and a builder
// that turns it into begin, line, curve and end steps. Both the compiler
// (literal commands, ahead of time) and the run time (commands computed by
// bindings) parse with it, so a path draws the same either way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace i_tarno_common {

struct PathPoint {
  float x = 0, y = 0;
  friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

// Verbs and points of a path built from elements or commands; every sub-path ends with an
// explicit end verb, so iteration needs no look-ahead.
struct BuiltPath {
  enum class Verb : std::uint8_t { begin, line, quadratic, cubic, close, end_open };
  std::vector<Verb> verbs;
  std::vector<PathPoint> points;
};

// Builds a path with SVG's rules: drawing without an open sub-path begins one at the
// current point, a new begin ends the open sub-path, closing returns to the sub-path's
// first point.
class PathBuilder {
 public:
  void move_to(PathPoint to);
  void line_to(PathPoint to);
  void quadratic_to(PathPoint control, PathPoint to);
  void cubic_to(PathPoint control_1, PathPoint control_2, PathPoint to);
  // An SVG elliptical arc from the current point, as cubic curves; a line when a radius is
  // 0, nothing when it ends where it starts.
  void arc_to(float radius_x, float radius_y, float x_rotation_degrees, bool large_arc, bool sweep, PathPoint to);
  void close();
  PathPoint current() const { return current_; }
  BuiltPath build() &&;

 private:
  void ensure_open();
  BuiltPath path_;
  PathPoint current_, first_;
  bool open_ = false;
};

// The SVG path grammar (M L H V C S Q T A Z, upper case absolute, lower case relative, with
// implicit repetition). The error says what was expected and at which byte offset.
tl::expected<BuiltPath, std::string> parse_path_commands(std::string_view commands);

}  // namespace i_tarno_common
