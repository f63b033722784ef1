// Hit testing of styled text: which byte and which link lie under a point, with the text
// laid out exactly as drawing lays it out (the same cached paragraphs), so that what is
// hit is what is seen.
//
// Points are physical pixels relative to the item's top left; the item's size is logical.
// UI thread only; the font context and the cache entry are borrowed for one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/item_rendering/text_source.h"
#include "core/lengths.h"
#include "core/textlayout/sharedrichtext/cache.h"

namespace i_tarno_core::sharedrichtext {

// What hit testing reads of a styled text item: the item as its own text source and the
// properties that shape and place its text.
struct HitTestText {
  const item_rendering::RenderString* source = nullptr;
  string::SharedString font_family;
  LogicalLength font_size{0};
  items::TextHorizontalAlignment horizontal_alignment = items::TextHorizontalAlignment::left;
  items::TextVerticalAlignment vertical_alignment = items::TextVerticalAlignment::top;
  // 0 or less: no limit.
  std::int32_t max_lines = 0;
};

struct HitPoint {
  float scale_factor = 1;
  // Logical.
  float width = 0, height = 0;
  // Physical.
  float x = 0, y = 0;
};

// None only without a run-time context.
std::optional<std::size_t> byte_offset_under_cursor(const HitTestText& text, const item_tree::ItemRc& item,
                                                    item_tree::ItemWindow& window,
                                                    item_rendering::TextLayoutCache& cache, const HitPoint& point);

// A copy of the target of the first link (in the paragraph's order) whose rectangles hold
// the point, edges included; none when no link is hit or without a run-time context.
std::optional<std::string> link_under_cursor(const HitTestText& text, const item_tree::ItemRc& item,
                                             item_tree::ItemWindow& window, item_rendering::TextLayoutCache& cache,
                                             const HitPoint& point);

}  // namespace i_tarno_core::sharedrichtext
