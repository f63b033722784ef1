/*
 * Walks glyph clusters and line breaks side by side, adding up clusters until they reach the next
 * break offset. Giving a fragment back therefore means rewinding both walks and the overflow flag.
 * With break_anywhere set, only the cluster walk moves and the break list keeps its position.
 */
#include "core/textlayout/fragments.h"

#include "core/textlayout/pixel_arithmetic.h"

namespace i_tarno_core::textlayout {

std::optional<TextFragment> TextFragmentIterator::next() {
  std::optional<GlyphCluster> first = clusters_.next();
  if (!first) return std::nullopt;
  width_overflowed = false;

  // Left at 0, this keeps the loop below from running, so break_anywhere yields a single cluster.
  std::size_t break_offset = 0;
  bool mandatory = false;
  if (break_anywhere) {
    mandatory = first->is_line_or_paragraph_separator;
  } else if (std::optional<LineBreak> line_break = line_breaks_.next()) {
    break_offset = line_break->offset;
    mandatory = line_break->kind == LineBreakKind::mandatory;
  } else {
    break_offset = text_len_;
  }

  TextFragment fragment;
  fragment.byte_range = {first->byte_range.start, first->byte_range.start};
  fragment.glyph_range = first->glyph_range;
  std::size_t trailing_bytes = 0;
  if (first->is_whitespace) {
    fragment.trailing_whitespace_width = first->width;
    trailing_bytes = first->byte_range.size();
  } else {
    fragment.width = first->width;
    fragment.byte_range.end = first->byte_range.end;
  }

  std::size_t last_end = first->byte_range.end;
  while (last_end < break_offset) {
    std::optional<GlyphCluster> cluster = clusters_.next();
    // The separator is already taken from the walk, so the next fragment starts behind it.
    if (!cluster || cluster->is_line_or_paragraph_separator) break;
    last_end = cluster->byte_range.end;
    if (cluster->is_whitespace) {
      if (add_overflows(fragment.trailing_whitespace_width, cluster->width)) {
        width_overflowed = true;
        break;
      }
      fragment.trailing_whitespace_width += cluster->width;
      trailing_bytes += cluster->byte_range.size();
    } else {
      // White space followed by more text becomes interior, as with a no-break space between
      // letters: 10 + 4 + 9 gives width 23, trailing width 0. The 64-bit sum cannot wrap before
      // the range check.
      std::int64_t width =
          std::int64_t{fragment.width} + fragment.trailing_whitespace_width + std::int64_t{cluster->width};
      if (width != static_cast<std::int32_t>(width)) {
        width_overflowed = true;
        break;
      }
      fragment.width = static_cast<std::int32_t>(width);
      fragment.trailing_whitespace_width = 0;
      trailing_bytes = 0;
      fragment.byte_range.end = cluster->byte_range.end;
    }
    fragment.glyph_range.end = cluster->glyph_range.end;
  }

  fragment.trailing_mandatory_break = mandatory;
  // A mandatory break's trailing bytes reach the line feed, so that the byte range's end
  // plus them is where the next line starts. A break already behind the fragment (left
  // over from a break-anywhere line) keeps the counted bytes instead of wrapping around.
  bool break_ahead = break_offset >= fragment.byte_range.end;
  // For "ab\ncd" the break is at 3 and the range ends at 2, giving 1 where the loop counted 0.
  fragment.trailing_whitespace_bytes =
      mandatory && !break_anywhere && break_ahead ? break_offset - fragment.byte_range.end : trailing_bytes;
  return fragment;
}

}  // namespace i_tarno_core::textlayout
