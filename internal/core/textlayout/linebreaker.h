// Line breaking of the simple text layout: fragments fill lines up to an available width
// (word wrapping), an over-long word is cut at cluster boundaries, and character wrapping
// fills lines cluster by cluster. Lines end at mandatory breaks; a string ending in a line
// feed gets an empty last line, while white space left after a soft-wrapped line does not.
//
// The breaker rolls back by rewinding its fragment iterator; it borrows the string and the
// shape buffer and builds nothing it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/items/enums.h"
#include "core/textlayout/fragments.h"

namespace i_tarno_core::textlayout {

struct TextLine {
  // The line's text without trailing white space.
  Range byte_range;
  // Trailing white space included.
  Range glyph_range;
  std::size_t trailing_whitespace_bytes = 0;
  std::int32_t trailing_whitespace = 0;
  std::int32_t text_width = 0;

  bool is_empty() const { return byte_range.empty(); }
  // 0 for a line without text width; otherwise the text and its trailing white space,
  // saturating.
  std::int32_t width_including_trailing_whitespace() const;
  void add_fragment(const TextFragment& fragment);
  friend bool operator==(const TextLine&, const TextLine&) = default;
};

class TextLineBreaker {
 public:
  // Without an available width lines end only at mandatory breaks.
  TextLineBreaker(std::string_view text, const ShapeBuffer& buffer, std::optional<std::int32_t> available_width,
                  std::optional<std::size_t> max_lines, items::TextWrap wrap)
      : max_lines_(max_lines),
        available_width_(available_width),
        fragments_(text, buffer),
        text_len_(text.size()),
        glyph_count_(buffer.glyphs.size()),
        wrap_(wrap) {}

  std::optional<TextLine> next();

 private:
  TextLine emit();

  std::optional<std::size_t> max_lines_;
  std::optional<std::int32_t> available_width_;
  TextFragmentIterator fragments_;
  TextLine current_line_;
  std::size_t num_emitted_lines_ = 0;
  std::size_t text_len_;
  std::size_t glyph_count_;
  items::TextWrap wrap_;
  // The fragment that opened the next line already ends with a mandatory break.
  bool pending_line_ = false;
  // Decides whether an empty final line is still produced.
  bool last_line_ended_with_mandatory_break_ = false;
  // A width overflowed: the current line is the last.
  bool finished_ = false;
};

}  // namespace i_tarno_core::textlayout
