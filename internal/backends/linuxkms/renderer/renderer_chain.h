// The renderers the full-screen backend can draw with, by name, and the chain it tries when
// none is named: Skia (not in this build), the GL canvas renderer on GBM, then the software
// renderer. The first that can be made on the machine is kept; when none can, every
// failure is reported together.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include "backends/linuxkms/drmoutput/drmoutput.h"
#include "backends/linuxkms/fullscreenwindowadapter.h"
#include "core/graphics/requested_graphics_api.h"

namespace i_tarno_backend_linuxkms::renderer {

using RendererResult =
    tl::expected<std::unique_ptr<fullscreenwindowadapter::FullscreenRenderer>, i_tarno_core::context::PlatformError>;
using RendererFactory = RendererResult (*)(const drmoutput::DeviceOpener& opener,
                                           const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>& api);

struct ChainEntry {
  // Empty for the closing entry, which always fails.
  std::string_view name;
  RendererFactory factory;
};

RendererResult skia_renderer(const drmoutput::DeviceOpener& opener,
                             const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>& api);
RendererResult glcanvas_renderer(const drmoutput::DeviceOpener& opener,
                                 const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>& api);
RendererResult software_renderer(const drmoutput::DeviceOpener& opener,
                                 const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>& api);

// Skia, GLCanvas, Software, then the closing entry.
std::span<const ChainEntry> default_chain();
RendererResult try_renderers(std::span<const ChainEntry> chain, const drmoutput::DeviceOpener& opener,
                             const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>& api);
RendererResult try_skia_then_glcanvas_then_software(const drmoutput::DeviceOpener& opener,
                                                    const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>& api);

// The factory of a renderer name; an unknown name warns on standard error and gives the
// chain. None (no name) gives the chain too.
RendererFactory factory_for_name(const std::optional<std::string>& name);

}  // namespace i_tarno_backend_linuxkms::renderer
