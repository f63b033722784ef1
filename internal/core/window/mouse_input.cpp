// WindowInner's pointer input: the window-level rules around item-tree routing.
#include <algorithm>
#include <vector>

#include "core/animations/animation_driver.h"
#include "core/input/mouse_routing.h"
#include "core/items/component_container/component_container.h"
#include "core/items/flickable/flickable.h"
#include "core/items/input_items/input_items.h"
#include "core/timers/timer.h"
#include "core/window/window.h"

namespace i_tarno_core::window {

using input::MouseEvent;
using input::MouseEventKind;
using item_tree::ItemRc;

namespace {

bool same_cursor(const items::MouseCursorInner& a, const items::MouseCursorInner& b) { return a == b; }

std::uint8_t button_bit(items::PointerEventButton button) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(button));
}

// Whether `position`, in the coordinates of the window `adapter` whose event it is, falls on
// the popup: inside that window for an in-window popup of its own, anywhere on the popup's
// root for the popup that window shows.
bool popup_contains(const PopupWindow& popup, LogicalPosition position, const WindowAdapterRc& adapter,
                    bool own_popups) {
  LogicalPosition at;
  if (const WindowAdapterRc* window = popup.own_window()) {
    if (*window != adapter) return false;
  } else {
    if (!own_popups) return false;
    at = std::get<LogicalPosition>(popup.location);
  }
  const LogicalRect geometry = ItemRc(popup.component, 0).geometry();
  return rect_contains({0, 0, geometry.width, geometry.height}, {position.x - at.x, position.y - at.y});
}

// The item and its ancestors below the root of its window, root side first.
std::vector<ItemRc> chain_to(const ItemRc& item) {
  std::vector<ItemRc> chain;
  for (std::optional<ItemRc> at = item; at; at = at->parent_item(item_tree::PopupBoundary::stop)) chain.push_back(*at);
  chain.pop_back();
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Whether the pointer at `position`, in the window that opened the popup, passes by the popup
// to what lies below: it is outside the embedded component the popup belongs to.
bool outside_embedding(const PopupWindow& popup, LogicalPosition position) {
  const std::optional<LogicalRect> area = embedding_area(popup);
  return area && !rect_contains(*area, position);
}

bool is_menu_bar(const std::optional<ItemRc>& item) {
  if (!item) return false;
  auto menu = item->downcast<items::ContextMenu>();
  return menu && menu->is_menu_bar.get();
}

}  // namespace

