// The software renderer full-screen on a software display: each frame is drawn straight
// into the display's back buffer in its pixel format, redrawing only what changed when
// the buffer's age allows, then presented. Also the display rotation every adapter
// applies, parsed from TARNO_KMS_ROTATION.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "backends/linuxkms/display/display.h"
#include "backends/linuxkms/display/swdisplay/swdisplay.h"
#include "backends/linuxkms/fullscreenwindowadapter.h"
#include "renderers/software/api/software_renderer.h"

namespace i_tarno_backend_linuxkms::renderer {

// "0", "90", "180" or "270", with an optional "+".
tl::expected<i_tarno_renderer_software::RenderingRotation, i_tarno_core::context::PlatformError> rotation_from_text(
    std::string_view text);

class SoftwareRendererAdapter final : public fullscreenwindowadapter::FullscreenRenderer {
 public:
  // Picks the display with the formats the renderer draws; announces itself on standard
  // error.
  static tl::expected<std::unique_ptr<SoftwareRendererAdapter>, i_tarno_core::context::PlatformError> make(
      const display::swdisplay::SoftwareDeviceOpener& opener);
  // Over a display already made.
  static std::unique_ptr<SoftwareRendererAdapter> make_on(std::shared_ptr<display::SoftwareBufferDisplay> display);

  i_tarno_core::item_rendering::RendererSealed& as_core_renderer() override { return renderer_; }
  // Never asks for another render.
  tl::expected<bool, i_tarno_core::context::PlatformError> render_and_present(
      i_tarno_renderer_software::RenderingRotation rotation) override;
  i_tarno_core::item_rendering::PhysicalSize size() override { return size_; }

  i_tarno_renderer_software::SoftwareRenderer& software() { return renderer_; }

 private:
  explicit SoftwareRendererAdapter(std::shared_ptr<display::SoftwareBufferDisplay> display);

  i_tarno_renderer_software::SoftwareRenderer renderer_;
  std::shared_ptr<display::SoftwareBufferDisplay> display_;
  std::shared_ptr<display::Presenter> presenter_;
  i_tarno_core::item_rendering::PhysicalSize size_;
};

// The formats the software renderer draws, in order of preference.
inline constexpr display::PixelFormat software_formats[] = {display::xrgb8888, display::argb8888, display::bgra8888,
                                                            display::rgb565};

}  // namespace i_tarno_backend_linuxkms::renderer
