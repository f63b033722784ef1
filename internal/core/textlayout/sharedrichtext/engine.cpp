/*
 * Turns a styled UTF-8 paragraph into shaped runs with ICU and HarfBuzz, then breaks those runs
 * into lines and answers geometry questions about them. Builder collects default and ranged
 * properties; its build resolves a style per text segment, finds bidi levels and break offsets,
 * picks a face per character and shapes each run. The Layout it returns has no lines yet:
 * break_lines makes them and can run again for another width without reshaping. align, cursor,
 * hit_test and selection read those lines, so they come after it, while content_widths needs only
 * the runs. Text positions are UTF-8 byte offsets, runs and clusters are kept in logical order,
 * and the items of a line in visual order.
 */
#include "core/textlayout/sharedrichtext/engine.h"

#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "common/internal_error.h"
#include "core/textlayout/linebreak_unicode.h"

namespace i_tarno_core::sharedrichtext::engine {

// Carries what build computes into a Layout in one move. Nothing in it depends on a line width.
struct Layout::Parts {
  std::string text;
  std::vector<Style> styles;
  std::vector<Run> runs;
  std::vector<std::uint32_t> break_opportunities;
  std::vector<std::uint32_t> hard_breaks;
  bool rtl = false;
  // Metrics for a line without items, taken from the first style's primary face, so that an empty
  // paragraph still has a height.
  float empty_ascent = 0, empty_descent = 0, empty_leading = 0;
};

// Fills only the fields that come from shaping and analysis; the lines and their sizes stay as
// default-constructed until break_lines runs.
Layout Layout::from_parts(Parts parts) {
  Layout layout;
  layout.text_ = std::move(parts.text);
  layout.styles_ = std::move(parts.styles);
  layout.runs_ = std::move(parts.runs);
  layout.break_opportunities_ = std::move(parts.break_opportunities);
  layout.hard_breaks_ = std::move(parts.hard_breaks);
  layout.rtl_ = parts.rtl;
  layout.empty_ascent_ = parts.empty_ascent;
  layout.empty_descent_ = parts.empty_descent;
  layout.empty_leading_ = parts.empty_leading;
  return layout;
}

namespace {

}  // namespace

// Splits the text into code points that remember their byte ranges: "éa" gives é with bytes [0, 2)
// and a with [2, 3). The ranges join without gaps, which lets a run take its own range from its
// first and last character.
std::vector<Character> decode(std::string_view text) {
  std::vector<Character> out;
  // A code point takes at least one byte, so the byte count is an upper bound and the vector does
  // not grow again.
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT reports ill-formed bytes as a negative value but still moves past them, so the
    // replacement character keeps the range of the bytes it stands for.
    if (c < 0) c = 0xFFFD;
    out.push_back({static_cast<char32_t>(c), static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i)});
  }
  return out;
}

namespace {

// Decides which clusters hang at a line end and are left out of content widths. Line feeds are not
// in the set, and the no-break space is, because breaking is decided from the separate break lists
// and not from here.
bool is_space(char32_t c) {
  return c == ' ' || c == '\t' || c == 0x00A0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A) || c == 0x205F ||
         c == 0x1680;
}

// A cheap test that lets left-to-right text skip the UTF-16 copy and the ICU bidi pass. Code
// points below U+0590, where the Hebrew block begins, are passed over without a property lookup.
bool needs_bidi(const std::vector<Character>& characters) {
  for (const Character& ch : characters) {
    if (ch.c < 0x0590) continue;
    UCharDirection direction = u_charDirection(static_cast<UChar32>(ch.c));
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC || direction == U_RIGHT_TO_LEFT_EMBEDDING ||
        direction == U_RIGHT_TO_LEFT_OVERRIDE || direction == U_RIGHT_TO_LEFT_ISOLATE || direction == U_ARABIC_NUMBER)
      return true;
  }
  return false;
}

