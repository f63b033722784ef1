// The selected pieces of laid-out text: one rectangle per visually contiguous selected
// piece of a line, in physical pixels relative to the text's box, sorted so that drawing
// finds a line's pieces by binary search.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "core/textlayout/sharedrichtext/layout.h"

namespace i_tarno_core::sharedrichtext::selection {

struct SelectionSpan {
  // The paragraph's `y` and the layout's `y_offset` included.
  layout::Rect rect;
  std::size_t paragraph = 0, line = 0;
  friend bool operator==(const SelectionSpan&, const SelectionSpan&) = default;
};

// Sorted by paragraph, line, then x; every width above 0.
using SelectionSpans = std::vector<SelectionSpan>;

// The pieces of one line; empty when it has none.
std::span<const SelectionSpan> spans_for_line(std::span<const SelectionSpan> spans, std::size_t paragraph,
                                              std::size_t line);

// The pieces of the byte range [start, end) of the whole text within the vertical clip
// band (with a margin of the paragraph's average line height), up to the visible extent;
// left and right edges pass through `snap_x`.
SelectionSpans selection_geometry(const layout::Layout& laid_out, std::size_t start, std::size_t end, float clip_top,
                                  float clip_bottom, const std::function<float(float)>& snap_x);

}  // namespace i_tarno_core::sharedrichtext::selection
