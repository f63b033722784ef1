// DRM dumb buffers: three buffers of the mode size rotating between drawn, spare and shown,
// each with its framebuffer and its age, so the renderer redraws only what changed.
#pragma once

#include <cstring>
#include <optional>
#include <string>

#include "backends/linuxkms/display/display.h"
#include "backends/linuxkms/drmoutput/drmoutput.h"

namespace i_tarno_backend_linuxkms::display::swdisplay {

// The system's words for an errno value, as the software displays' errors quote them.
inline std::string error_text(int error) { return std::strerror(error); }

struct DumbBuffer {
  std::uint32_t width = 0, height = 0;
  std::uint64_t length = 0;
  std::uint32_t pitch = 0, handle = 0;
  PixelFormat format = 0;
  std::uint32_t depth = 0, bpp = 0, framebuffer_id = 0;
  std::uint8_t age = 0;

  static tl::expected<DumbBuffer, i_tarno_core::context::PlatformError> allocate(
      drmoutput::DrmDevice& device, std::uint32_t width, std::uint32_t height, PixelFormat format, std::uint32_t depth,
      std::uint32_t bpp);
};

class DumbBufferDisplay final : public SoftwareBufferDisplay, public Presenter {
 public:
  static tl::expected<std::shared_ptr<DumbBufferDisplay>, i_tarno_core::context::PlatformError> make(
      const drmoutput::DeviceOpener& opener, std::span<const PixelFormat> renderer_formats);
  // Over an output already chosen.
  static tl::expected<std::shared_ptr<DumbBufferDisplay>, i_tarno_core::context::PlatformError> make_on(
      drmoutput::DrmOutput output, std::span<const PixelFormat> renderer_formats);

  std::pair<std::uint32_t, std::uint32_t> size() const override { return {output_.width(), output_.height()}; }
  tl::expected<void, i_tarno_core::context::PlatformError> map_back_buffer(const BackBufferCallback& callback) override;
  bool wants_shadow_buffer() const override { return true; }
  std::shared_ptr<Presenter> as_presenter(std::shared_ptr<SoftwareBufferDisplay> self) override;
  tl::expected<void, i_tarno_core::context::PlatformError> present() override;

  const drmoutput::DrmOutput& output() const { return output_; }

 private:
  DumbBufferDisplay(drmoutput::DrmOutput output, DumbBuffer front, DumbBuffer back, DumbBuffer displayed)
      : output_(std::move(output)), front_buffer_(front), back_buffer_(back), displayed_buffer_(displayed) {}

  drmoutput::DrmOutput output_;
  DumbBuffer front_buffer_, back_buffer_, displayed_buffer_;
  // Mapping the back buffer again, or presenting, while it is mapped is a programming error.
  bool mapped_ = false;
};

}  // namespace i_tarno_backend_linuxkms::display::swdisplay
