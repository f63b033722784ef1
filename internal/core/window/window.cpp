#include "core/window/window.h"

#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "core/items/clip.h"
#include "core/items/item_vtable.h"

namespace i_tarno_core::window {

namespace {

using input::FocusEvent;
using input::FocusEventKind;
using input::FocusEventResponse;
using item_tree::ItemRc;
using item_tree::ItemWeak;

FocusEventResponse send_focus_event(const ItemRc& item, const FocusEvent& event, const WindowAdapterRc& adapter) {
  item_tree::ItemRef ref = item.borrow();
  if (ref.vtable == nullptr) return FocusEventResponse::ignored;
  return ref.vtable->focus_event(ref, event, adapter, item);
}

// What the focus visibility tracker watches: the focus item's enclosing visibility clips,
// gathered once when the item took the focus.
struct FocusVisibility {
  ItemWeak item;
  WindowAdapterWeak adapter;
  std::vector<ItemWeak> clips;
};

std::vector<ItemWeak> enclosing_visibility_clips(const ItemRc& item) {
  std::vector<ItemWeak> clips;
  for (std::optional<ItemRc> current = item; current;
       current = current->parent_item(item_tree::PopupBoundary::stop)) {
    items::Clip* clip = current->downcast<items::Clip>().get();
    // Untracked: the set of clips is fixed for this focus item, only their `clip` is
    // watched, and an enclosing binding must not learn about the walk.
    if (clip != nullptr && clip->is_visibility_clip.get_untracked()) clips.push_back(current->downgrade());
  }
  return clips;
}

// True while every clip is still there and does not hide its children. A clip that is
// gone cannot be shown to be open, so the item counts as hidden.
bool focus_item_visible(const FocusVisibility& watched) {
  for (const ItemWeak& weak : watched.clips) {
    std::optional<ItemRc> item = weak.upgrade();
    items::Clip* clip = item ? item->downcast<items::Clip>().get() : nullptr;
    if (clip == nullptr || clip->clip.get()) return false;
  }
  return true;
}

void lose_focus_when_hidden(const FocusVisibility& watched, const bool& visible) {
  if (visible) return;
  WindowAdapterRc adapter = watched.adapter.lock();
  std::optional<ItemRc> item = watched.item.upgrade();
  if (!adapter || !item) return;
  adapter->window().inner().set_focus_item(*item, false, items::FocusReason::programmatic);
}

// What the focus position tracker watches.
struct FocusPosition {
  ItemWeak item;
  WindowAdapterWeak adapter;
  WindowInner::FocusItemPositionHandler handler;
};

std::optional<LogicalPosition> focus_item_position(const FocusPosition& watched) {
  std::optional<ItemRc> item = watched.item.upgrade();
  if (!item) return std::nullopt;
  return item->map_to_native_window({});
}

void report_focus_item_moved(const FocusPosition& watched, const std::optional<LogicalPosition>&) {
  std::optional<ItemRc> item = watched.item.upgrade();
  WindowAdapterRc adapter = watched.adapter.lock();
  if (item && adapter) watched.handler(*item, adapter);
}

}  // namespace

WindowAdapterRc WindowInner::window_adapter() const {
  WindowAdapterRc adapter = adapter_.lock();
  if (!adapter) i_tarno_common::internal_error("window used after its adapter was dropped");
  return adapter;
}

void WindowInner::set_focus_item(const ItemRc& item, bool set_focus, items::FocusReason reason) {
  if (prevent_focus_change_) return;
  if (std::optional<ItemRc> current = focus_item()) {
    const bool same = *current == item;
    if (set_focus == same) return;  // already focused, or another item has the focus
  }
  std::optional<ItemRc> old_focus = take_focus_item({FocusEventKind::focus_out, reason});
  std::optional<ItemRc> new_focus;
  // The item takes the focus itself or nobody does: walking on along the focus chain
  // needs child navigation that the item tree table does not offer yet.
  if (set_focus) {
    if (publish_focus_item(item, reason))
      publish_focus_item(std::nullopt, reason);
    else
      new_focus = item;
  }
  if (WindowAdapterInternal* internal = window_adapter()->internal()) internal->handle_focus_change(old_focus, new_focus);
}

std::optional<ItemRc> WindowInner::take_focus_item(const FocusEvent& event) {
  if (event.kind != FocusEventKind::focus_out) i_tarno_common::internal_error("focus taken with a focus-in event");
  // Dropped first: the old item's focus-out must not reach trackers of the focus it lost.
  focus_visibility_tracker_.reset();
  focus_position_tracker_.reset();
  std::optional<ItemRc> old_focus = std::exchange(focus_item_, ItemWeak()).upgrade();
  if (!old_focus) return std::nullopt;
  send_focus_event(*old_focus, event, window_adapter());
  return old_focus;
}

bool WindowInner::publish_focus_item(const std::optional<ItemRc>& item, items::FocusReason reason) {
  if (!item) {
    focus_visibility_tracker_.reset();
    focus_position_tracker_.reset();
    focus_item_ = ItemWeak();
    return false;
  }
  focus_item_ = item->downgrade();
  if (send_focus_event(*item, {FocusEventKind::focus_in, reason}, window_adapter()) == FocusEventResponse::ignored)
    return true;
  focus_visibility_tracker_.init<bool>(FocusVisibility{item->downgrade(), adapter_, enclosing_visibility_clips(*item)},
                                       &focus_item_visible, &lose_focus_when_hidden,
                                       properties::ChangeTrackerMode::immediate);
  return false;
}

void WindowInner::set_text_input_focused(bool focused) {
  if (!focused) {
    if (WindowAdapterRc adapter = adapter_.lock())
      if (WindowAdapterInternal* internal = adapter->internal()) internal->input_method_request(ImeDisable{});
  }
  text_input_focused_.set(focused);
}

void WindowInner::track_focus_item_position(const ItemRc& item, WindowAdapterWeak adapter,
                                            FocusItemPositionHandler handler) {
  focus_position_tracker_.init<std::optional<LogicalPosition>>(
      FocusPosition{item.downgrade(), std::move(adapter), handler}, &focus_item_position, &report_focus_item_moved,
      properties::ChangeTrackerMode::immediate);
}

}  // namespace i_tarno_core::window
