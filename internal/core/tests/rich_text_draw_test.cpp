// Drawing laid-out text through a recording glyph renderer: what is drawn in which paint,
// strokes and their widths, decorations, inline code backgrounds, control characters,
// elision and the pieces of a selection.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/styled_text/styled_text.h"
#include "core/testing/recording_renderer.h"
#include "core/testing/test_fonts.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/textlayout/sharedrichtext/draw.h"
#include "test_text_source.h"

namespace i_tarno_core::sharedrichtext {
namespace {

using testing::TestText;

// Paints are names: "fill", "stroke <width>", or the colour as "#rrggbbaa".
class GlyphRecorder : public testing::RecordingRenderer {
 public:
  using GlyphPaint = std::string;

  explicit GlyphRecorder(window::WindowInner& window, float scale = 1) : window_(window), scale_(scale) {}

  struct Run {
    std::string paint;
    std::vector<PositionedGlyph> glyphs;
    float y_offset;
    LogicalRect clip;
  };
  std::vector<Run> runs;
  std::vector<std::string> rectangles;
  bool fill_available = true;

  std::optional<GlyphPaint> platform_brush_for_text_fill(const graphics::Brush&, LogicalSize) {
    if (!fill_available) return std::nullopt;
    return "fill";
  }
  std::optional<GlyphPaint> platform_brush_for_text_stroke(const graphics::Brush&, float width, LogicalSize) {
    return fmt::format("stroke {}", width);
  }
  std::optional<GlyphPaint> platform_brush_for_color(const graphics::Color& color) {
    if (color.alpha == 0) return std::nullopt;
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", color.red, color.green, color.blue, color.alpha);
  }
  void fill_rectangle(const layout::Rect& rect, const GlyphPaint& paint, float radius,
                      const std::optional<std::pair<GlyphPaint, float>>& border) {
    rectangles.push_back(fmt::format("{} {:.2f},{:.2f} {:.2f}x{:.2f} r{:.2f}{}", paint, rect.x, rect.y, rect.width,
                                     rect.height, radius, border ? " border " + border->first : ""));
  }
  void draw_glyph_run(const i_tarno_common::sharedfonts::Font&, float, const FontSynthesis&, const GlyphPaint& paint,
                      float y_offset, std::span<const PositionedGlyph> glyphs) {
    runs.push_back({paint, {glyphs.begin(), glyphs.end()}, y_offset, get_current_clip()});
  }
  float snap_to_device_pixel(float value, Axis) { return snap ? std::round(value) : value; }
  bool snap = true;

  float scale_factor() override { return scale_; }
  window::WindowInner& window() override { return window_; }

  std::size_t glyph_count() const {
    std::size_t count = 0;
    for (const Run& run : runs) count += run.glyphs.size();
    return count;
  }

