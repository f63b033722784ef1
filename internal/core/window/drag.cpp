// WindowInner's drag and drop: starting a drag of a DragArea (handed to the platform or kept
// inside the window), turning pointer events into drag moves and drops while it is in
// flight, and the end-of-drag notifications and drag image.
#include "core/input/drag_data.h"
#include "core/items/input_items/input_items.h"
#include "core/window/window.h"

namespace i_tarno_core::window {

using input::MouseEvent;
using input::MouseEventKind;
using item_tree::ItemRc;

namespace {

input::AllowedDragActions allowed_of(const items::DragArea& area) {
  return {area.allow_copy.get(), area.allow_move.get(), area.allow_link.get()};
}

// The built-in cursor that says no drop is possible here.
constexpr std::uint32_t no_drop_cursor = 11;

}  // namespace

void WindowInner::arm_in_window_drag(input::MouseInputState& state, const ItemRc& item, LogicalPosition position) {
  auto area = item.downcast<items::DragArea>();
  if (!area) return;
  const input::AllowedDragActions allowed = allowed_of(*area);
  state.drag_data = input::DragData{area->data.get(), position, input::default_drag_action(allowed), allowed};
  state.drag_source = item.downgrade();
  area->dragging.set(true);
}

void WindowInner::offer_native_drag(input::MouseInputState& state, const ItemRc& item, LogicalPosition position) {
  auto area = item.downcast<items::DragArea>();
  if (!area) return;
  input::DataTransfer data = area->data.get();
  // Only what a platform can carry is offered to it; the host's own objects stay inside.
  if (!data.has_inner()) {
    arm_in_window_drag(state, item, position);
    return;
  }
  DragRequest request{data, area->drag_image.get(), area->drag_image_offset_x.get(), area->drag_image_offset_y.get(),
                      allowed_of(*area)};
  WindowAdapterInternal* internal = window_adapter()->internal();
  if (internal != nullptr && internal->start_drag(request)) {
    native_drag_ = NativeDrag{item.downgrade(), position, request.image, std::move(data), request.allowed};
    area->dragging.set(true);
    return;
  }
  arm_in_window_drag(state, item, position);
}

WindowInner::DragConversion WindowInner::convert_for_drag(MouseEvent& event, input::MouseInputState& state) {
  if (!state.drag_data) return {};
  input::DragData& drag = *state.drag_data;
  switch (event.kind) {
    case MouseEventKind::moved: {
      const context::ModifierState& held = context().platform_context().modifier_state;
      using context::ModifierKey;
      const auto is_held = [&held](ModifierKey key) { return held[static_cast<std::size_t>(key)]; };
      const bool control = is_held(ModifierKey::Control) || is_held(ModifierKey::ControlR);
      const bool shift = is_held(ModifierKey::Shift) || is_held(ModifierKey::ShiftR);
      drag.position = event.position;
      drag.action = input::drag_action_for_modifiers(drag.allowed, control, shift);
      MouseEvent move = MouseEvent::moved(event.position);
      move.kind = MouseEventKind::drag_move;
      move.data = drag.data;
      move.action = drag.action;
      move.allow_copy = drag.allowed.copy;
      move.allow_move = drag.allowed.move;
      move.allow_link = drag.allowed.link;
      event = std::move(move);
      // Until a drop area that accepts says otherwise.
      state.cursor = items::MouseCursorInner{no_drop_cursor, {}, 0, 0};
      return {};
    }
    case MouseEventKind::released: {
      if (event.button != items::PointerEventButton::left) return {};
      input::DragData taken = std::move(drag);
      state.drag_data.reset();
      DragConversion conversion;
      conversion.source = std::exchange(state.drag_source, std::nullopt);
      std::optional<item_tree::ItemWeak> target = std::exchange(state.drop_target, std::nullopt);
      std::optional<ItemRc> target_item = target ? target->upgrade() : std::nullopt;
      if (!target_item) {
        event = MouseEvent::exit();
        conversion.ended = conversion.source.has_value();
        return conversion;
      }
      auto drop_area = target_item->downcast<items::DropArea>();
      MouseEvent drop = MouseEvent::moved(event.position);
      drop.kind = MouseEventKind::drop;
      drop.data = taken.data;
      drop.action = drop_area ? drop_area->current_action.get() : items::DragAction::none;
      drop.allow_copy = taken.allowed.copy;
      drop.allow_move = taken.allowed.move;
      drop.allow_link = taken.allowed.link;
      event = std::move(drop);
      conversion.ended = true;
      conversion.delivered_to = *target_item;
      return conversion;
    }
    case MouseEventKind::exit: {
      state.drag_data.reset();
      state.drop_target.reset();
      DragConversion conversion;
      conversion.source = std::exchange(state.drag_source, std::nullopt);
      conversion.ended = conversion.source.has_value();
      return conversion;
    }
    case MouseEventKind::pressed:
    case MouseEventKind::wheel:
    case MouseEventKind::drag_move:
    case MouseEventKind::drop:
    case MouseEventKind::pinch_gesture:
    case MouseEventKind::rotation_gesture:
      return {};
  }
  return {};
}

void WindowInner::finish_drag(const DragConversion& conversion) {
  if (!conversion.ended) return;
  native_drag_.reset();
  std::optional<ItemRc> source = conversion.source ? conversion.source->upgrade() : std::nullopt;
  auto area = source ? source->downcast<items::DragArea>() : item_tree::ItemStrongMapped<items::DragArea>();
  items::DragAction action = items::DragAction::none;
  if (conversion.delivered_to)
    if (auto drop_area = conversion.delivered_to->downcast<items::DropArea>()) action = drop_area->current_action.get();
  if (area) {
    area->dragging.set(false);
    area->drag_finished.call(action);
  }
  if (conversion.delivered_to)
    if (auto drop_area = conversion.delivered_to->downcast<items::DropArea>())
      drop_area->current_action.set(items::DragAction::none);
}

void WindowInner::update_drag_image(const input::MouseInputState& state) {
  std::optional<ItemRc> source = state.drag_source ? state.drag_source->upgrade() : std::nullopt;
  auto area = source ? source->downcast<items::DragArea>() : item_tree::ItemStrongMapped<items::DragArea>();
  if (area && state.drag_data) {
    graphics::Image image = area->drag_image.get();
    const auto size = image.size();
    if (size.width > 0 && size.height > 0) {
      const LogicalPosition at = state.drag_data->position;
      set_image_overlay(ImageOverlaySlot::drag_image,
                        ImageOverlay{std::move(image),
                                     {at.x - static_cast<float>(area->drag_image_offset_x.get()),
                                      at.y - static_cast<float>(area->drag_image_offset_y.get()),
                                      static_cast<float>(size.width), static_cast<float>(size.height)}});
      return;
    }
  }
  set_image_overlay(ImageOverlaySlot::drag_image, std::nullopt);
}

}  // namespace i_tarno_core::window
