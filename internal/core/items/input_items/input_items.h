// The pointer, gesture, focus, key-binding, tooltip, context-menu and drag-and-drop items:
// records of their reflected properties and callbacks, in declaration order, with their
// exported tables. Pointer state that no reflection shows lives with their behaviour.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/styled_text/styled_text.h"
#include "core/callbacks/callback.h"
#include "core/graphics/image.h"
#include "core/input/data_transfer.h"
#include "core/input/events.h"
#include "core/input/keys.h"
#include "core/items/enums.h"
#include "core/items/item_vtable.h"
#include "core/items/menu_entry.h"
#include "core/items/mouse_cursor.h"
#include "core/lengths.h"
#include "core/logical_geometry.h"
#include "core/model/model.h"
#include "core/properties/property.h"
#include "core/properties/property_tracker.h"
#include "core/timers/timer.h"

namespace i_tarno_core::item_tree {
class ItemRc;
}

namespace i_tarno_core::items {

class TouchArea : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<bool> enabled;
  properties::Property<bool> pressed;
  properties::Property<bool> has_hover;
  properties::Property<LogicalLength> pressed_x;
  properties::Property<LogicalLength> pressed_y;
  properties::Property<LogicalLength> mouse_x;
  properties::Property<LogicalLength> mouse_y;
  properties::Property<MouseCursorInner> mouse_cursor;
  callbacks::Callback<void()> clicked;
  callbacks::Callback<void()> double_clicked;
  callbacks::Callback<void()> moved;
  callbacks::Callback<void(input::PointerEvent)> pointer_event;
  callbacks::Callback<EventResult(input::PointerScrollEvent)> scroll_event;
  // Set by its own press until release, exit or disabling.
  bool grabbed = false;
};

class SwipeGestureHandler : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<bool> enabled;
  properties::Property<bool> handle_swipe_left;
  properties::Property<bool> handle_swipe_right;
  properties::Property<bool> handle_swipe_up;
  properties::Property<bool> handle_swipe_down;
  properties::Property<LogicalPosition> pressed_position;
  properties::Property<LogicalPosition> current_position;
  properties::Property<bool> swiping;
  callbacks::Callback<void()> moved;
  callbacks::Callback<void()> swiped;
  callbacks::Callback<void()> cancelled;
  // A left press seen by the filter is being tracked.
  bool press_tracked = false;

  // The element's cancel(): forgets the press and ends a swipe with `cancelled`.
  void cancel();
  // Whether `position` is past the 8-pixel threshold in an enabled direction that dominates.
  bool is_over_threshold(LogicalPosition position) const;
};

class ScaleRotateGestureHandler : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<bool> enabled;
  properties::Property<bool> active;
  properties::Property<float> scale;
  properties::Property<float> rotation;
  properties::Property<LogicalPosition> center;
  callbacks::Callback<void()> started;
  callbacks::Callback<void()> updated;
  callbacks::Callback<void()> ended;
  callbacks::Callback<void()> cancelled;

  // Ends a gesture with `ended` (Ignored when none is active).
  MouseEventResult end_impl();
  // Ends an active gesture with `cancelled`.
  void cancel_impl();
};

class WindowMoveArea : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<bool> enabled;
  bool press_tracked = false;
  LogicalPosition press_position;
};

class KeyBinding;

// The enabled KeyBinding children of a FocusScope, in order, rebuilt under its tracker
// whenever something it read changed. Their trees are held weakly: most bindings live in
// the scope's own tree, which a strong reference from inside would never let go.
struct KeyBindingList {
  bool borrowed = false;
  std::vector<std::pair<item_tree::ItemTreeWeak, KeyBinding*>> entries;
  properties::PropertyTracker<> tracker;
};

