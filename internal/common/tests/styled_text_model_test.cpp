// The styled-text model: paragraphs begun for list items, paragraphs appended with their
// spans shifted, the raw text, and the error texts.
#include <gtest/gtest.h>

#include "common/styled_text.h"

namespace i_tarno_common {
namespace {

TEST(StyledTextModel, BeginParagraphIndentsAndMarks) {
  struct Case {
    std::size_t level;
    // Unset means no list item, which gives indentation alone; a default ListMarker is an
    // unnumbered item and gets a bullet.
    std::optional<ListMarker> marker;
    const char* text;
  };
  // Each level adds four spaces ahead of the marker. The three bullets repeat by level, so level 3
  // has 12 spaces and the bullet of level 0 again. A marker with a number prints that number, a
  // dot and a space.
  const Case cases[] = {
      {0, std::nullopt, ""},
      {2, std::nullopt, "        "},
      {0, ListMarker{}, "\u2022 "},
      {1, ListMarker{}, "    \u25E6 "},
      {2, ListMarker{}, "        \u25AA "},
      {3, ListMarker{}, "            \u2022 "},
      {0, ListMarker{12}, "12. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    StyledTextParagraph paragraph = begin_paragraph(c.level, c.marker);
    EXPECT_EQ(paragraph.text, c.text);
    EXPECT_TRUE(paragraph.formatting.empty() && paragraph.links.empty());
  }
}

TEST(StyledTextModel, AppendShiftsSpansAndLinks) {
  StyledTextParagraph a{"ab", {{{0, 1}, Style::of(StyleKind::strong)}}, {}};
  StyledTextParagraph b{"cd", {{{1, 2}, Style::of_color(0xff00ff00)}}, {{{0, 2}, "u"}}};
  // The text of a is 2 bytes long before the call, so the span 1 to 2 becomes 3 to 4 and the link
  // 0 to 2 becomes 2 to 4. The shift has to use the length from before the text grows.
  a.append_paragraph(b);
  EXPECT_EQ(a, (StyledTextParagraph{
                   "abcd",
                   {{{0, 1}, Style::of(StyleKind::strong)}, {{3, 4}, Style::of_color(0xff00ff00)}},
                   {{{2, 4}, "u"}}}));
}

TEST(StyledTextModel, RawTextJoinsWithLineFeeds) {
  EXPECT_EQ(get_raw_text({}), "");
  // The empty middle paragraph keeps its place, which gives two line feeds in a row; none follows
  // the last paragraph.
  std::vector<StyledTextParagraph> three{{"a", {}, {}}, {"", {}, {}}, {"b", {}, {}}};
  EXPECT_EQ(get_raw_text(three), "a\n\nb");
}

// Builds an error without a source range. The kind decides which texts and numbers its message
// uses, and the others stay empty or zero.
StyledTextParseError error(StyledTextParseErrorKind kind, std::string text_1 = "", std::string text_2 = "",
                           std::size_t number_1 = 0, std::size_t number_2 = 0) {
  return {std::nullopt, kind, std::move(text_1), std::move(text_2), number_1, number_2};
}

TEST(StyledTextModel, ErrorTexts) {
  using Kind = StyledTextParseErrorKind;
  struct Case {
    StyledTextParseError error;
    const char* text;
  };
  // Order matters in the paired values: the expected tag comes before the one found, and the index
  // or placeholder count before the argument count. Indexes start at 0, so index 1 is already out
  // of range with 1 argument.
  const Case cases[] = {
      {error(Kind::unsupported_markdown, "headings"), "Markdown headings are not supported"},
      {error(Kind::unexpected_attribute, "size", "<font size=2>"),
       "Unexpected size attribute in html <font size=2>"},
      {error(Kind::closing_tag_mismatch, "</u>", "</font>"),
       "Closing html tag doesn't match the opening tag. Expected </u>, got </font>"},
      {error(Kind::argument_index_out_of_range, "", "", 1, 1), "Argument index 1 out of range: 1 arguments provided"},
      {error(Kind::placeholder_count_mismatch, "", "", 2, 1),
       "Format string contains 2 placeholders, but 1 arguments were provided"},
      {error(Kind::invalid_color, "#zz"), "Invalid color value '#zz'"},
      {error(Kind::unbalanced_spans), "Spans are unbalanced: stack already empty when popped"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace i_tarno_common
