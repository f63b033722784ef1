#include "core/item_tree/item_rc.h"

namespace i_tarno_core::item_tree {

input::FocusEventResponse ignore_focus_event(void*, const input::FocusEvent&,
                                             const std::shared_ptr<window::WindowAdapter>&, const ItemRc&) {
  return input::FocusEventResponse::ignored;
}

std::optional<ItemRc> ItemRc::parent_item() const {
  std::uint32_t parent = tree_.get()->vtable->parent_index(tree_.get(), index_);
  if (parent == index_) return std::nullopt;
  return ItemRc(tree_, parent);
}

LogicalPosition ItemRc::map_to_window(LogicalPosition point) const {
  for (std::optional<ItemRc> item = *this; item; item = item->parent_item()) {
    LogicalRect geometry = item->geometry();
    point.x += geometry.x;
    point.y += geometry.y;
  }
  return point;
}

}  // namespace i_tarno_core::item_tree
