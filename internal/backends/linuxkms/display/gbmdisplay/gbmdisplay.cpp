// GBM buffers as DRM framebuffers, and the EGL context over the GBM surface.
#include "backends/linuxkms/display/gbmdisplay/gbmdisplay.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gbm.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace i_tarno_backend_linuxkms::display::gbmdisplay {

using i_tarno_core::context::PlatformError;

namespace {

using i_tarno_renderer_glcanvas::ContextError;
using i_tarno_renderer_glcanvas::context_error;

// The device accepts framebuffers with format modifiers.
constexpr std::uint64_t drm_cap_addfb2_modifiers = 0x10;

// Codes without a case are printed in hexadecimal: 0x1234 becomes "EGL error 0x1234".
std::string egl_error_text(EGLint error) {
  switch (error) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return fmt::format("EGL error {:#x}", error);
  }
}
// eglGetError also resets the error it returns, and later EGL calls replace it. Call this once per
// failure, before any EGL clean-up.
std::string last_egl_error() { return egl_error_text(eglGetError()); }

// The framebuffer of one turn of a buffer object, removed with it.
struct OwnedFramebufferHandle {
  std::uint32_t framebuffer;
  // A share of the device, so that it is still open when GBM destroys the buffer and the
  // framebuffer has to be removed.
  drmoutput::SharedFd device;
};

// GBM calls this when it destroys a buffer that still carries a handle. There is no caller to
// report to, so the result of the removal is dropped.
void destroy_framebuffer_handle(gbm_bo*, void* data) {
  auto* handle = static_cast<OwnedFramebufferHandle*>(data);
  (void)handle->device->remove_framebuffer(handle->framebuffer);
  delete handle;
}

}  // namespace

// The GBM objects, released after every buffer locked from them.
struct GbmDisplay::Handles {
  Handles(drmoutput::SharedFd device_fd, gbm_device* device, gbm_surface* surface)
      : device_fd(std::move(device_fd)), device(device), surface(surface) {}
  // The surface was created from the device and has to go first. The descriptor is a member, so it
  // is released after this body, when GBM no longer needs it.
  ~Handles() {
    gbm_surface_destroy(surface);
    gbm_device_destroy(device);
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  drmoutput::SharedFd device_fd;
  gbm_device* device;
  gbm_surface* surface;
};

namespace {

// A front buffer while it is, or is about to be, on screen; goes back to the surface after.
struct LockedBuffer {
  // Holding the handles keeps the surface alive until this buffer has been returned to it, even if
  // the display itself is already gone.
  LockedBuffer(std::shared_ptr<GbmDisplay::Handles> handles, gbm_bo* bo) : handles(std::move(handles)), bo(bo) {}
  ~LockedBuffer() { gbm_surface_release_buffer(handles->surface, bo); }
  LockedBuffer(const LockedBuffer&) = delete;
  LockedBuffer& operator=(const LockedBuffer&) = delete;
  std::shared_ptr<GbmDisplay::Handles> handles;
  gbm_bo* bo;
};

}  // namespace

// Worked example, all of the wanted format: opaque with 4 samples, opaque with 0, transparent with
// 0. Index 0 is taken as the first, 1 replaces it for fewer samples, and 2 replaces that for being
// transparent. A later configuration equal to the current one changes nothing, so EGL's order
// breaks ties.
std::optional<std::size_t> choose_config(std::span<const EglConfigInfo> configs, PixelFormat format) {
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    // On the GBM platform the native visual of a configuration is its four-character format code,
    // so the two compare directly.
    if (static_cast<PixelFormat>(configs[i].native_visual) != format) continue;
    if (!chosen) {
      chosen = i;
      continue;
    }
    const EglConfigInfo& current = configs[*chosen];
    if ((configs[i].transparent && !current.transparent) || configs[i].samples < current.samples) chosen = i;
  }
  return chosen;
}

// The members go in reverse order, handles_ before drm_output_. A locked buffer that is still held
// elsewhere keeps the GBM objects alive through its own share.
GbmDisplay::~GbmDisplay() = default;

gbm_device* GbmDisplay::device() const { return handles_->device; }
gbm_surface* GbmDisplay::surface() const { return handles_->surface; }

