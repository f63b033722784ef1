// Laying shaped paragraphs out in a box: line-limit cuts, measured width and height,
// vertical offsets, the visible extent with elision, cursors and points.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/testing/test_fonts.h"
#include "core/textlayout/sharedrichtext/layout.h"

namespace i_tarno_core::sharedrichtext::layout {
namespace {

// Tests set up builder_ as they need it, then go through lay_out, which shapes the text and lays
// it out in one call. Expected lengths are mostly measured with the same fonts instead of written
// as numbers, so they follow the font's metrics.
class RichTextLayout : public ::testing::Test {
 protected:
  RichTextLayout() : fonts_(testing::test_font_collection()) {
    builder_.font_request = graphics::RequestedFont{};
    builder_.text_wrap = items::TextWrap::word_wrap;
  }

  // The scale goes both into the builder before shaping and into layout(), because glyph sizes and
  // box limits have to be in the same pixels. No earlier record is passed, so lines are broken
  // afresh.
  Layout lay_out(std::string_view text, LayoutOptions options, float scale = 1) {
    builder_.scale_factor = scale;
    auto paragraphs =
        shaping::create_text_paragraphs(builder_, fonts_, string::SharedString(text), graphics::Color{});
    return layout(builder_, fonts_, std::move(paragraphs), scale, options, std::nullopt);
  }

  float line_height() {
    Layout one = lay_out("x", {});
    return one.paragraphs[0].layout.lines()[0].height;
  }

  // Shapes with whatever wrap mode builder_ has at the time of the call; without a maximum width
  // the text stays on one line per paragraph.
  float width_of(std::string_view text) { return lay_out(text, {}).record.width; }

