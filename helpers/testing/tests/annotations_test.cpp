/*
 * Checks how Annotations parses markers and turns byte offsets into positions: a table of marked
 * texts for the unnamed markers, then one text that mixes named and unnamed ones, then lines with
 * a character outside ASCII.
 */
#include "helpers/testing/annotations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarno_testing {
namespace {

TEST(Annotations, MarkersAreStrippedAndKeepTheirOffsets) {
  struct Case {
    const char* marked;
    const char* code;
    std::vector<std::size_t> points;
    std::vector<Range> ranges;
  };
  // Offsets count the stripped text: the second `^` of "a^b^c" is byte 3 as written but point 2.
  const Case cases[] = {
      {"a^b^c", "abc", {1, 2}, {}},
      {"[[ab]]c", "abc", {}, {{0, 2}}},
      {"[[a[[b]]c]]", "abc", {}, {{1, 2}, {0, 3}}},  // inner ranges close first
      {"[[a^b]]", "ab", {1}, {{0, 2}}},
      {"a]]b", "a]]b", {}, {}},  // a close without an open is text
      {"$ x $", "$ x $", {}, {}},
      {"", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    const Annotations marks(c.marked);
    EXPECT_EQ(marks.code(), c.code);
    EXPECT_EQ(marks.points(), c.points);
    EXPECT_EQ(marks.ranges(), c.ranges);
  }
}

TEST(Annotations, NamedMarkersAreKeptApartFromTheUnnamedOnes) {
  const Annotations marks("$first^x [[y]] $name[[z$inner^]] ^$1_b^");
  // x is byte 0, y 2 and z 4; `$inner^` follows z, at 5, and both last points sit at 6, the end of
  // the text.
  EXPECT_EQ(marks.code(), "x y z ");
  EXPECT_EQ(marks.point("first"), 0u);
  EXPECT_EQ(marks.point("inner"), 5u);
  EXPECT_EQ(marks.point("1_b"), 6u);
  EXPECT_EQ(marks.point(), 6u);
  EXPECT_EQ(marks.range(), (Range{2, 3}));
  EXPECT_EQ(marks.range("name"), (Range{4, 5}));
  EXPECT_TRUE(marks.points("missing").empty());
}

TEST(Annotations, PositionsCountUtf16UnitsFromTheLineStart) {
  // The emoji is four bytes and two UTF-16 units.
  const Annotations marks("ab\n\xF0\x9F\x98\x80^x\n^");
  // The emoji fills bytes 3 to 6, so the first point is byte 7, yet column 2 of its line.
  EXPECT_EQ(marks.position_at(marks.points()[0]), (i_tarno_common::protocol::Position{1, 2}));
  EXPECT_EQ(marks.position_at(marks.points()[1]), (i_tarno_common::protocol::Position{2, 0}));
  EXPECT_EQ(marks.position_at(1), (i_tarno_common::protocol::Position{0, 1}));
}

}  // namespace
}  // namespace tarno_testing
