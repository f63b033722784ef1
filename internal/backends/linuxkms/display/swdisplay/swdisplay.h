// The software displays: DRM dumb buffers on a KMS output, triple-buffered and shown by
// page flips, or the legacy framebuffer device with a RAM back buffer copied in after each
// frame. `make_software_display` picks one: the framebuffer when TARNO_BACKEND_LINUXFB is
// set, else dumb buffers, with the framebuffer as the second choice.
#pragma once

#include <linux/fb.h>

#include <memory>
#include <span>

#include "backends/linuxkms/display/display.h"
#include "backends/linuxkms/drmoutput/drmoutput.h"

namespace i_tarno_backend_linuxkms::display::swdisplay {

// A legacy framebuffer device, through its ioctls and mapping.
class FramebufferDevice {
 public:
  virtual ~FramebufferDevice() = default;
  virtual tl::expected<fb_var_screeninfo, int> variable_info() = 0;
  virtual tl::expected<fb_fix_screeninfo, int> fixed_info() = 0;
  // `length` bytes read-write, shared, from offset 0; unmapped when the device goes.
  virtual tl::expected<std::span<std::uint8_t>, int> map(std::size_t length) = 0;
};

struct SoftwareDeviceOpener {
  drmoutput::DeviceOpener drm;
  std::function<tl::expected<std::shared_ptr<FramebufferDevice>, i_tarno_core::context::PlatformError>(
      const std::string& path)>
      open_framebuffer;
};

// A framebuffer device opened on `fd`, which it takes.
std::shared_ptr<FramebufferDevice> system_framebuffer_device(int fd);

tl::expected<std::shared_ptr<SoftwareBufferDisplay>, i_tarno_core::context::PlatformError> make_software_display(
    const SoftwareDeviceOpener& opener, std::span<const PixelFormat> renderer_formats);

}  // namespace i_tarno_backend_linuxkms::display::swdisplay
