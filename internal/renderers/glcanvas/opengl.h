// The seam between the GL canvas renderer and the OpenGL context its backend owns: the
// four operations a context offers, the placeholder held while there is none, and the
// back end that builds a canvas over a context, presents frames and renders snapshots
// offscreen. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "core/context/platform.h"
#include "core/graphics/image.h"
#include "renderers/glcanvas/canvas/canvas.h"

namespace i_tarno_renderer_glcanvas {

// An owned error with a display text.
using ContextError = std::shared_ptr<const i_tarno_core::context::BoxedError>;

class TextError final : public i_tarno_core::context::BoxedError {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  std::string display() const override { return text_; }

 private:
  std::string text_;
};
inline ContextError context_error(std::string text) { return std::make_shared<TextError>(std::move(text)); }

// What a backend's OpenGL context offers the renderer.
class OpenGLInterface {
 public:
  virtual ~OpenGLInterface() = default;
  // Makes the context current on this thread; nothing when it already is.
  virtual tl::expected<void, ContextError> ensure_current() = 0;
  virtual tl::expected<void, ContextError> swap_buffers() = 0;
  // Both sides non-zero.
  virtual tl::expected<void, ContextError> resize(std::uint32_t width, std::uint32_t height) = 0;
  virtual void* get_proc_address(const char* name) = 0;
};

// The context held while the window has none.
class SuspendedRenderer final : public OpenGLInterface {
 public:
  tl::expected<void, ContextError> ensure_current() override;
  tl::expected<void, ContextError> swap_buffers() override;
  tl::expected<void, ContextError> resize(std::uint32_t, std::uint32_t) override { return {}; }
  // Unreachable in correct use: stops the program.
  void* get_proc_address(const char* name) override;
};

// The canvas, shared by the renderer and every texture in it, one borrow at a time.
class CanvasCell {
 public:
  explicit CanvasCell(std::unique_ptr<canvas::Canvas> canvas) : canvas_(std::move(canvas)) {}

  class Borrow {
   public:
    explicit Borrow(CanvasCell& cell) : cell_(&cell) {}
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() { cell_->borrowed_ = false; }
    canvas::Canvas* operator->() const { return cell_->canvas_.get(); }
    canvas::Canvas& operator*() const { return *cell_->canvas_; }

   private:
    CanvasCell* cell_;
  };
  // A second borrow while one is held stops the program.
  Borrow borrow();
  bool borrowed() const { return borrowed_; }

 private:
  std::unique_ptr<canvas::Canvas> canvas_;
  bool borrowed_ = false;
};
using SharedCanvas = std::shared_ptr<CanvasCell>;

// The native-OpenGL description handed to a rendering notifier; valid during the call.
struct GraphicsAPI {
  std::function<void*(const char* name)> get_proc_address;
};

// A frame's surface: the window, or the snapshot image.
using FrameSurface = std::optional<canvas::ImageId>;

class OpenGLBackend {
 public:
  static constexpr const char* display_name = "OpenGL";

  OpenGLBackend() : context_(std::make_unique<SuspendedRenderer>()) {}

  // A canvas over `context`, which becomes the current one. The context must be current.
  tl::expected<SharedCanvas, i_tarno_core::context::PlatformError> set_opengl_context(
      std::unique_ptr<OpenGLInterface> context);
  void clear_opengl_context();
  OpenGLInterface& context() { return *context_; }

  FrameSurface snapshot_target() const { return snapshot_target_; }

  tl::expected<void, i_tarno_core::context::PlatformError> with_graphics_api(
      const std::function<void(const GraphicsAPI&)>& callback);
  // Swaps buffers unless the frame went into the snapshot image.
  tl::expected<void, ContextError> present_surface(const FrameSurface& surface);
  // None without a canvas; otherwise the frame `render` drew offscreen, read back top row
  // first, the bytes as the canvas holds them.
  std::optional<tl::expected<i_tarno_core::graphics::SharedRgba8Buffer, i_tarno_core::context::PlatformError>>
  take_snapshot_pixels(const SharedCanvas& canvas, std::uint32_t width, std::uint32_t height,
                       const std::function<tl::expected<void, i_tarno_core::context::PlatformError>()>& render);

 private:
  std::unique_ptr<OpenGLInterface> context_;
  FrameSurface snapshot_target_;
  bool context_in_use_ = false;
};

}  // namespace i_tarno_renderer_glcanvas
