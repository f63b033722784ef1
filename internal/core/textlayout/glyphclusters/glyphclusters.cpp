/*
 * Groups neighbouring glyphs with the same text offset into one cluster, then flags it by its
 * first character. Run index, byte offset and glyph index move in step and are saved and restored
 * together. A cluster's bytes reach to the next glyph's offset or the run's end, so a glyph
 * standing for several characters covers them all.
 */
#include "core/textlayout/glyphclusters/glyphclusters.h"

#include <unicode/utf8.h>

#include "common/internal_error.h"
#include "core/textlayout/char_properties.h"
#include "core/textlayout/pixel_arithmetic.h"

namespace i_tarno_core::textlayout {
namespace {

void set_flags(std::string_view text, GlyphCluster& cluster) {
  if (cluster.byte_range.empty()) return;
  auto at = static_cast<std::int32_t>(cluster.byte_range.start);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, static_cast<std::int32_t>(text.size()), c);
  // Ill-formed UTF-8 decodes to a negative value; both flags then stay false.
  if (c < 0) return;
  cluster.is_whitespace = is_white_space(static_cast<char32_t>(c));
  cluster.is_line_or_paragraph_separator = c == 0x0A || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::optional<GlyphCluster> GlyphClusterIterator::next() {
  const std::vector<TextRun>& runs = buffer_->text_runs;
  while (current_run_ < runs.size() && byte_offset_ >= runs[current_run_].byte_range.end) ++current_run_;
  if (current_run_ >= runs.size()) return std::nullopt;
  const TextRun& run = runs[current_run_];
  const std::vector<Glyph>& glyphs = buffer_->glyphs;
  // The glyph index carries over from the previous run, so the runs' glyph ranges must follow on
  // from each other.
  if (glyph_index_ < run.glyph_range.start || glyph_index_ > run.glyph_range.end || run.glyph_range.end > glyphs.size())
    i_tarno_common::internal_error("a glyph cluster lies outside its run's glyphs");

  GlyphCluster cluster;
  cluster.glyph_range.start = glyph_index_;
  // In a run over bytes 0 to 4, glyph offsets 0, 0, 1, 3 give clusters 0-1, 1-3 and 3-4, the first
  // with two glyphs.
  while (glyph_index_ < run.glyph_range.end && glyphs[glyph_index_].text_byte_offset == byte_offset_) {
    cluster.width = wrapping_add(cluster.width, glyphs[glyph_index_].advance);
    ++glyph_index_;
  }
  cluster.glyph_range.end = glyph_index_;
  std::size_t end = glyph_index_ == run.glyph_range.end ? run.byte_range.end : glyphs[glyph_index_].text_byte_offset;
  // A font that reports offsets out of text order would otherwise stall the walk.
  if (end <= byte_offset_ || end > run.byte_range.end)
    i_tarno_common::internal_error("a font shaped glyphs out of text order");
  cluster.byte_range = {byte_offset_, end};
  byte_offset_ = end;
  set_flags(text_, cluster);
  return cluster;
}

}  // namespace i_tarno_core::textlayout
