// Allocating, mapping and rotating the three dumb buffers.
#include "backends/linuxkms/display/swdisplay/dumbbuffer.h"

#include <cstdio>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "common/internal_error.h"

namespace i_tarno_backend_linuxkms::display::swdisplay {

using i_tarno_core::context::PlatformError;

namespace {

// The legacy depth and bits per pixel of the formats a renderer may ask for.
std::optional<std::pair<std::uint32_t, std::uint32_t>> depth_and_bpp(PixelFormat format) {
  // Depth counts the bits that carry colour or alpha, bpp the bits stored: XRGB8888 has an unused
  // byte, hence 24 and 32. The other formats named in display.h, such as xbgr8888, have no pair,
  // and make_on() fails if one of them is picked.
  if (format == xrgb8888) return std::pair{24u, 32u};
  if (format == argb8888 || format == bgra8888) return std::pair{32u, 32u};
  if (format == rgb565) return std::pair{16u, 16u};
  return std::nullopt;
}

std::vector<PixelFormat> plane_formats(drmoutput::DrmDevice& device, std::uint32_t crtc) {
  // The set merges formats that several planes share and sorts them by code, so the order of the
  // result says nothing about preference.
  std::set<PixelFormat> formats;
  // A failed listing is treated as no planes, which leads to the fallback in make_on().
  for (const std::uint32_t id : device.planes().value_or(std::vector<std::uint32_t>{})) {
    auto plane = device.plane(id);
    // A plane that cannot be read, is bound to no CRTC or belongs to another one is passed over.
    if (!plane || plane->crtc_id == 0 || plane->crtc_id != crtc) continue;
    for (const PixelFormat format : plane->formats) {
      if (is_known_format(format)) formats.insert(format);
    }
  }
  return {formats.begin(), formats.end()};
}

}  // namespace

tl::expected<DumbBuffer, PlatformError> DumbBuffer::allocate(drmoutput::DrmDevice& device, std::uint32_t width,
                                                             std::uint32_t height, PixelFormat format, std::uint32_t depth,
                                                             std::uint32_t bpp) {
  auto created = device.create_dumb_buffer(width, height, bpp);
  if (!created) {
    return tl::unexpected(PlatformError(fmt::format("Error creating dumb buffer ({}/{}): {} for format {}", width, height,
                                                    error_text(created.error()), format_name(format))));
  }
  // Depth and bpp are at most 32 here, so narrowing them to eight bits loses nothing.
  auto framebuffer = device.add_framebuffer(width, height, static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(bpp),
                                            created->pitch, created->handle);
  if (!framebuffer) {
    return tl::unexpected(PlatformError(fmt::format("Error creating framebuffer for dumb buffer for format {}: {}",
                                                    format_name(format), error_text(framebuffer.error()))));
  }
  // The closing 0 is the age: the contents are undefined until the buffer has been drawn and
  // shown.
  return DumbBuffer{width, height, created->size, created->pitch, created->handle, format, depth, bpp, *framebuffer, 0};
}

tl::expected<std::shared_ptr<DumbBufferDisplay>, PlatformError> DumbBufferDisplay::make(
    const drmoutput::DeviceOpener& opener, std::span<const PixelFormat> renderer_formats) {
  auto output = drmoutput::DrmOutput::make(opener);
  if (!output) return tl::unexpected(output.error());
  return make_on(std::move(*output), renderer_formats);
}

tl::expected<std::shared_ptr<DumbBufferDisplay>, PlatformError> DumbBufferDisplay::make_on(
    drmoutput::DrmOutput output, std::span<const PixelFormat> renderer_formats) {
  drmoutput::DrmDevice& device = *output.drm_device();
  // Without universal planes the primary plane is not listed; failing only hides it.
  (void)device.set_client_capability(2, 1);
  std::vector<PixelFormat> framebuffer_formats = plane_formats(device, output.crtc());
  if (framebuffer_formats.empty()) {
    std::fputs(fmt::format("No available formats found for any plane with CRTC {}. Falling back to XRGB8888 format\n",
                           output.crtc())
                   .c_str(),
               stderr);
    // The renderer still has to offer XRGB8888, or the match below fails with both lists in the
    // message.
    framebuffer_formats = {xrgb8888};
  }
  std::optional<PixelFormat> format;
  // The renderer's order decides. If it offers [RG16, XR24] and the planes [XR24, RG16], RG16 is
  // taken.
  for (const PixelFormat candidate : renderer_formats) {
    if (std::find(framebuffer_formats.begin(), framebuffer_formats.end(), candidate) != framebuffer_formats.end()) {
      format = candidate;
      break;
    }
  }
  if (!format) {
    return tl::unexpected(PlatformError(fmt::format("No compatible format found for DumbBuffer. Renderer supports: {}, FB supports: {}",
                                                    format_list(renderer_formats), format_list(framebuffer_formats))));
  }
  const auto pair = depth_and_bpp(*format);
  if (!pair) return tl::unexpected(PlatformError(fmt::format("Cannot get depth and bpp for pixel format: {}", format_name(*format))));
  // All three get the same size and format, which lets present() exchange them freely.
  std::array<DumbBuffer, 3> buffers;
  for (DumbBuffer& buffer : buffers) {
    auto allocated = DumbBuffer::allocate(device, output.width(), output.height(), *format, pair->first, pair->second);
    if (!allocated) {
      return tl::unexpected(PlatformError(fmt::format("Could not allocate drm dumb buffer: {}", allocated.error().to_string())));
    }
    buffer = *allocated;
  }
  return std::shared_ptr<DumbBufferDisplay>(new DumbBufferDisplay(std::move(output), buffers[0], buffers[1], buffers[2]));
}

tl::expected<void, PlatformError> DumbBufferDisplay::map_back_buffer(const BackBufferCallback& callback) {
  // mapped_ is set while the callback runs, so this catches a callback that maps again, and the
  // check in present() catches one that presents.
  if (mapped_) i_tarno_common::internal_error("the dumb buffer display's back buffer is mapped twice");
  drmoutput::DrmDevice& device = *output_.drm_device();
  auto mapping = device.map_dumb_buffer(back_buffer_.handle, back_buffer_.length);
  if (!mapping) return tl::unexpected(PlatformError(fmt::format("Error mapping dumb buffer: {}", error_text(mapping.error()))));
  // Computed in 64 bits so that the product cannot overflow. With a pitch of 7680 and a height of
  // 1080 the callback gets 8294400 bytes, and whatever the mapping holds beyond that stays hidden
  // from it.
  const std::uint64_t used = std::uint64_t{back_buffer_.pitch} * back_buffer_.height;
  if (used > back_buffer_.length) {
    device.unmap(*mapping);
    return tl::unexpected(PlatformError("DRM dumb buffer mapping is smaller than pitch * height"));
  }
  mapped_ = true;
  auto result = callback(mapping->first(static_cast<std::size_t>(used)), back_buffer_.age, back_buffer_.format);
  mapped_ = false;
  // Unmapped whether the callback succeeded or failed; its result is passed on afterwards.
  device.unmap(*mapping);
  return result;
}

// The display is its own presenter, and the result shares ownership with `self`. The cast is
// unchecked, so `self` has to point to a DumbBufferDisplay.
std::shared_ptr<Presenter> DumbBufferDisplay::as_presenter(std::shared_ptr<SoftwareBufferDisplay> self) {
  return std::static_pointer_cast<DumbBufferDisplay>(self);
}

tl::expected<void, PlatformError> DumbBufferDisplay::present() {
  if (mapped_) i_tarno_common::internal_error("the dumb buffer display presents while its back buffer is mapped");
  // The flip of the last frame has to be over before the buffers rotate, or the next back buffer
  // could still be on screen.
  output_.wait_for_page_flip();
  // With A as back, B as front and C as displayed, the first swap gives B, A, C and the second B,
  // C, A. The frame just drawn is displayed, the one it replaces waits as front, and the one that
  // waited is drawn next.
  std::swap(back_buffer_, front_buffer_);
  std::swap(front_buffer_, displayed_buffer_);
  displayed_buffer_.age = 1;
  for (DumbBuffer* other : {&back_buffer_, &front_buffer_}) {
    // A buffer not shown yet stays at 0. The first two frames after the first therefore also get
    // undefined contents. From the fourth on, the back buffer has age 3, the highest reached, as a
    // buffer returns to 1 when shown.
    if (other->age != 0) ++other->age;
  }
  // The record of the old buffer is moved out before the new one takes its place, and goes to
  // post() with the flip. Records are plain values, so no pixels are copied.
  std::any previous = std::move(output_.presented_buffer());
  output_.presented_buffer() = displayed_buffer_;
  return output_.post(displayed_buffer_.framebuffer_id, std::move(previous));
}

}  // namespace i_tarno_backend_linuxkms::display::swdisplay
