/*
 * Picks a drag's action from what is allowed and the modifier keys, with one shared fallback
 * order.
 */
#include "core/input/drag_data.h"

namespace i_tarno_core::input {

items::DragAction default_drag_action(const AllowedDragActions& allowed) {
  if (allowed.move) return items::DragAction::move;
  if (allowed.copy) return items::DragAction::copy;
  if (allowed.link) return items::DragAction::link;
  return items::DragAction::none;
}

items::DragAction drag_action_for_modifiers(const AllowedDragActions& allowed, bool control, bool shift) {
  if (control && shift && allowed.link) return items::DragAction::link;
  // When link is refused to Control with Shift, copy gets no preference: move still comes first.
  if (control && !shift && allowed.copy) return items::DragAction::copy;
  return default_drag_action(allowed);
}

}  // namespace i_tarno_core::input
