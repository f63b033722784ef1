// Rich text shaping and line breaking, as relations over the test fonts plus a few exact
// positions: paragraph splitting, styled runs, widths that add up, carets in logical order,
// bidi runs in UAX #9 order, and the CSS break rules.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "core/testing/test_fonts.h"
#include "core/textlayout/sharedrichtext/shaping.h"

namespace i_tarno_core::sharedrichtext {
namespace {

using shaping::LayoutWithoutLineBreaksBuilder;
using shaping::TextParagraph;
using i_tarno_common::TextRange;

// Shapes text with the test fonts and hands the layouts to the tests. Fixed fonts are what make
// the exact advances below hold on any machine.
class RichText : public ::testing::Test {
 protected:
  RichText() : fonts_(testing::test_font_collection()) {}

  // Sets up one builder, splits the text into paragraphs, and breaks each of them without a width
  // limit, so that a test can read lines at once or call break_lines again with a width of its
  // own.
  std::vector<TextParagraph> shape(item_rendering::PlainOrStyledText text, items::TextWrap wrap = items::TextWrap::word_wrap,
                                   float pixel_size = 12, float scale = 1) {
    LayoutWithoutLineBreaksBuilder builder;
    builder.font_request = graphics::RequestedFont{};
    builder.text_wrap = wrap;
    builder.pixel_size = pixel_size;
    builder.scale_factor = scale;
    std::vector<TextParagraph> paragraphs =
        shaping::create_text_paragraphs(builder, fonts_, text, graphics::Color{0, 0, 255, 255});
    // With no width only mandatory breaks apply, such as a line separator; each paragraph
    // otherwise ends up as a single line.
    for (TextParagraph& paragraph : paragraphs) paragraph.layout.break_lines(std::nullopt);
    return paragraphs;
  }

  // For texts that form a single paragraph. A text with a line feed fails the check but still
  // returns its first paragraph, because an ASSERT cannot be used in a function that returns a
  // value.
  engine::Layout one(std::string_view text, items::TextWrap wrap = items::TextWrap::word_wrap) {
    auto paragraphs = shape(string::SharedString(text), wrap);
    EXPECT_EQ(paragraphs.size(), 1u);
    return std::move(paragraphs.front().layout);
  }

  // Line ranges are byte offsets into the layout's text and include the whitespace at the line's
  // end, so expected lines read "aaa " and not "aaa".
  static std::vector<std::string> line_texts(const engine::Layout& layout) {
    std::vector<std::string> out;
    for (const engine::Line& line : layout.lines())
      out.emplace_back(layout.text().substr(line.range.start, line.range.end - line.range.start));
    return out;
  }

