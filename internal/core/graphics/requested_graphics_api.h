// The graphics API an application asks the windowing backend for before a window exists,
// handed on to the renderer it builds; OpenGL renderers accept only OpenGL requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <tl/expected.hpp>

#include "core/context/platform.h"

namespace i_tarno_core::graphics {

// (major, minor); absent: any version.
using OpenGLVersionPair = std::optional<std::pair<std::uint8_t, std::uint8_t>>;

struct RequestedOpenGLVersion {
  enum class Kind : std::uint8_t { opengl, opengles };
  Kind kind = Kind::opengl;
  OpenGLVersionPair version;
  friend bool operator==(const RequestedOpenGLVersion&, const RequestedOpenGLVersion&) = default;
};

struct MetalApi {
  friend bool operator==(MetalApi, MetalApi) = default;
};
struct VulkanApi {
  friend bool operator==(VulkanApi, VulkanApi) = default;
};
struct Direct3DApi {
  friend bool operator==(Direct3DApi, Direct3DApi) = default;
};
using RequestedGraphicsAPI = std::variant<RequestedOpenGLVersion, MetalApi, VulkanApi, Direct3DApi>;

// The OpenGL version of an OpenGL request; the other APIs fail with "<API> rendering is
// not supported with an OpenGL renderer".
tl::expected<RequestedOpenGLVersion, context::PlatformError> try_opengl_version(const RequestedGraphicsAPI& request);

// Why a Skia renderer named by a backend's renderer name ("skia-opengl", "skia-webgpu",
// "skia-software") cannot be made: the request it would refuse first, so that this reason
// leads the backend's fallback chain; else that this build has no Skia renderer.
context::PlatformError skia_variant_error(std::string_view name, const std::optional<RequestedGraphicsAPI>& request);

// "OpenGL(OpenGLES(Some((3, 0))))", "Metal"; `alternate` puts each payload on its own
// indented line.
std::string debug_string(const RequestedOpenGLVersion& version, bool alternate = false);
std::string debug_string(const RequestedGraphicsAPI& request, bool alternate = false);

}  // namespace i_tarno_core::graphics
