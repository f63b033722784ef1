// The simple text layout over a test font of fixed advances: script runs, clusters,
// fragments and line breaking, then alignment, elision, selections and the hit tests.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "core/textlayout/char_properties.h"
#include "core/textlayout/glyphclusters/glyphclusters.h"
#include "core/textlayout/linebreaker.h"
#include "core/textlayout/shaping/shaping.h"
#include "core/textlayout/textlayout.h"

namespace i_tarno_core::textlayout {
namespace {

using items::TextHorizontalAlignment;
using items::TextOverflow;
using items::TextVerticalAlignment;
using items::TextWrap;

// Every character is 10 pixels wide except '.' (2) and 'W' (30); '~' has no glyph.
class TestFont final : public TextShaper {
 public:
  std::int32_t natural_height = 10;
  std::optional<std::int32_t> ellipsis_advance = 10;

  static std::int32_t advance_of(char32_t c) { return c == '.' ? 2 : c == 'W' ? 30 : 10; }

  // Emits one glyph per code point. The offset is that of the character's first byte, counted from
  // the start of the text handed in, and letters of several bytes still get a single glyph.
  void shape_text(std::string_view text, std::vector<Glyph>& glyphs) const override {
    // There is no step in the loop header because decode moves the position past the character it
    // read.
    for (std::size_t at = 0; at < text.size();) {
      std::size_t start = at;
      char32_t c = decode(text, at);
      glyphs.push_back({start, advance_of(c), 0, 0, glyph_id(c)});
    }
  }
  // Knows the ellipsis only. Clearing ellipsis_advance makes the font behave as one without that
  // character, which the elision tests use.
  std::optional<Glyph> glyph_for_char(char32_t c) const override {
    if (c != U'\u2026' || !ellipsis_advance) return std::nullopt;
    return Glyph{0, *ellipsis_advance, 0, 0, glyph_id(c)};
  }
  std::int32_t height() const override { return natural_height; }

  // The glyph id is the character itself, so glyph_text can turn drawn glyphs back into readable
  // strings. Only the low 16 bits are kept, enough for the characters used here.
  static std::optional<std::uint16_t> glyph_id(char32_t c) {
    if (c == '~') return std::nullopt;
    return static_cast<std::uint16_t>(c);
  }

 private:
  // Reads one UTF-8 character and moves the position behind it. The text must be well formed, as
  // the continuation bytes are read without a check. The first byte gives the length, and the
  // shifted mask strips its length bits: for two bytes 0x3F >> 1 is 0x1F. The alpha U+03B1 is CE
  // B1, so 0xCE gives 0x0E, and 0x0E << 6 joined with 0x31 is 0x3B1.
  static char32_t decode(std::string_view text, std::size_t& at) {
    auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? byte : byte & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    at += length;
    return c;
  }
};

// "text" g<start>-<end> w<text width>+<trailing width> b<trailing bytes>
std::string describe(std::string_view text, const TextLine& line) {
  // The quoted text leaves out the trailing white space, which shows only as its width and its
  // number of bytes: "hello" followed by a space gives w50+10 b1.
  return "\"" + std::string(text.substr(line.byte_range.start, line.byte_range.size())) + "\"@" +
         std::to_string(line.byte_range.start) + " g" + std::to_string(line.glyph_range.start) + "-" +
         std::to_string(line.glyph_range.end) + " w" + std::to_string(line.text_width) + "+" +
         std::to_string(line.trailing_whitespace) + " b" + std::to_string(line.trailing_whitespace_bytes);
}

std::vector<std::string> break_lines(std::string_view text, std::optional<std::int32_t> width,
                                     TextWrap wrap = TextWrap::word_wrap,
                                     std::optional<std::size_t> max_lines = std::nullopt) {
  TestFont font;
  ShapeBuffer buffer(TextLayout{&font, std::nullopt, std::nullopt}, text);
  TextLineBreaker breaker(text, buffer, width, max_lines, wrap);
  std::vector<std::string> lines;
  while (std::optional<TextLine> line = breaker.next()) {
    lines.push_back(describe(text, *line));
    // Stops a breaker that makes no progress from looping forever; the comparison then fails on
    // the surplus lines.
    if (lines.size() > 100) break;
  }
  return lines;
}

TEST(SimpleShaping, AsciiPropertiesAgreeWithTheCharacterDatabase) {
  // The range goes beyond ASCII up to 0xFF, so it also takes in the no-break space and the
  // accented Latin letters.
  for (char32_t c = 0; c < 0x100; ++c) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    UErrorCode status = U_ZERO_ERROR;
    EXPECT_EQ(script_of(c), uscript_getScript(static_cast<UChar32>(c), &status));
    EXPECT_EQ(is_white_space(c), u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE));
  }
}

