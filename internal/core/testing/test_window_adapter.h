// A window adapter for tests: records what the window asks of the backend (visibility,
// positions and sizes, redraws, cursors, input-method requests, focus changes, drags,
// child windows), with or without the second interface, over a fake renderer that records
// resizes, dirty regions and registered fonts and can be told to fail. Items are recorded
// weakly, so that the record never keeps a tree alive.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/item_rendering/renderer_sealed.h"
#include "core/window/dirty_region.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::testing {

// The fail flags are read on each call, so a test can let some calls succeed and then switch to
// failure. The records only grow; a test that wants to see one step alone clears them itself.
class FakeRenderer : public item_rendering::RendererSealed {
 public:
  // One entry per box, not per call: a region with three boxes in use adds three entries, and one
  // with none leaves no trace.
  void mark_dirty_region(const item_rendering::DirtyRegion& region) override {
    for (const item_rendering::Box& box : region.boxes_in_use()) dirty_boxes.push_back(box.to_rect());
  }
  void set_window_adapter(const window::WindowAdapterWeak& adapter) override {
    // Counts calls, even when the same adapter is passed again.
    ++adapter_changes;
    adapter_ = adapter;
  }
  window::WindowAdapterRc window_adapter() override { return adapter_.lock(); }
  tl::expected<void, context::PlatformError> resize(item_rendering::PhysicalSize size) override {
    // Recorded before the failure check, so a resize that fails still appears in resizes. Font
    // registration does the opposite: a refused font leaves no entry.
    resizes.push_back(size);
    if (fail_resize) return tl::unexpected(context::PlatformError::other("surface lost"));
    return {};
  }
  bool supports_transformations() override { return transformations; }
  tl::expected<void, context::PlatformError> register_font_from_memory(std::span<const std::uint8_t> data) override {
    if (fail_register_font) return tl::unexpected(context::PlatformError::other("no fonts here"));
    // Keeps the span, not a copy of the bytes, so the font data must outlive any reading of
    // registered_fonts.
    registered_fonts.push_back(data);
    return {};
  }

  std::vector<LogicalRect> dirty_boxes;
  // The fonts registered, by their bytes.
  std::vector<std::span<const std::uint8_t>> registered_fonts;
  bool fail_register_font = false;
  std::vector<item_rendering::PhysicalSize> resizes;
  int adapter_changes = 0;
  bool fail_resize = false;
  bool transformations = false;

 private:
  // Weak because the adapter holds this renderer by value; a strong handle would make the adapter
  // keep itself alive.
  window::WindowAdapterWeak adapter_;
};

// One object implements both interfaces, and internal() decides whether the second is offered.
// Create it with make(), since window() and inner() dereference window_ without a check.
class TestWindowAdapter : public window::WindowAdapter, public window::WindowAdapterInternal {
 public:
  struct FocusChange {
    // Empty for no item.
    item_tree::ItemWeak old_focus, new_focus;
    friend bool operator==(const FocusChange&, const FocusChange&) = default;
  };

  // The window holds a weak handle to the adapter, so it is made once the handle exists.
  static std::shared_ptr<TestWindowAdapter> make(bool with_internal = true) {
    // The constructor is protected, out of reach of std::make_shared, hence the plain new.
    std::shared_ptr<TestWindowAdapter> adapter(new TestWindowAdapter(with_internal));
    adapter->window_.emplace(adapter);
    return adapter;
  }

  window::Window& window() override { return *window_; }
  window::WindowInner& inner() { return window_->inner(); }
  tl::expected<void, context::PlatformError> set_visible(bool visible) override {
    // The request is recorded even if it fails, while visible_ changes only on success: with
    // fail_set_visible, set_visible(true) adds true to visibility and visible() stays false.
    visibility.push_back(visible);
    if (fail_set_visible) return tl::unexpected(context::PlatformError::other("no display"));
    visible_ = visible;
    return {};
  }
  bool visible() const { return visible_; }
  std::optional<window::PhysicalPosition> position() override { return std::nullopt; }
  void set_position(const window::PositionRequest& request) override { positions.push_back(request); }
  // Does not touch physical_size: size() goes on answering 800 by 600 until the test assigns
  // another value.
  void set_size(const window::SizeRequest& request) override { size_requests.push_back(request); }
  item_rendering::PhysicalSize size() override { return physical_size; }
  void request_redraw() override { ++redraws; }
  item_rendering::RendererSealed& renderer() override { return renderer_; }
  FakeRenderer& fake_renderer() { return renderer_; }
  void update_window_properties(const window::WindowProperties& properties) override {
    titles.push_back(properties.title());
  }
  // Null stands for a backend without the second interface; the test can still call those
  // overrides on the concrete type.
  window::WindowAdapterInternal* internal() override { return with_internal_ ? this : nullptr; }

