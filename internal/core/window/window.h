// Window and WindowInner: the public handle of one window and the per-window state behind
// it: the root item tree and the reference that keeps a shown window's tree (and the event
// loop) alive, the window-wide properties, the image overlays drawn over the content, and
// the keyboard focus.
//
// The adapter owns the Window; WindowInner holds only a weak handle back, and every use of
// the adapter after it is gone is a broken invariant. Deferred work (re-reading window
// properties) runs from zero-delay timers that hold the adapter weakly, never inside the
// property write that caused it.
//
// The focus is given to one item at a time and followed by two change trackers: one takes
// the focus away when an enclosing element becomes invisible (the `clip` of an enclosing
// visibility `Clip` turns on), the other, armed by a text input that took the focus, tells
// the input method when the item moves in the native window. Both react in the next drain
// of change handlers, hold the item and the adapter weakly and do nothing once either is
// gone. UI thread only; nothing is locked.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "core/callbacks/callback.h"
#include "core/context/tarno_context.h"
#include "core/graphics/brush.h"
#include "core/graphics/image.h"
#include "core/input/click_state.h"
#include "core/input/focus_event.h"
#include "core/input/hit_test_bounds.h"
#include "core/input/internal_key_event.h"
#include "core/input/mouse_event.h"
#include "core/input/mouse_input_state.h"
#include "core/input/touch.h"
#include "core/item_tree/item_rc.h"
#include "core/item_tree/item_window.h"
#include "core/items/enums.h"
#include "core/items/item_vtable.h"
#include "core/menus/menu.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/property.h"
#include "core/properties/property_tracker.h"
#include "core/string/shared_string.h"
#include "core/window/focus.h"
#include "core/window/popup.h"
#include "core/window/window_adapter.h"
#include "core/window/window_event.h"

namespace i_tarno_core::items {
class WindowItem;
}
namespace i_tarno_core::item_rendering {
class ItemRenderer;
}

namespace i_tarno_core::window {

class WindowInner;

// Asks the adapter for a redraw when something a frame read changed.
struct WindowRedrawTracker {
  WindowAdapterWeak adapter;
  void notify();
};
// Schedules update_window_properties when something the adapter read changed.
struct WindowPropertiesTracker {
  WindowAdapterWeak adapter;
  void notify();
};

// Images drawn over the window content: the drag image, and above it the cursor a
// backend cannot show itself.
enum class ImageOverlaySlot : std::uint8_t { drag_image = 0, software_cursor = 1 };
struct ImageOverlay {
  graphics::Image image;
  LogicalRect rect;
};

enum class CloseRequestResponse : std::uint8_t { hide_window, keep_window_shown };

// The sizes the root tree's layout allows the window: a minimum and a maximum when the
// layout sets them, and the size it prefers, within them.
struct WindowLayoutConstraints {
  std::optional<LogicalSize> min;
  std::optional<LogicalSize> max;
  LogicalSize preferred;
  friend bool operator==(const WindowLayoutConstraints&, const WindowLayoutConstraints&) = default;
};

// What update_window_properties shows the adapter; every read is tracked.
class WindowProperties {
 public:
  explicit WindowProperties(WindowInner& inner) : inner_(inner) {}
  // The root WindowItem's title, or the empty string when the root is no WindowItem.
  string::SharedString title() const;
  graphics::Brush background() const;
  bool full_screen() const;
  bool minimized() const;
  bool maximized() const;
  float scale_factor() const;
  // From the root tree's layout information on both axes, NaN ignored in every
  // comparison: the maximum is the larger of the layout's max and min, kept when both axes
  // have one above 0 and one of them is below 2^31 (each at most 16777215); the minimum
  // is the smaller of the two, kept when either axis has one above 0; the preferred size
  // is held within the layout's max, then its min. No tree: no minimum, no maximum,
  // preferred 0 x 0.
  WindowLayoutConstraints layout_constraints() const;

 private:
  WindowInner& inner_;
};

class WindowInner final : public item_tree::ItemWindow {
 public:
  explicit WindowInner(WindowAdapterWeak adapter);
  WindowInner(const WindowInner&) = delete;
  WindowInner& operator=(const WindowInner&) = delete;
  ~WindowInner() override;