 private:
  window::WindowInner& window_;
  float scale_;
};

// Runs `body` on a fresh thread with a platform (and so a font context of the test fonts)
// and a window.
void with_window(const std::function<void(window::WindowInner&)>& body) {
  testing::use_test_fonts();
  testing::on_fresh_thread([&] {
    auto state = std::make_shared<testing::TestPlatformState>();
    ASSERT_TRUE(context::set_platform(std::make_unique<testing::TestPlatform>(state, false)));
    auto adapter = testing::TestWindowAdapter::make();
    body(adapter->inner());
  });
}

std::size_t glyphs_in(const GlyphRecorder& recorder, std::string_view paint) {
  std::size_t count = 0;
  for (const GlyphRecorder::Run& run : recorder.runs)
    if (run.paint == paint) count += run.glyphs.size();
  return count;
}

TEST(RichTextDraw, NothingForAnEmptyBoxOrWithoutAFillPaint) {
  with_window([](window::WindowInner& window) {
    TestText text;
    text.content = string::SharedString("hello");
    GlyphRecorder recorder(window);
    draw_text(recorder, text, nullptr, nullptr, 0, 20);
    draw_text(recorder, text, nullptr, nullptr, 100, -1);
    recorder.fill_available = false;
    draw_text(recorder, text, nullptr, nullptr, 100, 20);
    EXPECT_TRUE(recorder.runs.empty());
    EXPECT_TRUE(recorder.calls.empty());
    recorder.fill_available = true;
    draw_text(recorder, text, nullptr, nullptr, 100, 20);
    EXPECT_EQ(glyphs_in(recorder, "fill"), 5u);
    // Overflow clip clips to the box, and the state is restored.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"save", "clip 0,0 100x20", "restore"}));
  });
}

// Elided text is clipped only when even its first line is taller than the box: otherwise
// only the lines that fit are drawn, and their ink is not cut.
TEST(RichTextDraw, ElidedTextClipsOnlyAFirstLineTallerThanTheBox) {
  with_window([](window::WindowInner& window) {
    for (float height : {5.0f, 40.0f}) {
      SCOPED_TRACE(height);
      TestText text;
      text.content = string::SharedString("one two three four five six seven");
      text.text_overflow = items::TextOverflow::elide;
      text.text_wrap = items::TextWrap::word_wrap;
      GlyphRecorder recorder(window);
      draw_text(recorder, text, nullptr, nullptr, 60, height);
      ASSERT_FALSE(recorder.runs.empty());
      if (height < 10) {
        EXPECT_EQ(recorder.calls, (std::vector<std::string>{"save", "clip 0,0 60x5", "restore"}));
      } else {
        EXPECT_TRUE(recorder.calls.empty());
        // Two lines of about 14 pixels fit in 40; nothing is drawn below the box.
        for (const GlyphRecorder::Run& run : recorder.runs) EXPECT_LT(run.y_offset, 40);
      }
    }
  });
}

// Decorations are whole pixels, at least one high.
TEST(RichTextDraw, UnderlinesRoundTheirSizeToWholePixels) {
  with_window([](window::WindowInner& window) {
    // DejaVu Sans underlines are 90 of 2048 units thick: 0.53 pixels at 12 px, 1.58 at 36.
    for (auto [scale, height] : {std::pair{1.0f, "x1.00 "}, std::pair{3.0f, "x2.00 "}}) {
      SCOPED_TRACE(scale);
      TestText text;
      text.content = styled_text::parse_markdown("<u>under</u>", {});
      GlyphRecorder recorder(window, scale);
      draw_text(recorder, text, nullptr, nullptr, 300, 40);
      ASSERT_EQ(recorder.rectangles.size(), 1u);
      EXPECT_NE(recorder.rectangles[0].find(height), std::string::npos) << recorder.rectangles[0];
    }
  });
}

TEST(RichTextDraw, StrokeWidthsAndOrder) {
  struct Case {
    float width, scale;
    items::TextStrokeStyle style;
    std::vector<std::string> paints;
  };
  const Case cases[] = {
      {0, 1, items::TextStrokeStyle::center, {"fill", "stroke 1"}},
      {2, 1, items::TextStrokeStyle::outside, {"stroke 4", "fill"}},
      {2, 2, items::TextStrokeStyle::center, {"fill", "stroke 4"}},
  };
  with_window([&](window::WindowInner& window) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.paints.front() + " " + c.paints.back());
      TestText text;
      text.content = string::SharedString("ab");
      text.text_stroke = {graphics::Brush(graphics::Color::from_packed_argb(0xffff0000)), c.width, c.style};
      GlyphRecorder recorder(window, c.scale);
      draw_text(recorder, text, nullptr, nullptr, 100, 40);
      std::vector<std::string> paints;
      for (const auto& run : recorder.runs) paints.push_back(run.paint);
      EXPECT_EQ(paints, c.paints);
    }
  });
}

TEST(RichTextDraw, LinksTakeTheirColourAndNoStroke) {
  with_window([](window::WindowInner& window) {
    TestText text;
    text.content = styled_text::parse_markdown("a [link](https://x) b", {});
    text.text_stroke = {graphics::Brush(graphics::Color::from_packed_argb(0xffff0000)), 1,
                        items::TextStrokeStyle::center};
    GlyphRecorder recorder(window);
    draw_text(recorder, text, nullptr, nullptr, 300, 40);
    EXPECT_EQ(glyphs_in(recorder, "#0000ffff"), 4u);
    // "a " and " b" are filled and stroked: spaces have glyphs too.
    EXPECT_EQ(glyphs_in(recorder, "fill"), 4u);
    EXPECT_EQ(glyphs_in(recorder, "stroke 1"), 4u);
    // The link's underline, in the link's colour and at least a pixel high.
    ASSERT_EQ(recorder.rectangles.size(), 1u);
    EXPECT_EQ(recorder.rectangles[0].substr(0, 10), "#0000ffff ");
  });
}

