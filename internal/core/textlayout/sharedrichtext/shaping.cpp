/*
 * Cuts a plain or styled text into paragraphs and shapes each with the engine, leaving line
 * breaking to a later step. `shape_paragraphs` derives the parameters from the source and hands
 * them to `create_text_paragraphs`, which makes a single engine builder holding the default style
 * and reuses it for each paragraph in turn. `build_paragraph` starts the paragraph, pushes its
 * spans and then builds, in that order. Paragraph ranges count bytes of the whole text, while span
 * and control-character offsets count from the paragraph's start.
 */
#include "core/textlayout/sharedrichtext/shaping.h"

#include <algorithm>
#include <span>

#include "common/internal_error.h"

namespace i_tarno_core::sharedrichtext::shaping {
namespace {

// The thread's engine context is used by one paragraph at a time.
class LayoutContextBorrow {
 public:
  // Taking the flag twice on one thread is an internal error; the destructor clears it on each way
  // out of the borrowing scope, an exception included.
  LayoutContextBorrow() {
    if (taken()) i_tarno_common::internal_error("the layout context is already borrowed");
    taken() = true;
  }
  ~LayoutContextBorrow() { taken() = false; }

 private:
  static bool& taken() {
    thread_local bool value = false;
    return value;
  }
};

bool is_ascii(std::string_view text) {
  // `char` may be signed, where a byte such as 0xC3 would be negative and pass as below 0x80
  // without the cast.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Scanning front to back leaves the offsets ascending, which the binary searches of
// `control_glyphs` need.
std::vector<std::size_t> control_characters(std::string_view text) {
  std::vector<std::size_t> offsets;
  // Most paragraphs are ASCII, where a control character is one byte; only others are
  // decoded.
  if (is_ascii(text)) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F) offsets.push_back(i);
    return offsets;
  }
  // Beyond ASCII the range U+0080 to U+009F counts too. These take two bytes in UTF-8, so the
  // start of the character is recorded: U+0085 at bytes 4 and 5 gives 4.
  for (const engine::Character& ch : engine::decode(text))
    if (ch.c < 0x20 || (ch.c >= 0x7F && ch.c <= 0x9F)) offsets.push_back(ch.start);
  return offsets;
}

// Order is preference: the requested family, if there is one, comes before the generic ones, so
// the list is not empty without a request.
std::vector<engine::FontFamily> family_stack(const std::optional<graphics::RequestedFont>& request) {
  std::vector<engine::FontFamily> families;
  if (request && request->family) families.push_back({request->family->to_std_string(), std::nullopt});
  families.push_back({"", sharedfonts::GenericFamily::system_ui});
  families.push_back({"", sharedfonts::GenericFamily::sans_serif});
  return families;
}

// `ranged` holds the default style; the paragraph's spans are pushed over it.
TextParagraph build_paragraph(const LayoutWithoutLineBreaksBuilder& builder, engine::Builder& ranged,
                              std::string_view text, std::span<const i_tarno_common::FormattedSpan> formatting,
                              i_tarno_common::TextRange range, graphics::Color link_color,
                              std::vector<i_tarno_common::StyledTextLink> links) {
  TextParagraph paragraph;
  paragraph.range = range;
  for (const i_tarno_common::FormattedSpan& span : formatting)
    if (span.style.kind == i_tarno_common::StyleKind::code) paragraph.code_ranges.push_back(span.range);
  paragraph.control_character_offsets = control_characters(text);
  // Held until the function returns, so it covers starting, pushing and building.
  LayoutContextBorrow borrow;
  ranged.start_paragraph(text.size());
  for (const i_tarno_common::FormattedSpan& span : formatting) {
    if (span.range.start >= span.range.end) continue;
    // Keeps the span inside the text: in 10 bytes, 4..15 becomes 4..10.
    i_tarno_common::TextRange clamped{std::min(span.range.start, text.size()), std::min(span.range.end, text.size())};
    using Kind = i_tarno_common::StyleKind;
    switch (span.style.kind) {
      case Kind::emphasis: ranged.push(engine::ItalicProperty{true}, clamped); break;
      case Kind::strong: ranged.push(engine::WeightProperty{700}, clamped); break;
      case Kind::strikethrough: ranged.push(engine::StrikethroughProperty{true}, clamped); break;
      case Kind::code:
        ranged.push(engine::FamilyStackProperty{{{"", sharedfonts::GenericFamily::monospace}}}, clamped);
        // Relative to the item's own size: 20 pixels become 17 for code.
        ranged.push(engine::FontSizeProperty{builder.pixel_size * 0.85f}, clamped);
        break;
      case Kind::link:
        ranged.push(engine::UnderlineProperty{true}, clamped);
        // A `Brush` is pushed as a whole, so the stroke is repeated here beside the link colour.
        ranged.push(Brush{std::nullopt, builder.stroke, link_color}, clamped);
        break;
      case Kind::underline: ranged.push(engine::UnderlineProperty{true}, clamped); break;
      case Kind::color:
        ranged.push(Brush{graphics::Color::from_packed_argb(span.style.color), builder.stroke, std::nullopt}, clamped);
        break;
    }
  }
  paragraph.layout = ranged.build(text);
  paragraph.links = std::move(links);
  return paragraph;
}

}  // namespace

