// A window adapter for tests: records what the window asks of the backend (input-method
// requests, focus changes), with or without the second interface, over a renderer of the
// contract's least answers. Items are recorded weakly, so that the record never keeps a
// tree alive.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/item_rendering/renderer_sealed.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::testing {

class TestWindowAdapter : public window::WindowAdapter, public window::WindowAdapterInternal {
 public:
  struct FocusChange {
    // Empty for no item.
    item_tree::ItemWeak old_focus, new_focus;
    friend bool operator==(const FocusChange&, const FocusChange&) = default;
  };

  // The window holds a weak handle to the adapter, so it is made once the handle exists.
  static std::shared_ptr<TestWindowAdapter> make(bool with_internal = true) {
    std::shared_ptr<TestWindowAdapter> adapter(new TestWindowAdapter(with_internal));
    adapter->window_.emplace(adapter);
    return adapter;
  }

  window::Window& window() override { return *window_; }
  item_rendering::RendererSealed& renderer() override { return renderer_; }
  window::WindowInner& inner() { return window_->inner(); }
  window::WindowAdapterInternal* internal() override { return with_internal_ ? this : nullptr; }
  void input_method_request(const window::ImeRequest& request) override { ime_requests.push_back(request); }
  void handle_focus_change(const std::optional<item_tree::ItemRc>& old_focus,
                           const std::optional<item_tree::ItemRc>& new_focus) override {
    focus_changes.push_back({old_focus ? old_focus->downgrade() : item_tree::ItemWeak(),
                             new_focus ? new_focus->downgrade() : item_tree::ItemWeak()});
  }

  std::vector<window::ImeRequest> ime_requests;
  std::vector<FocusChange> focus_changes;

 protected:
  explicit TestWindowAdapter(bool with_internal = true) : with_internal_(with_internal) {}
  // For adapters derived in tests: the window needs the adapter's shared handle.
  void attach_window(const std::shared_ptr<TestWindowAdapter>& self) { window_.emplace(self); }

 private:

  bool with_internal_;
  item_rendering::RendererSealed renderer_;
  std::optional<window::Window> window_;
};

}  // namespace i_tarno_core::testing