TEST(RichTextDraw, InlineCodeBackgroundGeometry) {
  GlyphRun run;
  run.baseline = 30;
  run.offset = 4;
  run.advance = 50;
  run.metrics.ascent = 20;
  run.metrics.descent = 5;
  run.metrics.cap_height = 14;
  std::optional<CodeBackground> one = code_background(run, 0, 1);
  ASSERT_TRUE(one);
  EXPECT_FLOAT_EQ(one->rect.height, 22);
  EXPECT_FLOAT_EQ(one->rect.y, 30 - 17);
  EXPECT_FLOAT_EQ(one->rect.x, 4);
  EXPECT_NEAR(one->radius, 4.84, 1e-4);
  EXPECT_FLOAT_EQ(code_background(run, 0, 3)->radius, 6);
  // The paragraph's offset moves it down.
  EXPECT_FLOAT_EQ(code_background(run, 100, 1)->rect.y, 130 - 17);
  run.metrics.cap_height.reset();
  // Cap height 0.72 × 20 = 14.4: padding 11.2.
  EXPECT_NEAR(code_background(run, 0, 1)->rect.height, 22.4, 1e-4);
  run.advance = 0;
  EXPECT_FALSE(code_background(run, 0, 1));

  EXPECT_EQ(code_border_color(graphics::Color::from_packed_argb(0xffffffff)).as_packed_argb(), 0x58AAAAAAu);
  EXPECT_EQ(code_border_color(graphics::Color::from_packed_argb(0xff000000)).as_packed_argb(), 0x38808080u);
}

TEST(RichTextDraw, InlineCodeGetsABackgroundWithABorder) {
  with_window([](window::WindowInner& window) {
    TestText text;
    text.content = styled_text::parse_markdown("x `code` y", {});
    GlyphRecorder recorder(window);
    draw_text(recorder, text, nullptr, nullptr, 300, 40);
    ASSERT_EQ(recorder.rectangles.size(), 1u);
    EXPECT_EQ(recorder.rectangles[0].substr(0, 10), "#8080801c ");
    EXPECT_NE(recorder.rectangles[0].find("border #80808038"), std::string::npos);
  });
}

// Texts drawn one after the other, and one drawn while another draws (from its glyph
// run), each hand over their own glyphs only: the glyph buffer the drawing keeps between
// texts carries nothing from one to the next.
class NestingRecorder : public GlyphRecorder {
 public:
  using GlyphRecorder::GlyphRecorder;
  const TestText* nested = nullptr;
  GlyphRecorder* nested_recorder = nullptr;
  void draw_glyph_run(const i_tarno_common::sharedfonts::Font& font, float size, const FontSynthesis& synthesis,
                      const GlyphPaint& paint, float y_offset, std::span<const PositionedGlyph> glyphs) {
    if (const TestText* inner = std::exchange(nested, nullptr))
      sharedrichtext::draw_text(*nested_recorder, *inner, nullptr, nullptr, 300, 40);
    GlyphRecorder::draw_glyph_run(font, size, synthesis, paint, y_offset, glyphs);
  }
};

TEST(RichTextDraw, EachTextHandsOverItsOwnGlyphs) {
  with_window([](window::WindowInner& window) {
    TestText long_text, short_text;
    long_text.content = string::SharedString("abcdefghijkl");
    short_text.content = string::SharedString("xy");
    GlyphRecorder long_alone(window), short_alone(window);
    draw_text(long_alone, long_text, nullptr, nullptr, 300, 40);
    draw_text(short_alone, short_text, nullptr, nullptr, 300, 40);
    ASSERT_EQ(long_alone.glyph_count(), 12u);
    ASSERT_EQ(short_alone.glyph_count(), 2u);
    auto same = [](const GlyphRecorder& a, const GlyphRecorder& b) {
      ASSERT_EQ(a.glyph_count(), b.glyph_count());
      for (std::size_t r = 0; r < a.runs.size(); ++r)
        for (std::size_t g = 0; g < a.runs[r].glyphs.size(); ++g) {
          EXPECT_EQ(a.runs[r].glyphs[g].id, b.runs[r].glyphs[g].id);
          EXPECT_FLOAT_EQ(a.runs[r].glyphs[g].x, b.runs[r].glyphs[g].x);
        }
    };
    GlyphRecorder short_after_long(window);
    draw_text(short_after_long, short_text, nullptr, nullptr, 300, 40);
    same(short_after_long, short_alone);

    NestingRecorder outer(window);
    GlyphRecorder inner(window);
    outer.nested = &short_text;
    outer.nested_recorder = &inner;
    draw_text(outer, long_text, nullptr, nullptr, 300, 40);
    same(outer, long_alone);
    same(inner, short_alone);
  });
}