WindowInner::MouseInputOutcome WindowInner::process_mouse_input(MouseEvent event) {
  const context::TarnoContext& context = this->context();
  const auto now = context.platform().duration_since_start().count();
  animations::current_animation_driver().update_animations(
      animations::Instant{static_cast<std::uint64_t>(now < 0 ? 0 : now) / animations::slow_down_factor()});
  item_tree::ItemTreeRc component = component_.upgrade();
  if (!component) return {};
  const bool was_routing = std::exchange(routing_mouse_, true);
  struct RoutingEnds {
    bool& flag;
    bool was;
    ~RoutingEnds() { flag = was; }
  } routing_ends{routing_mouse_, was_routing};
  const bool wheel = event.kind == MouseEventKind::wheel;
  ensure_tree_instantiated();
  if (std::optional<ItemRc> focus = focus_item(); focus && !is_visible_or_clipped_by_flickable(*focus))
    take_focus_item({input::FocusEventKind::focus_out, items::FocusReason::programmatic});

  event = click_state_.check_repeat(std::move(event), context);
  input::MouseInputState old_state = std::exchange(mouse_input_state_, input::MouseInputState());
  WindowAdapterRc adapter = window_adapter();
  const DragConversion drag = convert_for_drag(event, old_state);
  const std::optional<ItemRc> previous_top = old_state.top_item_including_delayed();
  if (event.kind == MouseEventKind::released)
    old_state = input::resolve_delayed_event_on_release(adapter, std::move(old_state), event, hit_test_bounds_);

  // The popups that judge this window's events: its own, or, when it is the window a
  // popup is shown in, those of the window that opened it.
  WindowInner* popup_owner = this;
  if (std::optional<WindowAdapterRc> parent = parent_window_adapter(); parent && *parent) {
    WindowInner& opener = (*parent)->window().inner();
    for (const auto& popup : opener.active_popups_)
      if (const WindowAdapterRc* window = popup->own_window(); window && *window == adapter) popup_owner = &opener;
  }
  // Held by the adapters, which this call keeps alive; a popup closes only at the end.
  const std::vector<std::unique_ptr<PopupWindow>>& popups = popup_owner->active_popups_;
  const bool own_popups = popup_owner == this;

  // Popup closing by the topmost popup's policy, carried out after routing.
  std::optional<std::uint32_t> popup_to_close;
  const bool press = event.kind == MouseEventKind::pressed;
  const bool release = event.kind == MouseEventKind::released;
  if (press) had_popup_at_press_ = !popups.empty();
  if ((press || release) && !popups.empty()) {
    const PopupWindow& top = *popups.back();
    if (closes_popup(top.close_policy,
                     {press, popup_contains(top, event.position, adapter, own_popups), had_popup_at_press_}))
      popup_to_close = top.id;
  }

  input::RoutingResult routed;
  bool routed_by_grab = false;
  if (old_state.grabbed && !old_state.item_stack.empty()) {
    // The grabber gets every event, in its own coordinates, until it lets go.
    MouseEvent relative = event;
    // A grabber inside a popup drawn in this window takes the popup's place into account.
    if (std::optional<ItemRc> first = old_state.item_stack.front().first.upgrade())
      for (const auto& popup : popups)
        if (item_tree::ItemTreeRc::ptr_eq(popup->component, first->item_tree()))
          if (const LogicalPosition* at = std::get_if<LogicalPosition>(&popup->location); at && own_popups)
            relative.translate(*at);
    std::optional<ItemRc> grabber;
    const bool transforms = input::applies_children_transforms(adapter);
    std::size_t live = 0;
    bool intercepted = false;
    for (; live < old_state.item_stack.size() && !intercepted; ++live) {
      const auto& [weak, answer] = old_state.item_stack[live];
      std::optional<ItemRc> item = weak.upgrade();
      if (!item) break;
      input::to_item_coordinates(relative, *item, transforms);
      grabber = item;
      // Items that watch the grab may take it over.
      const bool watches = answer.kind == items::InputEventFilterResultKind::forward_and_watch_grab ||
                           answer.kind == items::InputEventFilterResultKind::forward_after_delay;
      if (watches && input::call_filter(*item, relative, adapter, old_state.cursor).kind ==
                         items::InputEventFilterResultKind::intercept_event)
        intercepted = true;
    }
    if (intercepted) {
      // Whatever was below hears that it lost the pointer. Normal routing finds the
      // intercepting item again where the pointer is still over it; a pointer that already
      // left it in the same move (a quick stroke out of a list row that starts a drag)
      // would find something else, so the item gets the event itself.
      for (std::size_t below = live; below < old_state.item_stack.size(); ++below)
        if (std::optional<ItemRc> item = old_state.item_stack[below].first.upgrade()) input::send_exit(*item, adapter);
      const LogicalRect area = grabber->geometry();
      const std::optional<LogicalPosition> at = relative.event_position();
      const item_tree::ItemRef ref = grabber->borrow();
      const bool clips = ref.vtable->clips_children != nullptr && ref.vtable->clips_children(ref);
      const bool over = at && at->x >= 0 && at->y >= 0 && at->x < area.width && at->y < area.height;
      if (clips || over) grabber.reset();
      old_state.grabbed = false;
    }
    old_state.item_stack.resize(live);
    if (grabber) {
      routed.state = old_state;
      const items::MouseEventResult answer = input::call_handler(*grabber, relative, adapter, routed.state.cursor);
      switch (answer) {
        case items::MouseEventResult::grab_pointer:
          routed.state.grabbed = true;
          routed.accepted = true;
          routed_by_grab = true;
          break;
        case items::MouseEventResult::begin_drag:
          routed.state.grabbed = false;
          routed.accepted = true;
          routed_by_grab = true;
          routed.drag_request = std::make_pair(*grabber, event.position);
          break;
        case items::MouseEventResult::accepted:
        case items::MouseEventResult::ignored: {
          // The grab ends: whatever is under the pointer now is found by a move there.
          routed.state.grabbed = false;
          MouseEvent follow = event.kind == MouseEventKind::exit ? MouseEvent::exit() : MouseEvent::moved(event.position);
          old_state = routed.state;
          event = std::move(follow);
          routed.accepted = answer == items::MouseEventResult::accepted;
          break;
        }
      }
    }
  }

  if (!routed_by_grab) {
    const bool grab_accepted = routed.accepted;
    std::optional<ItemRc> target;
    MouseEvent target_event = event;
    // A menu opened from the menu bar leaves the bar itself reachable.
    std::optional<ItemRc> menu_bar;
    // Whether a popup the pointer is outside of holds it.
    bool blocked = false;
    for (auto it = popups.rbegin(); it != popups.rend(); ++it) {
      const PopupWindow& popup = **it;
      if (popup.kind == PopupKind::no_focus) continue;
      if (popup_contains(popup, event.position, adapter, own_popups)) {
        target = ItemRc(popup.own_window() ? component : popup.component, 0);
        if (const LogicalPosition* at = std::get_if<LogicalPosition>(&popup.location)) target_event.translate(*at);
        break;
      }
      if (popup.own_window() && *popup.own_window() == adapter) {
        // This window shows the popup: outside its root is still this window's tree.
        target = ItemRc(component, 0);
        break;
      }
      if (own_popups && outside_embedding(popup, event.position)) {
        if (popup.kind == PopupKind::menu && popup_to_close) popup_to_close = popup.id;
        continue;
      }
      blocked = true;
      if (popup.kind == PopupKind::menu) {
        // A click outside a stack of menus closes the lowest one of them.
        if (popup_to_close) popup_to_close = popup.id;
        if (std::optional<ItemRc> parent = popup.parent_item.upgrade(); own_popups && !menu_bar && is_menu_bar(parent))
          menu_bar = parent;
        continue;
      }
      break;
    }
    if (!target && !blocked) target = ItemRc(component, 0);
    // The release of a press that popups swallowed goes nowhere either, so a click outside
    // a popup never acts on the items below it.
    if (!target && press) pressed_buttons_ |= button_bit(event.button);
    const bool swallowed_release = release && (pressed_buttons_ & button_bit(event.button)) != 0;
    if (swallowed_release) {
      pressed_buttons_ &= static_cast<std::uint8_t>(~button_bit(event.button));
      target.reset();
    }
    std::vector<ItemRc> chain;
    if (!target && !swallowed_release && menu_bar) {
      chain = chain_to(*menu_bar);
      target = ItemRc(component, 0);
    }
    if (target) {
      routed = input::process_mouse_input(*target, target_event, adapter, std::move(old_state), hit_test_bounds_,
                                          chain);
    } else {
      // Nothing under the pointer takes it, but the items it left hear of it.
      input::MouseInputState empty;
      empty.cursor = old_state.cursor;
      input::send_exit_events(old_state, empty, event.event_position(), adapter);
      routed = {std::move(empty), false, std::nullopt, std::nullopt};
    }
    routed.accepted = routed.accepted || grab_accepted;
  }

  if (routed.drag_request) offer_native_drag(routed.state, routed.drag_request->first, routed.drag_request->second);
  const bool drag_started_here = routed.drag_request && routed.state.drag_data;

  // A press on another item than before starts a new series of clicks.
  if (routed.state.top_item_including_delayed() != previous_top) {
    click_state_.reset();
    click_state_.check_repeat(event, context);
  }

  // While an event is held back the cursor stays as it was before it.
  const bool cursor_held = routed.state.delayed_event && !drag.ended;
  if (!cursor_held && (!shown_cursor_ || !same_cursor(*shown_cursor_, routed.state.cursor))) {
    shown_cursor_ = routed.state.cursor;
    software_cursor_.reset();
    if (WindowAdapterInternal* internal = adapter->internal())
      software_cursor_ = internal->set_mouse_cursor(routed.state.cursor);
  }
  // A cursor the window draws follows the pointer on every event, not only when its shape
  // changes, and goes when the backend draws the cursor again or the pointer left.
  std::optional<ImageOverlay> cursor_overlay;
  if (software_cursor_ && last_pointer_position_) {
    const auto width = static_cast<std::int32_t>(software_cursor_->image.size().width);
    const auto height = static_cast<std::int32_t>(software_cursor_->image.size().height);
    const std::int32_t hx = std::clamp(software_cursor_->hotspot_x, 0, std::max(width - 1, 0));
    const std::int32_t hy = std::clamp(software_cursor_->hotspot_y, 0, std::max(height - 1, 0));
    cursor_overlay = ImageOverlay{software_cursor_->image,
                                  {last_pointer_position_->x - static_cast<float>(hx),
                                   last_pointer_position_->y - static_cast<float>(hy), static_cast<float>(width),
                                   static_cast<float>(height)}};
  }
  set_image_overlay(ImageOverlaySlot::software_cursor, std::move(cursor_overlay));

  finish_drag(drag);
  update_drag_image(routed.state);
  if (popup_to_close) popup_owner->close_popup(*popup_to_close);
  ensure_tree_instantiated();
  const bool accepted = routed.accepted;
  items::DragAction drop_action = items::DragAction::none;
  if (routed.state.drop_target)
    if (std::optional<ItemRc> target = routed.state.drop_target->upgrade())
      if (auto area = target->downcast<items::DropArea>()) drop_action = area->current_action.get();
  mouse_input_state_ = std::move(routed.state);
  if (!following_scroll_) {
    // Any other pointer event says where the pointer is itself.
    scroll_hover_tracker_.reset();
    if (wheel && routed.wheel_taker && !mouse_input_state_.grabbed) follow_scroll(*routed.wheel_taker, event.position);
  }
  // Hover follows the drop.
  if (drag.delivered_to) process_mouse_input(MouseEvent::moved(event.position));
  // A drag that starts in this window is already over something: that hears it at once,
  // not only at the next move, which a quick stroke's release can come before.
  if (drag_started_here) process_mouse_input(MouseEvent::moved(event.position));
  return {true, drop_action, accepted};
}

