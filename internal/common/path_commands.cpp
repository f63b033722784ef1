/*
 * Turns SVG path text into a flat list of verbs and points. CommandParser walks the text one
 * command at a time, resolves relative coordinates against the builder's current point and calls
 * the matching PathBuilder method. The builder appends to the path and opens sub-paths on demand,
 * so the parser keeps no sub-path state. Arcs get no verb of their own: they become cubics, or a
 * line when there is no usable ellipse. The first error ends the parse, and the partly built path
 * is dropped with the parser.
 */
#include "common/path_commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace i_tarno_common {

// After close() the current point is the old sub-path's first point, so in "M0 0 L5 0 Z L9 9" the
// second sub-path begins at 0,0.
void PathBuilder::ensure_open() {
  if (open_) return;
  path_.verbs.push_back(BuiltPath::Verb::begin);
  path_.points.push_back(current_);
  first_ = current_;
  open_ = true;
}

// Begins the sub-path at once, so a move-to with nothing drawn after it still leaves a begin and
// an end_open.
void PathBuilder::move_to(PathPoint to) {
  if (open_) path_.verbs.push_back(BuiltPath::Verb::end_open);
  // The flag and current_ have to change before ensure_open(), which does nothing while a sub-path
  // is open and takes its begin point from current_.
  open_ = false;
  current_ = to;
  ensure_open();
}

void PathBuilder::line_to(PathPoint to) {
  ensure_open();
  path_.verbs.push_back(BuiltPath::Verb::line);
  path_.points.push_back(to);
  current_ = to;
}

void PathBuilder::quadratic_to(PathPoint control, PathPoint to) {
  ensure_open();
  path_.verbs.push_back(BuiltPath::Verb::quadratic);
  path_.points.push_back(control);
  path_.points.push_back(to);
  current_ = to;
}

void PathBuilder::cubic_to(PathPoint control_1, PathPoint control_2, PathPoint to) {
  ensure_open();
  path_.verbs.push_back(BuiltPath::Verb::cubic);
  path_.points.push_back(control_1);
  path_.points.push_back(control_2);
  path_.points.push_back(to);
  current_ = to;
}

// Does nothing without an open sub-path, so a second close in a row adds no verb. The verb carries
// no point.
void PathBuilder::close() {
  if (!open_) return;
  path_.verbs.push_back(BuiltPath::Verb::close);
  open_ = false;
  current_ = first_;
}

// Ends a sub-path still open, then moves the path out; the builder is spent afterwards.
BuiltPath PathBuilder::build() && {
  if (open_) path_.verbs.push_back(BuiltPath::Verb::end_open);
  open_ = false;
  return std::move(path_);
}

// The endpoint-to-centre conversion of SVG's implementation notes, then at most a quarter
// turn per cubic (control distance 4/3 · tan(θ/4) of the radius).
void PathBuilder::arc_to(float radius_x, float radius_y, float x_rotation_degrees, bool large_arc, bool sweep,
                         PathPoint to) {
  PathPoint from = current_;
  if (from == to) return;
  double rx = std::fabs(static_cast<double>(radius_x)), ry = std::fabs(static_cast<double>(radius_y));
  // The negated comparison catches NaN as well as 0. A radius too large for a float arrives as
  // infinity and gives a line too.
  if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry)) {
    line_to(to);
    return;
  }
  double phi = static_cast<double>(x_rotation_degrees) * std::numbers::pi / 180.0;
  double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
  // Half the chord, next rotated into the ellipse's own axes. With the chord's midpoint as origin
  // the arc runs from (x1, y1) to (-x1, -y1).
  double dx = (from.x - to.x) / 2.0, dy = (from.y - to.y) / 2.0;
  double x1 = cos_phi * dx + sin_phi * dy, y1 = -sin_phi * dx + cos_phi * dy;
  // Above 1 the radii are too small to span the chord and grow until they just do: from 0,0 to
  // 10,0 with both radii 1, x1 is -5, lambda 25 and the scale 5, which gives a half circle of
  // radius 5.
  double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1) {
    double scale = std::sqrt(lambda);
    rx *= scale;
    ry *= scale;
  }
  double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After scaling up, the numerator is about 0 and rounding can make it negative; the clamp keeps
  // the square root from giving NaN.
  double factor = denominator == 0 ? 0 : std::sqrt(std::max(0.0, numerator / denominator));
  // Two ellipses pass through both ends, with centres on opposite sides of the chord; the two
  // flags pick the sign and so the centre.
  if (large_arc == sweep) factor = -factor;
  double cx1 = factor * rx * y1 / ry, cy1 = -factor * ry * x1 / rx;
  double cx = cos_phi * cx1 - sin_phi * cy1 + (from.x + to.x) / 2.0;
  double cy = sin_phi * cx1 + cos_phi * cy1 + (from.y + to.y) / 2.0;
  // Signed angle from u to v, between -π and π, from their cross and dot products; neither needs
  // unit length.
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  double theta = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // The angle found is at most half a turn, so its sign may contradict the sweep flag. A full turn
  // corrects it: -90° with sweep set becomes 270°.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // A rotation or an end that is not finite leaves no ellipse to turn on.
  if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)) {
    line_to(to);
    return;
  }
  // The small subtraction keeps rounding noise from costing a segment: a quarter turn that comes
  // out a hair above π/2 stays one cubic, and a half turn two.
  int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
  double step = delta / segments;
  // Takes the sign of step, so control points lie along the direction of travel for either sweep.
  // A quarter turn gives about 0.552.
  double k = 4.0 / 3.0 * std::tan(step / 4);
  auto point = [&](double t) {
    double ex = rx * std::cos(t), ey = ry * std::sin(t);
    return PathPoint{static_cast<float>(cos_phi * ex - sin_phi * ey + cx),
                     static_cast<float>(sin_phi * ex + cos_phi * ey + cy)};
  };
  // The ellipse's tangent at t, scaled by k and rotated with the points.
  auto tangent = [&](double t, double scale) {
    double tx = -rx * std::sin(t) * scale, ty = ry * std::cos(t) * scale;
    return PathPoint{static_cast<float>(cos_phi * tx - sin_phi * ty), static_cast<float>(sin_phi * tx + cos_phi * ty)};
  };
  for (int i = 0; i < segments; ++i) {
    double t1 = theta + step * i, t2 = t1 + step;
    PathPoint p1 = point(t1), p2 = point(t2);
    // The second control point lies before its end point, hence the negated scale.
    PathPoint d1 = tangent(t1, k), d2 = tangent(t2, -k);
    // The last segment ends exactly where the arc was asked to.
    PathPoint end = i + 1 == segments ? to : p2;
    cubic_to({p1.x + d1.x, p1.y + d1.y}, {p2.x + d2.x, p2.y + d2.y}, end);
  }
}