// Levels per character (UAX #9 with the paragraph direction from the first strong
// character), and whether the paragraph runs right to left.
bool bidi_levels(const std::vector<Character>& characters, std::vector<std::uint8_t>& levels) {
  // Levels start at zero, so a paragraph that needs no bidi, or one where ICU fails, is laid out
  // left to right and the caller can still index one level per character.
  levels.assign(characters.size(), 0);
  if (!needs_bidi(characters)) return false;
  std::u16string utf16;
  // ICU reports a level per UTF-16 unit. This maps each unit back to its character; the two halves
  // of a surrogate pair name the same one, so a character outside the BMP is written twice in the
  // loop below.
  std::vector<std::uint32_t> character_of_unit;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    UChar units[2];
    std::int32_t n = 0;
    U16_APPEND_UNSAFE(units, n, static_cast<UChar32>(characters[i].c));
    for (std::int32_t u = 0; u < n; ++u) {
      utf16.push_back(units[u]);
      character_of_unit.push_back(static_cast<std::uint32_t>(i));
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(static_cast<std::int32_t>(utf16.size()), 0, &status);
  if (U_FAILURE(status)) return false;
  ubidi_setPara(bidi, utf16.data(), static_cast<std::int32_t>(utf16.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
  bool rtl = false;
  if (U_SUCCESS(status)) {
    const UBiDiLevel* unit_levels = ubidi_getLevels(bidi, &status);
    if (U_SUCCESS(status))
      for (std::size_t u = 0; u < utf16.size(); ++u) levels[character_of_unit[u]] = unit_levels[u];
    // An odd embedding level means right to left.
    rtl = (ubidi_getParaLevel(bidi) & 1) != 0;
  }
  // The ICU object refers to the UTF-16 buffer and owns the level array, so it is closed only
  // after the levels have been copied out.
  ubidi_close(bidi);
  return rtl;
}

// The thread's grapheme iterator, reset per paragraph.
icu::BreakIterator* character_breaker() {
  // Created once per thread, because a break iterator holds its position and text and cannot be
  // shared between threads at the same time. If creation fails the null pointer is kept for the
  // thread's life, so callers test for it.
  thread_local std::unique_ptr<icu::BreakIterator> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<icu::BreakIterator>(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  }();
  return instance.get();
}

// The simple layout's iterator finds the same UAX #14 opportunities, with a fast path for
// plain ASCII paragraphs.
void find_breaks(std::string_view text, std::vector<std::uint32_t>& opportunities, std::vector<std::uint32_t>& hard) {
  textlayout::LineBreakIterator iterator(text);
  opportunities.reserve(iterator.breaks().size());
  while (std::optional<textlayout::LineBreak> line_break = iterator.next()) {
    // The break at the end of the text is not stored, so the stored offsets lie inside the text
    // and a newline as the last character opens no further line. For "a b\nc" the opportunities
    // are 2 and 4, and the hard list holds 4.
    if (line_break->offset >= text.size()) break;
    opportunities.push_back(static_cast<std::uint32_t>(line_break->offset));
    // A mandatory break goes into both lists, so the hard list is a subset of the opportunities.
    if (line_break->kind == textlayout::LineBreakKind::mandatory)
      hard.push_back(static_cast<std::uint32_t>(line_break->offset));
  }
}

// Grapheme starts are needed only where a word must break inside: found on first use.
void find_graphemes(std::string_view text, std::vector<std::uint32_t>& graphemes) {
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  // On failure the list stays empty. Lookups in it then fail, and no word is broken inside.
  if (U_FAILURE(status)) return;
  if (icu::BreakIterator* character = character_breaker()) {
    // Because the UText wraps UTF-8, the boundaries come back as byte offsets that compare
    // directly with cluster ranges. The list ascends and includes both 0 and the end of the text.
    // The iterator must be given a new text before its next use, since this one is closed below.
    character->setText(utext, status);
    for (std::int32_t at = character->first(); at != icu::BreakIterator::DONE; at = character->next())
      graphemes.push_back(static_cast<std::uint32_t>(at));
  }
  utext_close(utext);
}

// Used by the keep-all rule. Ideographs are asked for by property as well as through the
// alphanumeric test, and the value 0 that stands for ill-formed bytes is not a word character.
bool is_word_character(char32_t c) {
  return u_isalnum(static_cast<UChar32>(c)) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_IDEOGRAPHIC);
}

}  // namespace

Builder::Builder(FontContext& fonts, float scale_factor, std::size_t length)
    : fonts_(fonts), scale_factor_(scale_factor), length_(length) {}
Builder::Builder(Builder&&) noexcept = default;
Builder::~Builder() = default;

// Drops the ranged properties and sets the length later pushes are clamped to. The default style
// and the cached face choosers stay, so one builder can lay out many paragraphs without looking up
// the same families again.
void Builder::start_paragraph(std::size_t length) {
  length_ = length;
  properties_.clear();
}

// Writes one property into the style. Font size and letter spacing are scaled here; line height is
// not, as it is relative to the font size and gets the scale through it. Each kind must keep to
// its own field, because build applies only the last push of each kind, in order of kind and not
// of push. A new kind needs its own branch, or it falls into the brush assignment at the end.
void Builder::apply(Style& style, const StyleProperty& property) const {
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, FamilyStackProperty>)
          style.families = p.families;
        else if constexpr (std::is_same_v<P, FontSizeProperty>)
          style.font_size = p.size * scale_factor_;
        else if constexpr (std::is_same_v<P, ItalicProperty>)
          style.italic = p.italic;
        else if constexpr (std::is_same_v<P, WeightProperty>)
          style.weight = p.weight;
        else if constexpr (std::is_same_v<P, LetterSpacingProperty>)
          style.letter_spacing = p.spacing * scale_factor_;
        else if constexpr (std::is_same_v<P, LineHeightProperty>)
          style.line_height = p.relative;
        else if constexpr (std::is_same_v<P, UnderlineProperty>)
          style.underline = p.on;
        else if constexpr (std::is_same_v<P, StrikethroughProperty>)
          style.strikethrough = p.on;
        else if constexpr (std::is_same_v<P, WordBreak>)
          style.word_break = p;
        else if constexpr (std::is_same_v<P, OverflowWrap>)
          style.overflow_wrap = p;
        else if constexpr (std::is_same_v<P, TextWrapMode>)
          style.text_wrap_mode = p;
        else
          style.brush = p;
      },
      property);
}

// Takes effect at once, so a later default of the same kind replaces an earlier one. Ranged
// properties win over it in whatever order the calls come, because build lays them on top of the
// finished default.
void Builder::push_default(const StyleProperty& property) { apply(default_style_, property); }

void Builder::push(const StyleProperty& property, i_tarno_common::TextRange range) {
  // With a length of 5, the range [3, 9) becomes [3, 5) and [5, 9) is dropped as empty. The length
  // must therefore be set before the pushes.
  range.end = std::min(range.end, length_);
  if (range.start >= range.end) return;
  // The position in this list is the precedence: a later entry of the same kind wins where ranges
  // overlap.
  properties_.push_back({range, property});
}

// The face a character is drawn with: the first family of the stack whose best match
// covers it, else any covering font; whitespace and controls stay with the primary face.
class FaceChooser {
 public:
  // Expands the family stack to ids in stack order, one generic name possibly giving several. A
  // name the collection does not know is skipped. The primary face is then asked for with those
  // ids and the wanted weight and slant, and may be null.
  FaceChooser(FontContext& fonts, const Style& style) : fonts_(fonts) {
    const sharedfonts::FontCollection& collection = fonts.collection().collection;
    for (const FontFamily& family : style.families) {
      if (family.generic) {
        for (sharedfonts::FamilyId id : collection.generic_families(*family.generic)) add(id);
      } else if (auto id = collection.family_id(family.name)) {
        add(*id);
      }
    }
    attributes_.weight = style.weight;
    attributes_.style = style.italic ? sharedfonts::FontStyle::italic : sharedfonts::FontStyle::normal;
    primary_ = fonts.primary_face(families_, attributes_);
  }

