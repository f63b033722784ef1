/*
 * Checks a requested graphics API against what a renderer can take, and formats requests as nested
 * debug text. The Skia error reuses the OpenGL check, so both word the refusal of another API
 * alike. The text is built from the inside out, version pair, then API kind, then request, with
 * one helper wrapping each layer.
 */
#include "core/graphics/requested_graphics_api.h"

#include <fmt/format.h>

namespace i_tarno_core::graphics {

namespace {

// A variant name with one payload, in the plain or the alternate form.
std::string tuple(std::string_view name, const std::string& payload, bool alternate) {
  if (!alternate) return fmt::format("{}({})", name, payload);
  std::string indented;
  // Each line break in the payload gains four spaces, so nested text moves one level deeper per
  // wrapper: a version number starts at column 4 in its pair, 8 inside Some, 12 inside the kind
  // and 16 inside the request. The payload's first line is indented by the format string below.
  for (char c : payload) {
    indented += c;
    if (c == '\n') indented += "    ";
  }
  return fmt::format("{}(\n    {},\n)", name, indented);
}

std::string pair_text(const OpenGLVersionPair& pair, bool alternate) {
  if (!pair) return "None";
  if (!alternate) return fmt::format("Some(({}, {}))", pair->first, pair->second);
  return tuple("Some", fmt::format("(\n    {},\n    {},\n)", pair->first, pair->second), true);
}

}  // namespace

tl::expected<RequestedOpenGLVersion, context::PlatformError> try_opengl_version(const RequestedGraphicsAPI& request) {
  // One overload per alternative and no catch-all, so a new API type does not compile here until
  // it has its own answer.
  struct Visitor {
    tl::expected<RequestedOpenGLVersion, context::PlatformError> operator()(const RequestedOpenGLVersion& v) const {
      return v;
    }
    tl::expected<RequestedOpenGLVersion, context::PlatformError> operator()(MetalApi) const {
      return tl::unexpected(context::PlatformError::other("Metal rendering is not supported with an OpenGL renderer"));
    }
    tl::expected<RequestedOpenGLVersion, context::PlatformError> operator()(VulkanApi) const {
      return tl::unexpected(context::PlatformError::other("Vulkan rendering is not supported with an OpenGL renderer"));
    }
    tl::expected<RequestedOpenGLVersion, context::PlatformError> operator()(Direct3DApi) const {
      return tl::unexpected(
          context::PlatformError::other("Direct3D rendering is not supported with an OpenGL renderer"));
    }
  };
  return std::visit(Visitor{}, request);
}

context::PlatformError skia_variant_error(std::string_view name, const std::optional<RequestedGraphicsAPI>& request) {
  // An OpenGL request passes this test and ends at the last return, as does any name when there is
  // no request.
  if (request && name == "skia-opengl") {
    if (auto version = try_opengl_version(*request); !version) return std::move(version).error();
  }
  if (request && name == "skia-webgpu") return context::PlatformError::other("Skia with WebGPU doesn't support non-WebGPU graphics API");
  if (request && name == "skia-software")
    return context::PlatformError::other("The Skia software renderer doesn't support a graphics API selection");
  return context::PlatformError::other("The Skia renderer is not available in this build");
}

std::string debug_string(const RequestedOpenGLVersion& version, bool alternate) {
  const char* name = version.kind == RequestedOpenGLVersion::Kind::opengl ? "OpenGL" : "OpenGLES";
  return tuple(name, pair_text(version.version, alternate), alternate);
}

std::string debug_string(const RequestedGraphicsAPI& request, bool alternate) {
  // The case numbers follow the order of the alternatives in RequestedGraphicsAPI; one added at
  // the end would print as Direct3D.
  switch (request.index()) {
    case 0: return tuple("OpenGL", debug_string(std::get<0>(request), alternate), alternate);
    case 1: return "Metal";
    case 2: return "Vulkan";
    default: return "Direct3D";
  }
}

}  // namespace i_tarno_core::graphics
