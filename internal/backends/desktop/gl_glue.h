// GLContextCanvasRenderer: the GL canvas renderer drawing into a native window through an
// OpenGL (ES) context over EGL. `resume` opens an X connection of its own, picks a
// framebuffer configuration, creates the native window with that configuration's visual
// (on Wayland: the window first, the EGL display of the window library's connection and a
// wl_egl_window over the window's surface, resized with the window), then the context (the requested API first, then the library's default) and the window
// surface, and hands the context to the renderer; `suspend` takes it back. The renderer
// and its caches live as long as the glue. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backends/desktop/renderer.h"
#include "renderers/glcanvas/glcanvas_renderer.h"

namespace i_tarno_backend_desktop {

// What the configuration choice looks at in one framebuffer configuration.
struct GLConfigTraits {
  bool supports_transparency = false;
  std::uint8_t samples = 0;
};
// Left to right from the first: a later configuration replaces the kept one when it
// supports transparency and the kept one does not, or when it has fewer samples; among
// equals the earliest stays. None for an empty list.
std::optional<std::size_t> choose_gl_config(std::span<const GLConfigTraits> configs);

class GLContextCanvasRenderer final : public DesktopCompatibleRenderer {
 public:
  // Fails for a requested API other than OpenGL.
  static RendererResult new_suspended(const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>& api);

  tl::expected<bool, i_tarno_core::context::PlatformError> render(i_tarno_core::window::Window& window) override;
  i_tarno_core::item_rendering::RendererSealed& as_core_renderer() override { return *renderer_; }
  tl::expected<void, i_tarno_core::context::PlatformError> suspend() override;
  tl::expected<std::shared_ptr<NativeWindow>, i_tarno_core::context::PlatformError> resume(
      const std::shared_ptr<NativeVideo>& video, WindowAttributes attributes,
      std::weak_ptr<DesktopWindowAdapter> adapter) override;

  i_tarno_renderer_glcanvas::GLCanvasRenderer& gl_canvas() { return *renderer_; }
  const std::optional<i_tarno_core::graphics::RequestedOpenGLVersion>& requested_opengl_version() const {
    return requested_opengl_version_;
  }
  // How many frames were drawn and presented.
  std::uint64_t presented_frames() const { return presented_frames_; }
  // The API of the context `resume` made: "OpenGL ES" or "OpenGL".
  const std::string& context_api() const { return context_api_; }

  explicit GLContextCanvasRenderer(std::optional<i_tarno_core::graphics::RequestedOpenGLVersion> version)
      : renderer_(i_tarno_renderer_glcanvas::GLCanvasRenderer::new_suspended()),
        requested_opengl_version_(std::move(version)) {}
  ~GLContextCanvasRenderer() override;

 private:
  std::unique_ptr<i_tarno_renderer_glcanvas::GLCanvasRenderer> renderer_;
  std::optional<i_tarno_core::graphics::RequestedOpenGLVersion> requested_opengl_version_;
  std::string context_api_;
  bool resumed_ = false;
  std::uint64_t presented_frames_ = 0;
};

namespace test_hooks {
// Extra EGL attribute pairs added to the configuration template of the next `resume`
// calls (empty: the template alone), so that a test can ask for what no display offers.
void set_gl_config_extra(std::vector<std::int32_t> attribute_pairs);
}  // namespace test_hooks

}  // namespace i_tarno_backend_desktop