  const LoadedFace* primary() const { return primary_; }

  // Tries the primary face, then the latest fallback, then a full lookup. Control characters below
  // U+0020 go to the primary face without a glyph test, so a tab or newline does not split a run.
  // When no font covers the character the primary face is returned anyway, and null only when
  // there is no primary face either.
  const LoadedFace* face_for(char32_t c) {
    if (primary_ != nullptr && (c < 0x20 || primary_->has_glyph(c))) return primary_;
    // Asked before a new lookup, so a stretch of text in another script stays in one face, and
    // thus one run, and costs one search. The answer can therefore depend on the characters asked
    // about earlier.
    if (last_fallback_ != nullptr && last_fallback_->has_glyph(c)) return last_fallback_;
    const LoadedFace* face = fonts_.fallback_face(c, families_, attributes_);
    if (face == nullptr) return primary_;
    last_fallback_ = face;
    return face;
  }

 private:
  void add(sharedfonts::FamilyId id) {
    // Keeps the first place of a family named twice, for example directly and again through a
    // generic name, so the order of preference holds.
    if (std::find(families_.begin(), families_.end(), id) == families_.end()) families_.push_back(id);
  }
  FontContext& fonts_;
  std::vector<sharedfonts::FamilyId> families_;
  sharedfonts::FontAttributes attributes_;
  const LoadedFace* primary_ = nullptr;
  const LoadedFace* last_fallback_ = nullptr;
};

// Finds or makes the chooser for a style by comparing styles one after another. Choosers live
// behind unique_ptr, so a returned reference stays valid when the vector grows; build keeps
// pointers to several of them at once.
FaceChooser& Builder::chooser(const Style& style) {
  for (auto& [known, chooser] : choosers_)
    if (known == style) return *chooser;
  choosers_.emplace_back(style, std::make_unique<FaceChooser>(fonts_, style));
  return *choosers_.back().second;
}

namespace {

void face_metrics(const LoadedFace* face, const Style& style, float& ascent, float& descent, float& leading) {
  // Without a usable face the font size is split 0.8 above and 0.2 below the baseline. Leading is
  // zero, so the line height asked for in the style has no effect here.
  if (face == nullptr || face->metrics.units_per_em <= 0) {
    ascent = style.font_size * 0.8f;
    descent = style.font_size * 0.2f;
    leading = 0;
    return;
  }
  float scale = style.font_size / face->metrics.units_per_em;
  ascent = face->metrics.ascent * scale;
  // The font's descent is negative below the baseline; the sign is turned so that ascent and
  // descent are both distances to be added.
  descent = -face->metrics.descent * scale;
  float natural = ascent + descent + face->metrics.line_gap * scale;
  float line_height = style.line_height ? *style.line_height * style.font_size : natural;
  // Leading is what the wanted line height adds to the glyph extent. At size 16 with ascent 12 and
  // descent 4, a relative line height of 1.5 gives 24 - 16 = 8. A factor of 0.8 gives 12.8 - 16 =
  // -3.2, so the value may be negative and tightens the line.
  leading = line_height - (ascent + descent);
}

// One buffer per thread, reused to avoid an allocation per piece. The glyph arrays taken from it
// are valid only until the buffer is next changed, so shape_piece copies them into the run.
hb_buffer_t* shaping_buffer() {
  thread_local std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(),
                                                                                 &hb_buffer_destroy);
  return buffer.get();
}

constexpr std::size_t kMarksPerPiece = 32;

// Shapes the bytes [piece_start, piece_end) of the run onto its glyphs and clusters;
// `character` is the index of the first character not yet given a cluster.
void shape_piece(Run& run, const Style& style, std::string_view text, const std::vector<Character>& characters,
                 std::size_t& character, std::size_t end_character, std::size_t piece_start, std::size_t piece_end) {
  hb_buffer_t* buffer = shaping_buffer();
  hb_buffer_clear_contents(buffer);
  // The whole text is passed with the piece as offset and length, so HarfBuzz sees the
  // neighbouring characters as context. Cluster values then count bytes from the start of the
  // paragraph and not of the piece.
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(piece_start),
                     static_cast<int>(piece_end - piece_start));
  // Monotone clusters are what lets the loop below take the next cluster's value as the end of the
  // current one. At this level a mark may get a cluster apart from its base, which is why
  // break_lines checks grapheme starts before it splits a word.
  hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  hb_buffer_guess_segment_properties(buffer);
  // The guess above supplies script and language, but the direction must follow the bidi level:
  // digits inside Arabic text run left to right although their surroundings do not.
  hb_buffer_set_direction(buffer, run.is_rtl() ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_shape(run.face->hb_font, buffer, nullptr, 0);
  unsigned count = 0;
  hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  float scale = style.font_size / run.face->metrics.units_per_em;

  // HarfBuzz gives RTL glyphs in visual order; clusters are built in logical order with
  // their glyphs in visual order inside.
  bool rtl = run.is_rtl();
  // Maps a logical position to an index in HarfBuzz's output. With three right-to-left glyphs,
  // position 0 is index 2, the rightmost.
  auto order = [&](unsigned i) { return rtl ? count - 1 - i : i; };
  for (unsigned k = 0; k < count;) {
    std::uint32_t cluster_value = infos[order(k)].cluster;
    unsigned group_end = k;
    while (group_end < count && infos[order(group_end)].cluster == cluster_value) ++group_end;
    // A cluster ends where the next one begins, and the last at the end of the piece. If "office"
    // is shaped with an ffi ligature, the values 0, 1, 4, 5 give the ranges [0, 1), [1, 4), [4, 5)
    // and [5, 6).
    std::uint32_t next_value = group_end < count ? infos[order(group_end)].cluster
                                                 : static_cast<std::uint32_t>(piece_end);
    Cluster cluster;
    cluster.range = {cluster_value, next_value};
    cluster.glyph_start = static_cast<std::uint32_t>(run.glyphs.size());
    // Inside a cluster the glyphs stay in visual order.
    for (unsigned g = k; g < group_end; ++g) {
      // Undoes the reversal inside the group. With five right-to-left glyphs and a group at
      // positions 1 to 2, the indices taken are 2 and then 3, which is left to right.
      unsigned index = run.is_rtl() ? order(group_end - 1 - (g - k)) : order(g);
      Glyph glyph{infos[index].codepoint, positions[index].x_offset * scale, positions[index].y_offset * scale,
                  positions[index].x_advance * scale};
      cluster.advance += glyph.advance;
      run.glyphs.push_back(glyph);
    }
    cluster.glyph_count = group_end - k;
    // Spacing is added once per cluster and to the cluster only. The glyph advances keep their
    // shaped values, so whoever places glyphs must step from cluster to cluster by the cluster's
    // advance.
    cluster.advance += style.letter_spacing;
    while (character < end_character && characters[character].start < cluster.range.start) ++character;
    // Only a cluster that covers exactly one space character is flagged. A space that was merged
    // with something else, such as a mark, has visible content and must not hang at a line end.
    if (character < end_character && is_space(characters[character].c) &&
        cluster.range.end - cluster.range.start == characters[character].end - characters[character].start)
      cluster.flags |= cluster_whitespace;
    run.clusters.push_back(cluster);
    k = group_end;
  }
}