TEST(SimpleShaping, ScriptRunsStartOnlyAtAScriptOtherThanCommon) {
  struct Case {
    const char* text;
    std::vector<Range> runs;
  };
  // Ranges count bytes. Spaces, digits and punctuation have the common script and stay in the run
  // before them, which is why "ab cd" is a single run. At the start of a text they form a run of
  // their own, as the 12 before "ab" does. In the fourth case the Greek run begins at byte 3 and
  // ends at 9, two letters of two bytes plus a space and a digit.
  const Case cases[] = {
      {"", {}},
      {"12ab", {{0, 2}, {2, 4}}},
      {"ab cd", {{0, 5}}},
      {"ab \u03b1\u03b2 1", {{0, 3}, {3, 9}}},
      {"\u05d0, b", {{0, 4}, {4, 5}}},
  };
  TestFont font;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ShapeBuffer buffer(TextLayout{&font, std::nullopt, std::nullopt}, c.text);
    std::vector<Range> runs;
    std::size_t glyphs = 0;
    for (const TextRun& run : buffer.text_runs) {
      runs.push_back(run.byte_range);
      // The glyph ranges of the runs must join up without gaps, and the check after the loop makes
      // sure that the last one reaches the end of the buffer.
      EXPECT_EQ(run.glyph_range.start, glyphs);
      glyphs = run.glyph_range.end;
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(glyphs, buffer.glyphs.size());
  }
}

TEST(SimpleShaping, GlyphOffsetsCoverTheWholeStringAndLetterSpacingEndsEveryCluster) {
  TestFont font;
  std::string_view text = "1a \u03b1";
  ShapeBuffer buffer(TextLayout{&font, 2, std::nullopt}, text);
  std::vector<std::size_t> offsets;
  std::vector<std::int32_t> advances;
  for (const Glyph& glyph : buffer.glyphs) {
    offsets.push_back(glyph.text_byte_offset);
    advances.push_back(glyph.advance);
  }
  // The digit, the Latin letter and the Greek letter lie in different runs, yet the offsets count
  // from the start of the whole string and not from that of each run.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 2, 3}));
  // Each advance is 10 plus the spacing of 2, for the last character as well.
  EXPECT_EQ(advances, (std::vector<std::int32_t>{12, 12, 12, 12}));
}

TEST(SimpleShaping, ClustersFlagWhiteSpaceAndOnlyTrueSeparators) {
  TestFont font;
  // U+2028 takes three bytes, so the clusters start at 0, 1, 2, 3, 4 and 7.
  std::string_view text = "a \r\n\u2028\u00a0";
  ShapeBuffer buffer(TextLayout{&font, std::nullopt, std::nullopt}, text);
  GlyphClusterIterator clusters(text, buffer);
  std::vector<std::string> seen;
  while (std::optional<GlyphCluster> cluster = clusters.next()) {
    seen.push_back(std::to_string(cluster->byte_range.start) + (cluster->is_whitespace ? " ws" : "") +
                   (cluster->is_line_or_paragraph_separator ? " sep" : ""));
  }
  // The carriage return is white space but no separator, so a CR LF pair ends one line and not
  // two. The no-break space is flagged as white space as well.
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "1 ws", "2 ws", "3 ws sep", "4 ws sep", "7 ws"}));
}

