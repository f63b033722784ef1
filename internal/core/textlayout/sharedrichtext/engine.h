// The rich text layout engine: styles over byte ranges, shaping with per-character font
// fallback (HarfBuzz on the font context's faces), line breaking by UAX #14 with CSS
// word-break, overflow-wrap and text-wrap-mode (ICU), bidi reordering per line by UAX #9
// (ICU), alignment, and the cluster geometry that cursors, hit tests and selections use.
//
// One `Layout` is one paragraph (no line feed inside). Every length is in physical pixels:
// the builder multiplies the lengths it is given by the scale factor. Clusters keep their
// byte ranges into the paragraph's text; lines list their runs in visual order. Shaping
// happens once in `build`; lines exist after `break_lines`, which may run again for a new
// width, followed by `align`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/sharedfonts.h"
#include "common/styled_text.h"
#include "core/graphics/color.h"
#include "core/items/enums.h"
#include "core/textlayout/sharedrichtext/font_context.h"

namespace i_tarno_core::sharedrichtext {

namespace shaping {

// Carried by every run unchanged; adjacent runs with equal brushes and styles merge.
struct Brush {
  std::optional<graphics::Color> override_color;
  std::optional<items::TextStrokeStyle> stroke;
  std::optional<graphics::Color> link_color;
  friend bool operator==(const Brush&, const Brush&) = default;
};

}  // namespace shaping

namespace engine {

enum class WordBreak : std::uint8_t { normal, break_all, keep_all };
enum class OverflowWrap : std::uint8_t { normal, anywhere };
enum class TextWrapMode : std::uint8_t { wrap, no_wrap };
enum class Alignment : std::uint8_t { left, center, right };
enum class Affinity : std::uint8_t { downstream, upstream };

// A family by name, or a generic family.
struct FontFamily {
  std::string name;
  std::optional<sharedfonts::GenericFamily> generic;
  friend bool operator==(const FontFamily&, const FontFamily&) = default;
};

struct Style {
  std::vector<FontFamily> families;
  // Physical pixels.
  float font_size = 16;
  bool italic = false;
  std::uint16_t weight = 400;
  // Physical pixels after each cluster.
  float letter_spacing = 0;
  // Relative to the font size; absent: the font's own.
  std::optional<float> line_height;
  bool underline = false, strikethrough = false;
  WordBreak word_break = WordBreak::normal;
  OverflowWrap overflow_wrap = OverflowWrap::normal;
  TextWrapMode text_wrap_mode = TextWrapMode::wrap;
  shaping::Brush brush;
  friend bool operator==(const Style&, const Style&) = default;
};

// One style property; lengths are logical and scaled by the builder.
struct FamilyStackProperty {
  std::vector<FontFamily> families;
};
struct FontSizeProperty {
  float size;
};
struct ItalicProperty {
  bool italic;
};
struct WeightProperty {
  std::uint16_t weight;
};
struct LetterSpacingProperty {
  float spacing;
};
struct LineHeightProperty {
  float relative;
};
struct UnderlineProperty {
  bool on;
};
struct StrikethroughProperty {
  bool on;
};
using StyleProperty = std::variant<FamilyStackProperty, FontSizeProperty, ItalicProperty, WeightProperty,
                                   LetterSpacingProperty, LineHeightProperty, UnderlineProperty,
                                   StrikethroughProperty, WordBreak, OverflowWrap, TextWrapMode, shaping::Brush>;

struct Glyph {
  std::uint32_t id = 0;
  float x_offset = 0, y_offset = 0;
  float advance = 0;
};

enum ClusterFlags : std::uint8_t { cluster_whitespace = 1, cluster_hard_break = 2 };

struct Cluster {
  i_tarno_common::TextRange range;
  std::uint32_t glyph_start = 0, glyph_count = 0;
  // Letter spacing included.
  float advance = 0;
  std::uint8_t flags = 0;
  bool is_whitespace() const { return (flags & cluster_whitespace) != 0; }
};

// A shaped run: one style, one face, one bidi level; clusters in logical order.
struct Run {
  std::uint32_t style = 0;
  const LoadedFace* face = nullptr;
  float font_size = 0;
  std::uint8_t bidi_level = 0;
  i_tarno_common::TextRange range;
  std::vector<Glyph> glyphs;
  std::vector<Cluster> clusters;
  float ascent = 0, descent = 0, leading = 0;
  // The face is lighter or more upright than asked for.
  bool synthesize_bold = false, synthesize_italic = false;
  bool is_rtl() const { return (bidi_level & 1) != 0; }
};

// Part of a run on a line: clusters [cluster_start, cluster_end) of the run.
struct LineItem {
  std::uint32_t run = 0;
  std::uint32_t cluster_start = 0, cluster_end = 0;
  // From the line's start (before alignment).
  float x = 0;
  float advance = 0;
};

struct Line {
  i_tarno_common::TextRange range;
  std::vector<LineItem> items;  // visual order
  float advance = 0;
  // Whitespace at the logical end; it hangs over the edge when the line is aligned.
  float trailing_whitespace = 0;
  // Alignment offset: the line's items start at `offset`.
  float offset = 0;
  float top = 0, height = 0, baseline = 0;
  float bottom() const { return top + height; }
};

struct CursorGeometry {
  float x = 0, y = 0, width = 0, height = 0;
};

struct SelectionRect {
  float x = 0, y = 0, width = 0, height = 0;
  std::size_t line = 0;
};

class Layout {
 public:
  Layout() = default;

