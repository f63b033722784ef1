// Costs of the text machinery: parsing styled text, shaping, laying out and drawing rich text.
#include <benchmark/benchmark.h>

#include <string>

#include "common/styled_text.h"

// About 100 KB of styled text: paragraphs with emphasis, links, lists and both HTML tags.
static std::string styled_document() {
  std::string text;
  // The size is tested before each append, so the text ends slightly above 102,400 bytes. The
  // counter gives each link a different target.
  for (int i = 0; text.size() < 100 * 1024; ++i) {
    text += "Some *emphasised* and **strong** text with a [link](https://example.org/" + std::to_string(i) +
            ") and `code`, <u>underlined</u> and <font color=\"#336699\">coloured</font> words.\n";
    // Passes 0, 8, 16 and so on add a list. The blank lines around it end the paragraph before and
    // keep the next one out of the last item.
    if (i % 8 == 0) text += "\n- first item\n- second ~~item~~\n\n";
  }
  return text;
}

static void BM_ParseStyledText100KB(benchmark::State& state) {
  std::string text = styled_document();
  for (auto _ : state) {
    auto result = i_tarno_common::parse_interpolated(text, {});
    benchmark::DoNotOptimize(result);
  }
  // Uses the real length of the text, not the nominal 100 KB, so the overshoot does not distort
  // the throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseStyledText100KB)->Unit(benchmark::kMillisecond);

// Rich text: 10,000 Latin lines (about 600 KB) shaped and laid out in a 600 px box,
// beside bare HarfBuzz shaping of the same lines with the same face.
#include <hb.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "common/sharedfonts.h"
#include "core/styled_text/styled_text.h"
#include "core/textlayout/sharedrichtext/layout.h"

namespace rich {

using namespace i_tarno_core::sharedrichtext;

// The pinned DejaVu faces alone, so the figures do not depend on the machine's fonts.
void use_pinned_fonts() {
  // Runs once per process and has to come before fontconfig initialises, since the variable is
  // read at that point. That is why fonts() calls it before building its context.
  static bool done = [] {
    std::string path = "/tmp/tarno-bench-fonts.conf";
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the environment variable points to it.
    std::ofstream(path) << "<?xml version=\"1.0\"?><fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir>"
                           "<alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>"
                           "</fontconfig>";
    // The final 1 replaces a value already set in the environment, which would otherwise bring the
    // machine's own fonts back.
    setenv("FONTCONFIG_FILE", path.c_str(), 1);
    return true;
  }();
  (void)done;
}

// All callers share this one context, so whatever it keeps from one benchmark is there for the
// next.
FontContext& fonts() {
  use_pinned_fonts();
  static FontContext context(i_tarno_common::sharedfonts::init_collection(
      i_tarno_common::sharedfonts::FontCollection::with_platform_fonts(), true));
  return context;
}

// Line l starts at word l modulo 16, so the text repeats after 16 lines. Every line, the last
// included, ends in a newline, and the bare HarfBuzz loop depends on that.
std::string latin_text(std::size_t lines) {
  static const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                                "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et"};
  std::string text;
  for (std::size_t l = 0; l < lines; ++l) {
    std::size_t start = text.size();
    for (std::size_t w = l; text.size() - start < 58; ++w) {
      text += words[w % 16];
      text += ' ';
    }
    text += '\n';
  }
  return text;
}

// Paragraph creation and layout both take this builder, so one value sets font and wrapping for
// the two stages. Callers may change it first, as the unwrapped case of the mebibyte benchmark
// does.
shaping::LayoutWithoutLineBreaksBuilder builder() {
  shaping::LayoutWithoutLineBreaksBuilder b;
  b.font_request = i_tarno_core::graphics::RequestedFont{};
  b.text_wrap = i_tarno_core::items::TextWrap::word_wrap;
  return b;
}

// Sets the width alone; the other options keep their defaults.
layout::LayoutOptions box(float width) {
  layout::LayoutOptions options;
  options.max_width = width;
  return options;
}

}  // namespace rich

