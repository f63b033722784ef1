#include "backends/desktop/gl_glue.h"

#include <SDL_syswm.h>
#include <epoxy/egl.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <wayland-egl.h>

namespace i_tarno_backend_desktop {

using i_tarno_core::context::PlatformError;
using i_tarno_core::graphics::RequestedOpenGLVersion;
namespace glc = i_tarno_renderer_glcanvas;

std::optional<std::size_t> choose_gl_config(std::span<const GLConfigTraits> configs) {
  if (configs.empty()) return std::nullopt;
  std::size_t kept = 0;
  for (std::size_t i = 1; i < configs.size(); ++i) {
    const bool more_transparent = configs[i].supports_transparency && !configs[kept].supports_transparency;
    if (more_transparent || configs[i].samples < configs[kept].samples) kept = i;
  }
  return kept;
}

namespace {

std::vector<std::int32_t>& config_extra() {
  static std::vector<std::int32_t> extra;
  return extra;
}

std::string egl_error_text() {
  const EGLint code = eglGetError();
  switch (code) {
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return fmt::format("EGL error 0x{:04x}", code);
  }
}

// The EGL display over an X connection that each `resume` opens for itself, or over the
// window library's Wayland connection; EGL has one display per Wayland connection, so the
// windows there share it and it ends with the last of them.
struct EglDisplay {
  Display* x = nullptr;
  wl_display* wayland = nullptr;
  EGLDisplay egl = EGL_NO_DISPLAY;
  EglDisplay() = default;
  EglDisplay(const EglDisplay&) = delete;
  EglDisplay& operator=(const EglDisplay&) = delete;
  ~EglDisplay() {
    if (egl != EGL_NO_DISPLAY) eglTerminate(egl);
    if (x) XCloseDisplay(x);
  }
};

// The context, its window surface and the window they draw into. Whatever part exists is
// released in reverse order, so a half-made one cleans up after a failed `resume`.
class OpenGLContext final : public glc::OpenGLInterface {
 public:
  explicit OpenGLContext(std::shared_ptr<EglDisplay> display) : display_(std::move(display)) {}
  ~OpenGLContext() override {
    eglBindAPI(api_);
    if (eglGetCurrentContext() == context_ && context_ != EGL_NO_CONTEXT)
      eglMakeCurrent(display_->egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_->egl, surface_);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_->egl, context_);
    // The Wayland window goes before the display and both before the surface under them.
    if (egl_window_) wl_egl_window_destroy(egl_window_);
    display_.reset();
    window_.reset();
  }

  tl::expected<void, glc::ContextError> ensure_current() override {
    // EGL keeps a current context per client API, and windows may differ in theirs.
    eglBindAPI(api_);
    if (eglGetCurrentContext() == context_) return {};
    if (!eglMakeCurrent(display_->egl, surface_, surface_, context_))
      return tl::unexpected(glc::context_error("GLCanvas: Error making context current: " + egl_error_text()));
    return {};
  }
  tl::expected<void, glc::ContextError> swap_buffers() override {
    window_->pre_present_notify();
    if (!eglSwapBuffers(display_->egl, surface_))
      return tl::unexpected(glc::context_error("GLCanvas: Error swapping buffers: " + egl_error_text()));
    return {};
  }
  // An X11 window surface follows the window's size by itself; a Wayland one takes the
  // size of the next frame from its wl_egl_window.
  tl::expected<void, glc::ContextError> resize(std::uint32_t width, std::uint32_t height) override {
    if (egl_window_) wl_egl_window_resize(egl_window_, static_cast<int>(width), static_cast<int>(height), 0, 0);
    return ensure_current();
  }
  void* get_proc_address(const char* name) override { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

  std::shared_ptr<EglDisplay> display_;
  EGLenum api_ = EGL_OPENGL_ES_API;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
  wl_egl_window* egl_window_ = nullptr;
  std::shared_ptr<NativeWindow> window_;
};

// The EGL display of a Wayland connection, made on first use.
tl::expected<std::shared_ptr<EglDisplay>, std::string> wayland_display(wl_display* connection) {
  static std::vector<std::weak_ptr<EglDisplay>> displays;
  std::erase_if(displays, [](const std::weak_ptr<EglDisplay>& d) { return d.expired(); });
  for (const auto& weak : displays)
    if (auto display = weak.lock(); display->wayland == connection) return display;
  auto display = std::make_shared<EglDisplay>();
  display->wayland = connection;
  display->egl = eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR, connection, nullptr);
  if (display->egl == EGL_NO_DISPLAY) return tl::unexpected(egl_error_text());
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display->egl, &major, &minor)) {
    const std::string error = egl_error_text();
    display->egl = EGL_NO_DISPLAY;
    return tl::unexpected(error);
  }
  displays.push_back(display);
  return display;
}

