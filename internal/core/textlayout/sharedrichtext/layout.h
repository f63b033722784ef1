// Laying shaped paragraphs out for a box: lines broken at the width and aligned,
// paragraphs stacked, a line limit applied, the result measured and aligned vertically,
// and the elision mark "…" prepared. The `Layout` then answers the geometry of drawing,
// hit testing, cursors and selections, in physical pixels relative to the box's top left.
//
// A `Layout` owns the paragraphs while it lives; callers hand them and its `LayoutRecord`
// back to their cache so that the next layout with the same width, alignment, limit and
// overflow skips line breaking.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/items/enums.h"
#include "core/textlayout/sharedrichtext/shaping.h"

namespace i_tarno_core::sharedrichtext::layout {

// Logical pixels; the maximum is never below the minimum.
struct ContentWidths {
  float min_content_width = 0;
  float max_content_width = 0;
  friend bool operator==(const sharedrichtext::layout::ContentWidths&,
                         const sharedrichtext::layout::ContentWidths&) = default;
};

// Logical pixels.
struct LayoutOptions {
  std::optional<float> max_width;
  std::optional<float> max_height;
  // At least 1 when given.
  std::optional<std::size_t> max_lines;
  items::TextOverflow overflow = items::TextOverflow::clip;
  items::TextVerticalAlignment vertical_alignment = items::TextVerticalAlignment::top;
  items::TextHorizontalAlignment horizontal_alignment = items::TextHorizontalAlignment::start;
};

// The first glyph of "…" in the text's default style.
struct ElisionGlyph {
  const LoadedFace* face = nullptr;
  std::uint32_t glyph_id = 0;
  float offset = 0;
  float advance = 0;
  float font_size = 0;
};

struct LineCut {
  std::size_t paragraph = 0, line = 0;
  friend bool operator==(const LineCut&, const LineCut&) = default;
};

// What line breaking produced, kept by the cache beside the paragraphs.
struct LayoutRecord {
  std::optional<LineCut> line_limit_cut;
  std::optional<std::size_t> max_lines;
  std::optional<float> max_width;
  items::TextOverflow overflow = items::TextOverflow::clip;
  engine::Alignment alignment = engine::Alignment::left;
  std::optional<ElisionGlyph> elision_glyph;
  float width = 0, height = 0;
};

struct VisibleExtent {
  std::size_t paragraph = 0, line = 0;
  // Text was left out after this line.
  bool cut = false;
  friend bool operator==(const VisibleExtent&, const VisibleExtent&) = default;
};

struct LineElision {
  const LoadedFace* face = nullptr;
  std::uint32_t glyph_id = 0;
  // Where the mark is drawn, relative to the line's start.
  float x = 0;
  float baseline = 0;
  float font_size = 0;
  float advance = 0;
  std::size_t glyph_run = 0;
  std::optional<float> max_width;
  bool rtl = false;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Layout {
  std::vector<sharedrichtext::shaping::TextParagraph> paragraphs;
  LayoutRecord record;
  std::optional<float> max_height;
  float y_offset = 0;

  // The paragraph at height `y` (box coordinates), or none.
  std::optional<std::size_t> paragraph_by_y(float y) const;
  // (0, 0, 1, 1) when there is no paragraph for the offset.
  Rect cursor_rect_for_byte_offset(std::size_t offset, engine::Affinity affinity, float cursor_width) const;
  std::size_t byte_offset_from_point(float x, float y) const;
  // None: draw everything.
  std::optional<VisibleExtent> visible_extent() const;
  // Where the mark goes on `line`; `force` for the last visible line of cut text.
  std::optional<LineElision> line_elision(const engine::Line& line, bool rtl, bool force) const;

 private:
  // The paragraphs that may be drawn: up to the cut one.
  std::size_t candidate_count() const;
};

// `builder` must be the one the paragraphs were shaped with; `previous` the record made
// for these paragraphs, if any.
Layout layout(const shaping::LayoutWithoutLineBreaksBuilder& builder, FontContext& fonts,
              std::vector<sharedrichtext::shaping::TextParagraph> paragraphs, float scale_factor,
              const LayoutOptions& options, std::optional<LayoutRecord> previous);

engine::Alignment engine_alignment(items::TextHorizontalAlignment alignment);

}  // namespace i_tarno_core::sharedrichtext::layout
