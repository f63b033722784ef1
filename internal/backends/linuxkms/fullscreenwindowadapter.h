// The one window of the KMS backend: always the whole display, drawn by a renderer adapter,
// rendered when the event loop asks and a frame was requested.
//
// Redraw requests between two loop iterations collapse into one frame. While animations
// run, each frame schedules a zero-delay timer whose firing asks for the next one, so the
// loop renders once per iteration without busy waiting. UI thread only; the backend and
// the run-time library hold the adapter, the window and the animation timer only weakly.
#pragma once

#include <memory>
#include <optional>

#include <tl/expected.hpp>

#include "backends/linuxkms/poll_backend/poll_loop.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "renderers/software/scene/physical_region.h"

namespace i_tarno_backend_linuxkms::fullscreenwindowadapter {

// A renderer adapter: draws the window and shows the frame on its display.
class FullscreenRenderer {
 public:
  virtual ~FullscreenRenderer() = default;
  virtual i_tarno_core::item_rendering::RendererSealed& as_core_renderer() = 0;
  // True when no frame was shown and another render is needed.
  virtual tl::expected<bool, i_tarno_core::context::PlatformError> render_and_present(
      i_tarno_renderer_software::RenderingRotation rotation) = 0;
  // Nothing is needed and nothing animates; also once when the loop ends.
  virtual tl::expected<void, i_tarno_core::context::PlatformError> idle() { return {}; }
  // The display mode's size, before rotation.
  virtual i_tarno_core::item_rendering::PhysicalSize size() = 0;
};

class FullscreenWindowAdapter final : public i_tarno_core::window::WindowAdapter,
                                      public i_tarno_core::window::WindowAdapterInternal,
                                      public std::enable_shared_from_this<FullscreenWindowAdapter> {
 public:
  static std::shared_ptr<FullscreenWindowAdapter> make(std::unique_ptr<FullscreenRenderer> renderer,
                                                       i_tarno_renderer_software::RenderingRotation rotation);

  i_tarno_core::window::Window& window() override { return *window_; }
  // Showing applies TARNO_SCALE_FACTOR when it holds a number; other values are ignored.
  tl::expected<void, i_tarno_core::context::PlatformError> set_visible(bool visible) override;
  i_tarno_core::item_rendering::PhysicalSize size() override;
  void request_redraw() override;
  i_tarno_core::item_rendering::RendererSealed& renderer() override { return renderer_->as_core_renderer(); }
  i_tarno_core::window::WindowAdapterInternal* internal() override { return this; }
  // A custom image as is, none hidden, every other name the built-in arrow.
  std::optional<i_tarno_core::window::SoftwareCursor> set_mouse_cursor(
      const i_tarno_core::items::MouseCursorInner& cursor) override;

  // Replaces the wake-up handle of the loop that owns this window.
  void set_loop_wakeup(std::shared_ptr<poll_backend::LoopWakeup> wakeup) { loop_wakeup_ = std::move(wakeup); }
  // Renders when a frame was requested; the renderer's failure as is.
  tl::expected<void, i_tarno_core::context::PlatformError> render_if_needed();
  bool needs_redraw() const { return needs_redraw_; }
  // The window's own flag or the thread's animation driver.
  bool has_active_animations();
  FullscreenRenderer& fullscreen_renderer() { return *renderer_; }
  i_tarno_renderer_software::RenderingRotation rotation() const { return rotation_; }

 private:
  FullscreenWindowAdapter(std::unique_ptr<FullscreenRenderer> renderer,
                          i_tarno_renderer_software::RenderingRotation rotation)
      : renderer_(std::move(renderer)), rotation_(rotation) {}

  std::optional<i_tarno_core::window::Window> window_;
  std::unique_ptr<FullscreenRenderer> renderer_;
  std::shared_ptr<poll_backend::LoopWakeup> loop_wakeup_;
  std::optional<i_tarno_core::graphics::Image> cursor_image_;
  // The first loop iteration renders.
  bool needs_redraw_ = true;
  i_tarno_renderer_software::RenderingRotation rotation_;
};

}  // namespace i_tarno_backend_linuxkms::fullscreenwindowadapter
