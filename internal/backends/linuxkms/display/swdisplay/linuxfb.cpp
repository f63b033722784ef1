// The legacy framebuffer: format from the bit layout, a RAM back buffer, row-wise copies
// when lines are padded.
#include "backends/linuxkms/display/swdisplay/linuxfb.h"

#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "backends/linuxkms/display/swdisplay/dumbbuffer.h"
#include "backends/linuxkms/poll_backend/console.h"

namespace i_tarno_backend_linuxkms::display::swdisplay {

using i_tarno_core::context::PlatformError;

namespace {

// Offsets count from the lowest bit of a pixel, so the 16-bit layout with red at 11, green at 5
// and blue at 0 is rgb565. A layout that matches none of the cases gives nullopt, which make_on
// turns into an error quoting the offsets and lengths.
std::optional<PixelFormat> format_of(const fb_var_screeninfo& info) {
  const auto& r = info.red;
  const auto& g = info.green;
  const auto& b = info.blue;
  const auto& t = info.transp;
  if (info.bits_per_pixel == 16) {
    if (r.offset == 11 && r.length == 5 && g.offset == 5 && g.length == 6 && b.offset == 0 && b.length == 5) return rgb565;
    if (r.offset == 0 && r.length == 5 && g.offset == 5 && g.length == 6 && b.offset == 11 && b.length == 5) return bgr565;
    return std::nullopt;
  }
  if (info.bits_per_pixel != 32) return std::nullopt;
  // A transparency length of 0 means the top byte carries no alpha. Red at 16, green at 8 and blue
  // at 0 is then xrgb8888; with alpha at 24 the same colours are argb8888.
  const bool alpha_at_24 = t.length != 0 && t.offset == 24;
  if (r.offset == 16 && g.offset == 8 && b.offset == 0) return alpha_at_24 ? argb8888 : xrgb8888;
  // Alpha has to sit in the lowest byte here; the same colour offsets without it match no case and
  // end as nullopt.
  if (r.offset == 24 && g.offset == 16 && b.offset == 8 && t.offset == 0 && t.length != 0) return rgba8888;
  if (r.offset == 0 && g.offset == 8 && b.offset == 16) return alpha_at_24 ? abgr8888 : xbgr8888;
  return std::nullopt;
}

class SystemFramebufferDevice final : public FramebufferDevice {
 public:
  explicit SystemFramebufferDevice(int fd) : fd_(fd) {}
  ~SystemFramebufferDevice() override {
    // mapping_ stays empty until map succeeds, so a device that was never mapped has nothing to
    // unmap. Spans returned by map are dead after this, so whoever uses one must hold the device
    // as long.
    if (!mapping_.empty()) munmap(mapping_.data(), mapping_.size());
    close(fd_);
  }
  tl::expected<fb_var_screeninfo, int> variable_info() override {
    fb_var_screeninfo info{};
    if (ioctl(fd_, FBIOGET_VSCREENINFO, &info) < 0) return tl::unexpected(errno);
    return info;
  }
  tl::expected<fb_fix_screeninfo, int> fixed_info() override {
    fb_fix_screeninfo info{};
    if (ioctl(fd_, FBIOGET_FSCREENINFO, &info) < 0) return tl::unexpected(errno);
    return info;
  }
  tl::expected<std::span<std::uint8_t>, int> map(std::size_t length) override {
    // MAP_SHARED carries the writes through to the device; with a private mapping they would stay
    // in this process's own copy of the pages.
    void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (mapped == MAP_FAILED) return tl::unexpected(errno);
    mapping_ = {static_cast<std::uint8_t*>(mapped), length};
    return mapping_;
  }

