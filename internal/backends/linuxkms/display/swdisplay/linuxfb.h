// The legacy framebuffer device: frames are drawn into a RAM back buffer and copied into
// the mapping, so the back buffer always holds the previous frame.
#pragma once

#include <vector>

#include "backends/linuxkms/display/noop_presenter.h"
#include "backends/linuxkms/display/swdisplay/swdisplay.h"

namespace i_tarno_backend_linuxkms::display::swdisplay {

class LinuxFBDisplay final : public SoftwareBufferDisplay {
 public:
  // Tries /dev/fb0 to /dev/fb9; switches the console to graphics mode.
  static tl::expected<std::shared_ptr<LinuxFBDisplay>, i_tarno_core::context::PlatformError> make(
      const SoftwareDeviceOpener& opener, std::span<const PixelFormat> renderer_formats);

  std::pair<std::uint32_t, std::uint32_t> size() const override { return {width_, height_}; }
  tl::expected<void, i_tarno_core::context::PlatformError> map_back_buffer(const BackBufferCallback& callback) override;
  bool wants_shadow_buffer() const override { return false; }
  std::shared_ptr<Presenter> as_presenter(std::shared_ptr<SoftwareBufferDisplay>) override { return presenter_; }

 private:
  LinuxFBDisplay() = default;
  static tl::expected<std::shared_ptr<LinuxFBDisplay>, i_tarno_core::context::PlatformError> make_on(
      std::shared_ptr<FramebufferDevice> device, std::span<const PixelFormat> renderer_formats);

  std::shared_ptr<FramebufferDevice> device_;
  std::span<std::uint8_t> mapping_;
  std::vector<std::uint8_t> back_buffer_;
  std::shared_ptr<NoopPresenter> presenter_;
  std::uint32_t width_ = 0, height_ = 0, line_length_ = 0, bytes_per_pixel_ = 0;
  PixelFormat format_ = 0;
  bool first_frame_ = true;
};

}  // namespace i_tarno_backend_linuxkms::display::swdisplay