// Sets the run's metrics and fills its glyphs and clusters. It reads the face, level and byte
// range of the run, so the caller must have set those before.
void shape_run(Run& run, const Style& style, std::string_view text, const std::vector<Character>& characters,
               std::size_t first_character, std::size_t end_character) {
  face_metrics(run.face, style, run.ascent, run.descent, run.leading);
  if (run.face == nullptr) {
    // Nothing can draw it: clusters without glyphs keep the byte ranges for cursors.
    for (std::size_t i = first_character; i < end_character; ++i)
      run.clusters.push_back({{characters[i].start, characters[i].end}, 0, 0, 0, 0});
    return;
  }
  // Shaping attaches each mark by looking back over the marks before it, so a grapheme of
  // thousands of marks would cost the square of its length: the run is shaped in pieces
  // that hold at most kMarksPerPiece marks in a row (well-formed text holds at most 30),
  // each seeing the rest of the text as context.
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  // Asks HarfBuzz's own Unicode functions for the category, the same library that will attach the
  // marks.
  const auto is_mark = [unicode](char32_t c) {
    const hb_unicode_general_category_t category = hb_unicode_general_category(unicode, c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
  };
  run.glyphs.reserve(end_character - first_character);
  run.clusters.reserve(end_character - first_character);
  std::size_t character = first_character;
  std::size_t piece_start = run.range.start;
  std::size_t marks = 0;
  // Goes one step past the last character so that the final piece is shaped by the same code. For
  // a base followed by 70 marks the cuts fall before characters 33 and 65, giving pieces of 33, 32
  // and 6 characters.
  for (std::size_t i = first_character; i <= end_character; ++i) {
    if (i < end_character) {
      marks = is_mark(characters[i].c) ? marks + 1 : 0;
      if (marks <= kMarksPerPiece) continue;
      // The mark at the cut opens the next piece and counts as the first one there.
      marks = 1;
    }
    const std::size_t piece_end = i < end_character ? characters[i].start : run.range.end;
    shape_piece(run, style, text, characters, character, end_character, piece_start, piece_end);
    piece_start = piece_end;
  }
}

}  // namespace

