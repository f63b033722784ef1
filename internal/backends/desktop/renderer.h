// DesktopCompatibleRenderer: how a desktop window adapter drives the renderer of its window
// without knowing which one it is; and the choice of that renderer from the backend's
// renderer name and requested graphics API. A glue is made suspended (no native window, no
// graphics resources); `resume` makes the native window and binds the renderer to it,
// `suspend` drops both and keeps the renderer with its caches. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "backends/desktop/native_window.h"
#include "core/context/platform.h"
#include "core/graphics/requested_graphics_api.h"
#include "core/item_rendering/renderer_sealed.h"
#include "core/window/window.h"

namespace i_tarno_backend_desktop {

class DesktopWindowAdapter;
class SharedBackendData;

class DesktopCompatibleRenderer {
 public:
  virtual ~DesktopCompatibleRenderer() = default;
  // Draws and presents one frame; true when the frame was not shown and must be drawn again.
  virtual tl::expected<bool, i_tarno_core::context::PlatformError> render(i_tarno_core::window::Window& window) = 0;
  virtual i_tarno_core::item_rendering::RendererSealed& as_core_renderer() = 0;
  virtual void occluded(bool occluded) { (void)occluded; }
  // The window system lost what the window showed (a part was off the screen or covered,
  // and X keeps no copy of it): the last frame is shown whole again.
  virtual void exposed() {}
  // The window's size changed: a buffer the window system keeps for it is made anew,
  // holding no earlier frame, so the next frame is drawn whole.
  virtual void size_changed() {}
  virtual tl::expected<void, i_tarno_core::context::PlatformError> suspend() = 0;
  virtual tl::expected<std::shared_ptr<NativeWindow>, i_tarno_core::context::PlatformError> resume(
      const std::shared_ptr<NativeVideo>& video, WindowAttributes attributes,
      std::weak_ptr<DesktopWindowAdapter> adapter) = 0;
};

using RendererBox = std::unique_ptr<DesktopCompatibleRenderer>;
using RendererResult = tl::expected<RendererBox, i_tarno_core::context::PlatformError>;

// The constructor of the GL canvas glue, for tests to put another one in its place; an
// empty one restores the built-in `GLContextCanvasRenderer`. Both refuse every requested
// API other than OpenGL.
using GLCanvasGlueFactory = std::function<RendererResult(const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>&)>;
void register_gl_canvas_glue(GLCanvasGlueFactory factory);

// The first choice and, when it fails, the fallback chain (GL canvas, then software). The
// error names the first choice's failure.
RendererResult choose_renderer(const std::optional<std::string>& renderer_name,
                               const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>& requested_api);

}  // namespace i_tarno_backend_desktop
