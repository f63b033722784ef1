// The GL canvas renderer on a GBM surface.
#include "backends/linuxkms/renderer/renderer_chain.h"

namespace i_tarno_backend_linuxkms::renderer {

RendererResult glcanvas_renderer(const drmoutput::DeviceOpener&, const std::optional<i_tarno_core::graphics::RequestedGraphicsAPI>&) {
  return tl::unexpected(PlatformError("The GL canvas renderer is not available in this build"));
}

}  // namespace i_tarno_backend_linuxkms::renderer
