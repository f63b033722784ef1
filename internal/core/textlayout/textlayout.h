// The simple text layout of the software renderer: one string laid out in a box, lines
// aligned horizontally and the block vertically, the last visible line elided with "…"
// when asked, selection extents per line, and each line's glyphs positioned lazily for
// drawing; plus measuring and the two hit tests of text inputs.
//
// Lengths are signed 32-bit physical pixels relative to the box's top left; left to right
// only (`start` and `end` align like `left` and `right`). Nothing is cached between
// requests: a TextParagraphLayout is a plain value built per draw or query, borrowing its
// string and font.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/items/enums.h"
#include "core/textlayout/linebreaker.h"
#include "core/textlayout/shaping/shaping.h"

namespace i_tarno_core::textlayout {

struct PositionedGlyph {
  // From the line's left edge; y is always 0.
  std::int32_t x = 0, y = 0;
  std::int32_t advance = 0;
  std::uint16_t glyph_id = 0;
  std::size_t text_byte_offset = 0;
  friend bool operator==(const PositionedGlyph&, const PositionedGlyph&) = default;
};

// X offsets from a line's left edge.
struct SelectionExtent {
  std::int32_t start = 0, end = 0;
  friend bool operator==(const SelectionExtent&, const SelectionExtent&) = default;
};

// The glyphs of one laid-out line, positioned on demand, so that a caller that stops
// early does no further work. Borrows the shape buffer of its layout.
class LineGlyphs {
 public:
  std::optional<PositionedGlyph> next();

 private:
  friend class LaidOutLines;
  const std::vector<Glyph>* glyphs_ = nullptr;
  Range range_;
  std::size_t index_ = 0;
  std::int32_t line_x_ = 0;
  std::int32_t max_width_ = 0;
  std::int32_t width_before_elision_ = 0;
  bool elide_ = false;
  bool last_line_elision_ = false;
  std::optional<Glyph> elision_glyph_;
  std::int32_t glyph_x_ = 0;
  // The elision mark that follows the last drawn glyph of a last-line elision.
  std::optional<PositionedGlyph> queued_;
};

struct LaidOutLine {
  LineGlyphs glyphs;
  std::int32_t x = 0, y = 0;
  TextLine line;
  std::optional<SelectionExtent> selection;
};

class TextParagraphLayout;

// The lines of one layout, top to bottom. Lines are broken lazily unless the vertical
// alignment needs the text height first; they are broken once either way.
class LaidOutLines {
 public:
  LaidOutLines(const TextParagraphLayout& layout, std::optional<Range> selection);
  // The line breaker and the lines' glyphs point into the shape buffer held here.
  LaidOutLines(const LaidOutLines&) = delete;
  LaidOutLines& operator=(const LaidOutLines&) = delete;
  std::optional<LaidOutLine> next();

 private:
  std::optional<TextLine> next_line();

  const TextParagraphLayout& layout_;
  std::optional<Range> selection_;
  ShapeBuffer buffer_;
  std::optional<Glyph> elision_glyph_;
  std::int32_t width_before_elision_ = 0;
  std::optional<std::size_t> line_limit_;
  TextLineBreaker breaker_;
  std::vector<TextLine> collected_;
  std::size_t collected_position_ = 0;
  bool use_collected_ = false;
  std::int32_t line_height_ = 0;
  std::int32_t y_ = 0;
  std::size_t processed_ = 0;
};

enum class LayoutControl : std::uint8_t { continue_layout, stop };

class TextParagraphLayout {
 public:
  std::string_view string;
  TextLayout layout;
  std::int32_t max_width = 0, max_height = 0;
  items::TextHorizontalAlignment horizontal_alignment = items::TextHorizontalAlignment::left;
  items::TextVerticalAlignment vertical_alignment = items::TextVerticalAlignment::top;
  items::TextWrap wrap = items::TextWrap::no_wrap;
  items::TextOverflow overflow = items::TextOverflow::clip;
  // The block is one line high without counting lines.
  bool single_line = false;
  std::optional<std::size_t> line_limit;

  // Calls `callback(LineGlyphs&, x, y, const TextLine&, std::optional<SelectionExtent>)`
  // once per line, top to bottom, until it answers `stop`. Lines below the box are still
  // reported under `clip`; eliding keeps them within it, but gives at least one line.
  template <class Callback>
  void layout_lines(Callback&& callback, std::optional<Range> selection = std::nullopt) const {
    LaidOutLines lines(*this, selection);
    while (std::optional<LaidOutLine> line = lines.next()) {
      if (callback(line->glyphs, line->x, line->y, std::as_const(line->line), line->selection) == LayoutControl::stop)
        return;
    }
  }

  // (x, y) of the cursor before the character at `offset`; past every line, the end of
  // the last one; clamped to `max_width`.
  std::pair<std::int32_t, std::int32_t> cursor_pos_for_byte_offset(std::size_t offset) const;
  // The byte offset nearest to (x, y): a glyph's left half gives its offset, its right
  // half the next one; below the text, the end of the last line.
  std::size_t byte_offset_for_position(std::int32_t x, std::int32_t y) const;
};

}  // namespace i_tarno_core::textlayout