engine::Builder LayoutWithoutLineBreaksBuilder::ranged_builder(FontContext& fonts, std::size_t length) const {
  engine::Builder builder(fonts, scale_factor, length);
  if (font_request) {
    // The font's ratio is scaled by the factor, 1 when unset: 1.2 with a factor of 1.5 gives 1.8.
    // Nothing is pushed for a font that is not found or has no ratio.
    if (const ResolvedFont* font = fonts.query_font(*font_request); font != nullptr && font->line_height_ratio)
      builder.push_default(engine::LineHeightProperty{*font->line_height_ratio * line_height_factor.value_or(1.0f)});
    builder.push_default(engine::FamilyStackProperty{family_stack(font_request)});
    // Clamped before narrowing to 16 bits, where 70000 would wrap to 4464 instead of becoming
    // 1000.
    if (font_request->weight)
      builder.push_default(engine::WeightProperty{static_cast<std::uint16_t>(std::clamp(*font_request->weight, 1, 1000))});
    if (font_request->letter_spacing) builder.push_default(engine::LetterSpacingProperty{*font_request->letter_spacing});
    builder.push_default(engine::ItalicProperty{font_request->italic});
  } else {
    builder.push_default(engine::FamilyStackProperty{family_stack(std::nullopt)});
  }
  builder.push_default(engine::FontSizeProperty{pixel_size});
  switch (text_wrap) {
    case items::TextWrap::no_wrap: builder.push_default(engine::WordBreak::keep_all); break;
    case items::TextWrap::word_wrap: builder.push_default(engine::WordBreak::normal); break;
    case items::TextWrap::char_wrap: builder.push_default(engine::WordBreak::break_all); break;
  }
  bool anywhere = text_wrap != items::TextWrap::no_wrap && break_overflowing_words;
  builder.push_default(anywhere ? engine::OverflowWrap::anywhere : engine::OverflowWrap::normal);
  if (text_wrap == items::TextWrap::no_wrap) builder.push_default(engine::TextWrapMode::no_wrap);
  builder.push_default(Brush{std::nullopt, stroke, std::nullopt});
  return builder;
}

// Walks runs, clusters and glyphs in visual order, so that a caller going through the line the
// same way can match flags to glyphs by index.
std::vector<bool> TextParagraph::control_glyphs(const engine::Line& line) const {
  // The first control character at or after the line's start decides: if it lies past the line, no
  // glyph needs a look.
  auto first = std::lower_bound(control_character_offsets.begin(), control_character_offsets.end(), line.range.start);
  if (first == control_character_offsets.end() || *first >= line.range.end) return {};
  std::vector<bool> flags;
  for (const engine::LineItem& item : line.items) {
    const engine::Run& run = layout.runs()[item.run];
    for (std::uint32_t step = 0; step < item.cluster_end - item.cluster_start; ++step) {
      // A right-to-left run is read backwards to get visual order: for clusters 3..6 the steps
      // give 5, 4, 3.
      std::uint32_t c = run.is_rtl() ? item.cluster_end - 1 - step : item.cluster_start + step;
      const engine::Cluster& cluster = run.clusters[c];
      bool control = std::binary_search(control_character_offsets.begin(), control_character_offsets.end(),
                                        cluster.range.start);
      for (std::uint32_t g = 0; g < cluster.glyph_count; ++g) flags.push_back(control);
    }
  }
  return flags;
}

