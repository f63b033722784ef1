// PathData: the value of a path, as the `Path` item draws it and the language's path values
// hold it: nothing, path elements, prepared events with their points, or SVG path-command
// text. Renderers never read it directly; they walk its drawing events through a
// `PathEventIterator`, optionally mapped by a `TransformedPathIterator`.
//
// Elements and commands are first built into verbs and points (arcs become cubic curves,
// as SVG draws them); commands that fail to parse are reported through the debug log and
// give an empty path. Prepared events are walked as they stand: their end events carry the
// first and last point of the whole point list, not of the sub-path. UI-thread values whose
// shared vectors may be dropped anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "common/path_commands.h"
#include "core/sharedvector/shared_vector.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::graphics {

// The SVG command parser and path builder are shared with the compiler,
// which parses literal commands ahead of time.

struct PathMoveTo {
  float x = 0, y = 0;
  friend bool operator==(const PathMoveTo&, const PathMoveTo&) = default;
};
struct PathLineTo {
  float x = 0, y = 0;
  friend bool operator==(const PathLineTo&, const PathLineTo&) = default;
};
struct PathArcTo {
  float x = 0, y = 0, radius_x = 0, radius_y = 0, x_rotation = 0;
  bool large_arc = false, sweep = false;
  friend bool operator==(const PathArcTo&, const PathArcTo&) = default;
};
struct PathCubicTo {
  float control_1_x = 0, control_1_y = 0, control_2_x = 0, control_2_y = 0, x = 0, y = 0;
  friend bool operator==(const PathCubicTo&, const PathCubicTo&) = default;
};
struct PathQuadraticTo {
  float control_x = 0, control_y = 0, x = 0, y = 0;
  friend bool operator==(const PathQuadraticTo&, const PathQuadraticTo&) = default;
};
struct PathClose {
  friend bool operator==(const PathClose&, const PathClose&) = default;
};

// One element of the language's path syntax; floats compare as floats (NaN equals nothing).
using PathElement = std::variant<PathMoveTo, PathLineTo, PathArcTo, PathCubicTo, PathQuadraticTo, PathClose>;

// The codes of prepared events. Each takes its points from the point list in order:
// begin 1 (the start), line 2 (from, to), quadratic 3, cubic 4, the ends none.
enum class PathEvent : std::uint32_t { begin, line, quadratic, cubic, end_open, end_closed };

enum class PathDrawEventKind : std::uint8_t { begin, line, quadratic, cubic, end };

// A drawing event. `points` holds: begin (at); line (from, to); quadratic (from, control,
// to); cubic (from, control 1, control 2, to); end (last, first), with `close`.
struct PathDrawEvent {
  PathDrawEventKind kind = PathDrawEventKind::begin;
  std::array<i_tarno_common::PathPoint, 4> points{};
  bool close = false;

  static PathDrawEvent begin(i_tarno_common::PathPoint at) { return {PathDrawEventKind::begin, {at}, false}; }
  static PathDrawEvent line(i_tarno_common::PathPoint from, i_tarno_common::PathPoint to) {
    return {PathDrawEventKind::line, {from, to}, false};
  }
  static PathDrawEvent quadratic(i_tarno_common::PathPoint from, i_tarno_common::PathPoint control,
                                 i_tarno_common::PathPoint to) {
    return {PathDrawEventKind::quadratic, {from, control, to}, false};
  }
  static PathDrawEvent cubic(i_tarno_common::PathPoint from, i_tarno_common::PathPoint control_1,
                             i_tarno_common::PathPoint control_2, i_tarno_common::PathPoint to) {
    return {PathDrawEventKind::cubic, {from, control_1, control_2, to}, false};
  }
  static PathDrawEvent end(i_tarno_common::PathPoint last, i_tarno_common::PathPoint first, bool close) {
    return {PathDrawEventKind::end, {last, first}, close};
  }
  // How many of `points` the kind uses.
  std::size_t point_count() const;

  friend bool operator==(const PathDrawEvent& a, const PathDrawEvent& b);
};

class PathEventIterator {
 public:
  // Over prepared events.
  PathEventIterator(SharedVector<PathEvent> events, SharedVector<i_tarno_common::PathPoint> points);
  // Over a built path.
  explicit PathEventIterator(i_tarno_common::BuiltPath path);
  // Nothing.
  PathEventIterator() : PathEventIterator(i_tarno_common::BuiltPath{}) {}

  std::optional<PathDrawEvent> next();

 private:
  struct Prepared {
    SharedVector<PathEvent> events;
    SharedVector<i_tarno_common::PathPoint> points;
    std::size_t event = 0, point = 0;
  };
  struct Built {
    i_tarno_common::BuiltPath path;
    std::size_t verb = 0, point = 0;
    i_tarno_common::PathPoint current, first;
  };
  std::optional<PathDrawEvent> next_prepared(Prepared& prepared);
  std::optional<PathDrawEvent> next_built(Built& built);
  std::variant<Prepared, Built> state_;
};

// Points map to (x × m11 + y × m21 + m31, x × m12 + y × m22 + m32).
struct PathTransform {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, m31 = 0, m32 = 0;
  i_tarno_common::PathPoint apply(i_tarno_common::PathPoint p) const {
    return {p.x * m11 + p.y * m21 + m31, p.x * m12 + p.y * m22 + m32};
  }
};

class TransformedPathIterator {
 public:
  TransformedPathIterator(PathEventIterator inner, PathTransform transform)
      : inner_(std::move(inner)), transform_(transform) {}
  // The kind and the close flag pass through unchanged.
  std::optional<PathDrawEvent> next();

 private:
  PathEventIterator inner_;
  PathTransform transform_;
};

// What renderers draw of a path item: its events transformed to fit the item, and the
// offset from the item's origin at which to draw them.
struct FittedPathEvents {
  i_tarno_common::PathPoint offset;
  TransformedPathIterator events;
};

enum class PathDataKind : std::uint8_t { none, elements, events, commands };

class PathData {
 public:
  PathData() = default;
  static PathData from_elements(SharedVector<PathElement> elements) {
    return PathData(Value(std::in_place_index<1>, std::move(elements)));
  }
  static PathData from_events(SharedVector<PathEvent> events, SharedVector<i_tarno_common::PathPoint> points) {
    return PathData(Value(std::in_place_index<2>, Events{std::move(events), std::move(points)}));
  }
  static PathData from_commands(string::SharedString commands) {
    return PathData(Value(std::in_place_index<3>, std::move(commands)));
  }

  PathDataKind kind() const { return static_cast<PathDataKind>(value_.index()); }
  bool is_empty() const { return kind() == PathDataKind::none; }
  const SharedVector<PathElement>* elements() const { return std::get_if<1>(&value_); }
  const string::SharedString* commands() const { return std::get_if<3>(&value_); }

  // The drawing events; none for the empty path. Commands that fail to parse are logged
  // ("Error while parsing path commands '...': ...") and give an iterator without events.
  std::optional<PathEventIterator> iter() const;

  friend bool operator==(const PathData& a, const PathData& b);

 private:
  struct Events {
    SharedVector<PathEvent> events;
    SharedVector<i_tarno_common::PathPoint> points;
  };
  using Value = std::variant<std::monostate, SharedVector<PathElement>, Events, string::SharedString>;
  explicit PathData(Value value) : value_(std::move(value)) {}
  Value value_;
};

}  // namespace i_tarno_core::graphics
