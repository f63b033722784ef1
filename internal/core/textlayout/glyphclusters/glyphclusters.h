// Clusters of the simple text layout: the glyphs of one character position, with their
// width and whether the position is white space or a line or paragraph separator.
//
// The iterator walks a ShapeBuffer run by run; it borrows the string and the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/textlayout/shaping/shaping.h"

namespace i_tarno_core::textlayout {

struct GlyphCluster {
  Range byte_range;
  Range glyph_range;
  // The sum of the glyphs' advances.
  std::int32_t width = 0;
  // Unicode White_Space, of the cluster's first character.
  bool is_whitespace = false;
  // U+000A, U+2028 and U+2029 only: a carriage return is white space but no separator.
  bool is_line_or_paragraph_separator = false;
  friend bool operator==(const GlyphCluster&, const GlyphCluster&) = default;
};

class GlyphClusterIterator {
 public:
  GlyphClusterIterator(std::string_view text, const ShapeBuffer& buffer) : text_(text), buffer_(&buffer) {}
  std::optional<GlyphCluster> next();

  // Where the walk stands, to come back to with `rewind`.
  struct Position {
    std::size_t current_run = 0, byte_offset = 0, glyph_index = 0;
  };
  Position position() const { return {current_run_, byte_offset_, glyph_index_}; }
  void rewind(const Position& position) {
    current_run_ = position.current_run;
    byte_offset_ = position.byte_offset;
    glyph_index_ = position.glyph_index;
  }

 private:
  std::string_view text_;
  const ShapeBuffer* buffer_;
  std::size_t current_run_ = 0;
  std::size_t byte_offset_ = 0;
  std::size_t glyph_index_ = 0;
};

}  // namespace i_tarno_core::textlayout
