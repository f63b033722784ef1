// WindowAdapter: what a backend implements once per window, and the optional second
// interface for what only some backends offer.
//
// The adapter owns its `Window`; the window holds only a weak handle back, and so do the
// timers and trackers of the window layer, which do nothing once the adapter is gone.
// Every operation of `WindowAdapterInternal` has a default, so a backend overrides only
// what it supports; without the interface callers take those defaults. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "core/item_tree/item_rc.h"
#include "core/window/input_method.h"

namespace i_tarno_core::item_rendering {
class RendererSealed;
}

namespace i_tarno_core::window {

class Window;

class WindowAdapterInternal {
 public:
  virtual ~WindowAdapterInternal() = default;
  // Hands a request to the platform's input method; the default drops it.
  virtual void input_method_request(const ImeRequest& request);
  // Called after every change of the window's focus item.
  virtual void handle_focus_change(const std::optional<item_tree::ItemRc>& old_focus,
                                   const std::optional<item_tree::ItemRc>& new_focus);
  // A new item tree shown by this window; the default ignores it.
  virtual void register_item_tree(const item_tree::ItemTreeRc& tree);
  // An item tree of this window is being destroyed; `items` in item array order.
  virtual void unregister_item_tree(item_tree::ItemTreeRef tree, std::span<const item_tree::ItemRef> items);
};

class WindowAdapter {
 public:
  virtual ~WindowAdapter() = default;
  virtual Window& window() = 0;
  virtual item_rendering::RendererSealed& renderer() = 0;
  // Null when the backend offers none of the second interface.
  virtual WindowAdapterInternal* internal() { return nullptr; }
};

using WindowAdapterRc = std::shared_ptr<WindowAdapter>;
using WindowAdapterWeak = std::weak_ptr<WindowAdapter>;

}  // namespace i_tarno_core::window
