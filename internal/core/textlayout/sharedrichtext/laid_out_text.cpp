/*
 * Joins the paragraph cache to the layout step: paragraphs are fetched or shaped, moved out of the
 * cache guard, laid out, and returned together with that guard so that they can be handed back
 * later.
 */
#include "core/textlayout/sharedrichtext/laid_out_text.h"

#include "core/context/tarno_context.h"
#include "core/item_tree/item_window.h"

namespace i_tarno_core::sharedrichtext {

LaidOutText lay_out_cached(const context::TarnoContext& context, const CachedLayoutRequest& request) {
  const shaping::LayoutWithoutLineBreaksBuilder& builder = request.builder;
  auto shape = [&] {
    item_rendering::PlainOrStyledText text = request.source->text();
    // Text that is not admitted becomes an empty paragraph list, which lays out with height 0 and
    // answers every point with offset 0.
    if (!item_rendering::admits_text(request.cache, text)) return std::vector<shaping::TextParagraph>{};
    FontContextBorrow fonts(context);
    return shaping::create_text_paragraphs(builder, *fonts, std::move(text), request.source->link_color());
  };
  item_rendering::CachedParagraphsGuard guard =
      item_rendering::cached_paragraphs(request.cache, request.item, builder, request.width_measurement,
                                        request.window, shape);
  std::optional<layout::LayoutRecord> previous = guard.take_layout_record();
  layout::Layout laid_out;
  {
    // This second borrow may only start once the one inside `shape` has ended, since nested
    // borrows stop the program. The block ends it before the result reaches the caller.
    FontContextBorrow fonts(context);
    laid_out = layout::layout(builder, *fonts, std::move(guard.paragraphs()), builder.scale_factor, request.options,
                              std::move(previous));
  }
  return LaidOutText(std::move(guard), std::move(laid_out));
}

const context::TarnoContext* context_of(item_tree::ItemWindow* window) {
  if (window != nullptr) return window->try_context();
  return context::current_context();
}

}  // namespace i_tarno_core::sharedrichtext
