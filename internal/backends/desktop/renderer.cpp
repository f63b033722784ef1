/*
 * Picks the renderer for a desktop window: one first choice made from the name and the requested
 * API, then a fixed fallback chain when that choice fails. Each candidate is a small function
 * returning either a suspended renderer or an error, so trying one needs no native window. The GL
 * candidate goes through a replaceable factory held for the life of the process, so a replacement
 * affects later choices, not renderers already made.
 */
#include "backends/desktop/renderer.h"

#include <fmt/format.h>

#include <cstdio>

#include "backends/desktop/gl_glue.h"
#include "backends/desktop/software_glue.h"

namespace i_tarno_backend_desktop {

using i_tarno_core::context::PlatformError;
using i_tarno_core::graphics::RequestedGraphicsAPI;
using RequestedApi = std::optional<RequestedGraphicsAPI>;

namespace {

GLCanvasGlueFactory& gl_canvas_factory() {
  static GLCanvasGlueFactory factory;
  return factory;
}

RendererResult failure(std::string_view message) { return tl::unexpected(PlatformError::other(std::string(message))); }

RendererResult software(const RequestedApi& api) {
  if (api) return failure("The software renderer doesn't support a graphics API selection");
  return DesktopSoftwareRenderer::new_suspended();
}

RendererResult gl_canvas(const RequestedApi& api) {
  // An empty factory means the built-in renderer, so registering an empty function is how a
  // replacement is undone.
  if (!gl_canvas_factory()) return GLContextCanvasRenderer::new_suspended(api);
  return gl_canvas_factory()(api);
}

// The Skia glue the requested API picks. Skia cannot be built here, so only the errors that
// do not depend on it remain; with no API the default renderer is the software one.
RendererResult skia_for_api(const RequestedApi& api) {
  if (api && std::holds_alternative<i_tarno_core::graphics::MetalApi>(*api))
    return failure("Metal rendering requested but this is only supported on Apple platforms");
  if (api && std::holds_alternative<i_tarno_core::graphics::Direct3DApi>(*api))
    return failure("Direct3D rendering requested but this is only supported on Windows");
  return failure("The Skia renderer is not available in this build");
}

}  // namespace

void register_gl_canvas_glue(GLCanvasGlueFactory factory) { gl_canvas_factory() = std::move(factory); }

RendererResult choose_renderer(const std::optional<std::string>& renderer_name, const RequestedApi& api) {
  // The lambda gathers every first choice into one result, because its error is still needed after
  // the fallbacks have run.
  RendererResult first = [&]() -> RendererResult {
    if (!renderer_name) {
      if (!api) return software(api);
      return skia_for_api(api);
    }
    const std::string& name = *renderer_name;
    if (name == "gl" || name == "glcanvas") return gl_canvas(api);
    if (name == "sw" || name == "software") return software(api);
    if (name == "skia") return skia_for_api(api);
    if (name == "skia-opengl" || name == "skia-webgpu" || name == "skia-software")
      return tl::unexpected(i_tarno_core::graphics::skia_variant_error(name, api));
    std::fprintf(stderr, "tarno desktop: unrecognized renderer %s, falling back to Software\n", name.c_str());
    return DesktopSoftwareRenderer::new_suspended();
  }();
  // With name "sw" and an API requested, software refuses, Skia fails, GL gets the API, and
  // software refuses again. If GL fails too, the error returned carries the first refusal.
  if (first) return first;
  if (auto chained = skia_for_api(api)) return chained;
  if (auto chained = gl_canvas(api)) return chained;
  if (auto chained = software(api)) return chained;
  return tl::unexpected(PlatformError::other(
      fmt::format("Desktop backend failed to find a suitable renderer: {}", first.error().to_string())));
}

}  // namespace i_tarno_backend_desktop