static void BM_RichTextShapeAndLayout10000Lines(benchmark::State& state) {
  std::string text = rich::latin_text(10000);
  auto b = rich::builder();
  for (auto _ : state) {
    // Layout consumes the paragraphs by move, so they must be created again in each pass. Copying
    // the text into a SharedString is timed too.
    auto paragraphs = i_tarno_core::sharedrichtext::shaping::create_text_paragraphs(
        b, rich::fonts(), i_tarno_core::string::SharedString(text), {});
    auto laid = i_tarno_core::sharedrichtext::layout::layout(b, rich::fonts(), std::move(paragraphs), 1, rich::box(600),
                                                             std::nullopt);
    benchmark::DoNotOptimize(laid.record.height);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RichTextShapeAndLayout10000Lines)->Unit(benchmark::kMillisecond);

// One paragraph of many spans, shaped and laid out: 8,000 one-letter links (argument 0), or
// 15,000 emphases nested around one letter (argument 1). The style of each stretch between
// span ends is found in time linear in the stretches, not in their square.
static void BM_RichTextParagraphOfManySpans(benchmark::State& state) {
  std::string markdown;
  // The links make 8,000 × 7 = 56,000 bytes of markdown with the spans side by side; the other
  // branch makes 60,001 bytes with the spans inside one another.
  if (state.range(0) == 0) {
    for (int i = 0; i < 8000; ++i) markdown += "[a](b) ";
  } else {
    // The two markers alternate because a run of equal ones, such as "**", would be read as strong
    // emphasis. The closing loop writes them in reverse order so that each pair nests inside the
    // one before.
    for (int i = 0; i < 15000; ++i) markdown += "*_";
    markdown += "x";
    for (int i = 0; i < 15000; ++i) markdown += "_*";
  }
  // Parsed once outside the loop, so the figures hold shaping and layout but not markdown parsing.
  i_tarno_core::styled_text::StyledText styled = i_tarno_core::styled_text::parse_markdown(markdown, {});
  auto b = rich::builder();
  for (auto _ : state) {
    auto paragraphs = i_tarno_core::sharedrichtext::shaping::create_text_paragraphs(b, rich::fonts(), styled, {});
    auto laid = i_tarno_core::sharedrichtext::layout::layout(b, rich::fonts(), std::move(paragraphs), 1, rich::box(300),
                                                             std::nullopt);
    benchmark::DoNotOptimize(laid.record.height);
  }
}
BENCHMARK(BM_RichTextParagraphOfManySpans)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_BareHarfBuzzShaping10000Lines(benchmark::State& state) {
  std::string text = rich::latin_text(10000);
  i_tarno_core::graphics::RequestedFont request;
  // A default request, the same as in rich::builder(), so both sides of the comparison resolve to
  // the same face.
  const auto* resolved = rich::fonts().query_font(request);
  const auto* face = rich::fonts().face(resolved->font);
  // One buffer serves all lines and passes, which keeps its allocation out of the per-line cost.
  // It is owned here and released after the loop.
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    std::size_t start = 0;
    while (start < text.size()) {
      // The text ends in a newline, so the search succeeds for every start below its size. The
      // first line spans 0 to 59, and the next starts at 60.
      std::size_t end = text.find('\n', start);
      // Clearing drops the previous line's glyphs and also its script, direction and language, so
      // these have to be guessed again for each line.
      hb_buffer_clear_contents(buffer);
      // HarfBuzz gets the whole text with an offset and a length. It shapes only that range but
      // can see the characters around it as context.
      hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(start),
                         static_cast<int>(end - start));
      // The guess reads the buffer's contents, so it belongs after the text is added and before
      // shaping, which needs the direction set.
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(face->hb_font, buffer, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
      start = end + 1;
    }
  }
  hb_buffer_destroy(buffer);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareHarfBuzzShaping10000Lines)->Unit(benchmark::kMillisecond);

static void BM_RichTextRelayoutAtANewWidth(benchmark::State& state) {
  std::string text = rich::latin_text(10000);
  auto b = rich::builder();
  // Shaped once, before timing starts; the loop measures line breaking and positioning of glyphs
  // that already exist.
  auto paragraphs = i_tarno_core::sharedrichtext::shaping::create_text_paragraphs(
      b, rich::fonts(), i_tarno_core::string::SharedString(text), {});
  float width = 600;
  for (auto _ : state) {
    // The first pass uses 500, the next 600, and so on, so no pass repeats the width of the one
    // before. Both values are exact in a float, which makes the equality test reliable.
    width = width == 600 ? 500 : 600;
    auto laid = i_tarno_core::sharedrichtext::layout::layout(b, rich::fonts(), std::move(paragraphs), 1,
                                                             rich::box(width), std::nullopt);
    // Layout took the paragraphs by move and returns them in its result. Without taking them back,
    // the next pass would lay out a moved-from value.
    paragraphs = std::move(laid.paragraphs);
  }
}
BENCHMARK(BM_RichTextRelayoutAtANewWidth)->Unit(benchmark::kMillisecond);