TEST(RichTextDraw, ControlCharactersDrawNoGlyphAndKeepPositions) {
  with_window([](window::WindowInner& window) {
    TestText plain, tabbed;
    plain.content = string::SharedString("ab");
    tabbed.content = string::SharedString("a\tb");
    GlyphRecorder without(window), with(window);
    draw_text(without, plain, nullptr, nullptr, 300, 40);
    draw_text(with, tabbed, nullptr, nullptr, 300, 40);
    ASSERT_EQ(with.glyph_count(), 2u);
    const PositionedGlyph& b = with.runs.back().glyphs.back();
    // "b" starts after "a" and the tab's advance.
    EXPECT_GE(b.x, without.runs.back().glyphs.back().x);
    EXPECT_EQ(b.id, without.runs.back().glyphs.back().id);
  });
}

// A line far wider than the clip hands over only the glyphs that can be seen, wherever
// along the line the clip lies, with the control characters before them still skipped.
TEST(RichTextDraw, ALongLineGivesOnlyTheGlyphsInTheClip) {
  with_window([](window::WindowInner& window) {
    std::string pattern;
    for (int i = 0; i < 30000; ++i) pattern += "ab\t";
    TestText text;
    text.content = string::SharedString(pattern);
    for (float left : {0.0f, 1000.0f, 50000.0f}) {
      SCOPED_TRACE(left);
      GlyphRecorder recorder(window);
      recorder.combine_clip({left, 0, 200, 40}, {}, LogicalLength{0});
      draw_text(recorder, text, nullptr, nullptr, 1e7f, 40);
      ASSERT_GT(recorder.glyph_count(), 10u);
      EXPECT_LT(recorder.glyph_count(), 200u);
      std::vector<PositionedGlyph> drawn;
      for (const auto& run : recorder.runs) drawn.insert(drawn.end(), run.glyphs.begin(), run.glyphs.end());
      for (std::size_t g = 0; g < drawn.size(); ++g) {
        EXPECT_GE(drawn[g].x + drawn[g].advance, left - 40);
        EXPECT_LE(drawn[g].x, left + 240);
        // "a" and "b" in turn: no tab drawn, none left out.
        if (g >= 2) {
          EXPECT_EQ(drawn[g].id, drawn[g - 2].id);
        }
        if (g >= 1) {
          EXPECT_NE(drawn[g].id, drawn[g - 1].id);
        }
      }
    }
    // The glyphs are taken from the line for the band only, not all of them each frame.
    FontContextBorrow fonts(*window.try_context());
    shaping::LayoutWithoutLineBreaksBuilder builder = shaping::builder_for_source(text, nullptr, text.text_wrap, 1);
    auto paragraphs = shaping::create_text_paragraphs(builder, *fonts, text.text(), {});
    layout::Layout laid_out = layout::layout(builder, *fonts, std::move(paragraphs), 1, {}, std::nullopt);
    const engine::Layout& line_layout = laid_out.paragraphs.at(0).layout;
    const engine::Line& line = line_layout.lines()[0];
    std::vector<PositionedGlyph> all, banded;
    for (const engine::LineItem& item : line.items) glyphs_of(line_layout, line, item, all);
    ASSERT_EQ(all.size(), 90000u);
    const Band band{1000, 1200};
    std::size_t at = 0;
    for (const engine::LineItem& item : line.items) {
      banded.clear();
      const std::size_t first = glyphs_of(line_layout, line, item, banded, &band);
      EXPECT_LT(banded.size(), 100u);
      for (std::size_t g = 0; g < banded.size(); ++g) {
        EXPECT_EQ(banded[g].id, all[at + first + g].id);
        EXPECT_EQ(banded[g].x, all[at + first + g].x);
      }
      at += item.cluster_end - item.cluster_start;
    }
  });
}

TEST(RichTextDraw, ElidedLineEndsWithTheMarkInTheFillPaint) {
  with_window([](window::WindowInner& window) {
    TestText text;
    text.content = string::SharedString("abcdefghijklmnopqrstuvwxyz");
    text.text_overflow = items::TextOverflow::elide;
    text.selected = item_rendering::TextSelection{{0, 26}, graphics::Color::from_packed_argb(0xff00ff00),
                                                  graphics::Color::from_packed_argb(0xffffffff)};
    GlyphRecorder recorder(window);
    draw_text(recorder, text, nullptr, nullptr, 60, 40);
    ASSERT_FALSE(recorder.runs.empty());
    const GlyphRecorder::Run& mark = recorder.runs.back();
    EXPECT_EQ(mark.paint, "fill");
    ASSERT_EQ(mark.glyphs.size(), 1u);
    EXPECT_LE(mark.glyphs[0].x + mark.glyphs[0].advance, 60.5f);
    std::size_t letters = recorder.glyph_count() - 1;
    EXPECT_GT(letters, 0u);
    EXPECT_LT(letters, 26u);
    for (std::size_t r = 0; r + 1 < recorder.runs.size(); ++r)
      for (const PositionedGlyph& glyph : recorder.runs[r].glyphs) EXPECT_LE(glyph.x + glyph.advance, mark.glyphs[0].x + 0.01f);
  });
}

