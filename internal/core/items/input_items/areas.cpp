// The tooltip, context-menu, drag and drop areas: a tooltip shown after the pointer rested
// for its delay, a context menu asked for by a right click or the Menu key, a drag started
// once a press moved past the threshold, and drops negotiated with the source's allowed
// actions. The popups, the menu contents and the drag itself belong to the window and the
// generated code; these items only decide and report.
#include <chrono>
#include <cmath>
#include <vector>

#include "core/item_tree/item_rc.h"
#include "core/item_tree/item_window.h"
#include "core/items/input_items/input_items.h"
#include "core/items/input_items/press_to_drag.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::items {

namespace {

using input::MouseEvent;
using Kind = input::MouseEventKind;
using FilterKind = InputEventFilterResultKind;

// The language's Menu key.
constexpr std::string_view kMenuKey = "\xEF\x9C\xB5";

// Indices of the language's cursor names.
constexpr std::uint32_t kDefaultCursor = 0, kAliasCursor = 8, kCopyCursor = 9;

bool is_right_press(const MouseEvent& event) {
  return event.kind == Kind::pressed && event.button == PointerEventButton::right;
}

// ---- TooltipArea

InputEventFilterResult tooltip_filter(item_tree::ItemRef item, const MouseEvent& event, const window::WindowAdapterRc&,
                                      const item_tree::ItemRc& self, MouseCursorInner&) {
  TooltipArea& area = item.as<TooltipArea>();
  // A drag or drop over the area ends the hover, which cancels a tooltip still waiting and hides
  // one already shown.
  if (event.kind == Kind::drag_move || event.kind == Kind::drop) {
    area.set_hover_state(false, self);
    return of(FilterKind::forward_to_children_only);
  }
  // The position is stored before the hover state changes, because with no delay the show callback
  // runs inside that change and may read it.
  if (std::optional<LogicalPosition> position = event.event_position()) {
    area.mouse_x.set({position->x});
    area.mouse_y.set({position->y});
  }
  // Any event other than an exit counts as hovering, a press or wheel included; repeats of the
  // same state return early in `set_hover_state`.
  area.set_hover_state(event.kind != Kind::exit, self);
  // The delay counts from the last movement.
  if (event.kind == Kind::moved && !area.shown) area.schedule_show(self);
  return of(FilterKind::forward_and_track_exit);
}

// The pointer's exit reaches the area through its handler, not its filter.
MouseEventResult tooltip_input(item_tree::ItemRef item, const MouseEvent& event, const window::WindowAdapterRc&,
                               const item_tree::ItemRc& self, MouseCursorInner&) {
  // Only the hover state changes here; the event is ignored so that the area never consumes it.
  if (event.kind == Kind::exit) item.as<TooltipArea>().set_hover_state(false, self);
  return MouseEventResult::ignored;
}

// ---- ContextMenu

InputEventFilterResult context_menu_filter(item_tree::ItemRef item, const MouseEvent& event,
                                           const window::WindowAdapterRc&, const item_tree::ItemRc& self,
                                           MouseCursorInner&) {
  // Take an enabled menu A around an enabled menu B. On a right press inside B, A finds B and
  // forwards, then B finds none below itself and intercepts. A press in A but outside B is
  // intercepted by A before its children see it.
  if (!is_right_press(event) || !item.as<ContextMenu>().enabled.get()) return of(FilterKind::forward_to_children);
  // The innermost enabled area answers.
  return of(enabled_context_menu_at(self, event.position) ? FilterKind::forward_to_children
                                                          : FilterKind::intercept_event);
}

MouseEventResult context_menu_input(item_tree::ItemRef item, const MouseEvent& event, const window::WindowAdapterRc&,
                                    const item_tree::ItemRc&, MouseCursorInner&) {
  ContextMenu& menu = item.as<ContextMenu>();
  // The handler makes the same checks as the filter, since the filter forwards the events it does
  // not want instead of stopping them.
  if (!is_right_press(event) || !menu.enabled.get()) return MouseEventResult::ignored;
  menu.show.call(event.position);
  return MouseEventResult::accepted;
}

KeyEventResponse context_menu_key(item_tree::ItemRef item, const input::InternalKeyEvent& event,
                                  const window::WindowAdapterRc&, const item_tree::ItemRc&) {
  ContextMenu& menu = item.as<ContextMenu>();
  if (event.kind != input::KeyEventKind::press || !menu.enabled.get()) return KeyEventResponse::ignored;
  // The key's text need only occur somewhere in the event's text, not equal it.
  if (event.event.text.as_str().find(kMenuKey) == std::string_view::npos) return KeyEventResponse::ignored;
  // A key press carries no pointer position, so the menu is asked for at the origin.
  menu.show.call(LogicalPosition{0, 0});
  return KeyEventResponse::accepted;
}

RenderingDecision draw_children(item_tree::ItemRef, item_rendering::ItemRenderer&, const item_tree::ItemRc&,
                                LogicalSize) {
  return RenderingDecision::draw_children;
}

// ---- DragArea

InputEventFilterResult drag_filter(item_tree::ItemRef item, const MouseEvent& event, const window::WindowAdapterRc&,
                                   const item_tree::ItemRc&, MouseCursorInner&) {
  DragArea& area = item.as<DragArea>();
  // The press state lives in the item, so the filter and `drag_input` work on the same press
  // across events.
  return press_to_drag_filter(area.can_drag(), {area.press_tracked, area.press_position}, event);
}

MouseEventResult drag_input(item_tree::ItemRef item, const MouseEvent& event, const window::WindowAdapterRc&,
                            const item_tree::ItemRc&, MouseCursorInner&) {
  DragArea& area = item.as<DragArea>();
  switch (press_to_drag_input(area.can_drag(), {area.press_tracked, area.press_position}, event)) {
    case PressToDragStep::accepted: return MouseEventResult::accepted;
    case PressToDragStep::ignored: return MouseEventResult::ignored;
    // The area only reports that a drag should begin; running it is left to whoever receives this
    // result.
    case PressToDragStep::start: return MouseEventResult::begin_drag;
  }
  // Every listed step has returned by now; this covers a value outside the enumerators.
  return MouseEventResult::ignored;
}

// ---- DropArea

bool allowed(const MouseEvent& event, DragAction action) {
  // `none` is never allowed, so a callback refuses a drag by answering `none`.
  switch (action) {
    case DragAction::none:
      return false;
    case DragAction::copy:
      return event.allow_copy;
    case DragAction::move:
      return event.allow_move;
    case DragAction::link:
      return event.allow_link;
  }
  return false;
}

input::DropEvent drop_event(const MouseEvent& event) { return {event.data, event.position, event.action}; }

InputEventFilterResult drop_filter(item_tree::ItemRef, const MouseEvent&, const window::WindowAdapterRc&,
                                   const item_tree::ItemRc&, MouseCursorInner&) {
  // Forwards without a look at the event or at `enabled`, which `drop_input` checks.
  return of(FilterKind::forward_to_children);
}

MouseEventResult drop_input(item_tree::ItemRef item, const MouseEvent& event, const window::WindowAdapterRc&,
                            const item_tree::ItemRc&, MouseCursorInner& cursor) {
  DropArea& area = item.as<DropArea>();
  if (!area.enabled.get()) return MouseEventResult::ignored;
  switch (event.kind) {
    case Kind::exit:
      area.has_drag.set(false);
      area.current_action.set(DragAction::none);
      return MouseEventResult::ignored;
    case Kind::drag_move: {
      // The callback is asked on each move, so its answer may change with the position inside the
      // area.
      const DragAction action = area.can_drop.call(drop_event(event));
      // An answer the source does not permit counts as a refusal. If the callback says `move`
      // while only copying is allowed, the action becomes `none`, `has_drag` turns false and the
      // event is ignored.
      if (!allowed(event, action)) {
        area.current_action.set(DragAction::none);
        area.has_drag.set(false);
        return MouseEventResult::ignored;
      }
      area.current_action.set(action);
      area.has_drag.set(true);
      // Copy and link get cursors of their own; `move` is the one remaining action and keeps the
      // default cursor.
      cursor = MouseCursorInner{action == DragAction::copy   ? kCopyCursor
                                : action == DragAction::link ? kAliasCursor
                                                             : kDefaultCursor,
                                {}, 0, 0};
      return MouseEventResult::accepted;
    }
    case Kind::drop: {
      // Cleared before the callback, so code run by `dropped` already sees the drag as over.
      area.has_drag.set(false);
      const DragAction action = area.dropped.call(drop_event(event));
      // The final action comes from `dropped`, not from the last `can_drop` answer, and is checked
      // against the source's permissions again. The drop is accepted even when this leaves `none`.
      area.current_action.set(allowed(event, action) ? action : DragAction::none);
      return MouseEventResult::accepted;
    }
    // The kinds are listed without a default, so a compiler can warn here when a new kind is
    // added.
    case Kind::pressed:
    case Kind::released:
    case Kind::moved:
    case Kind::wheel:
    case Kind::pinch_gesture:
    case Kind::rotation_gesture:
      return MouseEventResult::ignored;
  }
  return MouseEventResult::ignored;
}

// Being constexpr, this can initialise the constinit tables below. Entries not replaced here stay
// standard unless the caller sets them, as the context menu does.
constexpr ItemVTable area_item(standard::Layout layout, standard::Bounds bounds,
                               decltype(ItemVTable::input_event_filter_before_children) filter,
                               decltype(ItemVTable::input_event) input) {
  ItemVTable table = standard::vtable(layout, standard::Filter::children_then_self, bounds);
  table.input_event_filter_before_children = filter;
  table.input_event = input;
  return table;
}

}  // namespace

