/*
 * Turns a byte range of the whole text into edge-snapped rectangles and later picks out those of
 * one line. `selection_geometry` walks the paragraphs, asks the engine layouts for the selected
 * pieces, drops what is cut off or outside the clip band, and sorts the rest. `spans_for_line`
 * depends on that order, since it searches by halves and returns a view into the caller's spans,
 * which must outlive it.
 */
#include "core/textlayout/sharedrichtext/selection.h"

#include <algorithm>
#include <compare>

#include "common/internal_error.h"

namespace i_tarno_core::sharedrichtext::selection {

std::span<const SelectionSpan> spans_for_line(std::span<const SelectionSpan> spans, std::size_t paragraph,
                                              std::size_t line) {
  auto key = [](const SelectionSpan& span) { return std::make_pair(span.paragraph, span.line); };
  auto wanted = std::make_pair(paragraph, line);
  auto first = std::partition_point(spans.begin(), spans.end(), [&](const SelectionSpan& s) { return key(s) < wanted; });
  // From `first` on no key is below the wanted one, so the equal keys form a prefix and this
  // second search is valid.
  auto last = std::partition_point(first, spans.end(), [&](const SelectionSpan& s) { return key(s) == wanted; });
  return {first, last};
}

SelectionSpans selection_geometry(const layout::Layout& laid_out, std::size_t start, std::size_t end, float clip_top,
                                  float clip_bottom, const std::function<float(float)>& snap_x) {
  SelectionSpans spans;
  if (end <= start) return spans;
  std::optional<layout::VisibleExtent> extent = laid_out.visible_extent();
  std::size_t count = laid_out.paragraphs.size();
  if (laid_out.record.line_limit_cut) {
    if (laid_out.record.line_limit_cut->paragraph >= count)
      i_tarno_common::internal_error("a line-limit cut names a paragraph the layout does not have");
    count = laid_out.record.line_limit_cut->paragraph + 1;
  }
  for (std::size_t p = 0; p < count; ++p) {
    const shaping::TextParagraph& paragraph = laid_out.paragraphs[p];
    float offset = paragraph.y + laid_out.y_offset;
    float height = paragraph.layout.height();
    // An empty line list would divide by 0, hence the minimum of 1; 3 lines in 60 pixels give a
    // margin of 20.
    float margin = height / static_cast<float>(std::max<std::size_t>(paragraph.layout.lines().size(), 1));
    if (!(clip_top <= offset + height + margin && offset - margin <= clip_bottom)) continue;
    // With a paragraph at 10..20 and a selection of 5..15, 10..15 remains, passed to the engine as
    // 0..5.
    std::size_t from = std::max(start, paragraph.range.start), to = std::min(end, paragraph.range.end);
    if (from >= to) continue;
    for (const engine::SelectionRect& piece :
         paragraph.layout.selection(from - paragraph.range.start, to - paragraph.range.start)) {
      if (extent && (p > extent->paragraph || (p == extent->paragraph && piece.line > extent->line))) continue;
      float left = snap_x(piece.x), right = snap_x(piece.x + piece.width);
      // Snapping can pull both edges onto one position; such a piece is dropped to keep widths
      // above 0.
      if (left >= right) continue;
      float top = piece.y, bottom = piece.y + piece.height;
      if (clip_top > bottom + offset + margin || offset + top - margin > clip_bottom) continue;
      spans.push_back({{left, offset + top, right - left, bottom - top}, p, piece.line});
    }
  }
  // `std::strong_order` gives floats a total order, so the comparison stays valid for a NaN too.
  std::stable_sort(spans.begin(), spans.end(), [](const SelectionSpan& a, const SelectionSpan& b) {
    if (a.paragraph != b.paragraph) return a.paragraph < b.paragraph;
    if (a.line != b.line) return a.line < b.line;
    return std::strong_order(a.rect.x, b.rect.x) < 0;
  });
  return spans;
}

}  // namespace i_tarno_core::sharedrichtext::selection
