// How the renderers see a display: a CPU-writable back buffer with its age and pixel
// format, and a presenter that shows the finished frame. Displays are shared between the
// renderer adapter and their presenter but used from the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "core/context/platform.h"

namespace i_tarno_backend_linuxkms::display {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Puts the last rendered frame on the screen.
  virtual tl::expected<void, i_tarno_core::context::PlatformError> present() = 0;
};

// DRM four-character codes.
using PixelFormat = std::uint32_t;
constexpr PixelFormat fourcc(char a, char b, char c, char d) {
  return PixelFormat(std::uint8_t(a)) | PixelFormat(std::uint8_t(b)) << 8 | PixelFormat(std::uint8_t(c)) << 16 |
         PixelFormat(std::uint8_t(d)) << 24;
}
inline constexpr PixelFormat xrgb8888 = fourcc('X', 'R', '2', '4');
inline constexpr PixelFormat argb8888 = fourcc('A', 'R', '2', '4');
inline constexpr PixelFormat bgra8888 = fourcc('B', 'A', '2', '4');
inline constexpr PixelFormat xbgr8888 = fourcc('X', 'B', '2', '4');
inline constexpr PixelFormat abgr8888 = fourcc('A', 'B', '2', '4');
inline constexpr PixelFormat rgba8888 = fourcc('R', 'A', '2', '4');
inline constexpr PixelFormat rgb565 = fourcc('R', 'G', '1', '6');
inline constexpr PixelFormat bgr565 = fourcc('B', 'G', '1', '6');

// The four characters.
std::string format_name(PixelFormat format);
// "[XR24, RG16]".
std::string format_list(std::span<const PixelFormat> formats);
// Whether the code is one the DRM interface defines.
bool is_known_format(PixelFormat format);

// `pixels` rows of the buffer's stride; `age` 0: undefined contents, n: the frame shown n
// frames ago.
using BackBufferCallback = std::function<tl::expected<void, i_tarno_core::context::PlatformError>(
    std::span<std::uint8_t> pixels, std::uint8_t age, PixelFormat format)>;

class SoftwareBufferDisplay {
 public:
  virtual ~SoftwareBufferDisplay() = default;
  virtual std::pair<std::uint32_t, std::uint32_t> size() const = 0;
  // Calls `callback` once with the writable back buffer; its result, or an error of the
  // display's own.
  virtual tl::expected<void, i_tarno_core::context::PlatformError> map_back_buffer(
      const BackBufferCallback& callback) = 0;
  // Whether drawing into RAM and copying beats drawing into the mapped buffer itself.
  virtual bool wants_shadow_buffer() const = 0;
  virtual std::shared_ptr<Presenter> as_presenter(std::shared_ptr<SoftwareBufferDisplay> self) = 0;
};

}  // namespace i_tarno_backend_linuxkms::display
