// Trying the renderers in order and naming them.
#include "backends/linuxkms/renderer/renderer_chain.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backends/linuxkms/display/swdisplay/swdisplay.h"
#include "backends/linuxkms/renderer/sw.h"

namespace i_tarno_backend_linuxkms::renderer {

using i_tarno_core::context::PlatformError;

using i_tarno_core::graphics::RequestedGraphicsAPI;

namespace {

// Picks a renderer by calling factories of one shared signature in table order until one succeeds.
// `factory_for_name` maps a name either to a single factory or to a function that walks a table
// through `try_renderers`. Failures are gathered as text along the way and returned as one error
// only when the whole table is exhausted. This factory closes each table and always fails.
RendererResult no_renderers(const drmoutput::DeviceOpener&, const std::optional<RequestedGraphicsAPI>&) {
  return tl::unexpected(PlatformError("No renderers configured."));
}

// The order is the preference. The empty name marks the closing entry, which `try_renderers`
// reports without a renderer name.
constexpr ChainEntry chain[] = {
    {"Skia", skia_renderer},
    {"GLCanvas", glcanvas_renderer},
    {"Software", software_renderer},
    {"", no_renderers},
};

// A Skia renderer by name: its refusal, or the missing Skia library, leads the errors of the
// chain that then goes on without Skia.
template <const char* name>
RendererResult named_skia_then_glcanvas_then_software(const drmoutput::DeviceOpener& opener,
                                                      const std::optional<RequestedGraphicsAPI>& api) {
  // `RendererFactory` is a plain function pointer, so the lambda cannot capture. The name comes in
  // as a template argument instead, and each name gets its own static table.
  static constexpr ChainEntry named_chain[] = {
      {"Skia", [](const drmoutput::DeviceOpener&, const std::optional<RequestedGraphicsAPI>& requested) -> RendererResult {
         return tl::unexpected(i_tarno_core::graphics::skia_variant_error(name, requested));
       }},
      {"GLCanvas", glcanvas_renderer},
      {"Software", software_renderer},
      {"", no_renderers},
  };
  return try_renderers(named_chain, opener, api);
}

// Named arrays, because a string literal cannot itself be a template argument.
constexpr char skia_opengl[] = "skia-opengl";
constexpr char skia_software[] = "skia-software";

}  // namespace

RendererResult skia_renderer(const drmoutput::DeviceOpener&, const std::optional<RequestedGraphicsAPI>&) {
  return tl::unexpected(PlatformError("The Skia renderer is not available in this build"));
}

RendererResult software_renderer(const drmoutput::DeviceOpener& opener, const std::optional<RequestedGraphicsAPI>&) {
  // Pairs the caller's DRM opener with a second one for framebuffer devices, which opens the path
  // itself.
  display::swdisplay::SoftwareDeviceOpener software{opener, [](const std::string& path)
      -> tl::expected<std::shared_ptr<display::swdisplay::FramebufferDevice>, PlatformError> {
        // `O_NOCTTY` keeps a terminal path from becoming the controlling terminal, and `O_CLOEXEC`
        // keeps the descriptor out of programs started later.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return tl::unexpected(PlatformError(fmt::format("Error opening device {}: {}", path, std::strerror(errno))));
        return display::swdisplay::system_framebuffer_device(fd);
      }};
  auto adapter = SoftwareRendererAdapter::make(software);
  if (!adapter) return tl::unexpected(adapter.error());
  return std::move(*adapter);
}

std::span<const ChainEntry> default_chain() { return chain; }

RendererResult try_renderers(std::span<const ChainEntry> entries, const drmoutput::DeviceOpener& opener,
                             const std::optional<RequestedGraphicsAPI>& api) {
  std::vector<std::string> errors;
  for (const ChainEntry& entry : entries) {
    RendererResult made = entry.factory(opener, api);
    // The first success ends the walk and discards the errors gathered so far, so a fallback is
    // not reported here.
    if (made) return made;
    if (entry.name.empty()) errors.emplace_back("No renderers configured.");
    else errors.push_back(fmt::format("Error from {} renderer: {}", entry.name, made.error().to_string()));
  }
  // If the whole default chain fails, the text has the heading, one line each for Skia, GLCanvas
  // and Software, and then "No renderers configured."
  return tl::unexpected(PlatformError(
      fmt::format("Could not initialize any renderer for LinuxKMS backend.\n{}", fmt::join(errors, "\n"))));
}

RendererResult try_skia_then_glcanvas_then_software(const drmoutput::DeviceOpener& opener,
                                                    const std::optional<RequestedGraphicsAPI>& api) {
  return try_renderers(chain, opener, api);
}

// Names match exactly, so "GLCanvas" with capitals counts as unknown and gets the warning and the
// default chain.
RendererFactory factory_for_name(const std::optional<std::string>& name) {
  if (!name) return try_skia_then_glcanvas_then_software;
  // These two names give the bare factory with no fallback: if "glcanvas" fails, the software
  // renderer is not tried. The Skia names below do go on to the other renderers.
  if (*name == "glcanvas") return glcanvas_renderer;
  if (*name == "software") return software_renderer;
  if (*name == skia_opengl) return named_skia_then_glcanvas_then_software<skia_opengl>;
  if (*name == skia_software) return named_skia_then_glcanvas_then_software<skia_software>;
  std::fputs(fmt::format("tarno linuxkms backend: unrecognized renderer {}, falling back default\n", *name).c_str(), stderr);
  return try_skia_then_glcanvas_then_software;
}

}  // namespace i_tarno_backend_linuxkms::renderer
