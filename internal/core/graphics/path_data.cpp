/*
 * Plays a stored path back as a sequence of draw events, whichever way the path is held.
 * `PathData::iter` turns elements and command text into one built form of verbs and points, while
 * prepared events keep their own two lists, and `PathEventIterator::next` picks the walk for the
 * form at hand. In the built form the iterator carries the pen position from one event to the
 * next; in the prepared form each segment brings its own start point. `TransformedPathIterator`
 * sits on top and maps the points of each event as it passes.
 */
#include "core/graphics/path_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include <fmt/format.h>

#include "core/debug_log.h"

namespace i_tarno_core::graphics {

// How many entries of `points` an event uses: a segment counts its start as well as its end, and
// an end event holds two points. Equality and the transform rely on this to stay off unused slots.
std::size_t PathDrawEvent::point_count() const {
  switch (kind) {
    case PathDrawEventKind::begin: return 1;
    case PathDrawEventKind::line: return 2;
    case PathDrawEventKind::quadratic: return 3;
    case PathDrawEventKind::cubic: return 4;
    case PathDrawEventKind::end: return 2;
  }
  return 0;
}

bool operator==(const PathDrawEvent& a, const PathDrawEvent& b) {
  if (a.kind != b.kind || a.close != b.close) return false;
  // The kinds are equal by now, so one count serves both sides. Unused slots may differ without
  // making the events unequal.
  return std::equal(a.points.begin(), a.points.begin() + a.point_count(), b.points.begin());
}

namespace {

i_tarno_common::BuiltPath build_elements(std::span<const PathElement> elements) {
  i_tarno_common::PathBuilder builder;
  for (const PathElement& element : elements) {
    // The final `else` treats whatever is not named before it as a close, so a new element type
    // needs a branch of its own.
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, PathMoveTo>)
            builder.move_to({e.x, e.y});
          else if constexpr (std::is_same_v<E, PathLineTo>)
            builder.line_to({e.x, e.y});
          else if constexpr (std::is_same_v<E, PathArcTo>)
            builder.arc_to(e.radius_x, e.radius_y, e.x_rotation, e.large_arc, e.sweep, {e.x, e.y});
          else if constexpr (std::is_same_v<E, PathCubicTo>)
            builder.cubic_to({e.control_1_x, e.control_1_y}, {e.control_2_x, e.control_2_y}, {e.x, e.y});
          else if constexpr (std::is_same_v<E, PathQuadraticTo>)
            builder.quadratic_to({e.control_x, e.control_y}, {e.x, e.y});
          else
            builder.close();
        },
        element);
  }
  return std::move(builder).build();
}

}  // namespace

PathEventIterator::PathEventIterator(SharedVector<PathEvent> events, SharedVector<i_tarno_common::PathPoint> points)
    : state_(Prepared{std::move(events), std::move(points)}) {}

// Both cursors start at 0; the pen position and the subpath's start are blank until the first
// begin verb sets them.
PathEventIterator::PathEventIterator(i_tarno_common::BuiltPath path) : state_(Built{std::move(path), 0, 0, {}, {}}) {}

std::optional<PathDrawEvent> PathEventIterator::next() {
  if (auto* prepared = std::get_if<Prepared>(&state_)) return next_prepared(*prepared);
  return next_built(std::get<Built>(state_));
}

// Points are consumed in list order with the start of each segment repeated: begin at A and a line
// to B need A, A, B, and the point cursor goes from 0 to 1 to 3.
std::optional<PathDrawEvent> PathEventIterator::next_prepared(Prepared& p) {
  if (p.event >= p.events.size()) return std::nullopt;
  PathEvent event = p.events[p.event++];
  std::span<const i_tarno_common::PathPoint> points = p.points.as_span();
  // Events that would read past the point list end the walk: the builders never make them.
  auto take = [&](std::size_t count) -> const i_tarno_common::PathPoint* {
    if (p.point + count > points.size()) return nullptr;
    const i_tarno_common::PathPoint* first = points.data() + p.point;
    p.point += count;
    return first;
  };
  switch (event) {
    case PathEvent::begin: {
      const i_tarno_common::PathPoint* q = take(1);
      if (q == nullptr) return std::nullopt;
      return PathDrawEvent::begin(q[0]);
    }
    case PathEvent::line: {
      const i_tarno_common::PathPoint* q = take(2);
      if (q == nullptr) return std::nullopt;
      return PathDrawEvent::line(q[0], q[1]);
    }
    case PathEvent::quadratic: {
      const i_tarno_common::PathPoint* q = take(3);
      if (q == nullptr) return std::nullopt;
      return PathDrawEvent::quadratic(q[0], q[1], q[2]);
    }
    case PathEvent::cubic: {
      const i_tarno_common::PathPoint* q = take(4);
      if (q == nullptr) return std::nullopt;
      return PathDrawEvent::cubic(q[0], q[1], q[2], q[3]);
    }
    case PathEvent::end_open:
    case PathEvent::end_closed:
      // Ending consumes no points, but an empty list has no first or last one to read.
      if (points.empty()) return std::nullopt;
      return PathDrawEvent::end(points.back(), points.front(), event == PathEvent::end_closed);
  }
  return std::nullopt;
}