  std::optional<window::WindowAdapterRc> get_parent() override {
    if (window::WindowAdapterRc alive = parent.lock()) return alive;
    return std::nullopt;
  }
  std::optional<window::WindowAdapterRc> create_child_window_adapter() override {
    if (!make_child_windows) return std::nullopt;
    // The child starts with the defaults, including the second interface, whatever this adapter
    // was given; it makes no child windows itself until its own flag is set.
    std::shared_ptr<TestWindowAdapter> child = make();
    child->parent = window_adapter_of(*this);
    // This strong handle keeps the child alive as long as the parent's record, even if the caller
    // drops the returned one.
    children.push_back(child);
    return child;
  }
  std::optional<window::SoftwareCursor> set_mouse_cursor(const items::MouseCursorInner& cursor) override {
    cursors.push_back(cursor);
    return software_cursor;
  }
  void input_method_request(const window::ImeRequest& request) override { ime_requests.push_back(request); }
  void handle_focus_change(const std::optional<item_tree::ItemRc>& old_focus,
                           const std::optional<item_tree::ItemRc>& new_focus) override {
    // An absent item becomes a default ItemWeak, so a first focus has an empty old_focus.
    focus_changes.push_back({old_focus ? old_focus->downgrade() : item_tree::ItemWeak(),
                             new_focus ? new_focus->downgrade() : item_tree::ItemWeak()});
  }
  window::PhysicalInsets safe_area_inset() override { return safe_area; }
  bool supports_native_menu_bar() override { return native_menu_bar; }
  bool start_drag(const window::DragRequest& request) override {
    // Refused drags are recorded too; accept_drags affects only the answer.
    drags.push_back(request);
    return accept_drags;
  }
  void start_window_move() override { ++window_moves; }
  bool keeps_role_menu_items() override { return keep_role_menu_items; }
  void setup_menubar(MenuRc menu) override { menubar = std::move(menu); }
  bool show_native_popup_menu(MenuRc menu, LogicalPosition position) override {
    // Without native menus the base class decides the result and no position is recorded.
    if (!native_popup_menus) return WindowAdapterInternal::show_native_popup_menu(std::move(menu), position);
    native_popup_positions.push_back(position);
    return true;
  }

  MenuRc menubar;
  bool native_popup_menus = false;
  std::vector<LogicalPosition> native_popup_positions;

  int window_moves = 0;
  bool keep_role_menu_items = false;
  // What the test sets.
  item_rendering::PhysicalSize physical_size{800, 600};
  window::PhysicalInsets safe_area;
  bool fail_set_visible = false;
  bool make_child_windows = false;
  bool accept_drags = false;
  bool native_menu_bar = false;
  std::optional<window::SoftwareCursor> software_cursor;
  // Weak: the parent keeps its children.
  window::WindowAdapterWeak parent;

  // What the window asked.
  std::vector<bool> visibility;
  std::vector<window::PositionRequest> positions;
  std::vector<window::SizeRequest> size_requests;
  int redraws = 0;
  std::vector<string::SharedString> titles;
  std::vector<items::MouseCursorInner> cursors;
  std::vector<window::ImeRequest> ime_requests;
  std::vector<FocusChange> focus_changes;
  std::vector<window::DragRequest> drags;
  std::vector<std::shared_ptr<TestWindowAdapter>> children;

 protected:
  explicit TestWindowAdapter(bool with_internal = true) : with_internal_(with_internal) {}
  // For adapters derived in tests: the window needs the adapter's shared handle.
  void attach_window(const std::shared_ptr<TestWindowAdapter>& self) { window_.emplace(self); }

 private:
  // Gets the shared handle by way of the window, so window_ must already be set.
  static window::WindowAdapterRc window_adapter_of(TestWindowAdapter& adapter) {
    return adapter.window_->inner().window_adapter();
  }

  bool with_internal_;
  bool visible_ = false;
  FakeRenderer renderer_;
  // Declared last and therefore destroyed first, while renderer_ and the records above still
  // exist.
  std::optional<window::Window> window_;
};

}  // namespace i_tarno_core::testing
