// ItemWindow: the window as the item tree, the items and the text layout see it. The window
// layer implements it (WindowInner); the layers below ask what they need of the window that
// shows an item through it, so none of them names the window layer.
//
// A tree's window is reached from its adapter with `window_of`; the window layer fills the
// lookup when it makes a window, so it is there before any adapter can be. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "common/function_ref.h"
#include "core/item_tree/item_rc.h"
#include "core/items/enums.h"
#include "core/logical_geometry.h"
#include "core/properties/property.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::context {
class TarnoContext;
}
namespace i_tarno_core::window {
using WindowAdapterWeak = std::weak_ptr<WindowAdapter>;
}

namespace i_tarno_core::item_tree {

class ItemWindow {
 public:
  virtual ~ItemWindow() = default;

  // The adapter that owns the window.
  virtual window::WindowAdapterRc window_adapter() const = 0;
  // The window's context; the thread must have a platform.
  virtual const context::TarnoContext& context() = 0;
  virtual const context::TarnoContext* try_context() = 0;
  // Tracked.
  virtual float scale_factor() const = 0;
  // The root item when it is a WindowItem.
  virtual std::optional<ItemRc> window_item_rc() const = 0;

  virtual void set_focus_item(const ItemRc& item, bool set_focus, items::FocusReason reason) = 0;
  virtual void set_prevent_focus_change(bool prevent) = 0;
  virtual bool prevent_focus_change() const = 0;
  virtual void close_popup(std::uint32_t id) = 0;

  // The window's state of text input: whether one has the focus, the text last given to
  // the input method, the blinking cursor, and the focused input's position.
  virtual void set_text_input_focused(bool focused) = 0;
  virtual const string::SharedString& input_method_text() const = 0;
  virtual void set_input_method_text(string::SharedString text) = 0;
  virtual void set_cursor_blink_binding(properties::Property<bool>& property) = 0;
  // Called with the tracked item and the adapter, both alive, when the item moved.
  using FocusItemPositionHandler = void (*)(const ItemRc& item, const window::WindowAdapterRc& adapter);
  virtual void track_focus_item_position(const ItemRc& item, window::WindowAdapterWeak adapter,
                                         FocusItemPositionHandler handler) = 0;

  // Whether the window's renderer draws the children of Transform items rotated and scaled.
  virtual bool renderer_supports_transformations() = 0;
  // Whether a popup is open, which lets a mapping skip asking for each tree.
  virtual bool has_open_popups() const = 0;
  // Where the popups of `tree` drawn inside the window (not in a window of their own) are
  // drawn, added up; (0, 0) when there is none. A lookup, however many popups are open.
  virtual LogicalPosition popups_drawn_inside_offset(const ItemTreeRc& tree) const = 0;
};

// The window that `adapter` owns.
ItemWindow& window_of(window::WindowAdapter& adapter);

// Filled by the window layer whenever it makes a window.
using WindowLookup = ItemWindow& (*)(window::WindowAdapter& adapter);
void set_window_lookup(WindowLookup lookup);

}  // namespace i_tarno_core::item_tree
