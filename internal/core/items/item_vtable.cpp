/*
 * Gives the neutral answers that `standard::vtable` puts into an item type's table before the type
 * sets its own entries. No body reads the item it is handed, so one function serves many types.
 * The returned values steer the caller: the filters decide whether the item's own `input_event` is
 * reached, and the ignored answers say that the item took nothing.
 */
#include "core/items/item_vtable.h"

namespace i_tarno_core::items::standard {

void init(item_tree::ItemRef, const item_tree::ItemRc&) {}

void deinit(item_tree::ItemRef, const window::WindowAdapterRc&) {}

layout::LayoutInfo layout_stretchy(item_tree::ItemRef, Orientation, float, const window::WindowAdapterRc&,
                                   const item_tree::ItemRc&) {
  // Only the stretch differs from the default-built LayoutInfo that `layout_rigid` returns;
  // orientation and constraint play no part.
  layout::LayoutInfo info;
  info.stretch = 1;
  return info;
}

layout::LayoutInfo layout_rigid(item_tree::ItemRef, Orientation, float, const window::WindowAdapterRc&,
                                const item_tree::ItemRc&) {
  return {};
}

InputEventFilterResult filter_children_only(item_tree::ItemRef, const input::MouseEvent&,
                                            const window::WindowAdapterRc&, const item_tree::ItemRc&,
                                            MouseCursorInner&) {
  // A type that handles `input_event` needs another filter, since this answer keeps that entry
  // from being called.
  return InputEventFilterResult::of(InputEventFilterResultKind::forward_to_children_only);
}

InputEventFilterResult filter_children_then_self(item_tree::ItemRef, const input::MouseEvent&,
                                                 const window::WindowAdapterRc&, const item_tree::ItemRc&,
                                                 MouseCursorInner&) {
  return InputEventFilterResult::of(InputEventFilterResultKind::forward_to_children);
}

MouseEventResult input_ignored(item_tree::ItemRef, const input::MouseEvent&, const window::WindowAdapterRc&,
                               const item_tree::ItemRc&, MouseCursorInner&) {
  return MouseEventResult::ignored;
}

input::FocusEventResponse focus_ignored(item_tree::ItemRef, const input::FocusEvent&, const window::WindowAdapterRc&,
                                        const item_tree::ItemRc&) {
  return input::FocusEventResponse::ignored;
}

KeyEventResponse key_ignored(item_tree::ItemRef, const input::InternalKeyEvent&, const window::WindowAdapterRc&,
                             const item_tree::ItemRc&) {
  return KeyEventResponse::ignored;
}

RenderingDecision render_nothing(item_tree::ItemRef, item_rendering::ItemRenderer&, const item_tree::ItemRc&,
                                 LogicalSize) {
  // An item without a look of its own must still let its children through; `skip_children` would
  // hide them.
  return RenderingDecision::draw_children;
}

LogicalRect bounds_geometry(item_tree::ItemRef, const window::WindowAdapterRc&, const item_tree::ItemRc&,
                            LogicalRect geometry) {
  return geometry;
}

LogicalRect bounds_empty(item_tree::ItemRef, const window::WindowAdapterRc&, const item_tree::ItemRc&,
                         LogicalRect geometry) {
  // Keeps the position and drops the size: (5, 7, 30, 20) becomes (5, 7, 0, 0).
  return {geometry.x, geometry.y, 0, 0};
}

bool clips_nothing(item_tree::ItemRef) { return false; }

}  // namespace i_tarno_core::items::standard
