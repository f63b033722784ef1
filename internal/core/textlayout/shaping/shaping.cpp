/*
 * Splits a string where its script changes and has the font shape each piece, gathering all glyphs
 * in one vector. The boundary iterator reads one character past each run end and remembers that
 * character's script, so the next call goes on from there. The buffer constructor drives it to the
 * end, turns the font's run-relative offsets into whole-string offsets, then adds letter spacing
 * and records the run.
 */
#include "core/textlayout/shaping/shaping.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/textlayout/char_properties.h"
#include "core/textlayout/pixel_arithmetic.h"

namespace i_tarno_core::textlayout {
namespace {

// Decodes the character at `position` and moves past it; malformed bytes read as U+FFFD.
char32_t next_char(std::string_view text, std::size_t& position) {
  auto length = static_cast<std::int32_t>(text.size());
  auto at = static_cast<std::int32_t>(position);
  UChar32 c;
  // U8_NEXT reads before it checks the length, so `position` must be below the text's size; both
  // callers test that first.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, length, c);
  position = static_cast<std::size_t>(at);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Truncated toward zero, saturating; NaN gives 0.
std::int32_t saturating_int32(float value) {
  if (std::isnan(value)) return 0;
  // 2147483648.0f is exactly 2^31, while the largest int32 has no exact float, so the bounds are
  // compared as powers of two before the cast.
  if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

bool is_neutral_script(std::int32_t script) {
  return script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_UNKNOWN;
}

}  // namespace

TextLayout text_layout_for_font(const TextShaper& font, std::optional<float> letter_spacing,
                                std::optional<float> line_height_factor, float scale_factor) {
  TextLayout layout{&font, std::nullopt, std::nullopt};
  // The product is truncated, not rounded: -1.5 at scale 1.5 is -2.25 and gives -2. The layout
  // also keeps a pointer to `font`, which must outlive it.
  if (letter_spacing) layout.letter_spacing = saturating_int32(*letter_spacing * scale_factor);
  if (line_height_factor)
    layout.line_height =
        std::max(saturating_int32(std::round(*line_height_factor * static_cast<float>(font.height()))), 0);
  return layout;
}

ShapeBoundaries::ShapeBoundaries(std::string_view text) : text_(text) {
  if (text.empty()) return;
  next_boundary_start_ = 0;
  // The first character never ends a run: it only gives the first run's script.
  last_script_ = script_of(next_char(text_, position_));
}

std::optional<std::size_t> ShapeBoundaries::next() {
  if (!next_boundary_start_) return std::nullopt;
  while (position_ < text_.size()) {
    std::size_t start = position_;
    std::int32_t script = script_of(next_char(text_, position_));
    // A neutral character leaves `last_script_` alone, so "ab, cd" stays one run. In Latin "ab "
    // followed by Hebrew, the run ends at byte 3, after the space.
    if (script == last_script_ || is_neutral_script(script)) continue;
    last_script_ = script;
    next_boundary_start_ = start;
    return start;
  }
  next_boundary_start_.reset();
  return text_.size();
}

ShapeBuffer::ShapeBuffer(const TextLayout& layout, std::string_view text) {
  // One glyph per character: the byte count bounds the glyphs, so the vector never grows.
  glyphs.reserve(text.size());
  ShapeBoundaries boundaries(text);
  std::size_t run_start = 0;
  while (auto run_end = boundaries.next()) {
    std::size_t first_glyph = glyphs.size();
    layout.font->shape_text(text.substr(run_start, *run_end - run_start), glyphs);
    // The whole run is shifted before spacing is added, because the cluster test below compares
    // neighbouring offsets.
    for (std::size_t i = first_glyph; i < glyphs.size(); ++i) glyphs[i].text_byte_offset += run_start;
    if (layout.letter_spacing && glyphs.size() > first_glyph) {
      for (std::size_t i = first_glyph; i < glyphs.size(); ++i) {
        // Glyphs with equal offsets form one cluster, and only its last glyph is widened.
        bool ends_cluster = i + 1 == glyphs.size() || glyphs[i + 1].text_byte_offset != glyphs[i].text_byte_offset;
        if (ends_cluster) glyphs[i].advance = wrapping_add(glyphs[i].advance, *layout.letter_spacing);
      }
    }
    text_runs.push_back({{run_start, *run_end}, {first_glyph, glyphs.size()}});
    run_start = *run_end;
  }
}

}  // namespace i_tarno_core::textlayout
