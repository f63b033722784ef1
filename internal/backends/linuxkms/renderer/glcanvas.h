// The GL canvas renderer full-screen on a KMS output: OpenGL ES through EGL on a GBM
// surface, each finished frame put on screen by page flip. Also the angle and shift every
// GPU renderer draws a rotated frame with.
#pragma once

#include <memory>

#include "backends/linuxkms/display/gbmdisplay/gbmdisplay.h"
#include "backends/linuxkms/fullscreenwindowadapter.h"
#include "renderers/glcanvas/glcanvas_renderer.h"

namespace i_tarno_backend_linuxkms::renderer {

struct FrameTransform {
  float angle = 0, translation_x = 0, translation_y = 0;
};
// For a mode of `width` × `height` before rotation.
FrameTransform transform_for(i_tarno_renderer_software::RenderingRotation rotation, std::uint32_t width,
                             std::uint32_t height);

class GLCanvasRendererAdapter final : public fullscreenwindowadapter::FullscreenRenderer {
 public:
  // Announces itself on standard error.
  static tl::expected<std::unique_ptr<GLCanvasRendererAdapter>, i_tarno_core::context::PlatformError> make(
      const drmoutput::DeviceOpener& opener);

  i_tarno_core::item_rendering::RendererSealed& as_core_renderer() override { return *renderer_; }
  tl::expected<bool, i_tarno_core::context::PlatformError> render_and_present(
      i_tarno_renderer_software::RenderingRotation rotation) override;
  i_tarno_core::item_rendering::PhysicalSize size() override { return size_; }

 private:
  GLCanvasRendererAdapter(std::unique_ptr<i_tarno_renderer_glcanvas::GLCanvasRenderer> renderer,
                          std::shared_ptr<display::gbmdisplay::GbmDisplay> display,
                          i_tarno_core::item_rendering::PhysicalSize size)
      : renderer_(std::move(renderer)), gbm_display_(std::move(display)), size_(size) {}

  std::unique_ptr<i_tarno_renderer_glcanvas::GLCanvasRenderer> renderer_;
  std::shared_ptr<display::gbmdisplay::GbmDisplay> gbm_display_;
  i_tarno_core::item_rendering::PhysicalSize size_;
};

}  // namespace i_tarno_backend_linuxkms::renderer