tl::expected<std::shared_ptr<GbmDisplay>, PlatformError> GbmDisplay::make(drmoutput::DrmOutput output) {
  const drmoutput::SharedFd& fd = output.drm_device();
  // No system call has failed at this point, so errno means nothing and ENODEV is named instead.
  if (fd->raw_fd() < 0) return tl::unexpected(PlatformError(fmt::format("Error creating gbm device: {}", std::strerror(ENODEV))));
  gbm_device* device = gbm_create_device(fd->raw_fd());
  if (device == nullptr) return tl::unexpected(PlatformError(fmt::format("Error creating gbm device: {}", std::strerror(errno))));
  // The format has to stay equal to what format() returns, since the EGL configuration is chosen
  // by that. The buffers are both drawn to by the GPU and scanned out, hence the two usage flags.
  gbm_surface* surface = gbm_surface_create(device, output.width(), output.height(), GBM_FORMAT_XRGB8888,
                                            GBM_BO_USE_SCANOUT | GBM_BO_USE_RENDERING);
  if (surface == nullptr) {
    // Saved first, because destroying the device may overwrite errno.
    const int error = errno;
    gbm_device_destroy(device);
    return tl::unexpected(PlatformError(fmt::format("Error creating gbm surface: {}", std::strerror(error))));
  }
  // From here on the handles own the device and the surface, and no later step has to destroy them
  // by hand.
  auto handles = std::make_shared<Handles>(fd, device, surface);
  const auto modifiers = fd->capability(drm_cap_addfb2_modifiers);
  // A query that fails counts as no support, and framebuffers are then added without modifiers.
  const bool supports_modifiers = modifiers && *modifiers != 0;
  return std::shared_ptr<GbmDisplay>(new GbmDisplay(std::move(output), std::move(handles), supports_modifiers));
}

tl::expected<void, PlatformError> GbmDisplay::present() {
  // Valid once after each swap of the EGL surface: the swap is what produces the front buffer
  // locked here.
  gbm_bo* bo = gbm_surface_lock_front_buffer(handles_->surface);
  if (bo == nullptr) return tl::unexpected(PlatformError(fmt::format("Could not lock gbm front buffer: {}", std::strerror(errno))));
  // Wrapped at once, so that a failure below returns the buffer to the surface. It is a shared
  // pointer because std::any takes copyable values only, and LockedBuffer must not be copied.
  auto locked = std::make_shared<LockedBuffer>(handles_, bo);

  drmoutput::FramebufferPlanes planes;
  // A DRM framebuffer has at most four planes.
  const int plane_count = std::min(gbm_bo_get_plane_count(bo), 4);
  // GBM reports one modifier for the whole buffer, and it is repeated for each plane in use.
  const std::uint64_t modifier = gbm_bo_get_modifier(bo);
  for (int plane = 0; plane < plane_count; ++plane) {
    planes.handles[plane] = gbm_bo_get_handle_for_plane(bo, plane).u32;
    planes.pitches[plane] = gbm_bo_get_stride_for_plane(bo, plane);
    planes.offsets[plane] = gbm_bo_get_offset(bo, plane);
    planes.modifiers[plane] = modifier;
  }
  const drmoutput::SharedFd& device = drm_output_.drm_device();
  // With device support, modifier 0 is passed on, while 0x00ffffffffffffff, GBM's mark for none,
  // is not.
  auto framebuffer = device->add_framebuffer2(gbm_bo_get_width(bo), gbm_bo_get_height(bo), gbm_bo_get_format(bo), planes,
                                              passes_modifiers(supports_modifiers_, modifier));
  if (!framebuffer) {
    return tl::unexpected(PlatformError(fmt::format("Error adding gbm buffer as framebuffer: {}", std::strerror(framebuffer.error()))));
  }
  // The buffer came round again: its framebuffer of the last turn goes now.
  if (auto* previous = static_cast<OwnedFramebufferHandle*>(gbm_bo_get_user_data(bo))) {
    // Detached before it is deleted, so that the buffer never carries a pointer to a freed handle.
    // Setting user data does not run the old destroy callback, which is why the removal is done by
    // hand here.
    gbm_bo_set_user_data(bo, nullptr, nullptr);
    (void)previous->device->remove_framebuffer(previous->framebuffer);
    delete previous;
  }
  // The buffer now owns the handle. It is deleted either above, on this buffer's next turn, or by
  // the callback when GBM destroys the buffer.
  gbm_bo_set_user_data(bo, new OwnedFramebufferHandle{*framebuffer, device}, destroy_framebuffer_handle);

  // The buffer shown until now is handed to post() instead of being dropped here: dropping it
  // would return it to the surface for drawing while it may still be scanned out.
  std::any previous = std::exchange(drm_output_.presented_buffer(), std::any(locked));
  return drm_output_.post(*framebuffer, std::move(previous));
}

