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

using callbacks::Callback;
using properties::Property;

class TouchArea : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  Property<bool> enabled;
  Property<bool> pressed;
  Property<bool> has_hover;
  Property<LogicalLength> pressed_x;
  Property<LogicalLength> pressed_y;
  Property<LogicalLength> mouse_x;
  Property<LogicalLength> mouse_y;
  Property<MouseCursorInner> mouse_cursor;
  Callback<void()> clicked;
  Callback<void()> double_clicked;
  Callback<void()> moved;
  Callback<void(input::PointerEvent)> pointer_event;
  Callback<EventResult(input::PointerScrollEvent)> scroll_event;
  // Set by its own press until release, exit or disabling.
  bool grabbed = false;
};

class SwipeGestureHandler : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  Property<bool> enabled;
  Property<bool> handle_swipe_left;
  Property<bool> handle_swipe_right;
  Property<bool> handle_swipe_up;
  Property<bool> handle_swipe_down;
  Property<LogicalPosition> pressed_position;
  Property<LogicalPosition> current_position;
  Property<bool> swiping;
  Callback<void()> moved;
  Callback<void()> swiped;
  Callback<void()> cancelled;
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

  Property<bool> enabled;
  Property<bool> active;
  Property<float> scale;
  Property<float> rotation;
  Property<LogicalPosition> center;
  Callback<void()> started;
  Callback<void()> updated;
  Callback<void()> ended;
  Callback<void()> cancelled;

  // Ends a gesture with `ended` (Ignored when none is active).
  MouseEventResult end_impl();
  // Ends an active gesture with `cancelled`.
  void cancel_impl();
};

class WindowMoveArea : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  Property<bool> enabled;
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

  Property<bool> enabled;
  Property<bool> has_focus;
  Property<bool> focus_on_click;
  Property<bool> focus_on_tab_navigation;
  Callback<EventResult(input::KeyEvent)> key_pressed;
  Callback<EventResult(input::KeyEvent)> key_released;
  Callback<EventResult(input::KeyEvent)> capture_key_pressed;
  Callback<EventResult(input::KeyEvent)> capture_key_released;
  Callback<void(FocusReason)> focus_changed_event;
  Callback<void(FocusReason)> focus_gained;
  Callback<void(FocusReason)> focus_lost;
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

  Property<input::Keys> keys;
  Property<bool> enabled;
  Callback<void()> activated;
};

class TooltipArea : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  Property<bool> has_hover;
  Property<LogicalLength> mouse_x;
  Property<LogicalLength> mouse_y;
  Property<styled_text::StyledText> text;
  Property<std::int64_t> delay;
  Property<LogicalLength> offset;
  Callback<void()> show;
  Callback<void()> hide;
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

  Property<bool> enabled;
  Property<bool> is_menu_bar;
  Callback<model::ModelRc<MenuEntry>(MenuEntry)> sub_menu;
  Callback<void(MenuEntry)> activated;
  Callback<void(LogicalPosition)> show;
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

  Property<bool> enabled;
  Property<input::DataTransfer> data;
  Property<graphics::Image> drag_image;
  Property<std::int32_t> drag_image_offset_x;
  Property<std::int32_t> drag_image_offset_y;
  Property<bool> allow_copy;
  Property<bool> allow_move;
  Property<bool> allow_link;
  Property<bool> dragging;
  Callback<void(DragAction)> drag_finished;
  bool press_tracked = false;
  LogicalPosition press_position;

  // Enabled, with an allowed action and something to drag.
  bool can_drag() const;
};

class DropArea : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  Property<bool> enabled;
  Property<bool> has_drag;
  Property<DragAction> current_action;
  Callback<DragAction(input::DropEvent)> can_drop;
  Callback<DragAction(input::DropEvent)> dropped;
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

}  // namespace i_tarno_core::items