 private:
  int fd_;
  std::span<std::uint8_t> mapping_;
};

}  // namespace

std::shared_ptr<FramebufferDevice> system_framebuffer_device(int fd) { return std::make_shared<SystemFramebufferDevice>(fd); }

tl::expected<std::shared_ptr<LinuxFBDisplay>, PlatformError> LinuxFBDisplay::make(
    const SoftwareDeviceOpener& opener, std::span<const PixelFormat> renderer_formats) {
  std::vector<std::string> failures;
  for (int n = 0; n < 10; ++n) {
    auto device = opener.open_framebuffer(fmt::format("/dev/fb{}", n));
    // A failed open and a failed setup end in the same expected, so the code below handles both
    // alike: note the reason and try the next number.
    auto display = device ? make_on(std::move(*device), renderer_formats)
                          : tl::expected<std::shared_ptr<LinuxFBDisplay>, PlatformError>(tl::unexpected(device.error()));
    if (display) return display;
    failures.push_back(fmt::format("Error using /dev/fb{}: {}", n, display.error().to_string()));
  }
  return tl::unexpected(PlatformError(fmt::format("Could not open any legacy framebuffers.\n{}", fmt::join(failures, "\n"))));
}

tl::expected<std::shared_ptr<LinuxFBDisplay>, PlatformError> LinuxFBDisplay::make_on(
    std::shared_ptr<FramebufferDevice> device, std::span<const PixelFormat> renderer_formats) {
  auto variable = device->variable_info();
  if (!variable) return tl::unexpected(PlatformError(fmt::format("Error reading framebuffer variable info: {}", error_text(variable.error()))));
  auto fixed = device->fixed_info();
  if (!fixed) return tl::unexpected(PlatformError(fmt::format("Error reading framebuffer fixed info: {}", error_text(fixed.error()))));
  const auto format = format_of(*variable);
  if (!format) {
    return tl::unexpected(PlatformError(fmt::format(
        "Unsupported framebuffer format: {}-bpp with RGB layout r:{}/{} g:{}/{} b:{}/{}", variable->bits_per_pixel,
        variable->red.offset, variable->red.length, variable->green.offset, variable->green.length, variable->blue.offset,
        variable->blue.length)));
  }
  // The device's format is taken as it stands, with no attempt to switch it, so the renderer has
  // to support exactly this one.
  if (std::find(renderer_formats.begin(), renderer_formats.end(), *format) == renderer_formats.end()) {
    const PixelFormat derived[] = {*format};
    return tl::unexpected(PlatformError(fmt::format("No compatible format found for LinuxFB. Renderer supports: {}, FB supports: {}",
                                                    format_list(renderer_formats), format_list(derived))));
  }
  // format_of lets only 16 and 32 bits through, so this is exactly 2 or 4.
  const std::uint32_t bytes_per_pixel = variable->bits_per_pixel / 8;
  // At 1920 pixels of 4 bytes a line needs 7680 bytes. A line length of 8192 passes and leaves 512
  // bytes of padding; a shorter one than 7680 would make neighbouring rows overlap.
  const std::uint64_t minimum = std::uint64_t{variable->xres} * bytes_per_pixel;
  if (fixed->line_length < minimum) {
    return tl::unexpected(PlatformError(fmt::format(
        "Error using linux framebuffer: line length ({}) is less than minimum required ({})", fixed->line_length, minimum)));
  }
  // Lines count at their padded length, so 1080 lines of 8192 bytes map 8847360 bytes. The floor
  // of 1 is there because mmap refuses a length of zero.
  const std::size_t length = std::max<std::size_t>(std::size_t{variable->yres} * fixed->line_length, 1);
  auto mapping = device->map(length);
  if (!mapping) return tl::unexpected(PlatformError(fmt::format("Error mapping framebuffer: {}", error_text(mapping.error()))));

  std::shared_ptr<LinuxFBDisplay> display(new LinuxFBDisplay());
  display->device_ = std::move(device);
  display->mapping_ = *mapping;
  // The back buffer is packed, with no padding between rows, whatever the device's line length is.
  display->back_buffer_.assign(std::size_t{variable->xres} * bytes_per_pixel * variable->yres, 0);
  // This comes after the last step that can fail, so a device that is turned down does not switch
  // the console.
  poll_backend::request_graphics_mode();
  display->presenter_ = NoopPresenter::make();
  display->width_ = variable->xres;
  display->height_ = variable->yres;
  display->line_length_ = fixed->line_length;
  display->bytes_per_pixel_ = bytes_per_pixel;
  display->format_ = *format;
  return display;
}

tl::expected<void, PlatformError> LinuxFBDisplay::map_back_buffer(const BackBufferCallback& callback) {
  // Age 0 tells the renderer that nothing in the buffer can be reused, and 1 that it holds the
  // frame before this one.
  const std::uint8_t age = first_frame_ ? 0 : 1;
  first_frame_ = false;
  // A failed draw returns before the copy, so the screen keeps what it showed.
  if (auto drawn = callback(back_buffer_, age, format_); !drawn) return drawn;
  const std::size_t row = std::size_t{width_} * bytes_per_pixel_;
  if (line_length_ == row) {
    std::memcpy(mapping_.data(), back_buffer_.data(), std::min(back_buffer_.size(), mapping_.size()));
    return {};
  }
  // The two buffers step differently: with the 7680 and 8192 above, row 2 is read at 15360 and
  // written at 16384. The padding itself is not written.
  for (std::size_t y = 0; y < height_; ++y) {
    std::memcpy(mapping_.data() + y * line_length_, back_buffer_.data() + y * row, row);
  }
  return {};
}

tl::expected<std::shared_ptr<SoftwareBufferDisplay>, PlatformError> make_software_display(
    const SoftwareDeviceOpener& opener, std::span<const PixelFormat> renderer_formats) {
  // Only the variable's presence counts, so an empty value selects the framebuffer too. A failure
  // on this path is returned at once, without trying dumb buffers.
  if (std::getenv("TARNO_BACKEND_LINUXFB") != nullptr) {
    auto display = LinuxFBDisplay::make(opener, renderer_formats);
    if (!display) return tl::unexpected(display.error());
    return std::shared_ptr<SoftwareBufferDisplay>(std::move(*display));
  }
  auto dumb = DumbBufferDisplay::make(opener.drm, renderer_formats);
  if (dumb) return std::shared_ptr<SoftwareBufferDisplay>(std::move(*dumb));
  auto legacy = LinuxFBDisplay::make(opener, renderer_formats);
  if (legacy) return std::shared_ptr<SoftwareBufferDisplay>(std::move(*legacy));
  return tl::unexpected(PlatformError(
      fmt::format("Could not initialize software display.\nError using DRM dumb buffers: {}\nError using legacy framebuffer: {}",
                  dumb.error().to_string(), legacy.error().to_string())));
}

}  // namespace i_tarno_backend_linuxkms::display::swdisplay