  // The adapter that owns this window; the program stops when it is gone, since only the
  // adapter keeps the window alive.
  WindowAdapterRc window_adapter() const override;
  // The window's context, taken from the UI thread on first use; the thread must have a
  // platform.
  const context::TarnoContext& context() override;
  const context::TarnoContext* try_context() override;

  // Installs the root tree (the window keeps it weakly): closes the popups, drops the focus
  // without focus-out events, hands the adapter to the renderer, writes the window item's
  // geometry and safe area, asks for a redraw and schedules update_window_properties.
  void set_component(const item_tree::ItemTreeRc& tree);
  // The root tree; the program stops without one.
  item_tree::ItemTreeRc component() const;
  item_tree::ItemTreeRc try_component() const { return component_.upgrade(); }
  // The root item when it is a WindowItem.
  std::optional<item_tree::ItemRc> window_item_rc() const override;
  items::WindowItem* window_item() const;

  // Keeps the tree and the event loop alive, instantiates lazily created sub-trees, pushes
  // the window properties, shows the window and writes its geometry; a failure of the
  // adapter or of the renderer's resize is returned.
  tl::expected<void, context::PlatformError> show();
  // Hides the window and drops what show held, also when set_visible failed.
  tl::expected<void, context::PlatformError> hide();
  bool is_shown() const { return shown_.has_value(); }

  // Creates the instances the trees ask for and runs the pending change handlers, until
  // nothing new comes up; after 10 passes it logs "Tarno: long callback/instantiation chain
  // detected" and stops.
  void ensure_tree_instantiated();
  // Logical pixels, written into the root WindowItem when there is one.
  void set_window_item_geometry(LogicalSize size);
  // Written only when the insets changed.
  void set_window_item_safe_area(Edges insets);
  // The adapter's physical size divided by the scale factor.
  LogicalSize logical_size();
  // Calls the adapter's update_window_properties under the properties tracker.
  void update_window_properties();

  // Whether the backend shows menu bars itself; false without the adapter's second interface.
  bool supports_native_menu_bar();
  // Hands the menu to the backend as its native menu bar; without the adapter's second
  // interface the menu is dropped.
  void setup_menubar(MenuRc menu);
  // Whether the backend showed `menu` natively at `position`, relative to `parent`.
  bool show_native_popup_menu(MenuRc menu, LogicalPosition position, const item_tree::ItemRc& parent);
  // Keeps the menu bar's shortcuts ready for key input: the window holds the menu weakly
  // and follows later changes of its entries. A second call replaces the first menu.
  void setup_menubar_shortcuts(const MenuRc& menu);
  // The adapter's parent window, through its second interface.
  std::optional<WindowAdapterRc> parent_window_adapter();
  // A child window for a popup, bound to this window's context.
  std::optional<WindowAdapterRc> create_child_window_adapter();

  // Replaces one overlay; the rectangles of the old and the new one are marked dirty and a
  // redraw is requested, unless nothing changed.
  void set_image_overlay(ImageOverlaySlot slot, std::optional<ImageOverlay> overlay);
  const std::optional<ImageOverlay>& image_overlay(ImageOverlaySlot slot) const {
    return overlays_[static_cast<std::size_t>(slot)];
  }
  // Draws the overlays over the content, the cursor last. Renderers call it after the tree.
  void render_image_overlays(item_rendering::ItemRenderer& renderer) const;

  // Opens a popup above its parent item and returns its id: inside this window (placed
  // within it) or in the window the backend made for it. A popup that takes the focus takes
  // it from the focus item and gives it back when it closes; another popup of the same
  // parent item closes first. A popup window that cannot be shown is logged and dropped.
  std::uint32_t show_popup(PopupRequest request);
  // Unknown ids do nothing. Closing a menu closes the menus opened right after it.
  void close_popup(std::uint32_t id) override;
  void close_top_popup();
  void close_all_popups();
  // Places the popup again from its parent item and its own size constraints.
  void update_popup_properties(std::uint32_t id);
  // Oldest first.
  const std::vector<std::unique_ptr<PopupWindow>>& active_popups() const { return active_popups_; }

