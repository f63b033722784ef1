// DesktopWindowAdapter: the desktop backend's window adapter. It owns the run-time window,
// the renderer glue and, while one exists, the native window with its frame throttle;
// without one it holds the pending window-creation attributes, which every operation edits
// instead. Native windows are made by the registry from inside the loop; hiding on Wayland
// (or with TARNO_DESTROY_WINDOW_ON_HIDE) and suspension drop them again. UI thread only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "backends/desktop/accessibility.h"
#include "backends/desktop/backend.h"
#include "backends/desktop/frame_throttle.h"
#include "backends/desktop/native_window.h"
#include "backends/desktop/renderer.h"
#include "backends/desktop/touchpad_gestures.h"
#include "common/internal_error.h"
#include "core/graphics/image.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"

namespace i_tarno_backend_desktop {

enum class WindowVisibility : std::uint8_t { hidden = 0, shown_after_creation = 1, shown = 2 };
enum class ResizeDirection : std::uint8_t { east, north, north_east, north_west, south, south_east, south_west, west };

struct WindowConstraints {
  std::optional<i_tarno_core::LogicalSize> min, max;
  i_tarno_core::LogicalSize preferred;
  friend bool operator==(const WindowConstraints&, const WindowConstraints&) = default;
};

// Small finger ids for touch points, reused lowest first.
class TouchFingerIdAllocator {
 public:
  using Key = std::pair<std::int64_t, std::int64_t>;
  std::uint32_t id_for(Key key);
  std::optional<std::uint32_t> take(Key key);
  void clear() { slots_.clear(); }

