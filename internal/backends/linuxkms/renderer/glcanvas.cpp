// Opening the output, the GBM display and the EGL context for the GL canvas renderer.
#include "backends/linuxkms/renderer/glcanvas.h"

#include <cstdio>

#include "backends/linuxkms/renderer/renderer_chain.h"

namespace i_tarno_backend_linuxkms::renderer {

using i_tarno_core::context::PlatformError;
using i_tarno_renderer_software::RenderingRotation;

// Draws full-screen frames through a chain of owners built in one order: output, GBM display, EGL
// context, renderer. The first step that fails ends `make` with its error. For each frame the
// rotation becomes an angle and a shift, the renderer draws with them, and the display then
// presents the result.
FrameTransform transform_for(RenderingRotation rotation, std::uint32_t width, std::uint32_t height) {
  // For a 1920 by 1080 mode, `rotate_90` gives {90, 0, -1920}, `rotate_180` gives {180, -1920,
  // -1080} and `rotate_270` gives {270, -1080, 0}.
  const float w = float(width), h = float(height);
  switch (rotation) {
    case RenderingRotation::none: return {0, 0, 0};
    case RenderingRotation::rotate_90: return {90, 0, -w};
    case RenderingRotation::rotate_180: return {180, -w, -h};
    case RenderingRotation::rotate_270: return {270, -h, 0};
  }
  return {};
}

tl::expected<std::unique_ptr<GLCanvasRendererAdapter>, PlatformError> GLCanvasRendererAdapter::make(
    const drmoutput::DeviceOpener& opener) {
  auto output = drmoutput::DrmOutput::make(opener);
  if (!output) return tl::unexpected(output.error());
  // Read now because the output is moved into the display on the next line.
  const i_tarno_core::item_rendering::PhysicalSize size{output->width(), output->height()};
  auto display = display::gbmdisplay::GbmDisplay::make(std::move(*output));
  if (!display) return tl::unexpected(display.error());
  auto context = display::gbmdisplay::GlContextWrapper::make(*display, size.width, size.height);
  if (!context) return tl::unexpected(context.error());
  auto renderer = i_tarno_renderer_glcanvas::GLCanvasRenderer::make(std::move(*context));
  if (!renderer) return tl::unexpected(renderer.error());
  std::fputs("Using GLCanvas OpenGL renderer\n", stderr);
  // The display moves into the adapter last, since the context above was made from it. The
  // constructor is private, which rules out `std::make_unique`.
  return std::unique_ptr<GLCanvasRendererAdapter>(new GLCanvasRendererAdapter(std::move(*renderer), std::move(*display), size));
}

tl::expected<bool, PlatformError> GLCanvasRendererAdapter::render_and_present(RenderingRotation rotation) {
  // `size_` is the mode before rotation, and it goes unswapped to both the transform and the
  // renderer, even for quarter turns.
  const FrameTransform transform = transform_for(rotation, size_.width, size_.height);
  // The renderer swaps the EGL surface at the end of the frame, waiting for the pending
  // flip first; the swapped buffer is then put on screen here.
  if (auto drawn = renderer_->internal_render_transformed(transform.angle, transform.translation_x,
                                                          transform.translation_y, size_.width, size_.height);
      !drawn) {
    // A failed draw returns before `present`, so no flip is asked for a frame that was not
    // finished.
    return tl::unexpected(drawn.error());
  }
  if (auto shown = gbm_display_->present(); !shown) return tl::unexpected(shown.error());
  return false;
}

RendererResult glcanvas_renderer(const drmoutput::DeviceOpener& opener, const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>&) {
  auto adapter = GLCanvasRendererAdapter::make(opener);
  if (!adapter) return tl::unexpected(adapter.error());
  // The move turns the adapter pointer into the base-class pointer that `RendererResult` holds.
  return std::move(*adapter);
}

}  // namespace i_tarno_backend_linuxkms::renderer
