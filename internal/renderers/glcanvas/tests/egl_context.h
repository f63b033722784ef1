// A real OpenGL ES (or desktop OpenGL) context for the tests: EGL's surfaceless platform
// with a pbuffer of the window's size (Mesa's software rasteriser when no GPU is there),
// behind the renderer's context interface. `make` answers none, with the reason, when no display can be made.
#pragma once

#include <epoxy/egl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "renderers/glcanvas/opengl.h"

namespace i_tarno_renderer_glcanvas::testing {

// The client API the context is made for: OpenGL ES 2, or desktop OpenGL in Mesa's
// compatibility profile or a 3.2 core profile.
enum class ClientApi : std::uint8_t { opengl_es, opengl_compatibility, opengl_core };

// The switch has no default, so the compiler can warn when a new enumerator lacks a name; the
// empty string after it only serves values outside the enumeration.
inline const char* name_of(ClientApi api) {
  switch (api) {
    case ClientApi::opengl_es: return "OpenGL ES";
    case ClientApi::opengl_compatibility: return "OpenGL compatibility profile";
    case ClientApi::opengl_core: return "OpenGL core profile";
  }
  return "";
}

// Tallies of what the code under test asked of the context. They sit behind a shared pointer so
// that a test can keep its own handle and read them while something else owns the context.
struct EglCounters {
  int swaps = 0;
  int resizes = 0;
  // Counts each call to `ensure_current`, also when nothing had to be bound. `make` already
  // accounts for one, and a successful `resize` adds another.
  int make_current = 0;
};

class EglContext final : public OpenGLInterface {
 public:
  // Each step depends on the one before: display, configuration, bound API, context, surface,
  // binding. On success the context is already current on the calling thread, so GL calls may
  // follow at once.
  static tl::expected<std::unique_ptr<EglContext>, std::string> make(std::uint32_t width, std::uint32_t height,
                                                                      std::shared_ptr<EglCounters> counters = {},
                                                                      ClientApi api = ClientApi::opengl_es,
                                                                      EGLint stencil_bits = 8) {
    // The last argument 0 keeps a value the environment already sets. It has to come before the
    // display is initialised, when Mesa picks its driver.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return tl::unexpected(std::string("no EGL surfaceless display"));
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return tl::unexpected(std::string("EGL cannot be initialised"));
    const bool es = api == ClientApi::opengl_es;
    // Name and value pairs closed by EGL_NONE. The sizes are minimums, so `stencil_bits` of 0 asks
    // for no stencil buffer but does not rule one out.
    const EGLint attributes[] = {EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT, EGL_RED_SIZE,     8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE,       8,               EGL_ALPHA_SIZE,   8, EGL_STENCIL_SIZE, stencil_bits,
                                 EGL_RENDERABLE_TYPE, es ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // A search that matches nothing still counts as a success in EGL, so the count needs its own
    // check.
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count == 0) {
      return tl::unexpected("no EGL configuration with RGBA8 and " + std::to_string(stencil_bits) + " stencil bits");
    }
    // The bound API is per-thread state that decides which kind of context `eglCreateContext`
    // makes, so it must be set before that call.
    if (!eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) {
      return tl::unexpected(std::string("EGL cannot bind the API for ") + name_of(api));
    }
    std::vector<EGLint> context_attributes;
    if (api == ClientApi::opengl_es) context_attributes = {EGL_CONTEXT_CLIENT_VERSION, 2};
    if (api == ClientApi::opengl_compatibility) {
      context_attributes = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT};
    }
    if (api == ClientApi::opengl_core) {
      context_attributes = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT};
    }
    context_attributes.push_back(EGL_NONE);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes.data());
    if (context == EGL_NO_CONTEXT) return tl::unexpected(std::string("no ") + name_of(api) + " context");
    // From here the object owns the context, and the failure returns below destroy it through the
    // destructor. The constructor is private, which rules out `std::make_unique`.
    std::unique_ptr<EglContext> made(new EglContext(display, config, context, std::move(counters)));
    if (!made->make_surface(width, height)) return tl::unexpected(std::string("no pbuffer surface"));
    if (!made->ensure_current()) return tl::unexpected(std::string("the context cannot be made current"));
    return made;
  }
  // The context is released first, because EGL puts off destroying a context or surface that is
  // still current. The display stays initialised: EGL hands the same one to equal requests, so
  // other contexts may be using it.
  ~EglContext() override {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // There is no surface when `make_surface` failed, in `make` or in `resize`.
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    eglDestroyContext(display_, context_);
  }

  tl::expected<void, ContextError> ensure_current() override {
    ++counters_->make_current;
    // The surface is compared as well as the context, since `resize` replaces the surface while
    // the context stays the same.
    if (eglGetCurrentContext() == context_ && eglGetCurrentSurface(EGL_DRAW) == surface_) return {};
    if (!eglMakeCurrent(display_, surface_, surface_, context_)) return tl::unexpected(context_error("eglMakeCurrent failed"));
    return {};
  }
  // A pbuffer has nothing to present, so only the call is counted, and the drawn pixels stay where
  // they are for reading back.
  tl::expected<void, ContextError> swap_buffers() override {
    ++counters_->swaps;
    return {};
  }
  tl::expected<void, ContextError> resize(std::uint32_t width, std::uint32_t height) override {
    ++counters_->resizes;
    // A pbuffer cannot grow: a new one replaces it, its pixels lost as a window's would be.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(display_, surface_);
    surface_ = EGL_NO_SURFACE;
    if (!make_surface(width, height)) return tl::unexpected(context_error("no pbuffer surface"));
    // The context was released above, so this binds it again, now to the new surface.
    return ensure_current();
  }
  void* get_proc_address(const char* name) override { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

 private:
  // Null counters are replaced by a private set, so the methods can increment without a check.
  EglContext(EGLDisplay display, EGLConfig config, EGLContext context, std::shared_ptr<EglCounters> counters)
      : display_(display), config_(config), context_(context),
        counters_(counters ? std::move(counters) : std::make_shared<EglCounters>()) {}
  bool make_surface(std::uint32_t width, std::uint32_t height) {
    const EGLint attributes[] = {EGL_WIDTH, static_cast<EGLint>(width), EGL_HEIGHT, static_cast<EGLint>(height), EGL_NONE};
    // Uses the configuration the context was made with, as a surface must be compatible with its
    // context to be bound to it.
    surface_ = eglCreatePbufferSurface(display_, config_, attributes);
    return surface_ != EGL_NO_SURFACE;
  }

  EGLDisplay display_;
  EGLConfig config_;
  EGLContext context_;
  EGLSurface surface_ = EGL_NO_SURFACE;
  std::shared_ptr<EglCounters> counters_;
};

}  // namespace i_tarno_renderer_glcanvas::testing