void TooltipArea::set_hover_state(bool hover, const item_tree::ItemRc& self) {
  // Without this return, each further event while hovering would schedule again, and a repeated
  // exit would run the leaving steps twice.
  if (has_hover.get_untracked() == hover) return;
  // Must come before `schedule_show`, whose branch without a delay shows nothing unless the hover
  // is already recorded.
  has_hover.set(hover);
  if (hover) {
    schedule_show(self);
    return;
  }
  // Cancels a show that is not due yet, so a pointer that leaves early never brings up the
  // tooltip.
  timer.stop();
  // `hide` is called only after a matching show, and the flag is cleared first, so code run by
  // `hide` sees the tooltip as closed.
  if (!std::exchange(shown, false)) return;
  hide.call();
}

void TooltipArea::schedule_show(const item_tree::ItemRc& self) {
  const std::int64_t milliseconds = delay.get();
  // A delay of zero or less shows at once, without the timer. With a delay of 500, moves at 0 and
  // 300 ms put the show at 800 ms.
  if (milliseconds <= 0) {
    if (!has_hover.get_untracked()) return;
    show.call();
    shown = true;
    return;
  }
  // The weak handle keeps a waiting timer from holding the item alive; if the item is gone when it
  // fires, nothing happens.
  timer.start(timers::TimerMode::single_shot, std::chrono::milliseconds(milliseconds), [weak = self.downgrade()] {
    std::optional<item_tree::ItemRc> item = weak.upgrade();
    if (!item) return;
    auto area = item->downcast<TooltipArea>();
    // Hover is checked again on firing, as it may have ended since the timer was started.
    if (!area || !area->has_hover.get_untracked()) return;
    area->show.call();
    area->shown = true;
  });
}