tl::expected<std::unique_ptr<GlContextWrapper>, PlatformError> GlContextWrapper::make(std::shared_ptr<GbmDisplay> gbm,
                                                                                       std::uint32_t width,
                                                                                       std::uint32_t height) {
  // The size is checked but not passed to EGL, as the window surface takes its size from the GBM
  // surface.
  if (width == 0) return tl::unexpected(PlatformError(fmt::format("Attempting to create window surface with an invalid width: {}", width)));
  if (height == 0) return tl::unexpected(PlatformError(fmt::format("Attempting to create window surface with an invalid height: {}", height)));

  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_GBM_KHR, gbm->device(), nullptr);
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE)
    return tl::unexpected(PlatformError(fmt::format("Error creating EGL display: {}", last_egl_error())));
  // For failures after the display is initialized. The message is an argument, so an EGL error in
  // it is read before eglTerminate can replace it.
  const auto fail = [&](std::string message) {
    eglTerminate(display);
    return tl::unexpected(PlatformError(std::move(message)));
  };

  // The canvas clips with the stencil buffer.
  const EGLint template_attributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                        EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 0, EGL_STENCIL_SIZE, 8, EGL_NONE};
  EGLint count = 0;
  // The first call only counts. The second fills the array and may report fewer, so the array is
  // cut to the final count. With a count of 0 the second call is skipped and the choice below
  // finds nothing.
  if (eglChooseConfig(display, template_attributes, nullptr, 0, &count) != EGL_TRUE)
    return fail(fmt::format("Error locating EGL configs: {}", last_egl_error()));
  std::vector<EGLConfig> configs(static_cast<std::size_t>(std::max(count, 0)));
  if (count > 0 && eglChooseConfig(display, template_attributes, configs.data(), count, &count) != EGL_TRUE)
    return fail(fmt::format("Error locating EGL configs: {}", last_egl_error()));
  configs.resize(static_cast<std::size_t>(std::max(count, 0)));
  std::vector<EglConfigInfo> infos;
  for (EGLConfig config : configs) {
    EglConfigInfo info;
    // Preset, so that a failed query leaves the configuration opaque.
    EGLint transparent = EGL_NONE;
    eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &info.native_visual);
    eglGetConfigAttrib(display, config, EGL_TRANSPARENT_TYPE, &transparent);
    eglGetConfigAttrib(display, config, EGL_SAMPLES, &info.samples);
    info.transparent = transparent == EGL_TRANSPARENT_RGB;
    infos.push_back(info);
  }
  // One info was pushed per configuration, in the same order, so the index chosen among the infos
  // is valid for configs.
  const std::optional<std::size_t> chosen = choose_config(infos, gbm->format());
  if (!chosen) return fail("Unable to find suitable GL config");
  EGLConfig config = configs[*chosen];

  const EGLint gles2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  // The bound API decides what kind of context is created: OpenGL ES 2 is tried first, then
  // desktop OpenGL with default attributes.
  eglBindAPI(EGL_OPENGL_ES_API);
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, gles2);
  if (context == EGL_NO_CONTEXT) {
    eglBindAPI(EGL_OPENGL_API);
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  }
  if (context == EGL_NO_CONTEXT) return fail(fmt::format("Error creating EGL context: {}", last_egl_error()));
  // The configuration has to match the format of the GBM surface, which is why it was chosen by
  // its visual.
  EGLSurface surface = eglCreateWindowSurface(display, config, reinterpret_cast<EGLNativeWindowType>(gbm->surface()), nullptr);
  if (surface == EGL_NO_SURFACE) {
    // Taken before the clean-up calls, which would replace the error.
    const std::string error = last_egl_error();
    eglDestroyContext(display, context);
    return fail(fmt::format("Error creating EGL window surface: {}", error));
  }
  if (eglMakeCurrent(display, surface, surface, context) != EGL_TRUE) {
    const std::string error = last_egl_error();
    eglDestroySurface(display, surface);
    eglDestroyContext(display, context);
    return fail(fmt::format("GLCanvas Renderer: Failed to make newly created OpenGL context current: {}", error));
  }
  // The wrapper keeps a share of the display, so the GBM surface outlives the EGL surface made
  // over it.
  return std::unique_ptr<GlContextWrapper>(new GlContextWrapper(display, context, surface, std::move(gbm)));
}

// The context is released first, since EGL puts off destroying a context or surface that is
// current. gbm_ goes after this body, once EGL has been terminated and no longer uses the GBM
// surface.
GlContextWrapper::~GlContextWrapper() {
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroySurface(display_, surface_);
  eglDestroyContext(display_, context_);
  eglTerminate(display_);
}

tl::expected<void, ContextError> GlContextWrapper::ensure_current() {
  // Spares a rebind when the context is already current on this thread.
  if (eglGetCurrentContext() == context_) return {};
  if (eglMakeCurrent(display_, surface_, surface_, context_) != EGL_TRUE)
    return tl::unexpected(context_error(fmt::format("GLCanvas: Error making context current: {}", last_egl_error())));
  return {};
}

// Runs between drawing and GbmDisplay::present(), which locks the buffer this swap finishes.
tl::expected<void, ContextError> GlContextWrapper::swap_buffers() {
  gbm_->drm_output().wait_for_page_flip();
  if (eglSwapBuffers(display_, surface_) != EGL_TRUE)
    return tl::unexpected(context_error(fmt::format("GLCanvas: Error swapping buffers: {}", last_egl_error())));
  return {};
}

// A non-null result does not prove that the driver supports the function, as EGL may return a stub
// for an unknown name.
void* GlContextWrapper::get_proc_address(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

}  // namespace i_tarno_backend_linuxkms::display::gbmdisplay
