/*
 * Builds a canvas over an OpenGL context, presents finished frames and renders snapshots into an
 * offscreen image. The backend always holds a context object: a suspended one stands in until a
 * canvas is made over a real one, and again after clearing, so calls fail with an error instead of
 * meeting a null pointer. Canvas access goes through a borrow that lasts as long as the returned
 * object, so each step here gives its borrow up before other code may need the canvas.
 */
#include "renderers/glcanvas/opengl.h"

#include <cstring>

#include "common/internal_error.h"
#include "renderers/glcanvas/font_cache.h"

namespace i_tarno_renderer_glcanvas {

using i_tarno_core::context::PlatformError;

tl::expected<void, ContextError> SuspendedRenderer::ensure_current() {
  return tl::unexpected(context_error("ensure current called on suspended renderer"));
}

tl::expected<void, ContextError> SuspendedRenderer::swap_buffers() {
  return tl::unexpected(context_error("swap_buffers called on suspended renderer"));
}

void* SuspendedRenderer::get_proc_address(const char*) {
  i_tarno_common::internal_error("get_proc_address called on suspended renderer");
}

CanvasCell::Borrow CanvasCell::borrow() {
  if (borrowed_) i_tarno_common::internal_error("the canvas is already borrowed");
  borrowed_ = true;
  // Borrow cannot be copied; it is built directly in the caller's variable, so its destructor
  // clears the flag once, when the caller's scope ends.
  return Borrow(*this);
}

tl::expected<SharedCanvas, PlatformError> OpenGLBackend::set_opengl_context(std::unique_ptr<OpenGLInterface> context) {
  if (context_in_use_) i_tarno_common::internal_error("the OpenGL context was replaced while in use");
  OpenGLInterface& concrete = *context;
  auto made = canvas::Canvas::create([&](const char* name) { return concrete.get_proc_address(name); },
                                     FontCache::with([](FontCache& cache) { return cache.text_context(); }));
  if (!made) return tl::unexpected(PlatformError("GLCanvas: cannot create the canvas: " + made.error()));
  // Ownership moves only once the canvas exists: on failure the new context is destroyed and the
  // previous one stays in place.
  context_ = std::move(context);
  return std::make_shared<CanvasCell>(std::move(*made));
}

void OpenGLBackend::clear_opengl_context() {
  if (context_in_use_) i_tarno_common::internal_error("the OpenGL context was replaced while in use");
  context_ = std::make_unique<SuspendedRenderer>();
}

tl::expected<void, PlatformError> OpenGLBackend::with_graphics_api(const std::function<void(const GraphicsAPI&)>& callback) {
  if (auto current = context_->ensure_current(); !current) return tl::unexpected(PlatformError::other_error(current.error()));
  // While the flag is set, a callback that tries to replace or clear the context stops the
  // program, since the loader in `api` still reads `context_`.
  context_in_use_ = true;
  GraphicsAPI api{[this](const char* name) { return context_->get_proc_address(name); }};
  callback(api);
  context_in_use_ = false;
  return {};
}

tl::expected<void, ContextError> OpenGLBackend::present_surface(const FrameSurface& surface) {
  if (surface) return {};
  return context_->swap_buffers();
}

std::optional<tl::expected<i_tarno_core::graphics::SharedRgba8Buffer, PlatformError>> OpenGLBackend::take_snapshot_pixels(
    const SharedCanvas& canvas, std::uint32_t width, std::uint32_t height,
    const std::function<tl::expected<void, PlatformError>()>& render) {
  using Result = tl::expected<i_tarno_core::graphics::SharedRgba8Buffer, PlatformError>;
  if (!canvas) return std::nullopt;
  if (auto current = context_->ensure_current(); !current) {
    return Result(tl::unexpected(PlatformError(current.error()->display())));
  }
  canvas::ImageId image;
  {
    // The borrow ends with this block, before `render` runs, because a second borrow while this
    // one is held would stop the program.
    auto c = canvas->borrow();
    auto made = c->create_image_empty(width, height, canvas::PixelFormat::rgba8, 0);
    if (!made) return Result(tl::unexpected(PlatformError("GLCanvas error allocating snapshot texture: " + made.error())));
    image = *made;
  }
  // `snapshot_target()` returns the image only while `render` runs; it is reset before the outcome
  // is looked at, so a failed render cannot divert later frames.
  snapshot_target_ = image;
  auto rendered = render();
  snapshot_target_.reset();
  // A placeholder that every branch below replaces.
  Result result = tl::unexpected(PlatformError(""));
  if (!rendered) {
    result = tl::unexpected(rendered.error());
  } else {
    auto c = canvas->borrow();
    c->set_render_target(canvas::RenderTarget::screen());
    c->set_render_target(canvas::RenderTarget::of(image));
    auto pixels = c->screenshot();
    if (!pixels) {
      result = tl::unexpected(PlatformError("GLCanvas error reading back snapshot texture: " + pixels.error()));
    } else if (pixels->width != width || pixels->height != height) {
      result = tl::unexpected(PlatformError("take_snapshot: read back " + std::to_string(pixels->width) + "x" +
                                            std::to_string(pixels->height) + " pixels instead of the requested " +
                                            std::to_string(width) + "x" + std::to_string(height)));
    } else {
      result = i_tarno_core::graphics::SharedRgba8Buffer::clone_from_slice(pixels->rgba, width, height);
    }
  }
  {
    auto c = canvas->borrow();
    // Reached on success and failure alike: the image must stop being the render target before it
    // is deleted, and a failed `render` may have left it set.
    if (c->render_target() != canvas::RenderTarget::screen()) c->set_render_target(canvas::RenderTarget::screen());
    c->delete_image(image);
  }
  return result;
}

}  // namespace i_tarno_renderer_glcanvas