Layout Builder::build(std::string_view text) {
  Layout::Parts parts;
  // The layout keeps its own copy, since break_lines reads the text again long after the caller's
  // view may be gone.
  parts.text = std::string(text);
  std::vector<Character> characters = decode(parts.text);

  // Style of every byte segment: the default, then every property over it in push order.
  // Each kind of property sets fields of its own, so that is the default with, of each
  // kind, the last one pushed over the segment: a sweep over the segments keeps the pushes
  // of each kind that cover the current one, where testing every push at every segment
  // cost the square of the spans (8,000 links in a paragraph took half a second).
  std::vector<std::size_t> bounds{0, parts.text.size()};
  std::vector<std::uint32_t> style_of_segment;
  if (properties_.empty()) {
    // A plain text, as most are: one segment of the default style, without the sweep's
    // sets and maps, which a frame of thousands of short texts made for each of them.
    if (!parts.text.empty()) style_of_segment.push_back(0);
    // For an empty text both bounds are 0 and collapse into one, which leaves no segment.
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    parts.styles.push_back(default_style_);
  } else {
    for (const auto& [range, property] : properties_) {
      // Clamped again because the text may be shorter than the length announced when the property
      // was pushed.
      bounds.push_back(std::min(range.start, parts.text.size()));
      bounds.push_back(std::min(range.end, parts.text.size()));
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    // Each clamped offset was put into the bounds above, so the search finds it exactly.
    const auto bound_index = [&](std::size_t offset) {
      return static_cast<std::size_t>(std::lower_bound(bounds.begin(), bounds.end(), std::min(offset, parts.text.size())) -
                                      bounds.begin());
    };
    // (bound, push) where a push starts covering segments and where it stops, in bound order.
    std::vector<std::pair<std::size_t, std::uint32_t>> starts, ends;
    for (std::uint32_t push = 0; push < properties_.size(); ++push) {
      const i_tarno_common::TextRange& range = properties_[push].first;
      const std::size_t first = bound_index(range.start), last = bound_index(range.end);
      // A range that lies wholly past the text has collapsed to nothing and would otherwise be
      // erased and inserted at the same bound.
      if (first >= last) continue;
      starts.push_back({first, push});
      ends.push_back({last, push});
    }
    std::sort(starts.begin(), starts.end());
    std::sort(ends.begin(), ends.end());
    constexpr std::size_t kKinds = std::variant_size_v<StyleProperty>;
    // For each kind, the pushes that cover the current segment, ordered by push index, so the
    // largest is the latest. With weight 700 over [0, 6) and weight 400 over [4, 8) in ten bytes,
    // the segments [0, 4), [4, 6), [6, 8) and [8, 10) get the pushes 0, 1, 1 and none.
    std::array<std::set<std::uint32_t>, kKinds> covering;
    // The style of each combination of last pushes met, by their indices (-1: none).
    std::map<std::array<std::int64_t, kKinds>, std::uint32_t> style_of_winners;
    std::size_t next_start = 0, next_end = 0;
    for (std::size_t s = 0; s + 1 < bounds.size(); ++s) {
      for (; next_end < ends.size() && ends[next_end].first == s; ++next_end) {
        const std::uint32_t push = ends[next_end].second;
        covering[properties_[push].second.index()].erase(push);
      }
      for (; next_start < starts.size() && starts[next_start].first == s; ++next_start) {
        const std::uint32_t push = starts[next_start].second;
        covering[properties_[push].second.index()].insert(push);
      }
      std::array<std::int64_t, kKinds> winners;
      for (std::size_t kind = 0; kind < kKinds; ++kind)
        winners[kind] = covering[kind].empty() ? -1 : static_cast<std::int64_t>(*covering[kind].rbegin());
      auto known = style_of_winners.find(winners);
      if (known == style_of_winners.end()) {
        Style style = default_style_;
        for (const std::int64_t push : winners)
          if (push >= 0) apply(style, properties_[static_cast<std::size_t>(push)].second);
        // Different winners can still produce equal styles. Sharing one index keeps such
        // neighbours in one run, because runs are split where the style index changes.
        auto found = std::find(parts.styles.begin(), parts.styles.end(), style);
        if (found == parts.styles.end()) found = parts.styles.insert(parts.styles.end(), std::move(style));
        known = style_of_winners.emplace(winners, static_cast<std::uint32_t>(found - parts.styles.begin())).first;
      }
      style_of_segment.push_back(known->second);
    }
  }
  // An empty text with properties has no segment and so no style yet; index 0 is read below and
  // must exist.
  if (parts.styles.empty()) parts.styles.push_back(default_style_);

  std::vector<std::uint8_t> levels;
  parts.rtl = bidi_levels(characters, levels);
  find_breaks(parts.text, parts.break_opportunities, parts.hard_breaks);

  // Remembers the chooser per style index, so the styles are compared once for each style and not
  // for each character.
  std::vector<FaceChooser*> choosers(parts.styles.size(), nullptr);
  auto chooser = [&](std::uint32_t style) -> FaceChooser& {
    if (choosers[style] == nullptr) choosers[style] = &this->chooser(parts.styles[style]);
    return *choosers[style];
  };
  {
    FaceChooser& first = chooser(style_of_segment.empty() ? 0 : style_of_segment[0]);
    face_metrics(first.primary(), parts.styles[style_of_segment.empty() ? 0 : style_of_segment[0]],
                 parts.empty_ascent, parts.empty_descent, parts.empty_leading);
  }

  // Runs: maximal stretches of one style, one level and one face. Combining marks stay
  // with their base character's face.
  std::size_t segment = 0;
  std::size_t run_start = 0;
  const LoadedFace* run_face = nullptr;
  std::uint32_t run_style = 0;
  std::uint8_t run_level = 0;
  // Shapes the characters from run_start up to end, exclusive, as one run. Runs are added in
  // logical order and together cover the text without gaps.
  auto flush = [&](std::size_t end) {
    if (end <= run_start) return;
    Run run;
    run.style = run_style;
    run.face = run_face;
    run.font_size = parts.styles[run_style].font_size;
    run.bidi_level = run_level;
    run.range = {characters[run_start].start, characters[end - 1].end};
    const Style& style = parts.styles[run_style];
    if (run_face != nullptr) {
      // Bold is imitated only when the style asks for 600 or more and the face found is lighter:
      // weight 700 on a 400 face is thickened, weight 500 is not. Italic is imitated only on an
      // upright face.
      run.synthesize_bold = style.weight >= 600 && run_face->font.attributes.weight < 600;
      run.synthesize_italic = style.italic && run_face->font.attributes.style == sharedfonts::FontStyle::normal;
    }
    shape_run(run, style, parts.text, characters, run_start, end);
    parts.runs.push_back(std::move(run));
  };
  for (std::size_t i = 0; i < characters.size(); ++i) {
    while (segment + 1 < bounds.size() - 1 && characters[i].start >= bounds[segment + 1]) ++segment;
    std::uint32_t style = style_of_segment[segment];
    const LoadedFace* face = run_face;
    // The combining class is looked up only from U+0300 on, where combining marks begin.
    bool mark = i > 0 && characters[i].c >= 0x300 && u_getCombiningClass(static_cast<UChar32>(characters[i].c)) != 0;
    // A mark keeps the face of the run before it without a lookup, since HarfBuzz can attach it to
    // its base only inside one run. A mark with another style starts a new run anyway and gets its
    // own face.
    if (!mark || i == run_start || style != run_style) face = chooser(style).face_for(characters[i].c);
    if (i == 0) {
      run_start = 0;
      run_face = face;
      run_style = style;
      run_level = levels[0];
      continue;
    }
    if (style != run_style || levels[i] != run_level || face != run_face) {
      flush(i);
      run_start = i;
      run_face = face;
      run_style = style;
      run_level = levels[i];
    }
  }
  flush(characters.size());
  return Layout::from_parts(std::move(parts));
}

namespace {

// Every cluster of the paragraph in logical order, as (run, cluster) pairs.
struct ClusterRef {
  std::uint32_t run, cluster;
};

}  // namespace

// Breaks the runs into lines by one pass over the clusters, going back to the last opportunity
// when a line overflows. Without a maximum width only the hard breaks end lines. Earlier lines are
// discarded, so align has to be called again afterwards.
void Layout::break_lines(std::optional<float> max_width) {
  lines_.clear();
  // A flat index over all the runs lets a line start or end anywhere, also inside a run.
  std::vector<ClusterRef> clusters;
  std::size_t cluster_count = 0;
  for (const Run& run : runs_) cluster_count += run.clusters.size();
  clusters.reserve(cluster_count);
  for (std::uint32_t r = 0; r < runs_.size(); ++r)
    for (std::uint32_t c = 0; c < runs_[r].clusters.size(); ++c) clusters.push_back({r, c});
  auto cluster_at = [&](std::size_t k) -> const Cluster& { return runs_[clusters[k].run].clusters[clusters[k].cluster]; };
  auto style_at = [&](std::size_t k) -> const Style& { return styles_[runs_[clusters[k].run].style]; };

  auto grapheme_boundary = [&](std::uint32_t at) {
    // Looked up only when a style or an overflow asks, then kept for later calls, since the text
    // does not change with the width.
    if (!graphemes_found_) {
      find_graphemes(text_, graphemes_);
      graphemes_found_ = true;
    }
    return std::binary_search(graphemes_.begin(), graphemes_.end(), at);
  };
  // May the line break before cluster k? `uax14` and `hard` say what UAX #14 found there.
  auto opportunity = [&](std::size_t k, bool uax14, bool hard) -> bool {
    std::uint32_t at = static_cast<std::uint32_t>(cluster_at(k).range.start);
    const Style& style = style_at(k);
    // Hard breaks come first, so a newline ends the line even in text that must not wrap.
    if (hard) return true;
    if (style.text_wrap_mode == TextWrapMode::no_wrap) return false;
    // Break-all adds each grapheme start to the normal opportunities, but not before whitespace,
    // which hangs at the end of the line instead.
    if (style.word_break == WordBreak::break_all && k > 0)
      return uax14 || (!cluster_at(k).is_whitespace() && grapheme_boundary(at));
    if (style.word_break == WordBreak::keep_all && uax14 && k > 0) {
      // Between two letters of a word (CJK included) keep-all never breaks.
      char32_t before = 0, after = 0;
      // Reads the characters on both sides of the offset. Between two ideographs the break is
      // refused; after a space it stands, because the space is not a word character.
      std::int32_t i = static_cast<std::int32_t>(at), j = static_cast<std::int32_t>(at);
      UChar32 c;
      U8_PREV(reinterpret_cast<const std::uint8_t*>(text_.data()), 0, i, c);
      before = c < 0 ? 0 : static_cast<char32_t>(c);
      U8_NEXT(reinterpret_cast<const std::uint8_t*>(text_.data()), j, static_cast<std::int32_t>(text_.size()), c);
      after = c < 0 ? 0 : static_cast<char32_t>(c);
      if (is_word_character(before) && is_word_character(after)) return false;
    }
    return uax14;
  };
  // Both lists ascend like the clusters, so one cursor each finds them.
  auto advance_to = [](const std::vector<std::uint32_t>& positions, std::size_t& cursor, std::uint32_t at) {
    while (cursor < positions.size() && positions[cursor] < at) ++cursor;
    return cursor < positions.size() && positions[cursor] == at;
  };
  std::size_t opportunity_cursor = 0, hard_cursor = 0;

  // Builds the line of the clusters [from, to) and appends it. The horizontal offset and the top
  // are left for align and for the end of break_lines.
  auto finish_line = [&](std::size_t from, std::size_t to) {
    Line line;
    if (from < to) {
      line.range = {cluster_at(from).range.start, cluster_at(to - 1).range.end};
    } else {
      std::size_t at = from < clusters.size() ? cluster_at(from).range.start : text_.size();
      line.range = {at, at};
    }
    // Trailing whitespace in logical order.
    for (std::size_t k = to; k > from && cluster_at(k - 1).is_whitespace(); --k)
      line.trailing_whitespace += cluster_at(k - 1).advance;
    // Items in logical order, one per run piece, then reordered by level (UAX #9 L2).
    std::vector<LineItem> items;
    for (std::size_t k = from; k < to;) {
      std::uint32_t run = clusters[k].run;
      // An item is the part of one run that lies on this line. Its cluster indices count within
      // the run, and cluster_end is exclusive.
      LineItem item{run, clusters[k].cluster, clusters[k].cluster, 0, 0};
      while (k < to && clusters[k].run == run) {
        item.advance += cluster_at(k).advance;
        item.cluster_end = clusters[k].cluster + 1;
        ++k;
      }
      items.push_back(item);
    }
    std::uint8_t highest = 0, lowest_odd = 255;
    for (const LineItem& item : items) {
      std::uint8_t level = runs_[item.run].bidi_level;
      highest = std::max(highest, level);
      if (level & 1) lowest_odd = std::min(lowest_odd, level);
    }
    // Reverses each stretch at or above a level, from the highest level down to the lowest odd
    // one. Items A, B, C, D with levels 0, 1, 2, 1 keep their order at level 2, where C stands
    // alone, and become A, D, C, B at level 1.
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
      for (std::size_t i = 0; i < items.size();) {
        if (runs_[items[i].run].bidi_level < level) {
          ++i;
          continue;
        }
        std::size_t j = i;
        while (j < items.size() && runs_[items[j].run].bidi_level >= level) ++j;
        std::reverse(items.begin() + static_cast<std::ptrdiff_t>(i), items.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
      }
    }
    float x = 0;
    float ascent = 0, descent = 0;
    for (LineItem& item : items) {
      item.x = x;
      x += item.advance;
      const Run& run = runs_[item.run];
      // Half the leading goes above and half below. With ascent 12, descent 4 and leading 8 the
      // line is 24 high and its baseline lies 16 below its top. The tallest run on each side
      // decides.
      ascent = std::max(ascent, run.ascent + run.leading / 2);
      descent = std::max(descent, run.descent + run.leading / 2);
    }
    if (items.empty()) {
      ascent = empty_ascent_ + empty_leading_ / 2;
      descent = empty_descent_ + empty_leading_ / 2;
    }
    line.items = std::move(items);
    line.advance = x;
    line.height = ascent + descent;
    line.baseline = ascent;
    lines_.push_back(std::move(line));
  };

  std::size_t line_start = 0;
  float width = 0;
  // The last break opportunity on the line; opportunities lie after the line's first
  // cluster, so 0 (and anything up to the line start) means none.
  std::size_t last_opportunity = 0;
  float width_at_opportunity = 0;
  for (std::size_t k = 0; k < clusters.size(); ++k) {
    const Cluster& cluster = cluster_at(k);
    std::uint32_t at = static_cast<std::uint32_t>(cluster.range.start);
    bool hard = advance_to(hard_breaks_, hard_cursor, at);
    bool uax14 = advance_to(break_opportunities_, opportunity_cursor, at);
    // The break lies before cluster k, so the newline itself stays on the line it ends. Cluster k
    // then starts the new line, and the opportunity test below is skipped for it.
    if (k > line_start && hard) {
      finish_line(line_start, k);
      line_start = k;
      width = 0;
      last_opportunity = 0;
    }
    if (k > line_start && opportunity(k, uax14, hard)) {
      last_opportunity = k;
      width_at_opportunity = width;
    }
    float next = width + cluster.advance;
    // Whitespace hangs: it never pushes a line over the edge.
    if (max_width && next > *max_width && !cluster.is_whitespace() && k > line_start) {
      if (last_opportunity > line_start) {
        std::size_t at = last_opportunity;
        finish_line(line_start, at);
        line_start = at;
        // The clusters since the opportunity move to the new line with their width. For "ab cde"
        // at 10 per cluster and a maximum of 50, the e would reach 60: the line ends before the c,
        // where the width was 30, and the new one holds 50 - 30 = 20 before the e is added.
        width = width - width_at_opportunity;
        last_opportunity = 0;
        next = width + cluster.advance;
      } else if (style_at(k).overflow_wrap == OverflowWrap::anywhere &&
                 style_at(k).text_wrap_mode == TextWrapMode::wrap && grapheme_boundary(at)) {
        finish_line(line_start, k);
        line_start = k;
        width = 0;
        last_opportunity = 0;
        next = cluster.advance;
      }
    }
    width = next;
  }
  // Runs for an empty text too, so there is at least one line after this call.
  finish_line(line_start, clusters.size());

  width_ = full_width_ = height_ = 0;
  for (Line& line : lines_) {
    line.top = height_;
    height_ += line.height;
    // The visible width leaves hanging whitespace out; the full width keeps it.
    width_ = std::max(width_, line.advance - line.trailing_whitespace);
    full_width_ = std::max(full_width_, line.advance);
  }
}

// Sets the offset of each line afresh, so it can be repeated with another width or alignment.
// Without a width the lines are aligned within the widest of them.
void Layout::align(std::optional<float> width, Alignment alignment) {
  float container = width.value_or(width_);
  for (Line& line : lines_) {
    float content = line.advance - line.trailing_whitespace;
    // Negative when the line is wider than the container. Centred and right-aligned lines then
    // start left of zero.
    float free = container - content;
    switch (alignment) {
      case Alignment::left: line.offset = 0; break;
      case Alignment::center: line.offset = free / 2; break;
      case Alignment::right: line.offset = free; break;
    }
    // In a right-to-left line the trailing whitespace sits at the left and hangs there.
    if (rtl_) line.offset -= line.trailing_whitespace;
  }
}

// An index where two lines meet belongs to both, and the affinity chooses. With lines [0, 4) and
// [4, 7), index 4 is on the first line upstream and on the second downstream. Index 7, or anything
// beyond, gives the last line.
std::size_t Layout::line_for_index(std::size_t index, Affinity affinity) const {
  if (lines_.empty()) return 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (index < line.range.end) return i;
    if (index == line.range.end && (affinity == Affinity::upstream || i + 1 == lines_.size())) return i;
  }
  return lines_.size() - 1;
}