void ContextMenu::close(const window::WindowAdapterRc& adapter) {
  // An id of 0 means no popup is open. It is reset before closing, so a second call, even one made
  // during `close_popup`, does nothing; it is forgotten without an adapter too.
  const std::uint32_t id = std::exchange(popup_id, 0);
  if (id != 0 && adapter) item_tree::window_of(*adapter).close_popup(id);
}

// Searches the descendants of `item`, not `item` itself, with `position` in the item's own
// coordinates. One match is enough, so the order of the search does not affect the answer.
bool enabled_context_menu_at(const item_tree::ItemRc& item, LogicalPosition position) {
  // An explicit stack: areas nest as deep as the tree.
  std::vector<std::pair<item_tree::ItemRc, LogicalPosition>> pending{{item, position}};
  while (!pending.empty()) {
    auto [parent, point] = std::move(pending.back());
    pending.pop_back();
    for (std::optional<item_tree::ItemRc> child = parent.first_child(); child; child = child->next_sibling()) {
      const LogicalRect g = child->geometry();
      // The right and bottom edges are excluded: a child at x 10 with width 20 holds 10 but not
      // 30, so neighbours sharing an edge do not both match.
      const bool inside = g.x <= point.x && point.x < g.x + g.width && g.y <= point.y && point.y < g.y + g.height;
      if (inside) {
        if (auto menu = child->downcast<ContextMenu>(); menu && menu->enabled.get()) return true;
      }
      const item_tree::ItemRef ref = child->borrow();
      // A child that misses the point is still searched if it does not clip, since its own
      // children may reach outside it. The point is moved into the child's coordinates: (35, 20)
      // for a child at (30, 5) becomes (5, 15).
      if (inside || !ref.vtable->clips_children(ref)) pending.emplace_back(*child, LogicalPosition{point.x - g.x, point.y - g.y});
    }
  }
  return false;
}

bool DragArea::can_drag() const {
  // An enabled area still needs at least one permitted action and some data; otherwise a press on
  // it cannot become a drag.
  return enabled.get() && (allow_copy.get() || allow_move.get() || allow_link.get()) && !data.get().is_empty();
}

constinit const ItemVTable TooltipAreaVTable =
    area_item(standard::Layout::rigid, standard::Bounds::geometry, &tooltip_filter, &tooltip_input);
// The lambda runs at compile time, which lets the table take two more entries and still be a
// constant.
constinit const ItemVTable ContextMenuVTable = [] {
  ItemVTable table = area_item(standard::Layout::rigid, standard::Bounds::geometry, &context_menu_filter,
                               &context_menu_input);
  table.key_event = &context_menu_key;
  table.render = &draw_children;
  return table;
}();
constinit const ItemVTable DragAreaVTable =
    area_item(standard::Layout::stretchy, standard::Bounds::empty, &drag_filter, &drag_input);
constinit const ItemVTable DropAreaVTable =
    area_item(standard::Layout::stretchy, standard::Bounds::empty, &drop_filter, &drop_input);

const ItemVTable& TooltipArea::static_vtable() { return TooltipAreaVTable; }
const ItemVTable& ContextMenu::static_vtable() { return ContextMenuVTable; }
const ItemVTable& DragArea::static_vtable() { return DragAreaVTable; }
const ItemVTable& DropArea::static_vtable() { return DropAreaVTable; }

}  // namespace i_tarno_core::items