// One context attempt: the API to bind and the version attributes.
struct ContextRequest {
  EGLenum api = EGL_OPENGL_ES_API;
  std::optional<std::pair<int, int>> version;
  const char* name = "OpenGL ES";
};

// The highest OpenGL ES major version the configuration can render.
std::optional<std::pair<int, int>> es_version_of(EGLint renderable) {
  if (renderable & EGL_OPENGL_ES3_BIT) return std::pair{3, 0};
  if (renderable & EGL_OPENGL_ES2_BIT) return std::pair{2, 0};
  return std::nullopt;
}

ContextRequest first_request(const std::optional<RequestedOpenGLVersion>& requested, EGLint renderable) {
  if (!requested) return {EGL_OPENGL_ES_API, std::pair{2, 0}, "OpenGL ES"};
  auto version = requested->version ? std::optional<std::pair<int, int>>(std::pair{int{requested->version->first},
                                                                                   int{requested->version->second}})
                                    : std::nullopt;
  if (requested->kind == RequestedOpenGLVersion::Kind::opengles)
    return {EGL_OPENGL_ES_API, version ? version : es_version_of(renderable), "OpenGL ES"};
  return {EGL_OPENGL_API, version, "OpenGL"};
}

// The library's own choice: EGL's default API, OpenGL ES, at the newest version the
// configuration renders; desktop OpenGL only where it renders no OpenGL ES 2 or later.
ContextRequest default_request(EGLint renderable) {
  if (const auto version = es_version_of(renderable)) return {EGL_OPENGL_ES_API, version, "OpenGL ES"};
  if (renderable & EGL_OPENGL_BIT) return {EGL_OPENGL_API, std::nullopt, "OpenGL"};
  return {EGL_OPENGL_ES_API, std::nullopt, "OpenGL ES"};
}

EGLContext create_context(EGLDisplay display, EGLConfig config, const ContextRequest& request) {
  if (!eglBindAPI(request.api)) return EGL_NO_CONTEXT;
  std::vector<EGLint> attributes;
  if (request.version) {
    attributes = {EGL_CONTEXT_MAJOR_VERSION, request.version->first, EGL_CONTEXT_MINOR_VERSION, request.version->second};
  }
  attributes.push_back(EGL_NONE);
  return eglCreateContext(display, config, EGL_NO_CONTEXT, attributes.data());
}

PlatformError display_error(const std::string& handle, const std::string& error) {
  return PlatformError::other(
      fmt::format("Error creating OpenGL display ({}) with the GL context library: {}", handle, error));
}

}  // namespace

RendererResult GLContextCanvasRenderer::new_suspended(
    const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>& api) {
  std::optional<RequestedOpenGLVersion> version;
  if (api) {
    auto converted = i_tarno_core::graphics::try_opengl_version(*api);
    if (!converted) return tl::unexpected(std::move(converted).error());
    version = *converted;
  }
  return std::make_unique<GLContextCanvasRenderer>(std::move(version));
}

GLContextCanvasRenderer::~GLContextCanvasRenderer() { (void)suspend(); }

tl::expected<bool, PlatformError> GLContextCanvasRenderer::render(i_tarno_core::window::Window&) {
  if (!resumed_) return false;
  if (auto rendered = renderer_->render(); !rendered) return tl::unexpected(std::move(rendered).error());
  ++presented_frames_;
  return false;
}

tl::expected<void, PlatformError> GLContextCanvasRenderer::suspend() {
  if (!resumed_) return {};
  resumed_ = false;
  context_api_.clear();
  return renderer_->clear_graphics_context();
}

