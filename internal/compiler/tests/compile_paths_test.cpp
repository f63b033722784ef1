// Literal SVG commands as the path events the run time draws: each event
// with the points it takes, "from" being where the previous one ended.
#include "compiler/passes/compile_paths.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

namespace i_tarno_compiler::passes {
namespace {

std::string point_text(const Expression& point) {
  const auto* value = point.as<Expression::Struct>();
  if (!value) return "?";
  auto coordinate = [&](const char* name) {
    const auto* number = value->values.at(name).as<Expression::NumberLiteral>();
    return number ? fmt::format("{:g}", number->value) : std::string("?");
  };
  return coordinate("x") + "," + coordinate("y");
}

// "begin(0,0) line(0,0 10,0) end-closed", or "error: ..." .
std::string events_text(std::string_view commands) {
  auto events = compile_path_from_string_literal(commands);
  if (!events) return "error: " + events.error();
  std::string out;
  std::size_t next = 0;
  for (const Expression& event : events->events) {
    const auto* value = event.as<Expression::EnumerationValue>();
    if (!value) return "not an enumeration value";
    const std::string_view name = value->value.to_string();
    const std::size_t count = name == "begin" ? 1 : name == "line" ? 2 : name == "quadratic" ? 3 : name == "cubic" ? 4 : 0;
    if (!out.empty()) out += " ";
    out += name;
    if (count == 0) continue;
    out += "(";
    for (std::size_t i = 0; i < count; ++i) {
      if (next >= events->points.size()) return out + " missing points";
      out += (i ? " " : "") + point_text(events->points[next++]);
    }
    out += ")";
  }
  if (next != events->points.size()) out += " with points left over";
  return out;
}

TEST(CompilePathFromStringLiteral, EventsCarryTheirPointsInOrder) {
  const struct {
    const char* commands;
    const char* events;
  } cases[] = {
      {"M 0 0 L 10 0 Z", "begin(0,0) line(0,0 10,0) end-closed"},
      {"M 0 0 L 10 0", "begin(0,0) line(0,0 10,0) end-open"},
      {"", ""},
      // Relative commands, horizontal and vertical lines.
      {"m 1 1 l 2 0 h 3 v 4", "begin(1,1) line(1,1 3,1) line(3,1 6,1) line(6,1 6,5) end-open"},
      // A smooth quadratic reflects the previous control point.
      {"M 0 0 Q 1 1 2 0 T 4 0", "begin(0,0) quadratic(0,0 1,1 2,0) quadratic(2,0 3,-1 4,0) end-open"},
      {"M 0 0 C 1 1 2 1 3 0", "begin(0,0) cubic(0,0 1,1 2,1 3,0) end-open"},
      // A move ends the open sub-path; drawing after a close begins at its start.
      {"M 0 0 L 1 0 Z L 2 2", "begin(0,0) line(0,0 1,0) end-closed begin(0,0) line(0,0 2,2) end-open"},
      {"M 0 0 L 10", "error: expected a number at offset 10"},
      {"L 1 1", "error: a path must start with a move-to command, at offset 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands);
    EXPECT_EQ(events_text(c.commands), c.events);
  }
}

// Arcs are drawn as cubic curves that end exactly at the arc's end.
TEST(CompilePathFromStringLiteral, AnArcEndsWhereItWasAsked) {
  const std::string events = events_text("M 0 0 A 5 5 0 0 1 10 0");
  EXPECT_TRUE(events.starts_with("begin(0,0) cubic(0,0 ")) << events;
  EXPECT_TRUE(events.ends_with(" 10,0) end-open")) << events;
}

}  // namespace
}  // namespace i_tarno_compiler::passes