TEST(SimpleLineBreaking, LinesOfTheTable) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> width;
    TextWrap wrap;
    std::vector<std::string> lines;
  };
  const TextWrap word = TextWrap::word_wrap;
  const TextWrap chars = TextWrap::char_wrap;
  // With width 90, "hello wor" fills the line exactly; the next letter does not fit, so the line
  // goes back to the break after the space. Trailing spaces may hang over the edge: "cd" with
  // three spaces stays on a line of width 20 as w20+30. A word too long for a line is cut between
  // clusters. A line feed adds to the trailing bytes of its line, and at the end of the text it
  // opens one more, empty line. Without a width only line feeds break.
  const Case cases[] = {
      {"", 100, word, {"\"\"@0 g0-0 w0+0 b0"}},
      {"a\n", 100, word, {"\"a\"@0 g0-1 w10+0 b1", "\"\"@2 g2-2 w0+0 b0"}},
      {"a\n\nb", 100, word, {"\"a\"@0 g0-1 w10+0 b1", "\"\"@2 g2-3 w0+10 b1", "\"b\"@3 g3-4 w10+0 b0"}},
      // hello plus a space plus three letters.
      {"hello world", 90, word, {"\"hello\"@0 g0-6 w50+10 b1", "\"world\"@6 g6-11 w50+0 b0"}},
      {"abcdefgh", 30, word, {"\"abc\"@0 g0-3 w30+0 b0", "\"def\"@3 g3-6 w30+0 b0", "\"gh\"@6 g6-8 w20+0 b0"}},
      // A cluster wider than the line stands alone on its line.
      {"aWb", 20, word, {"\"a\"@0 g0-1 w10+0 b0", "\"W\"@1 g1-2 w30+0 b0", "\"b\"@2 g2-3 w10+0 b0"}},
      {"abc defg", 50, word, {"\"abc\"@0 g0-4 w30+10 b1", "\"defg\"@4 g4-8 w40+0 b0"}},
      {"abc defg", 50, chars, {"\"abc d\"@0 g0-5 w50+0 b0", "\"efg\"@5 g5-8 w30+0 b0"}},
      {"ab cd   ", 20, word, {"\"ab\"@0 g0-3 w20+10 b1", "\"cd\"@3 g3-8 w20+30 b3"}},
      {"abc\n   ", 100, word, {"\"abc\"@0 g0-3 w30+0 b1", "\"\"@4 g4-7 w0+30 b3"}},
      {"a\r\nb", 100, word, {"\"a\"@0 g0-2 w10+10 b2", "\"b\"@3 g3-4 w10+0 b0"}},
      {"a\n  b", 100, word, {"\"a\"@0 g0-1 w10+0 b1", "\"b\"@4 g2-5 w30+0 b0"}},
      {"aaa bbb ccc", std::nullopt, word, {"\"aaa bbb ccc\"@0 g0-11 w110+0 b0"}},
      {"aaa bbb\nccc", std::nullopt, word, {"\"aaa bbb\"@0 g0-7 w70+0 b1", "\"ccc\"@8 g8-11 w30+0 b0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.wrap == chars ? " char-wrap" : ""));
    EXPECT_EQ(break_lines(c.text, c.width, c.wrap), c.lines);
  }
}

TEST(SimpleLineBreaking, MaxLinesCutsTheLines) {
  // The line feed that ended the line is still counted in its trailing bytes, though no further
  // line follows.
  EXPECT_EQ(break_lines("a\nb\nc", 100, TextWrap::word_wrap, 1), (std::vector<std::string>{"\"a\"@0 g0-1 w10+0 b1"}));
  // Width 20 holds two characters, so without the limit there would be three lines.
  EXPECT_EQ(break_lines("abcdef", 20, TextWrap::word_wrap, 2).size(), 2u);
}

TEST(SimpleLineBreaking, CharacterWrapPutsAtLeastOneClusterOnEveryLine) {
  // Widths 0 and 5 are narrower than any glyph of the text. The breaker has to place a cluster all
  // the same, or it would never move on.
  for (std::int32_t width : {0, 5, 10, 25}) {
    SCOPED_TRACE(width);
    TestFont font;
    std::string_view text = "ab c\nd";
    ShapeBuffer buffer(TextLayout{&font, std::nullopt, std::nullopt}, text);
    TextLineBreaker breaker(text, buffer, width, std::nullopt, TextWrap::char_wrap);
    std::size_t glyph_end = 0;
    while (std::optional<TextLine> line = breaker.next()) {
      SCOPED_TRACE(describe(text, *line));
      EXPECT_LT(line->glyph_range.start, line->glyph_range.end);
      // Not an equality, because the glyph of a line feed can lie between two lines and belong to
      // neither, like glyph 4 of this text.
      EXPECT_GE(line->glyph_range.start, glyph_end);
      glyph_end = line->glyph_range.end;
    }
    EXPECT_EQ(glyph_end, buffer.glyphs.size());
  }
}

TEST(SimpleLineBreaking, AWidthBeyond32BitsEndsTheLines) {
  class HugeFont final : public TextShaper {
   public:
    void shape_text(std::string_view text, std::vector<Glyph>& glyphs) const override {
      // Two such advances add up to 2^31, one more than a signed 32-bit number can hold.
      for (std::size_t i = 0; i < text.size(); ++i) glyphs.push_back({i, 1 << 30, 0, 0, 1});
    }
    std::optional<Glyph> glyph_for_char(char32_t) const override { return std::nullopt; }
    std::int32_t height() const override { return 1; }
  } font;
  std::string_view text = "abcd efgh";
  ShapeBuffer buffer(TextLayout{&font, std::nullopt, std::nullopt}, text);
  TextLineBreaker breaker(text, buffer, std::nullopt, std::nullopt, TextWrap::no_wrap);
  std::optional<TextLine> line = breaker.next();
  ASSERT_TRUE(line);
  // The width must not have wrapped around to a negative number. After this line the breaker ends,
  // although there is text left.
  EXPECT_GT(line->text_width, 0);
  EXPECT_EQ(breaker.next(), std::nullopt);
}

// One laid-out line: its x and y, its positioned glyphs as characters with their x
// ("a0 b10 …20"), and the selection extent.
struct DrawnLine {
  std::int32_t x = 0, y = 0;
  std::string glyphs;
  // Empty when the selection does not touch the line; otherwise pixel positions counted from the
  // start of the line.
  std::optional<SelectionExtent> selection = std::nullopt;
  friend bool operator==(const DrawnLine&, const DrawnLine&) = default;
  // Lets the test framework print readable lines when a comparison fails.
  friend std::ostream& operator<<(std::ostream& out, const DrawnLine& line) {
    out << "{" << line.x << ", " << line.y << ", \"" << line.glyphs << "\"";
    if (line.selection) out << ", [" << line.selection->start << ", " << line.selection->end << ")";
    return out << "}";
  }
};

// Reverses TestFont::glyph_id for ASCII characters and the ellipsis. The ellipsis needs its own
// branch because its id does not fit into one char.
std::string glyph_text(std::uint16_t id) {
  if (id == 0x2026) return "\u2026";
  return std::string(1, static_cast<char>(id));
}

// The input of a layout test with defaults, so that a case names only what matters to it. The
// cases use designated initialisers, which must follow the order of declaration, so moving a field
// here can break them.
struct Paragraph {
  const char* text = "";
  std::int32_t max_width = 100, max_height = 100;
  TextHorizontalAlignment horizontal = TextHorizontalAlignment::left;
  TextVerticalAlignment vertical = TextVerticalAlignment::top;
  TextWrap wrap = TextWrap::no_wrap;
  TextOverflow overflow = TextOverflow::clip;
  std::optional<std::int32_t> line_height = std::nullopt;
  bool single_line = false;
  std::optional<std::size_t> line_limit = std::nullopt;
};

// The layout holds a pointer to the font, which must therefore outlive it.
TextParagraphLayout paragraph_layout(const Paragraph& p, const TestFont& font) {
  TextParagraphLayout layout;
  layout.string = p.text;
  layout.layout = TextLayout{&font, std::nullopt, p.line_height};
  layout.max_width = p.max_width;
  layout.max_height = p.max_height;
  layout.horizontal_alignment = p.horizontal;
  layout.vertical_alignment = p.vertical;
  layout.wrap = p.wrap;
  layout.overflow = p.overflow;
  layout.single_line = p.single_line;
  layout.line_limit = p.line_limit;
  return layout;
}

// Lays the paragraph out and records each reported line. The font made by the default argument
// lives until the caller's full expression ends, long enough for the layout built inside.
std::vector<DrawnLine> draw(const Paragraph& p, std::optional<Range> selection = std::nullopt,
                            const TestFont& font = TestFont{}) {
  std::vector<DrawnLine> lines;
  paragraph_layout(p, font).layout_lines(
      [&](LineGlyphs& glyphs, std::int32_t x, std::int32_t y, const TextLine&, std::optional<SelectionExtent> extent) {
        DrawnLine line{x, y, "", extent};
        // Glyph positions are relative to the line's x, so a centred line still starts with a0.
        while (std::optional<PositionedGlyph> glyph = glyphs.next()) {
          if (!line.glyphs.empty()) line.glyphs += " ";
          line.glyphs += glyph_text(glyph->glyph_id) + std::to_string(glyph->x);
        }
        lines.push_back(line);
        // Going on after each line makes the result show where the layout itself stops.
        return LayoutControl::continue_layout;
      },
      selection);
  return lines;
}

TEST(SimpleParagraphLayout, AlignsLinesAndTheBlock) {
  struct Case {
    const char* name;
    Paragraph paragraph;
    std::vector<DrawnLine> lines;
  };
  const auto center = TextHorizontalAlignment::center;
  const auto right = TextHorizontalAlignment::right;
  // Halves are rounded down: text 50 wide in a box of 101 starts at 25, and two lines of 15 in a
  // height of 41 start at 5. A line wider than its box stays at x 0 instead of moving left. Glyphs
  // are drawn as long as they start no further than the width, so k at 100 appears and l at 110
  // does not. With single_line the block counts as 10 high, so it starts at 50 - 10 = 40 and its
  // second line lies below the box.
  const Case cases[] = {
      {"empty text", {.text = ""}, {{0, 0, ""}}},
      {"centred in an odd width",
       {.text = "abcde", .max_width = 101, .horizontal = center},
       {{25, 0, "a0 b10 c20 d30 e40"}}},
      {"right of a line wider than the box",
       {.text = "abcdefghijkl", .horizontal = right},
       {{0, 0, "a0 b10 c20 d30 e40 f50 g60 h70 i80 j90 k100"}}},
      {"end aligns like right", {.text = "ab", .horizontal = TextHorizontalAlignment::end}, {{80, 0, "a0 b10"}}},
      {"two lines centred vertically",
       {.text = "a\nb", .max_height = 41, .vertical = TextVerticalAlignment::center, .line_height = 15},
       {{0, 5, "a0"}, {0, 20, "b0"}}},
      {"bottom",
       {.text = "a\nb", .max_height = 50, .vertical = TextVerticalAlignment::bottom},
       {{0, 30, "a0"}, {0, 40, "b0"}}},
      {"a single line counts one line high",
       {.text = "a\nb", .max_height = 50, .vertical = TextVerticalAlignment::bottom, .single_line = true},
       {{0, 40, "a0"}, {0, 50, "b0"}}},
      {"final line feed gives an aligned empty line",
       {.text = "ab\n", .horizontal = center},
       {{40, 0, "a0 b10"}, {50, 10, ""}}},
      {"a character without glyph still advances", {.text = "a~b"}, {{0, 0, "a0 b20"}}},
      {"lines below the box are reported when clipping",
       {.text = "a\nb\nc", .max_height = 15},
       {{0, 0, "a0"}, {0, 10, "b0"}, {0, 20, "c0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draw(c.paragraph), c.lines);
  }
}

TEST(SimpleParagraphLayout, ElidesTheLastVisibleLineAndLongLines) {
  struct Case {
    const char* name;
    Paragraph paragraph;
    std::vector<DrawnLine> lines;
  };
  const auto wrap = TextWrap::word_wrap;
  const auto elide = TextOverflow::elide;
  // A height of 50 holds two lines of 20, so the second one ends in the mark. On a long line the
  // text gets the width less the mark: 55 - 10 leaves 45, room for four glyphs, with the mark at
  // 40. In "abW." the room is 35: W would end at 50 and is replaced by the mark, while the dot
  // after it ends at 32 and is still drawn. The centred line is drawn 50 wide, so it starts at (55
  // - 50) / 2, rounded down to 2.
  const Case cases[] = {
      {"the box holds two lines",
       {.text = "aa bb cc dd", .max_width = 30, .max_height = 50, .wrap = wrap, .overflow = elide, .line_height = 20},
       {{0, 0, "a0 a10  20"}, {0, 20, "b0 b10 \u202620"}}},
      {"all text fits in the lines the box holds",
       {.text = "aa bb cc dd", .max_width = 50, .max_height = 50, .wrap = wrap, .overflow = elide, .line_height = 20},
       {{0, 0, "a0 a10  20 b30 b40  50"}, {0, 20, "c0 c10  20 d30 d40"}}},
      {"line height 0 does not limit the lines",
       {.text = "aa bb cc", .max_width = 30, .max_height = 10, .wrap = wrap, .overflow = elide, .line_height = 0},
       {{0, 0, "a0 a10  20"}, {0, 0, "b0 b10  20"}, {0, 0, "c0 c10"}}},
      {"a long line is cut where text and mark still fit",
       {.text = "abcdefgh", .max_width = 55, .overflow = elide},
       {{0, 0, "a0 b10 c20 d30 \u202640"}}},
      {"a narrow glyph after the cut is still drawn",
       {.text = "abW.", .max_width = 45, .overflow = elide},
       {{0, 0, "a0 b10 \u202620 .30"}}},
      {"the mark follows the last drawn glyph of a fitting line",
       {.text = "ab cd \nef", .max_height = 10, .wrap = wrap, .overflow = elide},
       {{0, 0, "a0 b10  20 c30 d40 \u202650"}}},
      {"the line limit elides too",
       {.text = "a\nb\nc", .wrap = wrap, .overflow = elide, .line_limit = 2},
       {{0, 0, "a0"}, {0, 10, "b0 \u202610"}}},
      {"a centred elided line is aligned by its drawn width",
       {.text = "abcdefgh", .max_width = 55, .horizontal = TextHorizontalAlignment::center, .overflow = elide},
       {{2, 0, "a0 b10 c20 d30 \u202640"}}},
      {"without elision the text is not cut",
       {.text = "abcdefgh", .max_width = 55},
       {{0, 0, "a0 b10 c20 d30 e40 f50"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draw(c.paragraph), c.lines);
  }
}

TEST(SimpleParagraphLayout, WithoutAnEllipsisInTheFontElisionOnlyCuts) {
  TestFont font;
  font.ellipsis_advance.reset();
  // Without a mark the whole 55 pixels are open to text. Five glyphs end at 50; the sixth would
  // end at 60 and is dropped, where plain clipping would still draw it.
  EXPECT_EQ(draw({.text = "abcdefgh", .max_width = 55, .overflow = TextOverflow::elide}, std::nullopt, font),
            (std::vector<DrawnLine>{{0, 0, "a0 b10 c20 d30 e40"}}));
}

TEST(SimpleParagraphLayout, SelectionExtentsPerLine) {
  std::vector<DrawnLine> lines = draw({.text = "abcd\nefgh"}, Range{2, 7});
  ASSERT_EQ(lines.size(), 2u);
  // The second line starts at byte 5, behind the line feed. The range 2 to 7 thus covers c and d
  // on the first line, 20 to 40, and e and f on the second, 0 to 20.
  EXPECT_EQ(lines[0].selection, (SelectionExtent{20, 40}));
  EXPECT_EQ(lines[1].selection, (SelectionExtent{0, 20}));
  // Bytes 6 to 8 lie on the second line only, so the first has no extent.
  EXPECT_EQ(draw({.text = "abcd\nefgh"}, Range{6, 8})[0].selection, std::nullopt);
}

TEST(SimpleParagraphLayout, CursorPositionsAndOffsetsUnderAPoint) {
  TestFont font;
  struct CursorCase {
    const char* text;
    std::size_t offset;
    std::pair<std::int32_t, std::int32_t> position;
  };
  // The cursor follows trailing spaces, but not past the box: twelve characters would end at 120
  // and the answer is 100. Behind a final line feed it stands at the start of the empty line, and
  // an offset beyond the text means the end of the text.
  const CursorCase cursors[] = {
      {"abc", 1, {10, 0}},     {"ab  ", 4, {40, 0}}, {"abcdefghij  ", 12, {100, 0}},
      {"ab\ncd", 4, {10, 10}}, {"ab\n", 3, {0, 10}}, {"ab\ncd", 99, {20, 10}},
      {"a~b", 1, {30, 0}},
  };
  for (const CursorCase& c : cursors) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.offset));
    EXPECT_EQ(paragraph_layout({.text = c.text}, font).cursor_pos_for_byte_offset(c.offset), c.position);
  }

  struct PointCase {
    const char* text;
    std::int32_t x, y;
    std::size_t offset;
  };
  // A point goes to the nearer edge of the glyph under it: in "abc", x 12 is closer to 10 and
  // gives 1, while 17 is closer to 20 and gives 2. Points above the text use the first line and
  // points below it the last. To the right of a line the answer is the end of its text without
  // trailing spaces, so "ab  " gives 2. An empty line gives its own start, 3 in the last two
  // cases.
  const PointCase points[] = {
      {"abc", 12, 5, 1},   {"abc", 17, 5, 2},     {"abc", 29, 5, 3},   {"abc", 99, 5, 3},      {"abc", 3, -20, 0},
      {"ab  ", 99, 50, 2}, {"ab\ncd", 12, 15, 4}, {"ab\n", 12, 50, 3}, {"ab\n\ncd", 5, 15, 3},
  };
  for (const PointCase& c : points) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(paragraph_layout({.text = c.text}, font).byte_offset_for_position(c.x, c.y), c.offset);
  }
}

TEST(SimpleTextLayout, TextSizeAndCursorBand) {
  TestFont font;
  TextLayout layout{&font, std::nullopt, std::nullopt};
  // Empty text still has the height of one line.
  EXPECT_EQ(layout.text_size("", std::nullopt, TextWrap::no_wrap), (std::pair{0, 10}));
  // Trailing spaces do not count: the first line measures 20, and the second sets the width with
  // 30.
  EXPECT_EQ(layout.text_size("ab  \nabc", std::nullopt, TextWrap::no_wrap), (std::pair{30, 20}));
  // The width is that of the widest line after wrapping, not the 30 that was allowed.
  EXPECT_EQ(layout.text_size("ab cd", 30, TextWrap::word_wrap), (std::pair{20, 20}));
  EXPECT_EQ(layout.text_size("a\nb\nc", std::nullopt, TextWrap::no_wrap, 2), (std::pair{10, 20}));

  font.natural_height = 20;
  // A line height above the font's gives a band as high as the line. A smaller one keeps the
  // font's height of 20 and centres it on the line: (10 - 20) / 2 = -5.
  EXPECT_EQ((TextLayout{&font, std::nullopt, 30}.cursor_band()), (std::pair{0, 30}));
  EXPECT_EQ((TextLayout{&font, std::nullopt, 10}.cursor_band()), (std::pair{-5, 20}));
}

// Property values reach the layout as any float: the conversions saturate instead of
// wrapping or stopping the program.
TEST(SimpleTextLayout, LayoutForAFontConvertsSpacingAndLineHeightSaturating) {
  TestFont font;
  font.natural_height = 15;
  constexpr float huge = 1e20f, nan = std::numeric_limits<float>::quiet_NaN();
  constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max(), min = std::numeric_limits<std::int32_t>::min();
  struct Case {
    const char* name;
    std::optional<float> letter_spacing, line_height_factor;
    float scale;
    std::optional<std::int32_t> spacing, line_height;
  };
  // Spacing is multiplied by the scale and truncated: 1.7 * 2 = 3.4 gives 3, and -3.4 gives -3.
  // The line height is the factor times the font's height of 15, rounded: 22.5 gives 23 and 15.3
  // gives 15. A value that was not given stays unset, which differs from 0, the result for NaN and
  // for a negative line height.
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, 2, std::nullopt, std::nullopt},
      {"spacing truncated toward zero", 1.7f, std::nullopt, 2, 3, std::nullopt},
      {"negative spacing truncated toward zero", -1.7f, std::nullopt, 2, -3, std::nullopt},
      {"line height rounded half away from zero", std::nullopt, 1.5f, 1, std::nullopt, 23},
      {"line height below a half rounds down", std::nullopt, 1.02f, 1, std::nullopt, 15},
      {"negative line height is 0", std::nullopt, -2, 1, std::nullopt, 0},
      {"huge values saturate", huge, huge, 1, max, max},
      {"huge negative spacing saturates", -huge, std::nullopt, 1, min, std::nullopt},
      {"NaN gives 0", nan, nan, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextLayout layout = text_layout_for_font(font, c.letter_spacing, c.line_height_factor, c.scale);
    // The layout must point at the caller's font itself, not at a copy.
    EXPECT_EQ(layout.font, &font);
    EXPECT_EQ(layout.letter_spacing, c.spacing);
    EXPECT_EQ(layout.line_height, c.line_height);
  }
}

}  // namespace
}  // namespace i_tarno_core::textlayout