class FocusScope : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<bool> enabled;
  properties::Property<bool> has_focus;
  properties::Property<bool> focus_on_click;
  properties::Property<bool> focus_on_tab_navigation;
  callbacks::Callback<EventResult(input::KeyEvent)> key_pressed;
  callbacks::Callback<EventResult(input::KeyEvent)> key_released;
  callbacks::Callback<EventResult(input::KeyEvent)> capture_key_pressed;
  callbacks::Callback<EventResult(input::KeyEvent)> capture_key_released;
  callbacks::Callback<void(FocusReason)> focus_changed_event;
  callbacks::Callback<void(FocusReason)> focus_gained;
  callbacks::Callback<void(FocusReason)> focus_lost;
  // Created by the first key event.
  std::unique_ptr<KeyBindingList> key_bindings;

  struct KeyBindingMatch {
    item_tree::ItemTreeRc tree;
    KeyBinding* binding = nullptr;
    bool several = false;
  };
  // The first enabled KeyBinding child whose keys match the event, and whether another
  // one matched too.
  std::optional<KeyBindingMatch> key_binding_for_event(const item_tree::ItemRc& self, const input::KeyEvent& event);
};

class KeyBinding : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<input::Keys> keys;
  properties::Property<bool> enabled;
  callbacks::Callback<void()> activated;
};

class TooltipArea : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<bool> has_hover;
  properties::Property<LogicalLength> mouse_x;
  properties::Property<LogicalLength> mouse_y;
  properties::Property<styled_text::StyledText> text;
  properties::Property<std::int64_t> delay;
  properties::Property<LogicalLength> offset;
  callbacks::Callback<void()> show;
  callbacks::Callback<void()> hide;
  bool shown = false;
  timers::Timer timer;

  // Shows after the delay on hover, hides on leave.
  void set_hover_state(bool hover, const item_tree::ItemRc& self);
  // Shows now without a delay, else (re)starts the delay.
  void schedule_show(const item_tree::ItemRc& self);
};

class ContextMenu : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<bool> enabled;
  properties::Property<bool> is_menu_bar;
  callbacks::Callback<model::ModelRc<MenuEntry>(MenuEntry)> sub_menu;
  callbacks::Callback<void(MenuEntry)> activated;
  callbacks::Callback<void(LogicalPosition)> show;
  // The id of the menu popup this item opened; 0 for none.
  std::uint32_t popup_id = 0;

  // Closes the popup this item opened, if any.
  void close(const window::WindowAdapterRc& adapter);
};

// Whether an enabled ContextMenu lies under `position` (in the item's coordinates) among
// the item's descendants.
bool enabled_context_menu_at(const item_tree::ItemRc& item, LogicalPosition position);

class DragArea : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<bool> enabled;
  properties::Property<input::DataTransfer> data;
  properties::Property<graphics::Image> drag_image;
  properties::Property<std::int32_t> drag_image_offset_x;
  properties::Property<std::int32_t> drag_image_offset_y;
  properties::Property<bool> allow_copy;
  properties::Property<bool> allow_move;
  properties::Property<bool> allow_link;
  properties::Property<bool> dragging;
  callbacks::Callback<void(DragAction)> drag_finished;
  bool press_tracked = false;
  LogicalPosition press_position;

  // Enabled, with an allowed action and something to drag.
  bool can_drag() const;
};

class DropArea : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<bool> enabled;
  properties::Property<bool> has_drag;
  properties::Property<DragAction> current_action;
  callbacks::Callback<DragAction(input::DropEvent)> can_drop;
  callbacks::Callback<DragAction(input::DropEvent)> dropped;
};

extern const ItemVTable TouchAreaVTable;
extern const ItemVTable SwipeGestureHandlerVTable;
extern const ItemVTable ScaleRotateGestureHandlerVTable;
extern const ItemVTable WindowMoveAreaVTable;
extern const ItemVTable FocusScopeVTable;
extern const ItemVTable KeyBindingVTable;
extern const ItemVTable TooltipAreaVTable;
extern const ItemVTable ContextMenuVTable;
extern const ItemVTable DragAreaVTable;
extern const ItemVTable DropAreaVTable;

}  // namespace i_tarno_core::items

namespace i_tarno_core::items {

// The modifiers held now, from the keyboard state of the item's context (or the thread's):
// each one held when its left or right key is.
input::KeyboardModifiers current_modifiers(const item_tree::ItemRc& item);

// How long a left press waits before the children see it, for a Flickable or a swipe
// handler to tell whether it starts a gesture.
inline constexpr std::uint64_t kPressDelayMs = 100;

}  // namespace i_tarno_core::items
