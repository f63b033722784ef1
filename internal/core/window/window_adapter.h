// WindowAdapter: what a backend implements once per window, and the optional second
// interface for what only some backends offer (child windows, drags, menus, cursors,
// input methods, accessibility bookkeeping).
//
// The adapter owns its `Window`; the window holds only a weak handle back, and so do the
// timers and trackers of the window layer, which do nothing once the adapter is gone.
// Every operation but `window`, `set_visible`, `size`, `request_redraw` and `renderer` has
// a default, so a backend overrides only what it supports; without the second interface
// callers take its defaults. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include <tl/expected.hpp>

#include "core/context/platform.h"
#include "core/graphics/image.h"
#include "core/input/drag_data.h"
#include "core/item_rendering/renderer_sealed.h"
#include "core/item_tree/item_rc.h"
#include "core/items/mouse_cursor.h"
#include "core/logical_geometry.h"
#include "core/menus/menu.h"
#include "core/window/input_method.h"

namespace i_tarno_core::window {

class Window;
class WindowAdapter;
class WindowProperties;
using WindowAdapterRc = std::shared_ptr<WindowAdapter>;
using WindowAdapterWeak = std::weak_ptr<WindowAdapter>;

struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// The window layer sends the logical forms.
using PositionRequest = std::variant<PhysicalPosition, LogicalPosition>;
using SizeRequest = std::variant<item_rendering::PhysicalSize, LogicalSize>;

// What start_drag hands to the platform: the payload, its image and the image's hot spot
// in image pixels, and the actions the drag allows.
struct DragRequest {
  input::DataTransfer data;
  graphics::Image image;
  std::int32_t hotspot_x = 0, hotspot_y = 0;
  input::AllowedDragActions allowed;
};

// Insets of the area the window's content must keep clear, in physical pixels.
struct PhysicalInsets {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const PhysicalInsets&, const PhysicalInsets&) = default;
};

// A cursor the window must draw itself, over its content.
struct SoftwareCursor {
  graphics::Image image;
  std::int32_t hotspot_x = 0, hotspot_y = 0;
};

class WindowAdapterInternal {
 public:
  virtual ~WindowAdapterInternal() = default;
  // A new item tree shown by this window; the default ignores it.
  virtual void register_item_tree(const item_tree::ItemTreeRc& tree);
  // An item tree of this window is being destroyed; `items` in item array order.
  virtual void unregister_item_tree(item_tree::ItemTreeRef tree, std::span<const item_tree::ItemRef> items);
  // The adapter of the window this one is a child of; none by default.
  virtual std::optional<WindowAdapterRc> get_parent();
  // A new window for a popup; none by default, and popups are drawn inside this window.
  virtual std::optional<WindowAdapterRc> create_child_window_adapter();
  // Shows the cursor; the answer is a cursor the window must draw itself, none by default.
  virtual std::optional<SoftwareCursor> set_mouse_cursor(const items::MouseCursorInner& cursor);
  // Hands a request to the platform's input method; the default drops it.
  virtual void input_method_request(const ImeRequest& request);
  // Called after every change of the window's focus item.
  virtual void handle_focus_change(const std::optional<item_tree::ItemRc>& old_focus,
                                   const std::optional<item_tree::ItemRc>& new_focus);
  virtual bool supports_native_menu_bar() { return false; }
  // Shows `menu` as the window's own menu bar; the default drops it.
  virtual void setup_menubar(MenuRc menu) { (void)menu; }
  // Shows a context menu at `position` in the native window; false by default, and the
  // caller shows a menu of its own.
  virtual bool show_native_popup_menu(MenuRc menu, LogicalPosition position);
  // Whether menu items of the platform's own roles (4 and up) are kept in menus.
  virtual bool keeps_role_menu_items() { return false; }
  virtual tl::expected<void, context::PlatformError> bring_to_front() { return {}; }
  virtual PhysicalInsets safe_area_inset() { return {}; }
  // Whether the platform took the drag over; false by default, and the drag stays inside.
  virtual bool start_drag(const DragRequest& request);
  virtual void start_window_move() {}
};

class WindowAdapter {
 public:
  virtual ~WindowAdapter() = default;
  virtual Window& window() = 0;
  virtual tl::expected<void, context::PlatformError> set_visible(bool visible) = 0;
  virtual std::optional<PhysicalPosition> position() { return std::nullopt; }
  virtual void set_position(const PositionRequest&) {}
  virtual void set_size(const SizeRequest&) {}
  virtual item_rendering::PhysicalSize size() = 0;
  virtual void request_redraw() = 0;
  virtual item_rendering::RendererSealed& renderer() = 0;
  // Reads what the backend shows of the window (title, background, constraints); it runs
  // under a tracker, so a change of anything it read asks for another call.
  virtual void update_window_properties(const WindowProperties&) {}
  // Null when the backend offers none of the second interface.
  virtual WindowAdapterInternal* internal() { return nullptr; }
};

// Runs every item's `init` in node order, then hands the tree to the adapter's internal
// interface when there is one. Once per new tree, after its properties are set up.
void register_item_tree(const item_tree::ItemTreeRc& tree, WindowAdapterRc adapter);

// At destruction of a tree shown by `adapter`: every item's `deinit` in item order, then the
// renderer frees the items' graphics resources (an error is logged and teardown goes on),
// then the adapter's internal interface hears of it. `items` are the tree's items in item
// array order.
void unregister_item_tree(item_tree::ItemTreeRef tree, std::span<const item_tree::ItemRef> items,
                          const WindowAdapterRc& adapter);

}  // namespace i_tarno_core::window