  shaping::LayoutWithoutLineBreaksBuilder builder_;
  FontContext fonts_;
};

TEST_F(RichTextLayout, LineLimitCuts) {
  Layout three = lay_out("a\nbbbbbbbb\nc", {std::nullopt, std::nullopt, 2});
  EXPECT_EQ(three.record.line_limit_cut, (LineCut{1, 0}));
  EXPECT_NEAR(three.record.height, 2 * line_height(), 1e-3);
  EXPECT_NEAR(three.record.width, width_of("bbbbbbbb"), 1e-3);

  LayoutOptions wrapped;
  // The 0.1 is slack against rounding, so that "aaa" itself still fits. "aa aa" does not, which
  // puts each of the five words on its own line.
  wrapped.max_width = width_of("aaa") + 0.1f;
  wrapped.max_lines = 3;
  Layout five = lay_out("aa aa aa aaa aa", wrapped);
  // The limit does not remove lines from the paragraph: all five are there, and the record alone
  // says that line index 2 is the last one kept.
  ASSERT_EQ(five.paragraphs[0].layout.lines().size(), 5u);
  EXPECT_EQ(five.record.line_limit_cut, (LineCut{0, 2}));
  EXPECT_NEAR(five.record.height, 3 * line_height(), 1e-3);
  // The kept lines are "aa"; the wider "aaa" after the cut does not count.
  EXPECT_NEAR(five.record.width, width_of("aa"), 1e-3);

  // Two lines under a limit of two leave nothing out, so no cut is recorded.
  EXPECT_FALSE(lay_out("a\nb", {std::nullopt, std::nullopt, 2}).record.line_limit_cut);
}

TEST_F(RichTextLayout, VerticalOffsetIsNotClamped) {
  // Three lines are taller than the box of 10, so centre and bottom give negative offsets: if h
  // were 42, they would be -16 and -32.
  float h = lay_out("a\nb\nc", {}).record.height;
  struct Case {
    items::TextVerticalAlignment alignment;
    float offset;
  };
  for (Case c : {Case{items::TextVerticalAlignment::top, 0}, Case{items::TextVerticalAlignment::center, (10 - h) / 2},
                 Case{items::TextVerticalAlignment::bottom, 10 - h}}) {
    LayoutOptions options;
    options.max_height = 10;
    options.vertical_alignment = c.alignment;
    EXPECT_NEAR(lay_out("a\nb\nc", options).y_offset, c.offset, 1e-3);
  }
  LayoutOptions scaled;
  scaled.max_height = 10;
  scaled.vertical_alignment = items::TextVerticalAlignment::bottom;
  // The box height is given in logical pixels and the record's height in scaled ones, so at scale
  // 2 the bottom is 10 * 2 = 20.
  Layout doubled = lay_out("a", scaled, 2);
  EXPECT_NEAR(doubled.y_offset, 20 - doubled.record.height, 1e-3);
}

TEST_F(RichTextLayout, VisibleExtentWithElision) {
  float line = line_height();
  LayoutOptions options;
  options.max_width = 1000;
  options.overflow = items::TextOverflow::elide;
  options.max_height = 2.5f * line;
  EXPECT_EQ(lay_out("a\nb\nc", options).visible_extent(), (VisibleExtent{1, 0, true}));
  options.max_height = 3.5f * line;
  EXPECT_EQ(lay_out("a\nb\nc", options).visible_extent(), (VisibleExtent{2, 0, false}));

  LayoutOptions limited;
  limited.max_lines = 1;
  // A line limit by itself ends the extent at the first line without an elision mark; the mark
  // appears once a width and the elide mode are set too.
  EXPECT_EQ(lay_out("a\nb", limited).visible_extent(), (VisibleExtent{0, 0, false}));
  limited.max_width = 1000;
  limited.overflow = items::TextOverflow::elide;
  EXPECT_EQ(lay_out("a\nb", limited).visible_extent(), (VisibleExtent{0, 0, true}));
  EXPECT_EQ(lay_out("a\nb", {}).visible_extent(), std::nullopt);
}

TEST_F(RichTextLayout, ElisionOfANoWrapLine) {
  // Set before width_of is called, since that shapes with the same builder_.
  builder_.text_wrap = items::TextWrap::no_wrap;
  // Rounding down makes both widths below certain: a text 40.6 wide fits into 41 and overflows 39.
  float exact = std::floor(width_of("abcdef"));
  LayoutOptions options;
  options.overflow = items::TextOverflow::elide;
  options.max_width = exact + 1;
  Layout fits = lay_out("abcdef", options);
  // The glyph is prepared even though the line fits; whether it is used is decided per line by
  // line_elision.
  ASSERT_TRUE(fits.record.elision_glyph);
  EXPECT_FALSE(fits.line_elision(fits.paragraphs[0].layout.lines()[0], false, false));
  options.max_width = exact - 1;
  Layout wider = lay_out("abcdef", options);
  std::optional<LineElision> elision = wider.line_elision(wider.paragraphs[0].layout.lines()[0], false, false);
  ASSERT_TRUE(elision);
  EXPECT_LE(elision->x + elision->advance, *options.max_width + elision->advance);
  EXPECT_GT(elision->advance, 0);
  EXPECT_TRUE(wider.line_elision(wider.paragraphs[0].layout.lines()[0], false, true));
}

TEST_F(RichTextLayout, CursorsAndPoints) {
  Layout empty;
  // Without paragraphs there is no line to place the cursor on, so any offset gives a rectangle at
  // the origin.
  EXPECT_EQ(empty.cursor_rect_for_byte_offset(3, engine::Affinity::downstream, 1), (Rect{0, 0, 1, 1}));
  EXPECT_EQ(empty.byte_offset_from_point(5, 5), 0u);

  Layout two = lay_out("ab\ncd", {});
  float line = line_height();
  // Offsets run through the whole text and count the line feed: "c" is byte 3, so 4 lies after it
  // in the second paragraph.
  Rect second = two.cursor_rect_for_byte_offset(4, engine::Affinity::downstream, 2);
  EXPECT_NEAR(second.y, line, 1e-3);
  EXPECT_NEAR(second.x, width_of("c"), 1e-3);
  EXPECT_EQ(second.width, 2);
  // Beyond a paragraph's end the offset is clamped to it.
  EXPECT_EQ(two.cursor_rect_for_byte_offset(99, engine::Affinity::downstream, 1).x, two.cursor_rect_for_byte_offset(5, engine::Affinity::downstream, 1).x);
  // One and a half line heights down is the middle of the second line; a point far to its right
  // gives that line's end.
  EXPECT_EQ(two.byte_offset_from_point(1000, line * 1.5f), 5u);
  EXPECT_EQ(two.byte_offset_from_point(-1, -10), 0u);
  // Below uncut text: a position in the last paragraph.
  EXPECT_EQ(two.byte_offset_from_point(0, 100), 3u);
  // Below cut text: the end of the last kept line.
  Layout cut = lay_out("ab\ncd", {std::nullopt, std::nullopt, 1});
  // "cd" is cut away, so the answer is 2, the end of "ab", and not an offset in the hidden
  // paragraph.
  EXPECT_EQ(cut.byte_offset_from_point(0, 100), 2u);
  EXPECT_EQ(cut.paragraph_by_y(100), std::nullopt);
}

TEST_F(RichTextLayout, ReusesARecordWithTheSameParameters) {
  LayoutOptions options;
  options.max_width = 30;
  Layout first = lay_out("aaa bbb ccc", options);
  // Copied before the paragraphs are moved out, since the record describes the lines those
  // paragraphs already hold; the two are handed on together.
  LayoutRecord record = first.record;
  std::vector<sharedrichtext::shaping::TextParagraph> paragraphs = std::move(first.paragraphs);
  // The width stays 30, so the broken lines still apply. Height and vertical alignment only move
  // the block, and y_offset is worked out anew from them.
  options.max_height = 100;
  options.vertical_alignment = items::TextVerticalAlignment::bottom;
  Layout again = layout(builder_, fonts_, std::move(paragraphs), 1, options, record);
  EXPECT_EQ(again.record.height, record.height);
  EXPECT_NEAR(again.y_offset, 100 - record.height, 1e-3);
}

TEST_F(RichTextLayout, StartAlignmentInARightToLeftParagraphAlignsLeft) {
  LayoutOptions options;
  options.max_width = 200;
  Layout hebrew = lay_out("\u05D0\u05D1", options);
  // Aligned right, the line would start at 200 minus its own width instead of 0.
  EXPECT_NEAR(hebrew.paragraphs[0].layout.lines()[0].offset, 0, 1e-3);
  EXPECT_EQ(engine_alignment(items::TextHorizontalAlignment::end), engine::Alignment::right);
}

}  // namespace
}  // namespace i_tarno_core::sharedrichtext::layout
