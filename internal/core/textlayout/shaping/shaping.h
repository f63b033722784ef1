// The shaping step of the simple text layout: a string becomes one glyph per character
// through the font's `TextShaper`, in script runs, with letter spacing added after every
// cluster. Left to right only: no bidi reordering, kerning or ligatures.
//
// Lengths are signed 32-bit physical pixels; sums wrap. The shape buffer is built once per
// request and the clusters, fragments and lines above it refer to it by index ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/items/enums.h"

namespace i_tarno_core::textlayout {

// Half-open [start, end): byte offsets into the string, or indices into the glyph vector.
struct Range {
  std::size_t start = 0, end = 0;
  bool empty() const { return start == end; }
  std::size_t size() const { return end - start; }
  friend bool operator==(const Range&, const Range&) = default;
};

struct Glyph {
  // Relative to the text handed to the font; to the whole string once in a ShapeBuffer.
  std::size_t text_byte_offset = 0;
  std::int32_t advance = 0;
  std::int32_t offset_x = 0, offset_y = 0;
  // Non-zero; absent when the font lacks the character.
  std::optional<std::uint16_t> glyph_id;
  friend bool operator==(const Glyph&, const Glyph&) = default;
};

// The font interface of the simple layout, implemented by the software renderer's pixel
// and vector fonts.
class TextShaper {
 public:
  // Appends one glyph per character of `text`, in text order, with whole-pixel advances
  // and offsets 0.
  virtual void shape_text(std::string_view text, std::vector<Glyph>& glyphs) const = 0;
  // The glyph of one character, or nothing; the layout asks only for U+2026.
  virtual std::optional<Glyph> glyph_for_char(char32_t c) const = 0;
  // The font's natural line height.
  virtual std::int32_t height() const = 0;

 protected:
  ~TextShaper() = default;
};

// A font with its spacing. `text_size` and `cursor_band` live with the paragraph layout.
struct TextLayout {
  const TextShaper* font = nullptr;
  // Pixels added after every cluster.
  std::optional<std::int32_t> letter_spacing;
  // The font's height when absent.
  std::optional<std::int32_t> line_height;

  std::int32_t effective_line_height() const { return line_height ? *line_height : font->height(); }

  // The widest line (trailing whitespace excluded, at least 0) and the line height times
  // the line count, saturating.
  std::pair<std::int32_t, std::int32_t> text_size(std::string_view text, std::optional<std::int32_t> max_width,
                                                  items::TextWrap wrap,
                                                  std::optional<std::size_t> max_lines = std::nullopt) const;
  // (offset from the line's top, height) of a text cursor: a line shorter than the font
  // lets the cursor stick out above it by half the difference.
  std::pair<std::int32_t, std::int32_t> cursor_band() const;
};

// The layout of `font` for a text item, in physical pixels: the letter spacing (logical)
// times the scale factor, truncated; a line-height factor times the font's height, rounded
// half away from zero and at least 0. Both saturate at the 32-bit range (NaN gives 0):
// they come from property values, which may be anything.
TextLayout text_layout_for_font(const TextShaper& font, std::optional<float> letter_spacing,
                                std::optional<float> line_height_factor, float scale_factor);

// One script run: its bytes and its glyphs.
struct TextRun {
  Range byte_range;
  Range glyph_range;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// The ends of the script runs of a string. Digits, punctuation and spaces (Common,
// Inherited, Unknown) never start a run; a string that begins with them gets a first run
// ending where another script starts.
class ShapeBoundaries {
 public:
  explicit ShapeBoundaries(std::string_view text);
  std::optional<std::size_t> next();

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  std::optional<std::size_t> next_boundary_start_;
  // The script of the run being read; set by the constructor for a non-empty text.
  std::int32_t last_script_ = 0;
};

struct ShapeBuffer {
  std::vector<Glyph> glyphs;
  // In text order, covering the string without gaps.
  std::vector<TextRun> text_runs;

  ShapeBuffer(const TextLayout& layout, std::string_view text);
};

}  // namespace i_tarno_core::textlayout
