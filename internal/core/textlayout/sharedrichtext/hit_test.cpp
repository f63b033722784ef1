/*
 * Answers which byte or link lies under a point by laying the item's text out through the shared
 * paragraph cache and then questioning the finished layout. Both queries build the same request
 * from the item's properties, so they work on the same lines. The box is logical and gets scaled
 * during layout, while the point is already physical and is compared directly. The laid-out value
 * holds the cached paragraphs until a query returns, so answers are copied out before it ends.
 */
#include "core/textlayout/sharedrichtext/hit_test.h"

#include "core/item_tree/item_window.h"
#include "core/items/window_item.h"
#include "core/textlayout/sharedrichtext/laid_out_text.h"

namespace i_tarno_core::sharedrichtext {

namespace {

std::optional<LaidOutText> lay_out(const HitTestText& text, const item_tree::ItemRc& item,
                                   item_tree::ItemWindow& window, item_rendering::TextLayoutCache& cache,
                                   const HitPoint& point) {
  const context::TarnoContext* context = context_of(&window);
  if (context == nullptr) return std::nullopt;
  CachedLayoutRequest request;
  request.source = text.source;
  request.item = &item;
  request.cache = &cache;
  request.window = &window;
  shaping::LayoutWithoutLineBreaksBuilder& builder = request.builder;
  // Weight 0: the enclosing window item's default weight applies.
  builder.font_request = items::WindowItem::resolved_font_request(item, text.font_family, 0, text.font_size,
                                                                  LogicalLength{0}, false);
  builder.text_wrap = items::TextWrap::word_wrap;
  builder.scale_factor = point.scale_factor;
  builder.pixel_size = builder.font_request->pixel_size.value_or(12.0f);
  builder.break_overflowing_words = true;
  layout::LayoutOptions& options = request.options;
  // The test keeps a negative limit from turning into a huge unsigned count, and keeps 0 from
  // reaching layout(), which subtracts 1 from the limit.
  if (text.max_lines > 0) options.max_lines = static_cast<std::size_t>(text.max_lines);
  // Still logical: layout() multiplies by the scale factor, so a width of 200 at scale 2 breaks
  // lines at 400, the range in which point.x is measured.
  options.max_width = point.width;
  options.max_height = point.height;
  options.horizontal_alignment = text.horizontal_alignment;
  options.vertical_alignment = text.vertical_alignment;
  request.width_measurement = text.source->is_width_measurement();
  return lay_out_cached(*context, request);
}

// `rect` is relative to its paragraph and `top` moves it into item coordinates: with top 30, a
// rectangle at y 10 of height 20 covers 40 to 60.
bool inside(const engine::SelectionRect& rect, float top, float x, float y) {
  return rect.x <= x && x <= rect.x + rect.width && top + rect.y <= y && y <= top + rect.y + rect.height;
}

}  // namespace

std::optional<std::size_t> byte_offset_under_cursor(const HitTestText& text, const item_tree::ItemRc& item,
                                                    item_tree::ItemWindow& window,
                                                    item_rendering::TextLayoutCache& cache, const HitPoint& point) {
  std::optional<LaidOutText> laid_out = lay_out(text, item, window, cache, point);
  if (!laid_out) return std::nullopt;
  return laid_out->layout().byte_offset_from_point(point.x, point.y);
}

std::optional<std::string> link_under_cursor(const HitTestText& text, const item_tree::ItemRc& item,
                                             item_tree::ItemWindow& window, item_rendering::TextLayoutCache& cache,
                                             const HitPoint& point) {
  std::optional<LaidOutText> laid_out = lay_out(text, item, window, cache, point);
  if (!laid_out) return std::nullopt;
  const layout::Layout& result = laid_out->layout();
  // Points above or below the text can still yield a paragraph, so this only narrows the search;
  // the rectangle test below decides whether a link is really hit.
  std::optional<std::size_t> index = result.paragraph_by_y(point.y);
  if (!index) return std::nullopt;
  const shaping::TextParagraph& paragraph = result.paragraphs[*index];

  float top = result.y_offset + paragraph.y;
  for (const i_tarno_common::StyledTextLink& link : paragraph.links) {
    engine::CursorGeometry start = paragraph.layout.cursor(link.range.start, engine::Affinity::downstream, 0);
    engine::CursorGeometry end = paragraph.layout.cursor(link.range.end, engine::Affinity::downstream, 0);
    // A link whose two ends share one caret position has no area. As inside() accepts edges, a
    // zero-width rectangle could otherwise still be hit.
    if (start.x == end.x && start.y == end.y) continue;
    // A link wrapped over several lines has several rectangles; testing each one keeps the empty
    // space beside its lines from counting as a hit.
    for (const engine::SelectionRect& rect : paragraph.layout.selection(link.range.start, link.range.end))
      if (inside(rect, top, point.x, point.y)) return link.url;
  }
  return std::nullopt;
}

}  // namespace i_tarno_core::sharedrichtext