TEST(RichTextDraw, SelectionPieces) {
  with_window([](window::WindowInner& window) {
    TestText text;
    text.content = string::SharedString("abcd\nefgh");
    graphics::Color background = graphics::Color::from_packed_argb(0xff00ff00);
    graphics::Color white = graphics::Color::from_packed_argb(0xffffffff);

    // An empty selection: no background, normal colours.
    text.selected = item_rendering::TextSelection{{2, 2}, background, white};
    GlyphRecorder none(window);
    draw_text(none, text, nullptr, nullptr, 300, 60);
    EXPECT_TRUE(none.rectangles.empty());
    EXPECT_EQ(glyphs_in(none, "fill"), 8u);

    // Across both paragraphs: "cd" and "ef" are selected; each line's run is drawn three
    // or two times, each piece clipped.
    text.selected = item_rendering::TextSelection{{2, 7}, background, white};
    GlyphRecorder across(window);
    // Unsnapped, so that a span ends exactly where its run does.
    across.snap = false;
    draw_text(across, text, nullptr, nullptr, 300, 60);
    ASSERT_EQ(across.rectangles.size(), 2u);
    EXPECT_EQ(across.rectangles[0].substr(0, 10), "#00ff00ff ");
    std::vector<std::string> paints;
    for (const auto& run : across.runs) paints.push_back(run.paint);
    // Line 1: "ab" before the span, "cd" in it, nothing after; line 2: "ef" in it, then "gh".
    EXPECT_EQ(paints, (std::vector<std::string>{"fill", "#ffffffff", "#ffffffff", "fill"}));
    // Every piece draws the whole run, clipped to its band.
    for (const auto& run : across.runs) EXPECT_EQ(run.glyphs.size(), 4u);
    EXPECT_LT(across.runs[0].clip.x + across.runs[0].clip.width, across.runs[1].clip.x + 0.01f);

    // A whole run selected is drawn once in the foreground paint; a transparent foreground
    // keeps the text's paint.
    text.selected = item_rendering::TextSelection{{0, 9}, background, white};
    GlyphRecorder all(window);
    all.snap = false;
    draw_text(all, text, nullptr, nullptr, 300, 60);
    ASSERT_EQ(all.runs.size(), 2u);
    EXPECT_EQ(all.runs[0].paint, "#ffffffff");
    text.selected = item_rendering::TextSelection{{0, 9}, background, graphics::Color{}};
    GlyphRecorder clear(window);
    draw_text(clear, text, nullptr, nullptr, 300, 60);
    EXPECT_EQ(clear.rectangles.size(), 2u);
    EXPECT_EQ(glyphs_in(clear, "fill"), 8u);
  });
}

TEST(RichTextDraw, SelectionSpansAreSortedAndSnapped) {
  with_window([](window::WindowInner& window) {
    TestText text;
    text.content = string::SharedString("abcd\nefgh");
    FontContextBorrow fonts(*window.try_context());
    shaping::LayoutWithoutLineBreaksBuilder builder = shaping::builder_for_source(text, nullptr, text.text_wrap, 2);
    auto paragraphs = shaping::create_text_paragraphs(builder, *fonts, text.text(), {});
    layout::Layout laid_out = layout::layout(builder, *fonts, std::move(paragraphs), 2, {}, std::nullopt);
    selection::SelectionSpans spans = selection::selection_geometry(laid_out, 1, 8, -1e9f, 1e9f, [](float x) {
      return std::round(x);
    });
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].paragraph, 0u);
    EXPECT_EQ(spans[1].paragraph, 1u);
    for (const auto& span : spans) {
      EXPECT_EQ(span.rect.x, std::round(span.rect.x));
      EXPECT_GT(span.rect.width, 0);
    }
    EXPECT_GT(spans[1].rect.y, spans[0].rect.y);
    EXPECT_EQ(selection::spans_for_line(spans, 1, 0).size(), 1u);
    EXPECT_TRUE(selection::spans_for_line(spans, 1, 1).empty());
    // Nothing of a paragraph outside the clip band.
    EXPECT_EQ(selection::selection_geometry(laid_out, 1, 8, -1e9f, -100, [](float x) { return x; }).size(), 0u);
  });
}

}  // namespace
}  // namespace i_tarno_core::sharedrichtext