// Each verb stores only its new points: begin and line one, quadratic two, cubic three, close and
// open end none. The path must hold as many points as its verbs ask for, since the indexing is
// unchecked. Begin (0,0), line (10,0), line (10,5), close gives a line from (0,0) to (10,0), one
// from (10,0) to (10,5), then an end from (10,5) to (0,0) with `close` set.
std::optional<PathDrawEvent> PathEventIterator::next_built(Built& b) {
  if (b.verb >= b.path.verbs.size()) return std::nullopt;
  const std::vector<i_tarno_common::PathPoint>& points = b.path.points;
  switch (b.path.verbs[b.verb++]) {
    case i_tarno_common::BuiltPath::Verb::begin:
      b.current = b.first = points[b.point++];
      return PathDrawEvent::begin(b.current);
    case i_tarno_common::BuiltPath::Verb::line: {
      i_tarno_common::PathPoint from = b.current;
      b.current = points[b.point++];
      return PathDrawEvent::line(from, b.current);
    }
    case i_tarno_common::BuiltPath::Verb::quadratic: {
      i_tarno_common::PathPoint from = b.current;
      i_tarno_common::PathPoint control = points[b.point];
      b.current = points[b.point + 1];
      b.point += 2;
      return PathDrawEvent::quadratic(from, control, b.current);
    }
    case i_tarno_common::BuiltPath::Verb::cubic: {
      i_tarno_common::PathPoint from = b.current;
      i_tarno_common::PathPoint control_1 = points[b.point], control_2 = points[b.point + 1];
      b.current = points[b.point + 2];
      b.point += 3;
      return PathDrawEvent::cubic(from, control_1, control_2, b.current);
    }
    case i_tarno_common::BuiltPath::Verb::close:
    case i_tarno_common::BuiltPath::Verb::end_open: {
      // The verb cursor has already moved on, hence the minus one.
      bool close = b.path.verbs[b.verb - 1] == i_tarno_common::BuiltPath::Verb::close;
      PathDrawEvent end = PathDrawEvent::end(b.current, b.first, close);
      // Done only after the end event has taken the last point. A segment that follows without a
      // new begin starts from the subpath's first point.
      b.current = b.first;
      return end;
    }
  }
  return std::nullopt;
}

std::optional<PathDrawEvent> TransformedPathIterator::next() {
  std::optional<PathDrawEvent> event = inner_.next();
  if (!event) return std::nullopt;
  // Changes the event's own copy of the points and leaves the stored path as it is.
  for (std::size_t i = 0; i < event->point_count(); ++i) event->points[i] = transform_.apply(event->points[i]);
  return event;
}

// A path of kind `none` gives no iterator. Elements are rebuilt and command text is parsed again
// on each call, so the cost grows with every new iteration.
std::optional<PathEventIterator> PathData::iter() const {
  switch (kind()) {
    case PathDataKind::none: return std::nullopt;
    case PathDataKind::elements: return PathEventIterator(build_elements(elements()->as_span()));
    case PathDataKind::events: {
      const Events& events = std::get<2>(value_);
      return PathEventIterator(events.events, events.points);
    }
    case PathDataKind::commands: {
      auto path = i_tarno_common::parse_path_commands(commands()->as_str());
      if (!path) {
        debug_log::log_message(
            fmt::format("Error while parsing path commands '{}': {}", commands()->as_str(), path.error()));
        // Commands that do not parse still give an iterator, a default-constructed one, so callers
        // cannot tell this case from the optional; the log has the reason.
        return PathEventIterator();
      }
      return PathEventIterator(std::move(*path));
    }
  }
  return std::nullopt;
}

// Compares the stored form, not the drawn shape: the same line held as elements and as commands is
// unequal, and so are the commands "M 0 0" and "M0,0", which are compared as text.
bool operator==(const PathData& a, const PathData& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case PathDataKind::none: return true;
    case PathDataKind::elements: {
      std::span<const PathElement> x = a.elements()->as_span(), y = b.elements()->as_span();
      // Both ends are passed for both ranges, so lists of different length are unequal and neither
      // is read past its end.
      return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    case PathDataKind::events: {
      const PathData::Events& x = std::get<2>(a.value_);
      const PathData::Events& y = std::get<2>(b.value_);
      return std::equal(x.events.begin(), x.events.end(), y.events.begin(), y.events.end()) &&
             std::equal(x.points.begin(), x.points.end(), y.points.begin(), y.points.end());
    }
    case PathDataKind::commands: return *a.commands() == *b.commands();
  }
  return false;
}

}  // namespace i_tarno_core::graphics
