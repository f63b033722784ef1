// Buffer age to repaint kind, format to pixel type, and the rotation's text form.
#include "backends/linuxkms/renderer/sw.h"

#include <cstdio>
#include <limits>

#include <fmt/format.h>

namespace i_tarno_backend_linuxkms::renderer {

using i_tarno_core::context::PlatformError;
using i_tarno_renderer_software::RenderingRotation;

namespace {

using i_tarno_renderer_software::RepaintBufferKind;

// Age 1 means the buffer still holds the previous frame and age 2 the one before that, so only
// part of it needs redrawing. Age 0, where the contents are undefined, and ages of 3 or more take
// new_buffer.
RepaintBufferKind repaint_kind_of_age(std::uint8_t age) {
  if (age == 1) return RepaintBufferKind::reused_buffer;
  if (age == 2) return RepaintBufferKind::swapped_buffers;
  return RepaintBufferKind::new_buffer;
}

// The stride comes from the pixel type's size: the buffer length over the rows gives the
// bytes per row, whatever the display pads them to.
template <class P>
void render_to_pixels(i_tarno_renderer_software::SoftwareRenderer& renderer, std::span<std::uint8_t> bytes,
                      std::uint32_t width, std::uint32_t height) {
  const std::span<P> pixels(reinterpret_cast<P*>(bytes.data()), bytes.size() / sizeof(P));
  // The max keeps a zero height from dividing by zero. For a 1366x768 buffer of 4-byte pixels
  // padded to 5504 bytes a row, this gives 5504, and the stride below becomes 1376 pixels, not
  // 1366.
  const std::size_t row_bytes = bytes.size() / std::max<std::size_t>(height, 1);
  const std::size_t stride = std::max<std::size_t>(width, row_bytes / sizeof(P));
  if (stride == 0) return;
  // The length is cut down to whole rows. A zero stride has already returned, so the division is
  // defined.
  renderer.render<P>(pixels.first(pixels.size() / stride * stride), stride);
}

}  // namespace

tl::expected<RenderingRotation, PlatformError> rotation_from_text(std::string_view text) {
  std::string_view digits = text;
  // One plus is dropped. A lone "+" leaves nothing and is invalid, and "++90" fails at its second
  // plus.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t value = 0;
  bool valid = !digits.empty();
  for (const char c : digits) {
    // The bound is checked before multiplying, since value * 10 plus the digit could wrap around:
    // 1844674407370955161 may still take a 5, which gives the largest 64-bit value, but not a 6.
    // The digit tests come first, so the subtraction sees only 0 to 9.
    if (c < '0' || c > '9' || value > (std::numeric_limits<std::uint64_t>::max() - std::uint64_t(c - '0')) / 10) {
      valid = false;
      break;
    }
    value = value * 10 + std::uint64_t(c - '0');
  }
  if (!valid) return tl::unexpected(PlatformError(fmt::format("Invalid value for rotation. Must be unsigned integral, found {}", text)));
  // The number is matched, not the text, so "090" passes as 90, while 45 or 360 leaves the switch
  // for the error below.
  switch (value) {
    case 0: return RenderingRotation::none;
    case 90: return RenderingRotation::rotate_90;
    case 180: return RenderingRotation::rotate_180;
    case 270: return RenderingRotation::rotate_270;
  }
  return tl::unexpected(PlatformError("Invalid value for rotation. Must be one of 0, 90, 180, or 270"));
}

SoftwareRendererAdapter::SoftwareRendererAdapter(std::shared_ptr<display::SoftwareBufferDisplay> display)
    : display_(std::move(display)) {
  // Read once: size() and the stride of each later frame rest on this value.
  const auto [width, height] = display_->size();
  size_ = {width, height};
  presenter_ = display_->as_presenter(display_);
}

tl::expected<std::unique_ptr<SoftwareRendererAdapter>, PlatformError> SoftwareRendererAdapter::make(
    const display::swdisplay::SoftwareDeviceOpener& opener) {
  auto display = display::swdisplay::make_software_display(opener, software_formats);
  if (!display) return tl::unexpected(display.error());
  auto adapter = make_on(std::move(*display));
  std::fputs("Using Software renderer\n", stderr);
  return adapter;
}

std::unique_ptr<SoftwareRendererAdapter> SoftwareRendererAdapter::make_on(std::shared_ptr<display::SoftwareBufferDisplay> display) {
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<SoftwareRendererAdapter>(new SoftwareRendererAdapter(std::move(display)));
}

tl::expected<bool, PlatformError> SoftwareRendererAdapter::render_and_present(RenderingRotation rotation) {
  // An error in drawn returns before present(), so a frame that could not be drawn is not shown.
  auto drawn = display_->map_back_buffer([&](std::span<std::uint8_t> pixels, std::uint8_t age,
                                             display::PixelFormat format) -> tl::expected<void, PlatformError> {
    renderer_.set_repaint_buffer_kind(repaint_kind_of_age(age));
    renderer_.set_rendering_rotation(rotation);
    if (format == display::bgra8888) {
      render_to_pixels<i_tarno_renderer_software::DumbBufferPixelBgra8888>(renderer_, pixels, size_.width, size_.height);
    } else if (format == display::xrgb8888 || format == display::argb8888) {
      render_to_pixels<i_tarno_renderer_software::DumbBufferPixelXrgb888>(renderer_, pixels, size_.width, size_.height);
    } else if (format == display::rgb565) {
      render_to_pixels<i_tarno_renderer_software::Rgb565Pixel>(renderer_, pixels, size_.width, size_.height);
    } else {
      return tl::unexpected(PlatformError(
          fmt::format("Unsupported frame buffer format {} used with software renderer", display::format_name(format))));
    }
    return {};
  });
  if (!drawn) return tl::unexpected(drawn.error());
  if (auto shown = presenter_->present(); !shown) return tl::unexpected(shown.error());
  return false;
}

}  // namespace i_tarno_backend_linuxkms::renderer