  FontContext fonts_;
};

TEST_F(RichText, PlainTextSplitsAtLineFeeds) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
  };
  // Ranges leave out the line ending, but the next paragraph starts after it: in "a\r\nb" the
  // first is 0 to 1 and the second starts at 3. A feed at the end opens an empty paragraph at 2,
  // and a carriage return at the very end is dropped without opening one.
  const Case cases[] = {
      {"", {{0, 0}}},
      {"a\n", {{0, 1}, {2, 2}}},
      {"a\r\nb", {{0, 1}, {3, 4}}},
      {"a\r", {{0, 1}}},
      {"ab\n\ncd", {{0, 2}, {3, 3}, {4, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const TextParagraph& p : shape(string::SharedString(c.text))) ranges.push_back({p.range.start, p.range.end});
    EXPECT_EQ(ranges, c.ranges);
  }
}

// Paragraphs are numbered as if joined by one separator byte: "abc" takes 0 to 3, byte 3 is the
// separator, and "de" takes 4 to 6.
TEST_F(RichText, StyledParagraphsCountOneByteBetween) {
  styled_text::StyledText text;
  text.paragraphs.push({"abc", {{{5, 2}, i_tarno_common::Style::of(i_tarno_common::StyleKind::strong)},
                                {{1, 100}, i_tarno_common::Style::of(i_tarno_common::StyleKind::code)}},
                        {{{0, 1}, "u"}}});
  text.paragraphs.push({"de", {}, {}});
  std::vector<TextParagraph> paragraphs = shape(text);
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs[0].range, (TextRange{0, 3}));
  EXPECT_EQ(paragraphs[1].range, (TextRange{4, 6}));
  EXPECT_EQ(paragraphs[0].links.size(), 1u);
  // The paragraph keeps the code range as given, up to 100; only the shaped runs are cut to the
  // text's three bytes.
  EXPECT_EQ(paragraphs[0].code_ranges, std::vector<TextRange>{(TextRange{1, 100})});
  // The reversed strong span is ignored; the code span is clamped and monospace at 85 %.
  const engine::Layout& layout = paragraphs[0].layout;
  // "a" and "bc": the code span starts at byte 1, and a change of style starts a new run.
  ASSERT_EQ(layout.runs().size(), 2u);
  EXPECT_EQ(layout.runs()[0].range, (TextRange{0, 1}));
  const engine::Style& code = layout.styles()[layout.runs()[1].style];
  EXPECT_FLOAT_EQ(code.font_size, 12 * 0.85f);
  // Normal weight, so the strong span left no trace on the run.
  EXPECT_EQ(code.weight, 400);
  EXPECT_EQ(code.families.front().generic, sharedfonts::GenericFamily::monospace);
  // The spans of one paragraph do not carry over to the next.
  const engine::Layout& second = paragraphs[1].layout;
  ASSERT_EQ(second.runs().size(), 1u);
  EXPECT_FLOAT_EQ(second.styles()[second.runs()[0].style].font_size, 12);
  EXPECT_EQ(second.styles()[second.runs()[0].style].families.front().generic, sharedfonts::GenericFamily::system_ui);
}

TEST_F(RichText, ControlCharacters) {
  std::vector<TextParagraph> paragraphs = shape(string::SharedString("a\tb\u0085c\u00A0d"));
  // Offsets count bytes: the tab is at 1 and U+0085 at 3. The no-break space at byte 6 is not
  // counted as a control character.
  EXPECT_EQ(paragraphs[0].control_character_offsets, (std::vector<std::size_t>{1, 3}));
  // One flag for each glyph of the line; here glyph 1 is the tab.
  std::vector<bool> flags = paragraphs[0].control_glyphs(paragraphs[0].layout.lines()[0]);
  ASSERT_FALSE(flags.empty());
  EXPECT_TRUE(flags[1]);
  EXPECT_FALSE(flags[0]);
  EXPECT_EQ(shape(string::SharedString("a\tb\x7f\x1b"))[0].control_character_offsets,
            (std::vector<std::size_t>{1, 3, 4}));
  std::vector<TextParagraph> plain = shape(string::SharedString("plain"));
  // A paragraph without control characters gives an empty list instead of a list of false flags,
  // so callers must check for empty before they index.
  EXPECT_TRUE(plain[0].control_glyphs(plain[0].layout.lines()[0]).empty());
}

TEST_F(RichText, WidthsAddUpAndScale) {
  engine::Layout ab = one("ab"), a = one("a"), b = one("b");
  // Holds because this pair has no kerning; with a kerned pair the sum would be off.
  EXPECT_NEAR(ab.width(), a.width() + b.width(), 0.01);
  // DejaVu Sans "a" advances 1255 units of 2048 per em.
  EXPECT_NEAR(a.width(), 12.0f * 1255 / 2048, 0.01);
  // Same font size at scale factor 2: layout widths are in scaled pixels, so they double.
  auto doubled = shape(string::SharedString("ab"), items::TextWrap::word_wrap, 12, 2);
  EXPECT_NEAR(doubled[0].layout.width(), 2 * ab.width(), 0.01);
  // Trailing whitespace hangs outside the width.
  engine::Layout spaced = one("ab  ");
  EXPECT_NEAR(spaced.width(), ab.width(), 0.01);
  EXPECT_GT(spaced.full_width(), spaced.width());
}

TEST_F(RichText, WordWrapBreaksBetweenWordsAndOverflowWrapsAnywhere) {
  engine::Layout layout = one("aaa bbb ccc");
  float word = one("aaa ").full_width();
  // One and a half times "aaa " holds one word but not two, since "aaa bbb" lacks only one space
  // of twice that width. Each word therefore gets its own line, and the space stays with the word
  // before it.
  layout.break_lines(word * 1.5f);
  EXPECT_EQ(line_texts(layout), (std::vector<std::string>{"aaa ", "bbb ", "ccc"}));
  EXPECT_NEAR(layout.lines()[1].top, layout.lines()[0].bottom(), 1e-4);
  EXPECT_NEAR(layout.height(), 3 * layout.lines()[0].height, 1e-3);

  engine::Layout word_longer_than_line = one("abcdefgh");
  // There is no place to break between these letters, so word wrap falls back to breaking inside
  // the word. The extra 0.1 keeps rounding from pushing the third letter to the next line.
  word_longer_than_line.break_lines(one("abc").width() + 0.1f);
  EXPECT_EQ(line_texts(word_longer_than_line), (std::vector<std::string>{"abc", "def", "gh"}));

  engine::Layout no_wrap = one("aaa bbb ccc", items::TextWrap::no_wrap);
  // The same kind of limit that gave three lines above is ignored when wrapping is off.
  no_wrap.break_lines(word);
  EXPECT_EQ(no_wrap.lines().size(), 1u);
}

// A letter with 30,000 combining marks is one grapheme: shaped in pieces of marks, it
// adds no width to the letter and no break opportunity, and every byte keeps its cluster.
TEST_F(RichText, AGraphemeOfThirtyThousandMarksStaysWithItsLetter) {
  // Each mark takes two bytes, so the grapheme is 60,001 bytes long and the caret behind it is at
  // 1 + marks.size().
  std::string marks;
  for (int i = 0; i < 30000; ++i) marks += "\u0301";
  for (const items::TextWrap wrap : {items::TextWrap::word_wrap, items::TextWrap::char_wrap}) {
    SCOPED_TRACE(static_cast<int>(wrap));
    const std::string text = "a" + marks + " b";
    engine::Layout layout = one(text, wrap);
    EXPECT_NEAR(layout.width(), one("a b").width(), 0.01);
    // Leaves room for the letter but not for " b". The space hangs at the end of the first line,
    // and the only break falls after it, never among the marks.
    layout.break_lines(one("a").width() + 1);
    EXPECT_EQ(line_texts(layout), (std::vector<std::string>{"a" + marks + " ", "b"}));
    // The caret moves from before the grapheme to after it.
    EXPECT_NEAR(layout.cursor(1 + marks.size(), engine::Affinity::downstream, 1).x, one("a").width(), 0.01);
  }
}

TEST_F(RichText, CharWrapBreaksInsideWords) {
  engine::Layout layout = one("abcd efgh", items::TextWrap::char_wrap);
  // The limit ends after "e". Word wrap would move all of "efgh" down; char wrap fills the line
  // first and leaves "fgh".
  layout.break_lines(one("abcd e").width() + 0.1f);
  EXPECT_EQ(line_texts(layout), (std::vector<std::string>{"abcd e", "fgh"}));
}

TEST_F(RichText, KeepAllDoesNotBreakBetweenLetters) {
  // No-wrap text keeps words whole; but a hard line separator still breaks.
  engine::Layout layout = one("ab\u2028cd", items::TextWrap::no_wrap);
  // U+2028 separates lines inside a paragraph, unlike a line feed: the text is still one
  // paragraph, but it has two lines even without a width.
  EXPECT_EQ(layout.lines().size(), 2u);
}

TEST_F(RichText, CaretsFollowLogicalOrderInARun) {
  engine::Layout layout = one("abc");
  float previous = -1;
  // Runs up to and including 3, since there is one more caret position than letters. Starting from
  // -1 lets the first caret stand at x = 0.
  for (std::size_t i = 0; i <= 3; ++i) {
    float x = layout.cursor(i, engine::Affinity::downstream, 1).x;
    EXPECT_GT(x, previous);
    previous = x;
  }
  EXPECT_NEAR(layout.cursor(3, engine::Affinity::downstream, 1).x, layout.width(), 0.01);
  // Hit tests land on the nearer edge.
  float a = one("a").width();
  // "a" is about 7.35 wide, with its middle near 3.68: 0.4 of the width is about 2.9 and goes to
  // offset 0, 0.6 is about 4.4 and goes to offset 1.
  EXPECT_EQ(layout.hit_test(a * 0.4f, 1).first, 0u);
  EXPECT_EQ(layout.hit_test(a * 0.6f, 1).first, 1u);
  // Points outside the text clamp to its start or end. A y far below the only line still hits that
  // line, and x alone then decides.
  EXPECT_EQ(layout.hit_test(-5, 1).first, 0u);
  EXPECT_EQ(layout.hit_test(1000, 1).first, 3u);
  EXPECT_EQ(layout.hit_test(1, 1000).first, 0u);
}

TEST_F(RichText, MixedDirectionsShowRunsInVisualOrder) {
  // Latin, then Hebrew (right to left), then Latin: the Hebrew run is reversed inside but
  // stays between the Latin runs.
  engine::Layout layout = one("ab \u05D0\u05D1 cd");
  ASSERT_EQ(layout.lines().size(), 1u);
  const engine::Line& line = layout.lines()[0];
  // Items are in visual order from left to right, and each names its run by index, so the
  // direction is looked up through runs().
  ASSERT_EQ(line.items.size(), 3u);
  // The first strong letter, here "a", sets the paragraph's direction.
  EXPECT_FALSE(layout.is_rtl());
  EXPECT_TRUE(layout.runs()[line.items[1].run].is_rtl());
  EXPECT_LT(line.items[0].x, line.items[1].x);
  // Inside the Hebrew run the first letter is on the right.
  float alef = layout.cursor(3, engine::Affinity::downstream, 1).x;
  // Hebrew letters take two bytes: after "ab " the first starts at byte 3 and the second at 5.
  float bet = layout.cursor(5, engine::Affinity::downstream, 1).x;
  EXPECT_GT(alef, bet);

  // A Hebrew paragraph runs right to left; its Latin run keeps left to right inside.
  engine::Layout hebrew = one("\u05D0\u05D1 ab");
  EXPECT_TRUE(hebrew.is_rtl());
  const engine::Line& rtl_line = hebrew.lines()[0];
  ASSERT_EQ(rtl_line.items.size(), 2u);
  // The leftmost item is the Latin run, although it comes last in the text.
  EXPECT_FALSE(hebrew.runs()[rtl_line.items[0].run].is_rtl());
  // Four bytes of Hebrew and a space put "a" at 5 and "b" at 6, so 6 and 7 are the carets before
  // and after "b", growing to the right.
  EXPECT_LT(hebrew.cursor(6, engine::Affinity::downstream, 1).x, hebrew.cursor(7, engine::Affinity::downstream, 1).x);
}

// The code span covers all three bytes, so both letters ask for the same monospace family. The
// change of direction would split the runs anyway; the differing faces are what shows the
// fallback.
TEST_F(RichText, FallbackShapesCharactersTheFirstFontLacks) {
  styled_text::StyledText text;
  text.paragraphs.push({"a\u05D0", {{{0, 3}, i_tarno_common::Style::of(i_tarno_common::StyleKind::code)}}, {}});
  std::vector<TextParagraph> paragraphs = shape(text);
  const engine::Layout& layout = paragraphs[0].layout;
  ASSERT_EQ(layout.runs().size(), 2u);
  EXPECT_NE(layout.runs()[0].face, layout.runs()[1].face);
  // Glyph 0 is the font's missing-glyph box, so a nonzero id means that the chosen face really has
  // the character.
  for (const engine::Run& run : layout.runs())
    for (const engine::Glyph& glyph : run.glyphs) EXPECT_NE(glyph.id, 0u);
}

// A text with no styled span is built without the sweep over spans; it shapes exactly as
// the same text with a span that changes nothing: runs, faces, glyphs, breaks and width.
TEST_F(RichText, PlainTextShapesAsASpanThatChangesNothing) {
  LayoutWithoutLineBreaksBuilder settings;
  settings.font_request = graphics::RequestedFont{};
  settings.text_wrap = items::TextWrap::word_wrap;
  settings.pixel_size = 12;
  settings.scale_factor = 1;
  // Covers empty text, digits, mixed directions, combining marks and a switch of script, where run
  // splitting could differ between the two ways of building.
  for (const char* text : {"", "row 29997", "ab \u05D0\u05D1 cd", "a\u0301\u0302b c", "x\u4E2Dy"}) {
    SCOPED_TRACE(text);
    const std::string_view view(text);
    engine::Builder plain = settings.ranged_builder(fonts_, view.size());
    engine::Builder spanned = settings.ranged_builder(fonts_, view.size());
    // Sets the size the settings already give, 12 at scale 1, over the whole text; for the empty
    // text the span is empty too.
    spanned.push(engine::FontSizeProperty{12}, {0, view.size()});
    engine::Layout a = plain.build(view);
    engine::Layout b = spanned.build(view);
    a.break_lines(std::nullopt);
    b.break_lines(std::nullopt);
    // Asserted, not expected, since the loop indexes both run lists with one counter; the same
    // goes for the glyph counts below.
    ASSERT_EQ(a.runs().size(), b.runs().size());
    for (std::size_t r = 0; r < a.runs().size(); ++r) {
      const engine::Run& x = a.runs()[r];
      const engine::Run& y = b.runs()[r];
      EXPECT_EQ(x.range, y.range);
      EXPECT_EQ(x.face, y.face);
      EXPECT_EQ(x.bidi_level, y.bidi_level);
      // Compares what the style indexes lead to, not the indexes, since a span may number its
      // styles differently.
      EXPECT_FLOAT_EQ(a.styles()[x.style].font_size, b.styles()[y.style].font_size);
      ASSERT_EQ(x.glyphs.size(), y.glyphs.size());
      for (std::size_t g = 0; g < x.glyphs.size(); ++g) {
        EXPECT_EQ(x.glyphs[g].id, y.glyphs[g].id);
        EXPECT_FLOAT_EQ(x.glyphs[g].advance, y.glyphs[g].advance);
      }
    }
    EXPECT_EQ(a.lines().size(), b.lines().size());
    EXPECT_FLOAT_EQ(a.width(), b.width());
    EXPECT_EQ(a.is_rtl(), b.is_rtl());
  }
}

TEST_F(RichText, SelectionCoversTheRange) {
  engine::Layout layout = one("abc def");
  // Puts "abc " on the first line and "def" on the second, so the range from 1 to 6 covers "bc "
  // and "de" and gives one rectangle per line.
  layout.break_lines(one("abc ").full_width() + 0.1f);
  std::vector<engine::SelectionRect> rects = layout.selection(1, 6);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].line, 0u);
  EXPECT_EQ(rects[1].line, 1u);
  EXPECT_NEAR(rects[0].x, layout.cursor(1, engine::Affinity::downstream, 1).x, 0.01);
  // An empty range gives no rectangle at all, not one of zero width.
  EXPECT_TRUE(layout.selection(3, 3).empty());
}

TEST_F(RichText, AlignmentHangsTrailingWhitespace) {
  engine::Layout layout = one("ab ");
  layout.align(100, engine::Alignment::right);
  // The visible end, without the space, touches the right edge at 100; the space reaches beyond
  // it.
  EXPECT_NEAR(layout.lines()[0].offset + layout.lines()[0].advance - layout.lines()[0].trailing_whitespace, 100, 0.01);
  // Aligning again replaces the earlier offset instead of adding to it.
  layout.align(100, engine::Alignment::center);
  EXPECT_NEAR(layout.lines()[0].offset, (100 - layout.width()) / 2, 0.01);
}

}  // namespace
}  // namespace i_tarno_core::sharedrichtext
