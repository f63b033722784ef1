// Path values: the drawing events of prepared events, of elements and of SVG commands, the
// transform that maps them, and value equality.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/graphics/path_data.h"

namespace i_tarno_core::graphics {

// GoogleTest finds PrintTo through the namespace of the event type, so it stands in graphics and
// not in the unnamed namespace below.
inline void PrintTo(const PathDrawEvent& e, std::ostream* out) {
  // Indexed by the numeric value of the kind: the names must keep the order of PathDrawEventKind,
  // and a further kind needs a name here or the lookup reads past the array.
  static const char* names[] = {"begin", "line", "quadratic", "cubic", "end"};
  *out << names[static_cast<int>(e.kind)];
  for (std::size_t i = 0; i < e.point_count(); ++i) *out << " (" << e.points[i].x << ", " << e.points[i].y << ")";
  if (e.kind == PathDrawEventKind::end) *out << (e.close ? " closed" : " open");
}

namespace {

using Events = std::vector<PathDrawEvent>;

Events collect(PathEventIterator iterator) {
  Events events;
  while (auto event = iterator.next()) events.push_back(*event);
  return events;
}

// A path that has no iterator and one whose iterator yields nothing both give an empty list; a
// test that has to tell them apart must call iter() itself.
Events collect(const PathData& path) {
  auto iterator = path.iter();
  return iterator ? collect(std::move(*iterator)) : Events{};
}

PathData prepared(std::initializer_list<PathEvent> events, std::initializer_list<i_tarno_common::PathPoint> points) {
  return PathData::from_events(SharedVector<PathEvent>(events), SharedVector<i_tarno_common::PathPoint>(points));
}

TEST(PathData, PreparedEventsEndWithTheWholeListsEnds) {
  Events one = collect(prepared({PathEvent::begin, PathEvent::line, PathEvent::end_closed}, {{0, 0}, {0, 0}, {10, 0}}));
  EXPECT_EQ(one, (Events{PathDrawEvent::begin({0, 0}), PathDrawEvent::line({0, 0}, {10, 0}),
                    PathDrawEvent::end({10, 0}, {0, 0}, true)}));
  Events two = collect(prepared({PathEvent::begin, PathEvent::end_open, PathEvent::begin, PathEvent::quadratic,
                                 PathEvent::end_closed},
                                {{1, 1}, {5, 5}, {5, 5}, {6, 6}, {7, 7}}));
  ASSERT_EQ(two.size(), 5u);
  // The first sub-path holds only (1, 1), yet its end reports (7, 7) and (1, 1), the last and the
  // first point of the whole list, just as the second end does.
  EXPECT_EQ(two[1], PathDrawEvent::end({7, 7}, {1, 1}, false));
  EXPECT_EQ(two[3], PathDrawEvent::quadratic({5, 5}, {6, 6}, {7, 7}));
  EXPECT_EQ(two[4], PathDrawEvent::end({7, 7}, {1, 1}, true));
}

TEST(PathData, ElementsBuildSubPaths) {
  auto elements = [](std::initializer_list<PathElement> list) {
    return PathData::from_elements(SharedVector<PathElement>(list));
  };
  // A line after a close opens a new sub-path at the start of the closed one, here (1, 2). The
  // list runs out while that sub-path is open, which adds an end that is not closed.
  EXPECT_EQ(collect(elements({PathMoveTo{1, 2}, PathLineTo{3, 4}, PathClose{}, PathLineTo{5, 6}})),
            (Events{PathDrawEvent::begin({1, 2}), PathDrawEvent::line({1, 2}, {3, 4}),
                    PathDrawEvent::end({3, 4}, {1, 2}, true), PathDrawEvent::begin({1, 2}),
                    PathDrawEvent::line({1, 2}, {5, 6}), PathDrawEvent::end({5, 6}, {1, 2}, false)}));
  // A move ends the open sub-path before it begins the next, and a move with nothing after it
  // still gives a begin and an end at the same point.
  EXPECT_EQ(collect(elements({PathMoveTo{0, 0}, PathCubicTo{1, 2, 3, 4, 5, 6}, PathMoveTo{9, 9}})),
            (Events{PathDrawEvent::begin({0, 0}), PathDrawEvent::cubic({0, 0}, {1, 2}, {3, 4}, {5, 6}),
                    PathDrawEvent::end({5, 6}, {0, 0}, false), PathDrawEvent::begin({9, 9}),
                    PathDrawEvent::end({9, 9}, {9, 9}, false)}));
}

TEST(PathData, ArcsBecomeCubicsOnTheEllipse) {
  struct Case {
    const char* name;
    PathArcTo arc;
    std::size_t cubics;
  };
  // An arc gets one cubic per quarter turn or part of one: 90° gives 1, 180° gives 2 and 270°
  // gives 3. Radii of 1 cannot span a chord of 20, so they grow to 10 and the arc becomes a half
  // circle. The rotated ellipse turns by about 46° and needs 1.
  const Case cases[] = {
      {"quarter circle", {10, 10, 10, 10, 0, false, true}, 1},
      {"half circle", {20, 0, 10, 10, 0, false, true}, 2},
      {"large arc of a quarter", {10, 10, 10, 10, 0, true, true}, 3},
      {"radii too small are scaled up", {20, 0, 1, 1, 0, false, false}, 2},
      {"rotated ellipse", {10, 10, 20, 10, 30, false, true}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    i_tarno_common::PathBuilder builder;
    builder.move_to({0, 0});
    builder.arc_to(c.arc.radius_x, c.arc.radius_y, c.arc.x_rotation, c.arc.large_arc, c.arc.sweep, {c.arc.x, c.arc.y});
    Events events = collect(PathEventIterator(std::move(builder).build()));
    // Two more than the cubics, for the begin at index 0 and the end; the last cubic is therefore
    // at index c.cubics.
    ASSERT_EQ(events.size(), c.cubics + 2);
    for (std::size_t i = 1; i <= c.cubics; ++i) EXPECT_EQ(events[i].kind, PathDrawEventKind::cubic);
    // Compared exactly: the last cubic must end on the requested point itself, not on one that
    // trigonometry brought close to it.
    EXPECT_EQ(events[c.cubics].points[3], (i_tarno_common::PathPoint{c.arc.x, c.arc.y}));
  }
  // Without sweep, the quarter circle from (0, 0) to (10, 10) turns about (10, 0): its
  // control points lie at 0.5523 of the radius along the tangents.
  i_tarno_common::PathBuilder builder;
  builder.move_to({0, 0});
  builder.arc_to(10, 10, 0, false, false, {10, 10});
  Events quarter = collect(PathEventIterator(std::move(builder).build()));
  ASSERT_EQ(quarter[1].kind, PathDrawEventKind::cubic);
  // The tangent at (0, 0) is vertical, so the first control point is (0, 5.5228). The one at (10,
  // 10) is horizontal, which puts the second at 10 - 5.5228 = 4.4772.
  EXPECT_NEAR(quarter[1].points[1].x, 0.0f, 1e-3);
  EXPECT_NEAR(quarter[1].points[1].y, 5.5228f, 1e-3);
  EXPECT_NEAR(quarter[1].points[2].x, 4.4772f, 1e-3);
  EXPECT_NEAR(quarter[1].points[2].y, 10.0f, 1e-3);
}

TEST(PathData, ArcsThatDegenerate) {
  i_tarno_common::PathBuilder builder;
  builder.move_to({0, 0});
  // A radius of 0 turns the first arc into a line to (3, 4). The second arc starts and ends there
  // and adds no event, so a single line remains.
  builder.arc_to(0, 5, 0, false, false, {3, 4});
  builder.arc_to(5, 5, 0, false, false, {3, 4});
  EXPECT_EQ(collect(PathEventIterator(std::move(builder).build())),
            (Events{PathDrawEvent::begin({0, 0}), PathDrawEvent::line({0, 0}, {3, 4}),
                    PathDrawEvent::end({3, 4}, {0, 0}, false)}));
}

// A rotation or an end point that is not finite leaves no ellipse to turn on: a line, as
// for a radius of 0.
TEST(PathData, ArcsOfNumbersNotFiniteAreLines) {
  const float infinite = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float rotation;
    i_tarno_common::PathPoint to;
  };
  const Case cases[] = {
      {"infinite rotation", infinite, {3, 4}},
      {"rotation not a number", nan, {3, 4}},
      {"infinite end", 0, {infinite, 4}},
      {"end not a number", 0, {3, nan}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    i_tarno_common::PathBuilder builder;
    builder.move_to({0, 0});
    builder.arc_to(5, 5, c.rotation, false, false, c.to);
    Events events = collect(PathEventIterator(std::move(builder).build()));
    ASSERT_EQ(events.size(), 3u);
    // Only the kind is compared, because an end point that holds NaN is unequal even to itself.
    EXPECT_EQ(events[1].kind, PathDrawEventKind::line);
  }
}

TEST(PathData, SvgCommands) {
  struct Case {
    const char* commands;
    Events events;
  };
  // The cases also cover implied commands and points. In "m1,2 3,4" the second pair is a relative
  // line to (4, 6). T mirrors the control point (5, 5) about (10, 0) to get (15, -5), and S
  // mirrors (2, 3) about (4, 4) to get (6, 5); without a cubic before it, S uses the current
  // point. A sign or a second dot starts a new number, so "1.5.25" reads as 1.5 and 0.25.
  const Case cases[] = {
      {"", {}},
      {"M 1 2 L 3 4 Z",
       {PathDrawEvent::begin({1, 2}), PathDrawEvent::line({1, 2}, {3, 4}), PathDrawEvent::end({3, 4}, {1, 2}, true)}},
      {"m1,2 3,4 h5v-1",
       {PathDrawEvent::begin({1, 2}), PathDrawEvent::line({1, 2}, {4, 6}), PathDrawEvent::line({4, 6}, {9, 6}),
        PathDrawEvent::line({9, 6}, {9, 5}), PathDrawEvent::end({9, 5}, {1, 2}, false)}},
      {"M0 0Q5 5 10 0T20 0",
       {PathDrawEvent::begin({0, 0}), PathDrawEvent::quadratic({0, 0}, {5, 5}, {10, 0}),
        PathDrawEvent::quadratic({10, 0}, {15, -5}, {20, 0}), PathDrawEvent::end({20, 0}, {0, 0}, false)}},
      {"M0 0C0 1 2 3 4 4S8 8 9 9",
       {PathDrawEvent::begin({0, 0}), PathDrawEvent::cubic({0, 0}, {0, 1}, {2, 3}, {4, 4}),
        PathDrawEvent::cubic({4, 4}, {6, 5}, {8, 8}, {9, 9}), PathDrawEvent::end({9, 9}, {0, 0}, false)}},
      {"M0 0S1 1 2 2",
       {PathDrawEvent::begin({0, 0}), PathDrawEvent::cubic({0, 0}, {0, 0}, {1, 1}, {2, 2}),
        PathDrawEvent::end({2, 2}, {0, 0}, false)}},
      {"M.5-1e1 1.5.25",
       {PathDrawEvent::begin({0.5f, -10}), PathDrawEvent::line({0.5f, -10}, {1.5f, 0.25f}),
        PathDrawEvent::end({1.5f, 0.25f}, {0.5f, -10}, false)}},
      {"M0 0 z m 1 1 l 1 0",
       {PathDrawEvent::begin({0, 0}), PathDrawEvent::end({0, 0}, {0, 0}, true), PathDrawEvent::begin({1, 1}),
        PathDrawEvent::line({1, 1}, {2, 1}), PathDrawEvent::end({2, 1}, {1, 1}, false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    EXPECT_EQ(collect(PathData::from_commands(c.commands)), c.events);
  }
  // Packed arc flags.
  Events arc = collect(PathData::from_commands("M0 0a10 10 0 0010 10"));
  // An arc flag is a single digit, so "0010" reads as flag 0, flag 0 and the number 10. Read as
  // one number it would leave the arc short of values.
  ASSERT_EQ(arc.size(), 3u);
  EXPECT_EQ(arc[1].points[3], (i_tarno_common::PathPoint{10, 10}));
}

TEST(PathData, BadCommandsAreLoggedAndDrawNothing) {
  struct Case {
    const char* commands;
    const char* error;
  };
  // Offsets count from 0 and point at the character that failed, or at the end of the text: "M 1"
  // has 3 characters and fails at 3. After a complete pair, M expects further pairs, so X is
  // reported as a missing number; Z takes no numbers, so the 5 is reported as a missing command.
  const Case cases[] = {
      {"L 1 2", "a path must start with a move-to command, at offset 0"},
      {"M 1", "expected a number at offset 3"},
      {"M 1 2 X", "expected a number at offset 6"},
      {"5", "a path must start with a move-to command, at offset 0"},
      {"M0 0 A 1 1 0 2 0 3 3", "expected a flag (0 or 1) at offset 13"},
      {"M0 0 Z 5", "expected a command at offset 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    EXPECT_EQ(i_tarno_common::parse_path_commands(c.commands).error(), c.error);
    ::testing::internal::CaptureStderr();
    // Parsing and iterating both run inside the capture. The exact comparison below also fails if
    // the error is logged twice.
    EXPECT_EQ(collect(PathData::from_commands(c.commands)), Events{});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("Error while parsing path commands '") + c.commands + "': " + c.error + "\n");
  }
  EXPECT_FALSE(PathData().iter().has_value());
}

TEST(PathData, TransformMapsEveryPoint) {
  // Maps x to 2x + 5 and y to 3y + 7, so (1, 1) becomes (7, 10). The only point is both the first
  // and the last of the list, and the end event must have both of its points mapped.
  PathTransform transform{2, 0, 0, 3, 5, 7};
  PathData path = prepared({PathEvent::begin, PathEvent::end_closed}, {{1, 1}});
  TransformedPathIterator iterator(*path.iter(), transform);
  EXPECT_EQ(iterator.next(), PathDrawEvent::begin({7, 10}));
  EXPECT_EQ(iterator.next(), PathDrawEvent::end({7, 10}, {7, 10}, true));
  EXPECT_EQ(iterator.next(), std::nullopt);
}

TEST(PathData, Equality) {
  auto elements = [](float x) {
    return PathData::from_elements(SharedVector<PathElement>({PathMoveTo{x, 1}, PathClose{}}));
  };
  EXPECT_EQ(elements(1), elements(1));
  EXPECT_NE(elements(1), elements(2));
  // Elements compare by their floats, so a path with a NaN differs even from itself; a shortcut
  // for shared storage would break this.
  PathData nan = elements(std::numeric_limits<float>::quiet_NaN());
  EXPECT_NE(nan, nan);
  EXPECT_EQ(PathData::from_commands("M 0 0"), PathData::from_commands("M 0 0"));
  // Command paths compare by their text: these two draw the same but differ by a space.
  EXPECT_NE(PathData::from_commands("M 0 0"), PathData::from_commands("M0 0"));
  PathData begin_at_1_2 = prepared({PathEvent::begin}, {{1, 2}});
  EXPECT_EQ(begin_at_1_2, prepared({PathEvent::begin}, {{1, 2}}));
  EXPECT_NE(begin_at_1_2, prepared({PathEvent::begin}, {{1, 3}}));
  // Both draw nothing, yet a path without data is not equal to one with empty commands.
  EXPECT_NE(PathData(), PathData::from_commands(""));
  EXPECT_EQ(PathData(), PathData());
}

}  // namespace
}  // namespace i_tarno_core::graphics
