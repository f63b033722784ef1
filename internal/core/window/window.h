// Window and WindowInner: the public handle of one window and the per-window state behind
// it; here the part that keeps the keyboard focus.
//
// The window gives the focus to one item at a time and follows it with two change
// trackers: one takes the focus away when an enclosing element becomes invisible (the
// `clip` of an enclosing visibility `Clip` turns on), the other, armed by a text input
// that took the focus, tells the input method when the item moves in the native window.
// Both react in the next drain of change handlers, never inside the write that caused the
// change, hold the item and the adapter weakly and do nothing once either is gone. They
// are dropped whenever the focus moves. UI thread only; nothing is locked.
#pragma once

#include <optional>

#include "core/input/focus_event.h"
#include "core/item_tree/item_rc.h"
#include "core/items/enums.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/property.h"
#include "core/string/shared_string.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::window {

class WindowInner {
 public:
  explicit WindowInner(WindowAdapterWeak adapter) : adapter_(std::move(adapter)) {}
  WindowInner(const WindowInner&) = delete;
  WindowInner& operator=(const WindowInner&) = delete;

  // The adapter that owns this window; the program stops when it is gone, since only the
  // adapter keeps the window alive.
  WindowAdapterRc window_adapter() const;

  // The item that has the keyboard focus, if it still lives.
  std::optional<item_tree::ItemRc> focus_item() const { return focus_item_.upgrade(); }

  // With `set_focus`, gives the focus to `item`: the previous holder gets a focus-out, the
  // item a focus-in; an item that ignores it leaves the window without focus. Without
  // `set_focus`, takes the focus from `item` if it has it and does nothing otherwise.
  // Nothing happens while focus changes are prevented, or when the item already has the
  // focus. The adapter hears of every change through `handle_focus_change`.
  void set_focus_item(const item_tree::ItemRc& item, bool set_focus, items::FocusReason reason);
  // Removes the focus and returns the item that had it, after sending it `event`, which
  // must be a focus-out.
  std::optional<item_tree::ItemRc> take_focus_item(const input::FocusEvent& event);
  // Makes `item` the focus item and sends it a focus-in. True when the item ignored it;
  // it stays recorded until the caller publishes the next candidate. Otherwise arms the
  // focus visibility tracker over the item's enclosing visibility clips. Without an item,
  // clears the focus and its trackers.
  bool publish_focus_item(const std::optional<item_tree::ItemRc>& item, items::FocusReason reason);

  // While set, every request to change the focus is ignored (a container swapping its
  // embedded component sets it).
  void set_prevent_focus_change(bool prevent) { prevent_focus_change_ = prevent; }
  bool prevent_focus_change() const { return prevent_focus_change_; }

  // Whether a text input has the focus; a tracked read. Turning it off first tells the
  // input method (when the adapter offers it) that no text input is edited any more.
  void set_text_input_focused(bool focused);
  bool text_input_focused() const { return text_input_focused_.get(); }

  // Called with the tracked item and the adapter, both alive, when the item moved.
  using FocusItemPositionHandler = void (*)(const item_tree::ItemRc& item, const WindowAdapterRc& adapter);
  // Replaces the focus position tracker by one that watches the item's position in the
  // native window and calls `handler` in the drain after it changed.
  void track_focus_item_position(const item_tree::ItemRc& item, WindowAdapterWeak adapter,
                                 FocusItemPositionHandler handler);

  // The text last given to the input method.
  const string::SharedString& input_method_text() const { return input_method_text_; }
  void set_input_method_text(string::SharedString text) { input_method_text_ = std::move(text); }

 private:
  WindowAdapterWeak adapter_;
  item_tree::ItemWeak focus_item_;
  bool prevent_focus_change_ = false;
  properties::Property<bool> text_input_focused_;
  string::SharedString input_method_text_;
  // Last, so that they go first: their handlers reach the window through the adapter.
  properties::ChangeTracker focus_visibility_tracker_;
  properties::ChangeTracker focus_position_tracker_;
};

// The public handle of a window; its adapter owns it.
class Window {
 public:
  explicit Window(WindowAdapterWeak adapter) : inner_(std::move(adapter)) {}

  WindowInner& inner() { return inner_; }

 private:
  WindowInner inner_;
};

}  // namespace i_tarno_core::window
