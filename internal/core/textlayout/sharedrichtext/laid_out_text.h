// The text of one item laid out for a box from the shaped paragraphs of the renderer's text
// layout cache: what drawing, measuring and hit testing share, so that what is measured and
// hit is what is drawn.
//
// The value borrows the cache entry's paragraphs while it lives and hands them back, with
// the layout's record, when it ends; nothing else may use the cache meanwhile. The font
// context is borrowed only while shaping and laying out, never while the value is held.
#pragma once

#include <optional>

#include "core/item_rendering/text_source.h"
#include "core/textlayout/sharedrichtext/cache.h"
#include "core/textlayout/sharedrichtext/layout.h"

namespace i_tarno_core::sharedrichtext {

class LaidOutText {
 public:
  LaidOutText(item_rendering::CachedParagraphsGuard guard, layout::Layout layout)
      : guard_(std::move(guard)), layout_(std::move(layout)) {}
  LaidOutText(LaidOutText&&) = default;
  LaidOutText& operator=(LaidOutText&&) = delete;
  // A moved-from value restores into a guard that holds no entry, which keeps nothing.
  ~LaidOutText() { guard_.restore(std::move(layout_)); }

  const layout::Layout& layout() const { return layout_; }

 private:
  item_rendering::CachedParagraphsGuard guard_;
  layout::Layout layout_;
};

// What a caller asks of the cache and the layout.
struct CachedLayoutRequest {
  const item_rendering::RenderString* source = nullptr;
  const item_tree::ItemRc* item = nullptr;
  item_rendering::TextLayoutCache* cache = nullptr;
  const item_tree::ItemWindow* window = nullptr;
  shaping::LayoutWithoutLineBreaksBuilder builder;
  layout::LayoutOptions options;
  bool width_measurement = false;
};

// The source's paragraphs from the cache (shaped on a miss, without a cache or an item
// every time) laid out with the entry's previous record.
LaidOutText lay_out_cached(const context::TarnoContext& context, const CachedLayoutRequest& request);

// The window's context, else the thread's (which the window then keeps); null without one.
const context::TarnoContext* context_of(item_tree::ItemWindow* window);

}  // namespace i_tarno_core::sharedrichtext
