#include "core/item_rendering/text_source.h"

#include "core/items/window_item.h"

namespace i_tarno_core::item_rendering {

graphics::RequestedFont StringWithBrush::font_request(const item_tree::ItemRc& self) const {
  // Everything from the enclosing windows; the zero letter spacing stays present.
  return items::WindowItem::resolved_font_request(self, string::SharedString(), 0, LogicalLength{0}, LogicalLength{0},
                                                  false);
}

}  // namespace i_tarno_core::item_rendering