 private:
  std::vector<std::optional<Key>> slots_;
};

// The resize direction of a frameless window's border zone under the pointer.
std::optional<ResizeDirection> resize_edge_at(float x, float y, float border, std::uint32_t width, std::uint32_t height);
// The CSS cursor name of a resize direction.
const char* resize_cursor_name(ResizeDirection direction);
// The SDL cursor shown for a built-in cursor of the language (by its index).
SDL_SystemCursor system_cursor_for(std::uint32_t builtin);

// A custom cursor image, converted for the window's scale, waiting for the next native event.
struct CustomCursorSource {
  std::vector<std::uint8_t> rgba;
  std::uint16_t width = 0, height = 0, hotspot_x = 0, hotspot_y = 0;
};
// The image at `scale` with its hot spot moved into the converted pixels; none when the
// image gives no pixels.
std::optional<CustomCursorSource> custom_cursor_source(const i_tarno_core::graphics::Image& image, std::int32_t hotspot_x,
                                                       std::int32_t hotspot_y, float scale);

class DesktopWindowAdapter final : public i_tarno_core::window::WindowAdapter,
                                   public i_tarno_core::window::WindowAdapterInternal {
 public:
  static std::shared_ptr<DesktopWindowAdapter> make(std::shared_ptr<SharedBackendData> shared, RendererBox renderer,
                                                    WindowAttributes attributes);
  static WindowAttributes window_attributes();
  ~DesktopWindowAdapter() override;

  // WindowAdapter.
  i_tarno_core::window::Window& window() override { return *window_; }
  tl::expected<void, i_tarno_core::context::PlatformError> set_visible(bool visible) override {
    return set_visibility(visible ? WindowVisibility::shown : WindowVisibility::hidden);
  }
  std::optional<i_tarno_core::window::PhysicalPosition> position() override;
  void set_position(const i_tarno_core::window::PositionRequest& position) override;
  void set_size(const i_tarno_core::window::SizeRequest& size) override;
  i_tarno_core::item_rendering::PhysicalSize size() override { return size_; }
  void request_redraw() override;
  i_tarno_core::item_rendering::RendererSealed& renderer() override { return renderer_->as_core_renderer(); }
  void update_window_properties(const i_tarno_core::window::WindowProperties& properties) override;
  i_tarno_core::window::WindowAdapterInternal* internal() override { return this; }

  // WindowAdapterInternal.
  std::optional<i_tarno_core::window::SoftwareCursor> set_mouse_cursor(
      const i_tarno_core::items::MouseCursorInner& cursor) override;
  void input_method_request(const i_tarno_core::window::ImeRequest& request) override;
  tl::expected<void, i_tarno_core::context::PlatformError> bring_to_front() override;
  void start_window_move() override;
  // Whether a press at `point` (logical, in the window) lands in an enabled move area with
  // nothing above it that takes presses.
  bool move_area_at(i_tarno_core::LogicalPosition point);
  void register_item_tree(const i_tarno_core::item_tree::ItemTreeRc& tree) override;
  void unregister_item_tree(i_tarno_core::item_tree::ItemTreeRef tree,
                            std::span<const i_tarno_core::item_tree::ItemRef> items) override;
  void handle_focus_change(const std::optional<i_tarno_core::item_tree::ItemRc>& old_focus,
                           const std::optional<i_tarno_core::item_tree::ItemRc>& new_focus) override;

  // The accessibility adapter of the native window, taken for one operation. Taken already:
  // skipped when `skip_if_taken`, else a broken invariant. False when skipped or absent.
  template <class F>
  bool with_accessibility(bool skip_if_taken, F&& f) {
    if (!accessibility_) return false;
    if (accessibility_taken_) {
      if (skip_if_taken) return false;
      i_tarno_common::internal_error("the accessibility adapter is already in use");
    }
    accessibility_taken_ = true;
    struct Release {
      bool& taken;
      ~Release() { taken = false; }
    } release{accessibility_taken_};
    f(*accessibility_);
    return true;
  }
  AccessibilityAdapter* accessibility() const { return accessibility_.get(); }

  tl::expected<void, i_tarno_core::context::PlatformError> set_visibility(WindowVisibility visibility);
  tl::expected<void, i_tarno_core::context::PlatformError> suspend();
  tl::expected<void, i_tarno_core::context::PlatformError> draw();
  void set_color_scheme(i_tarno_core::items::ColorScheme scheme);

  tl::expected<bool, i_tarno_core::context::PlatformError> resize_window(const NativeSize& size);
  tl::expected<void, i_tarno_core::context::PlatformError> resize_event(std::uint32_t width, std::uint32_t height);
  std::optional<i_tarno_core::LogicalSize> preferred_size();
  void window_state_event();
  bool is_minimized_on_screen();

  // The native event of this window (SDL's window, pointer, key, wheel and text events).
  tl::expected<void, i_tarno_core::context::PlatformError> dispatch_native_event(EventLoopState& loop, const SDL_Event& event);
  // Another client destroyed the native window: a close request, after which a window that
  // stays shown has a new native window.
  tl::expected<void, i_tarno_core::context::PlatformError> native_window_destroyed();
  void dispatch_internal_event(i_tarno_core::input::InternalEvent event);
  // Called by the loop for a delivered pending pointer move.
  void dispatch_pointer_moved(i_tarno_core::LogicalPosition position);

  std::shared_ptr<NativeWindow> native_window() const { return native_; }
  WindowAttributes* pending_attributes() { return native_ ? nullptr : &attributes_; }
  WindowVisibility visibility() const { return visibility_; }
  bool pending_redraw() const { return pending_redraw_; }
  void clear_pending_redraw() { pending_redraw_ = false; }
  DesktopCompatibleRenderer& glue() { return *renderer_; }
  // Called by the registry once it made the native window.
  void attach_native_window(std::shared_ptr<NativeWindow> native, std::unique_ptr<FrameThrottle> throttle);
  bool has_explicit_size() const { return has_explicit_size_; }
  void reset_rendered() { has_rendered_ = false; }
  void set_visibility_value(WindowVisibility visibility) { visibility_ = visibility; }
  RendererBox& renderer_box() { return renderer_; }
  FrameThrottle* frame_throttle() const { return throttle_.get(); }
  const std::weak_ptr<DesktopWindowAdapter>& self_weak() const { return self_; }

 private:
  DesktopWindowAdapter() = default;
  float scale() { return window_->inner().scale_factor(); }
  void apply_fullscreen(FullscreenMode mode);
  FullscreenMode current_fullscreen() const;
  void pointer_motion(float x, float y);
  void send_mouse(i_tarno_core::input::MouseEvent event);
  void key_event(EventLoopState& loop, const SDL_KeyboardEvent& key);

  std::shared_ptr<SharedBackendData> shared_;
  std::optional<i_tarno_core::window::Window> window_;
  std::weak_ptr<DesktopWindowAdapter> self_;
  RendererBox renderer_;
  WindowAttributes attributes_;
  std::shared_ptr<NativeWindow> native_;
  std::unique_ptr<FrameThrottle> throttle_;

  WindowVisibility visibility_ = WindowVisibility::hidden;
  bool pending_size_check_ = false;
  bool pending_redraw_ = false;
  bool has_rendered_ = false;
  bool has_explicit_size_ = false;
  i_tarno_core::item_rendering::PhysicalSize size_{0, 0};
  std::optional<NativeSize> pending_requested_size_;
  std::optional<i_tarno_core::item_rendering::PhysicalSize> pending_physical_size_;

  i_tarno_core::graphics::Image last_icon_;
  WindowLevel window_level_ = WindowLevel::normal;
  bool fullscreen_ = false, maximized_ = false, minimized_ = false;
  std::optional<WindowConstraints> applied_constraints_;

  i_tarno_core::LogicalPosition last_cursor_position_;
  TouchFingerIdAllocator touch_fingers_;
  TouchpadGestures touchpad_gestures_;
  bool pointer_button_held_ = false;
  std::optional<ResizeDirection> resize_edge_;
  SDL_Cursor* cursor_ = nullptr;
  std::optional<CustomCursorSource> pending_custom_cursor_;
  void apply_pending_cursor();
  void show_cursor(SDL_Cursor* cursor);
  bool text_input_active_ = false;

  void drop_accessibility();
  void accessibility_event(const SDL_Event& event);
  std::unique_ptr<AccessibilityAdapter> accessibility_;
  bool accessibility_taken_ = false;
};

}  // namespace i_tarno_backend_desktop