static void BM_RichTextMixedScripts(benchmark::State& state) {
  // A Hebrew and an Arabic word sit between Latin ones, so each line changes direction four times
  // and splits into five runs. In UTF-8 it is 44 bytes long, for 32 letters, spaces and signs plus
  // the newline.
  std::string line = "Hello \u05E9\u05DC\u05D5\u05DD world \u0645\u0631\u062D\u0628\u0627 again, text\n";
  std::string text;
  while (text.size() < 600 * 1024) text += line;
  auto b = rich::builder();
  for (auto _ : state) {
    auto paragraphs = i_tarno_core::sharedrichtext::shaping::create_text_paragraphs(
        b, rich::fonts(), i_tarno_core::string::SharedString(text), {});
    auto laid = i_tarno_core::sharedrichtext::layout::layout(b, rich::fonts(), std::move(paragraphs), 1, rich::box(600),
                                                             std::nullopt);
    benchmark::DoNotOptimize(laid.record.height);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RichTextMixedScripts)->Unit(benchmark::kMillisecond);

// One grapheme: a letter and range(0) combining acute accents, shaped and wrapped at
// 300 px; the cost grows with the length of the text, not its square.
static void BM_RichTextOneGraphemeOfManyMarks(benchmark::State& state) {
  std::string text = "a";
  // Each accent takes two bytes, so 30,000 of them make a text of 60,003 bytes with the letters
  // and the space. Against the run with 1,000, linear cost shows as roughly 30 times the time.
  for (std::int64_t i = 0; i < state.range(0); ++i) text += "\u0301";
  // The space offers a place to break after the long grapheme, so wrapping has a decision to make.
  text += " b";
  auto b = rich::builder();
  for (auto _ : state) {
    auto paragraphs = i_tarno_core::sharedrichtext::shaping::create_text_paragraphs(
        b, rich::fonts(), i_tarno_core::string::SharedString(text), {});
    auto laid = i_tarno_core::sharedrichtext::layout::layout(b, rich::fonts(), std::move(paragraphs), 1, rich::box(300),
                                                             std::nullopt);
    benchmark::DoNotOptimize(laid.record.height);
  }
}
BENCHMARK(BM_RichTextOneGraphemeOfManyMarks)->Arg(1000)->Arg(30000)->Unit(benchmark::kMillisecond);

// A mebibyte of words on one line, not wrapped (range(0) = 0) or wrapped at 600 px (1):
// shaped and laid out as a Text's first frame does.
static void BM_RichTextOneMebibyte(benchmark::State& state) {
  // A line has at least 59 bytes with its newline, so 18,000 lines give at least 1,062,000, more
  // than the 1,048,576 needed. The resize below therefore only cuts, and its fill character is not
  // used.
  std::string text = rich::latin_text(18000);
  // A newline would start a new paragraph. Turned into spaces, they leave one long paragraph with
  // the same number of bytes.
  for (char& c : text)
    if (c == '\n') c = ' ';
  text.resize(1 << 20, 'x');
  auto b = rich::builder();
  // Argument 1 keeps the word wrap set by the builder. The box is 600 wide in both cases, so only
  // the wrapping mode differs.
  if (state.range(0) == 0) b.text_wrap = i_tarno_core::items::TextWrap::no_wrap;
  for (auto _ : state) {
    auto paragraphs = i_tarno_core::sharedrichtext::shaping::create_text_paragraphs(
        b, rich::fonts(), i_tarno_core::string::SharedString(text), {});
    auto laid = i_tarno_core::sharedrichtext::layout::layout(b, rich::fonts(), std::move(paragraphs), 1, rich::box(600),
                                                             std::nullopt);
    benchmark::DoNotOptimize(laid.record.height);
  }
}
BENCHMARK(BM_RichTextOneMebibyte)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#include "core/textlayout/linebreak_unicode.h"

static void BM_LineBreakIterator(benchmark::State& state) {
  std::string text = rich::latin_text(2000);
  for (auto _ : state) {
    // Built anew in each pass, so no result carries over. The number of breaks is used to keep the
    // work from being optimised away.
    i_tarno_core::textlayout::LineBreakIterator iterator(text);
    benchmark::DoNotOptimize(iterator.breaks().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LineBreakIterator);

// A redraw of the cached layout of 10,000 lines through a 600 px clip in the middle: the
// paragraphs, lines and glyphs outside it are culled.
#include "core/testing/recording_renderer.h"
#include "core/textlayout/sharedrichtext/draw.h"

namespace rich {

// Paints nothing: brushes are plain integers and drawing a run only adds up its length. What
// remains to be measured is the walk over the layout and the culling, without the cost of
// rasterising.
class CountingRenderer : public i_tarno_core::testing::RecordingRenderer {
 public:
  using GlyphPaint = int;
  // Not reset between passes, so it is a running total and not the number of glyphs in one redraw.
  std::size_t glyphs = 0;
  std::optional<int> platform_brush_for_text_fill(const i_tarno_core::graphics::Brush&, i_tarno_core::LogicalSize) {
    return 0;
  }
  std::optional<int> platform_brush_for_text_stroke(const i_tarno_core::graphics::Brush&, float,
                                                    i_tarno_core::LogicalSize) {
    return 1;
  }
  std::optional<int> platform_brush_for_color(const i_tarno_core::graphics::Color&) { return 2; }
  void fill_rectangle(const layout::Rect&, int, float, const std::optional<std::pair<int, float>>&) {}
  void draw_glyph_run(const i_tarno_common::sharedfonts::Font&, float, const FontSynthesis&, int, float,
                      std::span<const PositionedGlyph> run) {
    glyphs += run.size();
  }
  // Returns the position unchanged, so nothing is rounded to whole pixels here.
  float snap_to_device_pixel(float value, Axis) { return value; }
};

}  // namespace rich

static void BM_RichTextCachedRedrawThroughA600pxClip(benchmark::State& state) {
  std::string text = rich::latin_text(10000);
  auto b = rich::builder();
  auto paragraphs = i_tarno_core::sharedrichtext::shaping::create_text_paragraphs(
      b, rich::fonts(), i_tarno_core::string::SharedString(text), {});
  // Shaping and layout happen once before the loop. Drawing leaves the result in place, so every
  // pass redraws the same one.
  auto laid = i_tarno_core::sharedrichtext::layout::layout(b, rich::fonts(), std::move(paragraphs), 1, rich::box(600),
                                                           std::nullopt);
  rich::CountingRenderer renderer;
  // The clip starts at half the layout's height and is 600 high, so most of the 10,000 lines lie
  // above or below it.
  renderer.set_clip({0, laid.record.height / 2, 600, 600});
  for (auto _ : state) {
    i_tarno_core::sharedrichtext::draw_layout(laid, renderer, 0, std::nullopt, {});
    benchmark::DoNotOptimize(renderer.glyphs);
  }
}
BENCHMARK(BM_RichTextCachedRedrawThroughA600pxClip)->Unit(benchmark::kMicrosecond);

// 1,000 size queries of unchanged text items: each finds its shaped paragraphs and its
// last layout record in the cache.
#include "core/context/platform.h"
#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/tests/test_text_source.h"
#include "core/textlayout/sharedrichtext/measure.h"

static void BM_RichTextSizeOfUnchangedItems1000(benchmark::State& state) {
  // This benchmark does not go through rich::fonts(), so it has to pin the fonts itself, before
  // the first text is measured. Otherwise its result would depend on which benchmarks ran earlier.
  rich::use_pinned_fonts();
  auto platform = std::make_shared<i_tarno_core::testing::TestPlatformState>();
  (void)i_tarno_core::context::set_platform(std::make_unique<i_tarno_core::testing::TestPlatform>(platform, false));
  auto adapter = i_tarno_core::testing::TestWindowAdapter::make();
  i_tarno_core::item_tree::ItemTreeRc tree = i_tarno_core::testing::ItemsTree::make();
  // The rectangles only lend their places in the tree as identities for the queries. The text
  // comes from the single source below, not from them.
  for (int i = 0; i < 1000; ++i) i_tarno_core::testing::ItemsTree::of(tree).add<i_tarno_core::items::Rectangle>(0);
  // Lives outside the measuring lambda, so entries made in one pass are found in the next.
  i_tarno_core::item_rendering::TextLayoutCache cache;
  i_tarno_core::testing::TestText source;
  source.content = i_tarno_core::string::SharedString("A label of a few words");
  auto measure_all = [&] {
    float total = 0;
    for (std::uint32_t i = 0; i < 1000; ++i) {
      i_tarno_core::item_tree::ItemRc item(tree, i);
      // Text, width limit and wrapping stay the same in every call, so later passes ask exactly
      // what the first one asked. Summing the widths keeps each result in use.
      total += i_tarno_core::sharedrichtext::text_size_impl(1, adapter, source, item, 200.0f,
                                                            i_tarno_core::items::TextWrap::word_wrap, cache)
                   ->width;
    }
    return total;
  };
  // An untimed first pass fills the cache. Without it, the first timed pass would include shaping
  // all 1,000 items.
  measure_all();
  for (auto _ : state) benchmark::DoNotOptimize(measure_all());
}
BENCHMARK(BM_RichTextSizeOfUnchangedItems1000)->Unit(benchmark::kMicrosecond);

// The simple text layout: 60 lines of 80 characters shaped, broken at 500 px and every
// glyph positioned, with a font of fixed advances as the software renderer's pixel fonts.
#include "core/textlayout/textlayout.h"

namespace simple {

using namespace i_tarno_core::textlayout;

// Has no font file and no kerning, so shaping costs almost nothing and the figures show the layout
// code itself.
class FixedFont final : public TextShaper {
 public:
  void shape_text(std::string_view text, std::vector<Glyph>& glyphs) const override {
    for (std::size_t at = 0; at < text.size(); ++at) {
      // Skips UTF-8 continuation bytes, whose top two bits are 10, so each character yields one
      // glyph. Of the bytes C3 A9, the first passes the test and the second is skipped.
      if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
      // The position stored is a byte offset, not a character index. Setting the lowest bit keeps
      // the glyph id from being zero: a space, 32, becomes 33, while "a", 97, stays 97.
      glyphs.push_back({at, 7, 0, 0, static_cast<std::uint16_t>(text[at] | 1)});
    }
  }
  std::optional<Glyph> glyph_for_char(char32_t) const override { return Glyph{0, 7, 0, 0, 1}; }
  std::int32_t height() const override { return 14; }
};

}  // namespace simple

static void BM_SimpleLayout60LinesOf80Characters(benchmark::State& state) {
  using namespace simple;
  FixedFont font;
  std::string text;
  for (int line = 0; line < 60; ++line) {
    std::string words;
    // The pattern of one "layout " and two "text " takes 17 bytes. Four rounds and two more words
    // come to exactly 80, so the cut below removes nothing, and all 60 lines are alike.
    for (int word = 0; words.size() < 80; ++word) words += word % 3 == 0 ? "layout " : "text ";
    text += words.substr(0, 80) + "\n";
  }
  TextParagraphLayout layout;
  layout.string = text;
  // Holds a pointer to the font, which must therefore outlive the layout.
  layout.layout = TextLayout{&font, std::nullopt, std::nullopt};
  // At 7 per character, 71 fit in 500, so each line of 80 breaks in two: 68 characters, then the
  // remaining 12.
  layout.max_width = 500;
  // The 120 broken lines of height 14 need 1,680, so the height limit does not cut any of them
  // off.
  layout.max_height = 2000;
  layout.wrap = i_tarno_core::items::TextWrap::word_wrap;
  for (auto _ : state) {
    std::int64_t glyphs = 0;
    // Each line arrives as an iterator that the callback has to drain for its glyphs to be
    // visited. Returning continue_layout asks for the next line; stopping early would measure only
    // part of the text.
    layout.layout_lines([&](LineGlyphs& line, std::int32_t, std::int32_t, const TextLine&,
                            std::optional<SelectionExtent>) {
      while (line.next()) ++glyphs;
      return LayoutControl::continue_layout;
    });
    benchmark::DoNotOptimize(glyphs);
  }
}
BENCHMARK(BM_SimpleLayout60LinesOf80Characters)->Unit(benchmark::kMicrosecond);