CursorGeometry Layout::cursor(std::size_t index, Affinity affinity, float width) const {
  if (lines_.empty()) return {0, 0, width, 0};
  const Line& line = lines_[line_for_index(index, affinity)];
  float x = line.offset;
  bool found = false;
  for (const LineItem& item : line.items) {
    const Run& run = runs_[item.run];
    float cx = line.offset + item.x;
    for (std::uint32_t step = 0; step < item.cluster_end - item.cluster_start; ++step) {
      // Clusters are stored logically but x grows to the right, so a right-to-left run is walked
      // from its last cluster back. hit_test and selection do the same.
      std::uint32_t c = run.is_rtl() ? item.cluster_end - 1 - step : item.cluster_start + step;
      const Cluster& cluster = run.clusters[c];
      if (cluster.range.start == index) {
        // The caret stands at the leading edge of its character, which is the right edge in a
        // right-to-left run.
        x = run.is_rtl() ? cx + cluster.advance : cx;
        found = true;
      }
      cx += cluster.advance;
    }
    if (found) break;
  }
  // An upstream caret at a wrap comes here too, because the cluster that starts at its index is on
  // the next line.
  if (!found) {
    // Past the last cluster: after the line's logical end.
    x = rtl_ ? line.offset : line.offset + line.advance;
    if (!line.items.empty()) {
      // The logically last cluster's trailing edge.
      for (const LineItem& item : line.items) {
        const Run& run = runs_[item.run];
        // The item that holds the logical end of the line may stand anywhere in visual order, so
        // it is found by its byte range.
        if (run.clusters[item.cluster_end - 1].range.end == line.range.end)
          x = run.is_rtl() ? line.offset + item.x : line.offset + item.x + item.advance;
      }
    }
  }
  return {x, line.top, width, line.height};
}