void WindowInner::follow_scroll(const ItemRc& taker, LogicalPosition at) {
  // A wheel scroll is animated: the move that follows the wheel at once still finds the
  // rows that were under the pointer, so the pointer moves again each time the content does.
  struct Follow {
    item_tree::ItemWeak taker;
    WindowAdapterWeak adapter;
    LogicalPosition at;
  };
  if (!taker.downcast<items::Flickable>()) return;
  scroll_hover_tracker_.init<std::pair<float, float>>(
      Follow{taker.downgrade(), adapter_, at},
      [](const Follow& follow) -> std::pair<float, float> {
        std::optional<ItemRc> item = follow.taker.upgrade();
        if (!item) return {};
        auto flickable = item->downcast<items::Flickable>();
        if (!flickable) return {};
        return {flickable->content_x.get().value, flickable->content_y.get().value};
      },
      [](const Follow& follow, const std::pair<float, float>&) {
        WindowAdapterRc adapter = follow.adapter.lock();
        if (!adapter) return;
        WindowInner& window = adapter->window().inner();
        window.scroll_hover_at_ = follow.at;
        if (std::exchange(window.scroll_hover_queued_, true)) return;
        // Not from inside the tracker, which the move's own clock update would mark again.
        timers::Timer::single_shot(std::chrono::nanoseconds(0), [weak = follow.adapter] {
          WindowAdapterRc adapter = weak.lock();
          if (!adapter) return;
          WindowInner& window = adapter->window().inner();
          window.scroll_hover_queued_ = false;
          // A pointer event since, routing under way or a grab decide hover themselves.
          if (!window.scroll_hover_tracker_.is_armed() || window.routing_mouse_ || window.mouse_input_state_.grabbed)
            return;
          window.following_scroll_ = true;
          window.process_mouse_input(MouseEvent::moved(window.scroll_hover_at_));
          window.following_scroll_ = false;
        });
      },
      properties::ChangeTrackerMode::immediate);
}

void WindowInner::process_delayed_event() {
  input::MouseInputState state = std::exchange(mouse_input_state_, input::MouseInputState());
  if (state.delayed_event) input::deliver_delayed_event(window_adapter(), state, hit_test_bounds_);
  mouse_input_state_ = std::move(state);
}

}  // namespace i_tarno_core::window