  // Tracked window-wide properties.
  float scale_factor() const override { return properties_->scale_factor.get(); }
  void set_scale_factor(float factor) { properties_->scale_factor.set(factor); }
  bool active() const { return properties_->active.get(); }
  void set_active(bool active) { properties_->active.set(active); }
  std::uint32_t popups_generation() const { return properties_->popups_generation.get(); }
  void bump_popups_generation();
  // Renderers draw a frame under it, so a change of anything drawn asks for a redraw.
  properties::PropertyTracker<WindowRedrawTracker>& redraw_tracker() { return properties_->redraw_tracker; }
  // Whether animations ran while the last frame was drawn (false before the first): the
  // event loop then asks for another.
  bool had_active_animations() const { return had_active_animations_; }
  void set_had_active_animations(bool had) { had_active_animations_ = had; }

  // What the window does when the user asks to close it; hiding without a handler.
  callbacks::Callback<CloseRequestResponse()>& close_requested() { return close_requested_; }

  std::optional<LogicalPosition> last_pointer_position() const { return last_pointer_position_; }
  void set_last_pointer_position(std::optional<LogicalPosition> position) { last_pointer_position_ = position; }

  // The item that has the keyboard focus, if it still lives.
  std::optional<item_tree::ItemRc> focus_item() const { return focus_item_.upgrade(); }

  // With `set_focus`, gives the focus to `item`: the previous holder gets a focus-out, the
  // item a focus-in; an item that ignores it leaves the window without focus. Without
  // `set_focus`, takes the focus from `item` if it has it and does nothing otherwise.
  // Nothing happens while focus changes are prevented, or when the item already has the
  // focus. While the topmost popup is shown in a window of its own, the request goes to
  // that window. The adapter hears of every change through `handle_focus_change`.
  void set_focus_item(const item_tree::ItemRc& item, bool set_focus, items::FocusReason reason) override;
  // Removes the focus and returns the item that had it, after sending it `event`, which
  // must be a focus-out.
  std::optional<item_tree::ItemRc> take_focus_item(const input::FocusEvent& event);
  // Walks the focus chain from `start` with `step` and returns the first eligible item that
  // accepted the focus: programmatic focus tries `start` as it is and later items only when
  // visible, tab navigation only visible items, other reasons only items whose geometry
  // meets their clip. Nothing when the walk comes back to `start` or runs in a cycle.
  std::optional<item_tree::ItemRc> move_focus(const item_tree::ItemRc& start, FocusStep step,
                                              items::FocusReason reason);
  // Makes `item` the focus item and sends it a focus-in. True when the item ignored it;
  // it stays recorded until the caller publishes the next candidate. Otherwise arms the
  // focus visibility tracker over the item's enclosing visibility clips. Without an item,
  // clears the focus and its trackers.
  bool publish_focus_item(const std::optional<item_tree::ItemRc>& item, items::FocusReason reason);

  // While set, every request to change the focus is ignored (a container swapping its
  // embedded component sets it).
  void set_prevent_focus_change(bool prevent) override { prevent_focus_change_ = prevent; }
  bool prevent_focus_change() const override { return prevent_focus_change_; }

  // Whether a text input has the focus; a tracked read. Turning it off first tells the
  // input method (when the adapter offers it) that no text input is edited any more.
  void set_text_input_focused(bool focused) override;
  bool text_input_focused() const { return properties_->text_input_focused.get(); }

  // Replaces the focus position tracker by one that watches the item's position in the
  // native window and calls `handler` in the drain after it changed.
  void track_focus_item_position(const item_tree::ItemRc& item, WindowAdapterWeak adapter,
                                 FocusItemPositionHandler handler) override;

  // Binds `property` to the window's blinking cursor, which becomes visible at once and
  // then toggles every half of the platform's cursor flash cycle (never with a zero cycle).
  // The blinker lives as long as some binding uses it.
  void set_cursor_blink_binding(properties::Property<bool>& property) override;

