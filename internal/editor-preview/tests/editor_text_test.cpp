/*
 * Checks the conversion between editor positions (line and column, in UTF-8 or UTF-16 units) and
 * byte offsets, and the text edits built on it. Positions that fall outside the text or inside a
 * character are clamped, never rejected. The batch function apply_edits is held to one rule: it
 * must end with the same text as calling apply_edit for each change in turn. Fixed cases and then
 * random ones compare the two.
 */
#include "editor-preview/editor_text.h"

#include <gtest/gtest.h>

#include <random>

namespace i_tarno_editor_preview {

using i_tarno_common::protocol::LineIndex;
using i_tarno_common::protocol::offset_of;
namespace {

using i_tarno_common::protocol::Position;
using i_tarno_common::protocol::Range;

TEST(EditorText, PositionsAreClampedToWhereTheEditorMeantThem) {
  // "a😀b" has the pair at UTF-16 columns 1..3 and bytes 1..5.
  const std::string text = "a\xF0\x9F\x98\x80" "b\r\nx\xC3\xA9y\nlast";
  struct Case {
    Position position;
    ColumnUnit unit;
    std::size_t offset;
  };
  const Case cases[] = {
      {{0, 0}, ColumnUnit::Utf16, 0},
      {{0, 1}, ColumnUnit::Utf16, 1},
      {{0, 2}, ColumnUnit::Utf16, 1},   // between the two units of the pair
      {{0, 3}, ColumnUnit::Utf16, 5},
      {{0, 4}, ColumnUnit::Utf16, 6},   // end of the line, before "\r\n"
      {{0, 99}, ColumnUnit::Utf16, 6},  // past the end of the line
      {{1, 2}, ColumnUnit::Utf16, 11},
      {{1, 2}, ColumnUnit::Utf8, 9},    // inside "é"
      {{1, 3}, ColumnUnit::Utf8, 11},
      {{0, 3}, ColumnUnit::Utf8, 1},    // inside the 4-byte character
      {{2, 4}, ColumnUnit::Utf16, 17},
      {{3, 0}, ColumnUnit::Utf16, 17},  // past the last line
      {{99, 5}, ColumnUnit::Utf8, 17},
  };
  // The index is built once from the text and queried with that same text. It must agree with the
  // free function offset_of, so both are checked against each case.
  const LineIndex index(text);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position.line) + ":" + std::to_string(c.position.character) +
                 (c.unit == ColumnUnit::Utf8 ? " utf-8" : " utf-16"));
    EXPECT_EQ(offset_of(text, c.position, c.unit), c.offset);
    EXPECT_EQ(index.offset_of(text, c.position, c.unit), c.offset);
  }
}

TEST(EditorText, OffsetsBecomePositionsInEitherUnit) {
  // The literal is split before "b" because a hex escape takes in every hex digit that follows,
  // and "b" is one.
  const std::string text = "a\xF0\x9F\x98\x80" "b\nx\xC3\xA9y";
  const LineIndex index(text);
  EXPECT_EQ(index.position_of(text, 5, ColumnUnit::Utf16), (Position{0, 3}));
  // The same offset 5 has two columns: "a" and the emoji take 1 + 2 units in UTF-16, but 1 + 4
  // bytes in UTF-8.
  EXPECT_EQ(index.position_of(text, 5, ColumnUnit::Utf8), (Position{0, 5}));
  EXPECT_EQ(index.position_of(text, 3, ColumnUnit::Utf16), (Position{0, 1}));  // inside: its start
  EXPECT_EQ(index.position_of(text, 7, ColumnUnit::Utf16), (Position{1, 0}));
  EXPECT_EQ(index.position_of(text, 9, ColumnUnit::Utf16), (Position{1, 1}));  // inside "é"
  EXPECT_EQ(index.position_of(text, 10, ColumnUnit::Utf16), (Position{1, 2}));
  EXPECT_EQ(index.position_of(text, 10, ColumnUnit::Utf8), (Position{1, 3}));
  EXPECT_EQ(index.position_of(text, 99, ColumnUnit::Utf16), (Position{1, 3}));
}