  std::string_view text() const { return text_; }
  std::span<const Style> styles() const { return styles_; }
  std::span<const Run> runs() const { return runs_; }
  std::span<const Line> lines() const { return lines_; }
  bool is_rtl() const { return rtl_; }

  // Breaks into lines no wider than `max_width` (none: only hard breaks), measuring
  // width and height.
  void break_lines(std::optional<float> max_width);
  // Aligns every line within `width` (none: the widest line); trailing whitespace hangs.
  void align(std::optional<float> width, Alignment alignment);

  // The widest line without its trailing whitespace, and the lines' total height.
  float width() const { return width_; }
  float height() const { return height_; }
  // Widest line including trailing whitespace.
  float full_width() const { return full_width_; }

  // The caret at `index` (a byte offset into the text); at a line boundary the upstream
  // affinity keeps it at the end of the earlier line.
  CursorGeometry cursor(std::size_t index, Affinity affinity, float width) const;
  // The byte offset nearest to the point, with its affinity: the line by y (clamped to
  // the first and last line), then the cluster under x and its nearer edge.
  std::pair<std::size_t, Affinity> hit_test(float x, float y) const;
  // Rectangles of [start, end) per line, in visual order, adjacent pieces merged.
  std::vector<SelectionRect> selection(std::size_t start, std::size_t end) const;
  // (minimum, maximum) content width: the widest piece between two break opportunities
  // and the widest line broken only at hard breaks, each without the whitespace that ends
  // it. Needs no line breaking.
  std::pair<float, float> content_widths() const;
  // The line holding `index` (the earlier one at a boundary with upstream affinity).
  std::size_t line_for_index(std::size_t index, Affinity affinity) const;

  // Engine internals filled by `Builder`.
  struct Parts;
  static Layout from_parts(Parts parts);

 private:
  std::string text_;
  std::vector<Style> styles_;
  std::vector<Run> runs_;
  std::vector<Line> lines_;
  // Byte offsets where a line may break (before the character there), ascending.
  std::vector<std::uint32_t> break_opportunities_;
  std::vector<std::uint32_t> hard_breaks_;
  // Grapheme starts, for break-all and overflow-wrap anywhere; found on first use.
  std::vector<std::uint32_t> graphemes_;
  bool graphemes_found_ = false;
  bool rtl_ = false;
  float width_ = 0, height_ = 0, full_width_ = 0;
  // Metrics of the default style's first font, for empty paragraphs.
  float empty_ascent_ = 0, empty_descent_ = 0, empty_leading_ = 0;
};

// One character of a text and where its bytes lie.
struct Character {
  char32_t c;
  std::uint32_t start, end;
};

// The characters of UTF-8 `text`; an ill-formed sequence reads as U+FFFD.
std::vector<Character> decode(std::string_view text);

class FaceChooser;

// Builds paragraphs: a default style, properties over byte ranges (later pushes win),
// then `build` shapes the text. Cost: linear in the text for Latin; fonts are resolved
// once per style and character set, and a builder reused with `start_paragraph` keeps
// them for the paragraphs that follow, which may therefore not outlive the font context.
class Builder {
 public:
  Builder(FontContext& fonts, float scale_factor, std::size_t length);
  Builder(Builder&&) noexcept;
  ~Builder();
  void push_default(const StyleProperty& property);
  // Ranges are clamped to the length given at construction; empty ones are ignored.
  void push(const StyleProperty& property, i_tarno_common::TextRange range);
  Layout build(std::string_view text);
  // Forgets the ranged properties for a new text of `length` bytes; the default style
  // and the fonts resolved so far stay.
  void start_paragraph(std::size_t length);

 private:
  void apply(Style& style, const StyleProperty& property) const;
  FaceChooser& chooser(const Style& style);
  FontContext& fonts_;
  float scale_factor_;
  std::size_t length_;
  Style default_style_;
  std::vector<std::pair<i_tarno_common::TextRange, StyleProperty>> properties_;
  // Boxed: the choosers keep their address while the list grows.
  std::vector<std::pair<Style, std::unique_ptr<FaceChooser>>> choosers_;
};

}  // namespace engine
}  // namespace i_tarno_core::sharedrichtext