std::vector<TextParagraph> create_text_paragraphs(const LayoutWithoutLineBreaksBuilder& builder, FontContext& fonts,
                                                  const item_rendering::PlainOrStyledText& text,
                                                  graphics::Color link_color) {
  std::vector<TextParagraph> paragraphs;
  // One engine builder for all paragraphs, so the default style's fonts are resolved once.
  engine::Builder ranged = builder.ranged_builder(fonts, 0);
  if (const auto* plain = std::get_if<string::SharedString>(&text)) {
    std::string_view all = plain->as_str();
    // One paragraph more than line feeds, so a text ending in a feed closes with an empty
    // paragraph and an empty text still gives one.
    paragraphs.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
    std::size_t start = 0;
    while (true) {
      std::size_t feed = all.find('\n', start);
      std::size_t end = feed == std::string_view::npos ? all.size() : feed;
      // In "ab\r\ncd" the feed is at 3 and the content ends at 2, so the ranges are 0..2 and 4..6.
      // `end > start` keeps the look back inside this paragraph.
      std::size_t content_end = end > start && all[end - 1] == '\r' ? end - 1 : end;
      paragraphs.push_back(build_paragraph(builder, ranged, all.substr(start, content_end - start), {},
                                           {start, content_end}, link_color, {}));
      if (feed == std::string_view::npos) break;
      start = feed + 1;
    }
    return paragraphs;
  }
  const styled_text::StyledText& styled = std::get<styled_text::StyledText>(text);
  paragraphs.reserve(styled.paragraphs.size());
  std::size_t start = 0;
  for (const i_tarno_common::StyledTextParagraph& paragraph : styled.paragraphs) {
    i_tarno_common::TextRange range{start, start + paragraph.text.size()};
    paragraphs.push_back(
        build_paragraph(builder, ranged, paragraph.text, paragraph.formatting, range, link_color, paragraph.links));
    // Leaves one byte between paragraphs, as a line feed would: lengths 5 and 3 give 0..5 and
    // 6..9.
    start = range.end + 1;
  }
  return paragraphs;
}

LayoutWithoutLineBreaksBuilder builder_for_source(const item_rendering::RenderString& source,
                                                  const item_tree::ItemRc* item, items::TextWrap wrap,
                                                  float scale_factor) {
  LayoutWithoutLineBreaksBuilder builder;
  item_rendering::TextStroke stroke = source.stroke();
  // Only a solid colour with alpha 0 counts as invisible; another kind of brush passes without a
  // look at its colours.
  bool visible_stroke = stroke.brush.kind() != graphics::BrushKind::solid_color || stroke.brush.color().alpha != 0;
  if (visible_stroke) builder.stroke = stroke.style;
  if (item != nullptr) builder.font_request = source.font_request(*item);
  builder.line_height_factor = source.line_height_factor();
  builder.pixel_size = builder.font_request && builder.font_request->pixel_size ? *builder.font_request->pixel_size : 12.0f;
  builder.text_wrap = wrap;
  builder.scale_factor = scale_factor;
  builder.break_overflowing_words = true;
  return builder;
}

std::vector<TextParagraph> shape_paragraphs(const item_rendering::RenderString& source, const item_tree::ItemRc* item,
                                            items::TextWrap wrap, float scale_factor, FontContext& fonts) {
  LayoutWithoutLineBreaksBuilder builder = builder_for_source(source, item, wrap, scale_factor);
  item_rendering::PlainOrStyledText text = source.text();
  return create_text_paragraphs(builder, fonts, text, source.link_color());
}

}  // namespace i_tarno_core::sharedrichtext::shaping