TEST(EditorText, EditsReplaceTheRangeAndAReversedRangeInserts) {
  // Start and end are clamped separately. In the reversed case, start 2 and end 1 on "abc", the
  // end is ignored and the text goes in at 2, giving "abXc" with nothing deleted.
  struct Case {
    std::string text;
    Range range;
    std::string replacement;
    std::string expected;
  };
  const Case cases[] = {
      {"hello world", {{0, 6}, {0, 11}}, "there", "hello there"},
      {"a\nb\nc", {{0, 1}, {2, 0}}, "", "ac"},
      {"abc", {{0, 2}, {0, 1}}, "X", "abXc"},
      {"abc", {{5, 0}, {9, 9}}, "!", "abc!"},
      {"\xF0\x9F\x98\x80", {{0, 1}, {0, 1}}, "x", "x\xF0\x9F\x98\x80"},  // inside the pair: before it
      {"\xF0\x9F\x98\x80!", {{0, 1}, {0, 2}}, "x", "x!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    apply_edit(text, c.range, c.replacement, ColumnUnit::Utf16);
    EXPECT_EQ(text, c.expected);
  }
}

// Many changes at once, in the orders editors send them, end as the changes
// applied one by one do: formatting's edits from the end backwards, insertions
// at one place, clamped or reversed ranges, whole-text changes among ranges.
TEST(EditorText, ManyChangesEndAsTheyDoOneByOne) {
  using Change = i_tarno_common::protocol::TextDocumentContentChangeEvent;
  // Each change refers to the text left by the changes before it. In the second case "ab" becomes
  // "aXb", then "aYXb", and replacing the first character gives "ZYXb". A change without a range
  // replaces the whole text, and later ranges count in the new one.
  struct Case {
    std::string text;
    std::vector<Change> changes;
    std::string expected;
  };
  const Case cases[] = {
      {"a  b\n\tc d\n", {{Range{{1, 2}, {1, 3}}, "  "}, {Range{{1, 0}, {1, 1}}, "    "}, {Range{{0, 1}, {0, 3}}, " "}},
       "a b\n    c  d\n"},
      {"ab", {{Range{{0, 1}, {0, 1}}, "X"}, {Range{{0, 1}, {0, 1}}, "Y"}, {Range{{0, 0}, {0, 1}}, "Z"}}, "ZYXb"},
      {"ab\r\ncd", {{Range{{1, 1}, {1, 1}}, "-"}, {Range{{0, 2}, {1, 0}}, " "}}, "ab c-d"},
      {"\xC3\xA9\xF0\x9F\x98\x80x", {{Range{{0, 3}, {0, 4}}, "y"}, {Range{{0, 1}, {0, 1}}, "|"}}, "\xC3\xA9|\xF0\x9F\x98\x80y"},
      // Past the end of a line, inside a pair, reversed: as one by one.
      {"ab\ncd", {{Range{{0, 9}, {0, 9}}, "!"}, {Range{{0, 1}, {0, 0}}, "?"}}, "a?b!\ncd"},
      {"\xF0\x9F\x98\x80z", {{Range{{0, 3}, {0, 3}}, "."}, {Range{{0, 1}, {0, 1}}, "<"}}, "<\xF0\x9F\x98\x80z."},
      {"abc", {{Range{{0, 0}, {0, 1}}, "X"}, {Range{{0, 2}, {0, 3}}, "Y"}}, "XbY"},
      {"abc", {{Range{{0, 2}, {0, 3}}, "Y"}, {std::nullopt, "new\ntext"}, {Range{{1, 1}, {1, 2}}, "E"}, {Range{{0, 0}, {0, 1}}, "N"}},
       "New\ntExt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The step-by-step result is checked against the expected text first, so a failure shows
    // whether the single or the batch function is at fault.
    std::string one_by_one = c.text;
    for (const Change& change : c.changes) {
      if (change.range)
        apply_edit(one_by_one, *change.range, change.text, ColumnUnit::Utf16);
      else
        one_by_one = change.text;
    }
    EXPECT_EQ(one_by_one, c.expected);
    std::string text = c.text;
    std::vector<Change> changes = c.changes;
    apply_edits(text, changes, ColumnUnit::Utf16);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(EditorText, ManyRandomChangesEndAsTheyDoOneByOne) {
  using Change = i_tarno_common::protocol::TextDocumentContentChangeEvent;
  // The fixed seed makes every run use the same texts and changes. The numbers are reduced with %
  // because the standard's distributions may give different values on different libraries.
  std::mt19937 random(89);
  // The pieces mix both line endings with characters of 2 and 4 bytes, so random positions also
  // land inside characters and at line breaks.
  const std::string pieces[] = {"a", " ", "\n", "\r\n", "\xC3\xA9", "\xF0\x9F\x98\x80", "\t"};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += pieces[random() % std::size(pieces)];
    // Positions anywhere (a few past their line), mostly from the end backwards.
    std::vector<Change> changes;
    // Lines run from 0 to 11 and columns from 0 to 7, so a position may lie past its line or past
    // the text and exercise the clamping.
    Position at{std::uint32_t(random() % 12), std::uint32_t(random() % 8)};
    for (int i = 0; i < 12; ++i) {
      Position start = at;
      if (random() % 2 == 0 && start.character > 0) --start.character;
      // Line and character are unsigned. The checks for > 0 here and above keep the subtraction
      // from wrapping round to a huge number.
      if (random() % 3 == 0 && start.line > 0) start = {start.line - 1, std::uint32_t(random() % 6)};
      // One time in ten the start jumps anywhere, which can put it behind the end and so produce a
      // reversed range.
      if (random() % 10 == 0) start = {std::uint32_t(random() % 12), std::uint32_t(random() % 8)};
      changes.push_back({Range{start, at}, pieces[random() % std::size(pieces)]});
      // The next change ends where this one starts, which gives the mostly backward order.
      at = start;
    }
    SCOPED_TRACE(text);
    std::string one_by_one = text;
    for (const Change& change : changes) apply_edit(one_by_one, *change.range, change.text, ColumnUnit::Utf16);
    apply_edits(text, changes, ColumnUnit::Utf16);
    EXPECT_EQ(text, one_by_one);
  }
}

}  // namespace
}  // namespace i_tarno_editor_preview