namespace {

// Good for one parse(): position_ only moves forward and success empties builder_. The text is
// viewed, not copied, so it has to outlive the parser.
class CommandParser {
 public:
  explicit CommandParser(std::string_view text) : text_(text) {}

  // Text that is empty or holds only separators gives an empty path, not an error.
  tl::expected<BuiltPath, std::string> parse() {
    skip_separators();
    if (at_end()) return std::move(builder_).build();
    if (!is_command(peek()) || (std::toupper(peek()) != 'M'))
      return tl::unexpected(fmt::format("a path must start with a move-to command, at offset {}", position_));
    char command = 0;
    while (true) {
      skip_separators();
      if (at_end()) break;
      // Without a new letter the last command repeats on the arguments that follow: "L1 1 2 2"
      // draws two lines. Z is barred from this because it reads no arguments, so repeating it
      // would never advance.
      if (is_command(peek())) {
        command = peek();
        ++position_;
      } else if (command == 0 || std::toupper(command) == 'Z') {
        return tl::unexpected(fmt::format("expected a command at offset {}", position_));
      }
      auto result = run(command);
      if (!result) return tl::unexpected(result.error());
      // A move-to repeats as line-to.
      if (command == 'M') command = 'L';
      if (command == 'm') command = 'l';
    }
    return std::move(builder_).build();
  }

 private:
  static bool is_command(char c) { return std::string_view("MmLlHhVvCcSsQqTtAaZz").find(c) != std::string_view::npos; }
  bool at_end() const { return position_ >= text_.size(); }
  char peek() const { return text_[position_]; }