  // Routes one key event: modifier keys update the platform's held modifiers (which then
  // replace the event's), a menu-bar entry whose shortcut matches takes it (a press
  // activates the first such entry, a release is swallowed), else the focus item and its
  // ancestors see it (capture from the outermost down, then bubble up; the first that
  // accepts ends it), and else the window handles Tab, Shift+Tab (or Backtab) and Escape
  // itself. The text is NFC-normalised first.
  items::KeyEventResponse process_key_input(input::InternalKeyEvent event);
  // What a pointer event did: whether the window had a tree to deliver it to, the action
  // the current drop target accepts, and whether an item accepted it.
  struct MouseInputOutcome {
    bool delivered = false;
    items::DragAction drop_action = items::DragAction::none;
    bool accepted = false;
  };
  // Routes one pointer event: click counting, the grab, popups closing by their policy, the
  // topmost popup that contains the pointer (or the window's tree), exits of the items the
  // pointer left, and the cursor the items asked for.
  MouseInputOutcome process_mouse_input(input::MouseEvent event);
  const input::MouseInputState& mouse_input_state() const { return mouse_input_state_; }
  // The delay of a held-back event is over (its timer calls it): the children of the item
  // that held it back see it now.
  void process_delayed_event();
  // The window's fingers; dispatch routes the mouse events they make.
  input::TouchState& touch_state() { return touch_state_; }

  // Starts the drag a DragArea asked for, at `position` in window coordinates: handed to
  // the platform when the payload is one a platform can carry and the adapter takes it,
  // else kept inside the window. Routing calls it when a DragArea answers begin_drag.
  void start_drag(const item_tree::ItemRc& item, LogicalPosition position) {
    offer_native_drag(mouse_input_state_, item, position);
  }

  // Forgets held modifiers the platform reports released; AltGr is kept.
  void release_modifiers_not_held(const input::KeyboardModifiers& held);
  // Takes as held the modifiers the platform reports held whose key press never came (a
  // virtual keyboard that tells of them alone, a key held while another window had the
  // keyboard), as their left keys.
  void hold_modifiers_held(const input::KeyboardModifiers& held);

  // The text last given to the input method.
  const string::SharedString& input_method_text() const override { return input_method_text_; }
  void set_input_method_text(string::SharedString text) override { input_method_text_ = std::move(text); }

  bool renderer_supports_transformations() override;
  bool has_open_popups() const override { return !active_popups_.empty(); }
  LogicalPosition popups_drawn_inside_offset(const item_tree::ItemTreeRc& tree) const override;

 private:
  // Pinned: trackers register their addresses with what they read.
  struct Properties {
    explicit Properties(const WindowAdapterWeak& adapter)
        : redraw_tracker(WindowRedrawTracker{adapter}), window_properties_tracker(WindowPropertiesTracker{adapter}) {}
    properties::Property<float> scale_factor{1.0f};
    properties::Property<bool> active{false};
    properties::Property<bool> text_input_focused{false};
    properties::Property<std::uint32_t> popups_generation{0};
    properties::Property<MenuEntries> menubar_shortcut_entries;
    properties::PropertyTracker<WindowRedrawTracker> redraw_tracker;
    properties::PropertyTracker<WindowPropertiesTracker> window_properties_tracker;
  };
  struct Shown {
    item_tree::ItemTreeRc tree;
    context::KeepAlive keep_alive;
  };
  // How a pointer event changed an in-window drag: whether the drag ended (and where it was
  // dropped) and which item it came from.
  struct DragConversion {
    bool ended = false;
    std::optional<item_tree::ItemWeak> source;
    std::optional<item_tree::ItemRc> delivered_to;
  };
  DragConversion convert_for_drag(input::MouseEvent& event, input::MouseInputState& state);
  void offer_native_drag(input::MouseInputState& state, const item_tree::ItemRc& item, LogicalPosition position);
  void arm_in_window_drag(input::MouseInputState& state, const item_tree::ItemRc& item, LogicalPosition position);
  void finish_drag(const DragConversion& conversion);
  void update_drag_image(const input::MouseInputState& state);
  void clear_focus_without_events();
  void close_one_popup(PopupWindow& popup);
  // A binary search: the ids of the open popups grow from the oldest.
  std::vector<std::unique_ptr<PopupWindow>>::iterator find_popup(std::uint32_t id);
  const PopupWindow* open_popup(std::uint32_t id) const;
  // Keeps the lookups of the open popups in step with the list.
  void index_popup(const PopupWindow& popup);
  void unindex_popup(const PopupWindow& popup);
  void write_geometry_from_adapter();
  // After a wheel that `taker` took, keeps hover on what its content brings under the
  // still pointer at `at` while a scroll animation moves it.
  void follow_scroll(const item_tree::ItemRc& taker, LogicalPosition at);