// Finds the line by y and the cluster by x. A point above the text falls on the first line and one
// below it on the last.
std::pair<std::size_t, Affinity> Layout::hit_test(float x, float y) const {
  if (lines_.empty()) return {0, Affinity::downstream};
  std::size_t index = lines_.size() - 1;
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (y < lines_[i].bottom()) {
      index = i;
      break;
    }
  const Line& line = lines_[index];
  bool last_line = index + 1 == lines_.size();
  // The end of a line that is not the last is before its trailing whitespace's last
  // cluster only when that is a hard break; a soft-wrapped end stays upstream.
  auto line_end = [&]() -> std::pair<std::size_t, Affinity> {
    return {line.range.end, last_line ? Affinity::downstream : Affinity::upstream};
  };
  float cx = line.offset;
  if (x < cx) {
    if (line.items.empty()) return {line.range.start, Affinity::downstream};
    const LineItem& first = line.items.front();
    const Run& run = runs_[first.run];
    // The left end of a right-to-left run is its logical end.
    if (run.is_rtl()) return line_end();
    return {run.clusters[first.cluster_start].range.start, Affinity::downstream};
  }
  for (const LineItem& item : line.items) {
    const Run& run = runs_[item.run];
    float px = line.offset + item.x;
    for (std::uint32_t step = 0; step < item.cluster_end - item.cluster_start; ++step) {
      std::uint32_t c = run.is_rtl() ? item.cluster_end - 1 - step : item.cluster_start + step;
      const Cluster& cluster = run.clusters[c];
      if (x < px + cluster.advance) {
        // The nearer edge wins. For a left-to-right cluster [3, 4) at x 10 with advance 8, a point
        // at 13 gives index 3 and one at 15 gives 4. In a right-to-left run the halves change
        // places.
        bool left_half = x < px + cluster.advance / 2;
        bool before = run.is_rtl() ? !left_half : left_half;
        if (before) return {cluster.range.start, Affinity::downstream};
        // At the end of a wrapped line the same index also starts the next one; the upstream
        // affinity keeps the caret on the line that was hit.
        if (cluster.range.end == line.range.end) return line_end();
        return {cluster.range.end, Affinity::downstream};
      }
      px += cluster.advance;
    }
  }
  if (!line.items.empty()) {
    const LineItem& last = line.items.back();
    const Run& run = runs_[last.run];
    // Right of a line that ends visually in a right-to-left run, the nearest edge is that run's
    // logical start on this line.
    if (run.is_rtl()) return {run.clusters[last.cluster_start].range.start, Affinity::downstream};
  }
  return line_end();
}

