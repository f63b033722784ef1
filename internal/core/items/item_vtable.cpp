#include "core/items/item_vtable.h"

namespace i_tarno_core::items::standard {

void init(ItemRef, const ItemRc&) {}

void deinit(ItemRef, const window::WindowAdapterRc&) {}

layout::LayoutInfo layout_stretchy(ItemRef, Orientation, float, const window::WindowAdapterRc&, const ItemRc&) {
  layout::LayoutInfo info;
  info.stretch = 1;
  return info;
}

layout::LayoutInfo layout_rigid(ItemRef, Orientation, float, const window::WindowAdapterRc&, const ItemRc&) {
  return {};
}

InputEventFilterResult filter_children_only(ItemRef, const input::MouseEvent&, const window::WindowAdapterRc&,
                                            const ItemRc&, MouseCursorInner&) {
  return InputEventFilterResult::of(InputEventFilterResultKind::forward_to_children_only);
}

InputEventFilterResult filter_children_then_self(ItemRef, const input::MouseEvent&, const window::WindowAdapterRc&,
                                                 const ItemRc&, MouseCursorInner&) {
  return InputEventFilterResult::of(InputEventFilterResultKind::forward_to_children);
}

MouseEventResult input_ignored(ItemRef, const input::MouseEvent&, const window::WindowAdapterRc&, const ItemRc&,
                               MouseCursorInner&) {
  return MouseEventResult::ignored;
}

input::FocusEventResponse focus_ignored(ItemRef, const input::FocusEvent&, const window::WindowAdapterRc&,
                                        const ItemRc&) {
  return input::FocusEventResponse::ignored;
}

KeyEventResponse key_ignored(ItemRef, const input::InternalKeyEvent&, const window::WindowAdapterRc&,
                             const ItemRc&) {
  return KeyEventResponse::ignored;
}

RenderingDecision render_nothing(ItemRef, item_rendering::ItemRenderer&, const ItemRc&, LogicalSize) {
  return RenderingDecision::draw_children;
}

LogicalRect bounds_geometry(ItemRef, const window::WindowAdapterRc&, const ItemRc&, LogicalRect geometry) {
  return geometry;
}

LogicalRect bounds_empty(ItemRef, const window::WindowAdapterRc&, const ItemRc&, LogicalRect geometry) {
  return {geometry.x, geometry.y, 0, 0};
}

bool clips_nothing(ItemRef) { return false; }

}  // namespace i_tarno_core::items::standard