  void skip_separators() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r' || peek() == '\f' ||
                         peek() == ','))
      ++position_;
  }

  // Ends where the number can't go on, so no separator is needed: "1-2" reads as 1 and -2, "0.5.5"
  // as 0.5 and 0.5. On failure only separators have been skipped.
  tl::expected<float, std::string> number() {
    skip_separators();
    std::size_t start = position_;
    std::size_t i = position_;
    auto digit = [&](std::size_t at) { return at < text_.size() && text_[at] >= '0' && text_[at] <= '9'; };
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    bool digits = false;
    while (digit(i)) ++i, digits = true;
    if (i < text_.size() && text_[i] == '.') {
      ++i;
      while (digit(i)) ++i, digits = true;
    }
    if (!digits) return tl::unexpected(fmt::format("expected a number at offset {}", start));
    // The exponent counts only when a digit follows it; otherwise the "e" stays unread and the
    // number ends before it.
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
      std::size_t exponent = i + 1;
      if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) ++exponent;
      if (digit(exponent)) {
        i = exponent;
        while (digit(i)) ++i;
      }
    }
    // strtof needs a terminating null, which a view into the middle of the text lacks.
    std::string digits_text(text_.substr(start, i - start));
    position_ = i;
    return std::strtof(digits_text.c_str(), nullptr);
  }

  // Takes exactly one character, so flags may run into what follows: "0110" yields the flags 0 and
  // 1, then the number 10.
  tl::expected<bool, std::string> flag() {
    skip_separators();
    if (!at_end() && (peek() == '0' || peek() == '1')) return text_[position_++] == '1';
    return tl::unexpected(fmt::format("expected a flag (0 or 1) at offset {}", position_));
  }

  // The builder moves only once a command is complete, so all the relative points of one curve are
  // offsets from the same start.
  tl::expected<PathPoint, std::string> point(bool relative) {
    auto x = number();
    if (!x) return tl::unexpected(x.error());
    auto y = number();
    if (!y) return tl::unexpected(y.error());
    PathPoint p{*x, *y};
    if (relative) p = {p.x + builder_.current().x, p.y + builder_.current().y};
    return p;
  }

  // Reads all arguments of one command before it calls the builder, so a failure never leaves half
  // a command in the path. Each case also sets or clears last_control_, on which a following S or
  // T depends.
  tl::expected<void, std::string> run(char command) {
    bool relative = std::islower(static_cast<unsigned char>(command)) != 0;
    PathPoint current = builder_.current();
    switch (std::toupper(command)) {
      case 'M': {
        auto to = point(relative);
        if (!to) return tl::unexpected(to.error());
        builder_.move_to(*to);
        last_control_.reset();
        return {};
      }
      case 'L': {
        auto to = point(relative);
        if (!to) return tl::unexpected(to.error());
        builder_.line_to(*to);
        last_control_.reset();
        return {};
      }
      case 'H':
      case 'V': {
        auto value = number();
        if (!value) return tl::unexpected(value.error());
        PathPoint to = current;
        // Refers into `to`, a copy of the current point, so the other coordinate keeps its value.
        float& coordinate = std::toupper(command) == 'H' ? to.x : to.y;
        coordinate = relative ? coordinate + *value : *value;
        builder_.line_to(to);
        last_control_.reset();
        return {};
      }
      case 'C':
      case 'S': {
        PathPoint control_1 = reflected(cubic_control, current);
        if (std::toupper(command) == 'C') {
          auto c1 = point(relative);
          if (!c1) return tl::unexpected(c1.error());
          control_1 = *c1;
        }
        auto control_2 = point(relative);
        if (!control_2) return tl::unexpected(control_2.error());
        auto to = point(relative);
        if (!to) return tl::unexpected(to.error());
        builder_.cubic_to(control_1, *control_2, *to);
        last_control_ = {cubic_control, *control_2};
        return {};
      }
      case 'Q':
      case 'T': {
        PathPoint control = reflected(quadratic_control, current);
        if (std::toupper(command) == 'Q') {
          auto c = point(relative);
          if (!c) return tl::unexpected(c.error());
          control = *c;
        }
        auto to = point(relative);
        if (!to) return tl::unexpected(to.error());
        builder_.quadratic_to(control, *to);
        // For T this is the mirrored point itself, so a chain goes on from it: after "M0 0 Q5 5 10
        // 0 T20 0" the control is 15,-5, and a further "T30 0" uses 25,5.
        last_control_ = {quadratic_control, control};
        return {};
      }
      case 'A': {
        auto rx = number();
        if (!rx) return tl::unexpected(rx.error());
        auto ry = number();
        if (!ry) return tl::unexpected(ry.error());
        auto rotation = number();
        if (!rotation) return tl::unexpected(rotation.error());
        auto large_arc = flag();
        if (!large_arc) return tl::unexpected(large_arc.error());
        auto sweep = flag();
        if (!sweep) return tl::unexpected(sweep.error());
        auto to = point(relative);
        if (!to) return tl::unexpected(to.error());
        builder_.arc_to(*rx, *ry, *rotation, *large_arc, *sweep, *to);
        last_control_.reset();
        return {};
      }
      case 'Z':
        builder_.close();
        last_control_.reset();
        return {};
    }
    // Each letter is_command() accepts has a case above, so only a letter added there but not here
    // would get this far.
    return tl::unexpected(fmt::format("unknown command '{}' at offset {}", command, position_ - 1));
  }

  enum ControlKind { cubic_control, quadratic_control };
  // The previous curve's last control point mirrored through the current point, when the
  // previous command was a curve of the same kind; else the current point.
  PathPoint reflected(ControlKind kind, PathPoint current) const {
    if (!last_control_ || last_control_->first != kind) return current;
    PathPoint c = last_control_->second;
    return {2 * current.x - c.x, 2 * current.y - c.y};
  }

  std::string_view text_;
  std::size_t position_ = 0;
  PathBuilder builder_;
  // In absolute coordinates; set by the four curve commands and empty after any other.
  std::optional<std::pair<ControlKind, PathPoint>> last_control_;
};

}  // namespace

tl::expected<BuiltPath, std::string> parse_path_commands(std::string_view commands) {
  return CommandParser(commands).parse();
}

}  // namespace i_tarno_common