tl::expected<std::shared_ptr<NativeWindow>, PlatformError> GLContextCanvasRenderer::resume(
    const std::shared_ptr<NativeVideo>& video, WindowAttributes attributes, std::weak_ptr<DesktopWindowAdapter>) {
  if (resumed_) {
    if (auto dropped = suspend(); !dropped) return tl::unexpected(std::move(dropped).error());
  }
  const bool wayland = video->is_wayland();
  std::shared_ptr<EglDisplay> display;
  std::string handle;
  std::shared_ptr<NativeWindow> window;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (wayland) {
    // The display is the one of the window library's connection, which it hands out only
    // with a window; a Wayland window has no visual to match, so the window comes first.
    auto created = NativeWindow::create(video, attributes);
    if (!created) return tl::unexpected(display_error("Wayland", created.error()));
    window = std::move(*created);
    if (!SDL_GetWindowWMInfo(window->sdl(), &info) || info.subsystem != SDL_SYSWM_WAYLAND)
      return tl::unexpected(display_error("Wayland", "the window library gives no Wayland display: " + std::string(SDL_GetError())));
    handle = fmt::format("Wayland display {}", fmt::ptr(info.info.wl.display));
    auto made = wayland_display(info.info.wl.display);
    if (!made) return tl::unexpected(display_error(handle, made.error()));
    display = std::move(*made);
  } else {
    // An X connection of the glue's own to the server SDL talks to.
    display = std::make_shared<EglDisplay>();
    display->x = XOpenDisplay(nullptr);
    if (!display->x) return tl::unexpected(display_error("X11", "the X server cannot be reached"));
    // A server gone ends the loop through SDL's connection, not the process through this one.
    keep_x_failure_in_process(display->x);
    handle = fmt::format("X11 display \"{}\"", DisplayString(display->x));
    display->egl = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_EXT, display->x, nullptr);
    if (display->egl == EGL_NO_DISPLAY) return tl::unexpected(display_error(handle, egl_error_text()));
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display->egl, &major, &minor)) {
      const std::string error = egl_error_text();
      display->egl = EGL_NO_DISPLAY;
      return tl::unexpected(display_error(handle, error));
    }
  }

  // Every configuration of the template, then the reduction over them.
  std::vector<EGLint> wanted = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER,
                                EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
                                // No API constraint (the query's default would ask for OpenGL ES 1).
                                EGL_RENDERABLE_TYPE, 0};
  wanted.insert(wanted.end(), config_extra().begin(), config_extra().end());
  wanted.push_back(EGL_NONE);
  EGLint count = 0;
  if (!eglChooseConfig(display->egl, wanted.data(), nullptr, 0, &count))
    return tl::unexpected(display_error(handle, egl_error_text()));
  std::vector<EGLConfig> configs(static_cast<std::size_t>(std::max(count, 0)));
  if (count > 0 && !eglChooseConfig(display->egl, wanted.data(), configs.data(), count, &count))
    return tl::unexpected(display_error(handle, egl_error_text()));
  configs.resize(static_cast<std::size_t>(std::max(count, 0)));
  std::vector<GLConfigTraits> traits;
  traits.reserve(configs.size());
  for (EGLConfig config : configs) {
    EGLint samples = 0, visual = 0, alpha = 0;
    eglGetConfigAttrib(display->egl, config, EGL_SAMPLES, &samples);
    eglGetConfigAttrib(display->egl, config, EGL_NATIVE_VISUAL_ID, &visual);
    // A Wayland compositor blends by the buffer's alpha; an X11 window shows what lies
    // beneath through a visual with an alpha channel.
    eglGetConfigAttrib(display->egl, config, EGL_ALPHA_SIZE, &alpha);
    bool transparent = wayland && alpha > 0;
    XVisualInfo wanted_visual{};
    wanted_visual.visualid = static_cast<VisualID>(visual);
    int visuals = 0;
    if (!wayland) {
      if (XVisualInfo* visual_info = XGetVisualInfo(display->x, VisualIDMask, &wanted_visual, &visuals)) {
        transparent = visuals > 0 && visual_info->depth == 32;
        XFree(visual_info);
      }
    }
    traits.push_back({transparent, static_cast<std::uint8_t>(samples)});
  }
  const std::optional<std::size_t> chosen = choose_gl_config(traits);
  if (!chosen) return tl::unexpected(display_error(handle, "Could not find any matching GL configuration"));
  const EGLConfig config = configs[*chosen];
  EGLint visual = 0, renderable = 0;
  eglGetConfigAttrib(display->egl, config, EGL_NATIVE_VISUAL_ID, &visual);
  eglGetConfigAttrib(display->egl, config, EGL_RENDERABLE_TYPE, &renderable);

  // On X11 the native window with the configuration's visual, and its handle.
  ::Window x_window = 0;
  if (!wayland) {
    if (!traits[*chosen].supports_transparency) attributes.transparent = false;
    if (visual != 0) SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(visual).c_str());
    auto created = NativeWindow::create(video, attributes);
    SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
    if (!created) return tl::unexpected(display_error(handle, created.error()));
    window = std::move(*created);
    if (!SDL_GetWindowWMInfo(window->sdl(), &info) || info.subsystem != SDL_SYSWM_X11)
      return tl::unexpected(PlatformError::other(fmt::format(
          "Failed to retrieve a window handle while creating an OpenGL display: {}", std::string(SDL_GetError()))));
    x_window = info.info.x11.window;
  } else if (!info.info.wl.surface) {
    return tl::unexpected(PlatformError::other(
        "Failed to retrieve a window handle while creating an OpenGL display: the window has no Wayland surface"));
  }

  // The context: the requested API, then the library's own choice.
  auto context = std::make_unique<OpenGLContext>(display);
  context->window_ = window;
  ContextRequest request = first_request(requested_opengl_version_, renderable);
  context->context_ = create_context(display->egl, config, request);
  if (context->context_ == EGL_NO_CONTEXT) {
    request = default_request(renderable);
    context->context_ = create_context(display->egl, config, request);
  }
  if (context->context_ == EGL_NO_CONTEXT)
    return tl::unexpected(PlatformError::other("Cannot create OpenGL context: " + egl_error_text()));
  context->api_ = request.api;

  // The surface of the window's size.
  const i_tarno_core::item_rendering::PhysicalSize size = window->inner_size();
  if (size.width == 0)
    return tl::unexpected(PlatformError::other(
        fmt::format("Attempting to create an OpenGL window surface with an invalid width: {}", size.width)));
  if (size.height == 0)
    return tl::unexpected(PlatformError::other(
        fmt::format("Attempting to create an OpenGL window surface with an invalid height: {}", size.height)));
  if (wayland) {
    context->egl_window_ = wl_egl_window_create(info.info.wl.surface, static_cast<int>(size.width),
                                                static_cast<int>(size.height));
    if (!context->egl_window_)
      return tl::unexpected(PlatformError::other("Error creating OpenGL Window surface: no Wayland EGL window"));
    context->surface_ = eglCreatePlatformWindowSurfaceEXT(display->egl, config, context->egl_window_, nullptr);
  } else {
    context->surface_ = eglCreatePlatformWindowSurfaceEXT(display->egl, config, &x_window, nullptr);
  }
  if (context->surface_ == EGL_NO_SURFACE)
    return tl::unexpected(PlatformError::other("Error creating OpenGL Window surface: " + egl_error_text()));

  // Current, then one vertical blank per swap where the server has them.
  if (!eglMakeCurrent(display->egl, context->surface_, context->surface_, context->context_))
    return tl::unexpected(PlatformError::other(
        "GLCanvas Renderer: Failed to make newly created OpenGL context current: " + egl_error_text()));
  (void)eglSwapInterval(display->egl, 1);

  // The renderer takes the context and makes its canvas over it.
  if (auto attached = renderer_->set_opengl_context(std::move(context)); !attached)
    return tl::unexpected(std::move(attached).error());
  resumed_ = true;
  context_api_ = request.name;
  return window;
}

namespace test_hooks {
void set_gl_config_extra(std::vector<std::int32_t> attribute_pairs) { config_extra() = std::move(attribute_pairs); }
}  // namespace test_hooks

}  // namespace i_tarno_backend_desktop