// Gives one rectangle per visually connected stretch of selected clusters on a line. A logical
// range that crosses a direction change can therefore give several on one line. A cluster touched
// in part is selected whole.
std::vector<SelectionRect> Layout::selection(std::size_t start, std::size_t end) const {
  std::vector<SelectionRect> rects;
  if (start >= end) return rects;
  for (std::size_t l = 0; l < lines_.size(); ++l) {
    const Line& line = lines_[l];
    if (line.range.end <= start || line.range.start >= end) continue;
    for (const LineItem& item : line.items) {
      const Run& run = runs_[item.run];
      float px = line.offset + item.x;
      for (std::uint32_t step = 0; step < item.cluster_end - item.cluster_start; ++step) {
        std::uint32_t c = run.is_rtl() ? item.cluster_end - 1 - step : item.cluster_start + step;
        const Cluster& cluster = run.clusters[c];
        if (cluster.range.start < end && cluster.range.end > start) {
          // Adjoining clusters are merged; the tolerance takes up rounding in the summed advances.
          if (!rects.empty() && rects.back().line == l && std::fabs(rects.back().x + rects.back().width - px) < 0.01f)
            rects.back().width += cluster.advance;
          else
            rects.push_back({px, line.top, cluster.advance, line.height, l});
        }
        px += cluster.advance;
      }
    }
  }
  return rects;
}

std::pair<float, float> Layout::content_widths() const {
  float minimum = 0, maximum = 0;
  float piece = 0, piece_space = 0, line = 0, line_space = 0;
  std::size_t opportunity = 0, hard = 0;
  auto reaches = [](const std::vector<std::uint32_t>& positions, std::size_t& cursor, std::size_t at) {
    while (cursor < positions.size() && positions[cursor] < at) ++cursor;
    return cursor < positions.size() && positions[cursor] == at;
  };
  bool first = true;
  for (const Run& run : runs_)
    for (const Cluster& cluster : run.clusters) {
      std::size_t at = cluster.range.start;
      bool hard_here = reaches(hard_breaks_, hard, at);
      bool soft_here = reaches(break_opportunities_, opportunity, at);
      // The first cluster is skipped because nothing has been measured before it.
      if (!first && (hard_here || soft_here)) {
        minimum = std::max(minimum, piece - piece_space);
        piece = piece_space = 0;
      }
      if (!first && hard_here) {
        maximum = std::max(maximum, line - line_space);
        line = line_space = 0;
      }
      first = false;
      piece += cluster.advance;
      line += cluster.advance;
      if (cluster.is_whitespace()) {
        piece_space += cluster.advance;
        line_space += cluster.advance;
      } else {
        // Whitespace followed by something visible lies inside the piece or line and counts, so
        // only the spaces since the last visible cluster are subtracted.
        piece_space = line_space = 0;
      }
    }
  // The last piece and line end with the text and not at a stored break, so they are taken in
  // here.
  minimum = std::max(minimum, piece - piece_space);
  maximum = std::max(maximum, line - line_space);
  return {minimum, maximum};
}

}  // namespace i_tarno_core::sharedrichtext::engine
