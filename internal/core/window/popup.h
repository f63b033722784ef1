// PopupWindow: one open popup of a window (popup windows, combo-box lists, context menus,
// tooltips, menus). A popup is drawn inside the window that hosts its parent item, at a
// logical position, or shown in a window of its own when the backend gives it one.
//
// The record owns the popup's tree and its placement tracker; dropping the record tells
// the open-state callback false. Held in a list of boxes, so records never move.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "core/item_tree/item_rc.h"
#include "core/properties/property_tracker.h"
#include "core/window/popup_placement.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::window {

// Whether a popup takes the keyboard focus (and pointer input), and whether closing it also
// closes the menus opened right after it.
enum class PopupKind : std::uint8_t { no_focus = 0, focus = 1, menu = 2 };

// Re-places the popup from a zero-delay timer when what its placement read changed.
struct PopupWindowPropertiesTracker {
  WindowAdapterWeak adapter;
  std::uint32_t popup_id = 0;
  void notify();
};

struct PopupWindow {
  PopupWindow() = default;
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;
  ~PopupWindow() {
    if (open_state_callback) open_state_callback(false);
  }

  // Its own window, or where it is drawn inside the hosting native window.
  std::variant<WindowAdapterRc, LogicalPosition> location;
  // Inside the window: the size it was last placed with, the area to repaint when it moves.
  LogicalSize placed_size;
  item_tree::ItemWeak focus_to_restore;
  // Weak: the window owns its popups and the parent's tree owns the window, so a strong
  // hold here would keep both alive for good.
  item_tree::ItemWeak parent_item;
  // Relative to the parent item.
  std::function<LogicalPosition()> position;
  std::function<void(bool)> open_state_callback;
  item_tree::ItemTreeRc component;
  std::unique_ptr<properties::PropertyTracker<PopupWindowPropertiesTracker>> tracker;
  std::uint32_t id = 0;
  PopupClosePolicy close_policy = PopupClosePolicy::close_on_click;
  PopupKind kind = PopupKind::focus;

  const WindowAdapterRc* own_window() const { return std::get_if<WindowAdapterRc>(&location); }
};

// The area of the window a popup opened from inside an embedded component belongs to: the
// visible part of the outermost container around its opener, in window coordinates. A
// design shown inside a host UI is modal for itself only and its popups are placed within
// it, so that the host's own controls around it stay usable and in view. None for a popup
// of the window's own tree, which has the whole window. Reads the containers' geometry.
std::optional<LogicalRect> embedding_area(const PopupWindow& popup);

// What show_popup needs to know of the popup.
struct PopupRequest {
  item_tree::ItemTreeRc component;
  std::function<LogicalPosition()> position;
  PopupClosePolicy close_policy = PopupClosePolicy::close_on_click;
  item_tree::ItemRc parent_item;
  PopupKind kind = PopupKind::focus;
  std::function<void(bool)> open_state_callback;
};

}  // namespace i_tarno_core::window