  WindowAdapterWeak adapter_;
  std::unique_ptr<Properties> properties_;
  item_tree::ItemTreeWeak component_;
  std::optional<Shown> shown_;
  std::optional<context::TarnoContext> context_;
  std::optional<LogicalPosition> last_pointer_position_;
  input::MouseInputState mouse_input_state_;
  input::HitTestBounds hit_test_bounds_;
  input::ClickState click_state_;
  input::TouchState touch_state_;
  // Bit n: the press of button n went to open menus, so its release goes nowhere either.
  std::uint8_t pressed_buttons_ = 0;
  bool had_popup_at_press_ = false;
  // Set while an event is routed, and while the pointer's move after a scroll is.
  bool routing_mouse_ = false;
  bool following_scroll_ = false;
  bool scroll_hover_queued_ = false;
  LogicalPosition scroll_hover_at_;
  // The cursor last handed to the adapter, and its answer: a cursor the window must draw.
  std::optional<items::MouseCursorInner> shown_cursor_;
  std::optional<SoftwareCursor> software_cursor_;
  // A drag this window handed to the platform.
  struct NativeDrag {
    item_tree::ItemWeak source;
    LogicalPosition position;
    graphics::Image image;
    input::DataTransfer data;
    input::AllowedDragActions allowed;
  };
  std::optional<NativeDrag> native_drag_;
  callbacks::Callback<CloseRequestResponse()> close_requested_;
  std::array<std::optional<ImageOverlay>, 2> overlays_;
  // Oldest first, so in the order of their ids.
  std::vector<std::unique_ptr<PopupWindow>> active_popups_;
  // The open popups' ids by their parent item (its tree's block and its index) and by
  // their own tree's block, so that showing a popup and mapping a point through the popups
  // drawn inside cost a lookup rather than a walk over every open popup. A popup's weak
  // parent and strong tree keep both blocks, so no other tree takes an address listed here.
  std::multimap<std::pair<const void*, std::uint32_t>, std::uint32_t> popups_by_parent_;
  std::multimap<const void*, std::uint32_t> popups_by_tree_;
  std::uint32_t next_popup_id_ = 1;
  item_tree::ItemWeak focus_item_;
  bool prevent_focus_change_ = false;
  bool had_active_animations_ = false;
  MenuWeak menubar_;
  std::weak_ptr<TextCursorBlinker> cursor_blinker_;
  string::SharedString input_method_text_;
  // Last, so that they go first: their handlers reach the window through the adapter.
  properties::ChangeTracker focus_visibility_tracker_;
  properties::ChangeTracker focus_position_tracker_;
  properties::ChangeTracker scroll_hover_tracker_;
};

// The public handle of a window; its adapter owns it.
class Window {
 public:
  explicit Window(WindowAdapterWeak adapter) : inner_(std::move(adapter)) {}

  // Hands one event of the backend to the window; the answer tells whether it was ignored,
  // or the failure of a resize or of hiding the window.
  tl::expected<bool, context::PlatformError> dispatch_event_with_result(const WindowEvent& event);
  // The same; a failure is logged.
  void dispatch_event(const WindowEvent& event);

  WindowInner& inner() { return inner_; }
  tl::expected<void, context::PlatformError> show() { return inner_.show(); }
  tl::expected<void, context::PlatformError> hide() { return inner_.hide(); }
  item_rendering::PhysicalSize size() { return inner_.window_adapter()->size(); }

 private:
  WindowInner inner_;
};

}  // namespace i_tarno_core::window
