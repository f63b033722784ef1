// Fragments of the simple text layout: the pieces of text between line-break
// opportunities that word wrapping never splits, each with its width and the width and
// bytes of its trailing white space. In break-anywhere mode every fragment is one cluster,
// which is how an over-long word or character wrapping is cut.
//
// The line breaker rolls back by returning to a position taken before a fragment, which
// costs nothing; a copy of the iterator shares the break list for one reference count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/textlayout/glyphclusters/glyphclusters.h"
#include "core/textlayout/linebreak_unicode.h"

namespace i_tarno_core::textlayout {

struct TextFragment {
  // From the first cluster's start to the end of the last non-white-space cluster.
  Range byte_range;
  // Trailing white space included, a terminating separator excluded.
  Range glyph_range;
  std::size_t trailing_whitespace_bytes = 0;
  // Without the trailing white space.
  std::int32_t width = 0;
  std::int32_t trailing_whitespace_width = 0;
  bool trailing_mandatory_break = false;
  friend bool operator==(const TextFragment&, const TextFragment&) = default;
};

class TextFragmentIterator {
 public:
  TextFragmentIterator(std::string_view text, const ShapeBuffer& buffer)
      : clusters_(text, buffer), line_breaks_(text), text_len_(text.size()) {}

  std::optional<TextFragment> next();

  // Where the iterator stands, so that a fragment taken can be given back.
  struct Position {
    GlyphClusterIterator::Position clusters;
    std::size_t line_breaks = 0;
    bool width_overflowed = false;
  };
  Position position() const { return {clusters_.position(), line_breaks_.position(), width_overflowed}; }
  void rewind(const Position& position) {
    clusters_.rewind(position.clusters);
    line_breaks_.rewind(position.line_breaks);
    width_overflowed = position.width_overflowed;
  }

  // When set, every fragment is a single cluster.
  bool break_anywhere = false;
  // Set when a fragment's width left the 32-bit range; the fragment was cut there.
  bool width_overflowed = false;

 private:
  GlyphClusterIterator clusters_;
  LineBreakIterator line_breaks_;
  std::size_t text_len_;
};

}  // namespace i_tarno_core::textlayout
