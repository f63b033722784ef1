// Pixel format names of the KMS displays.
#include "backends/linuxkms/display/display.h"

#include <drm_fourcc.h>

#include <array>

#include <fmt/format.h>

namespace i_tarno_backend_linuxkms::display {

// Reads the code from its lowest byte up, the reverse of fourcc(): 0x34325258 gives 0x58, 0x52,
// 0x32, 0x34, which is "XR24". The result has four characters whatever the code, and unprintable
// bytes go in unchanged.
std::string format_name(PixelFormat format) {
  std::string name(4, ' ');
  for (int i = 0; i < 4; ++i) name[static_cast<std::size_t>(i)] = static_cast<char>((format >> (8 * i)) & 0xff);
  return name;
}

// The separator goes before each entry but the first, so an empty span gives "[]".
std::string format_list(std::span<const PixelFormat> formats) {
  std::string text = "[";
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) text += ", ";
    text += format_name(formats[i]);
  }
  return text + "]";
}

// This list alone decides. A code missing from it counts as unknown, and the dumb buffer display
// then leaves it out of the formats it matches against the renderer's, even if the plane offers
// it. A format that display is to use must therefore be listed here.
bool is_known_format(PixelFormat format) {
  static constexpr std::array known = {
      DRM_FORMAT_C8,       DRM_FORMAT_R8,       DRM_FORMAT_R16,      DRM_FORMAT_RG88,     DRM_FORMAT_GR88,
      DRM_FORMAT_RGB332,   DRM_FORMAT_BGR233,   DRM_FORMAT_XRGB4444, DRM_FORMAT_XBGR4444, DRM_FORMAT_RGBX4444,
      DRM_FORMAT_BGRX4444, DRM_FORMAT_ARGB4444, DRM_FORMAT_ABGR4444, DRM_FORMAT_RGBA4444, DRM_FORMAT_BGRA4444,
      DRM_FORMAT_XRGB1555, DRM_FORMAT_XBGR1555, DRM_FORMAT_RGBX5551, DRM_FORMAT_BGRX5551, DRM_FORMAT_ARGB1555,
      DRM_FORMAT_ABGR1555, DRM_FORMAT_RGBA5551, DRM_FORMAT_BGRA5551, DRM_FORMAT_RGB565,   DRM_FORMAT_BGR565,
      DRM_FORMAT_RGB888,   DRM_FORMAT_BGR888,   DRM_FORMAT_XRGB8888, DRM_FORMAT_XBGR8888, DRM_FORMAT_RGBX8888,
      DRM_FORMAT_BGRX8888, DRM_FORMAT_ARGB8888, DRM_FORMAT_ABGR8888, DRM_FORMAT_RGBA8888, DRM_FORMAT_BGRA8888,
      DRM_FORMAT_XRGB2101010, DRM_FORMAT_XBGR2101010, DRM_FORMAT_RGBX1010102, DRM_FORMAT_BGRX1010102,
      DRM_FORMAT_ARGB2101010, DRM_FORMAT_ABGR2101010, DRM_FORMAT_RGBA1010102, DRM_FORMAT_BGRA1010102,
      DRM_FORMAT_XRGB16161616F, DRM_FORMAT_XBGR16161616F, DRM_FORMAT_ARGB16161616F, DRM_FORMAT_ABGR16161616F,
      DRM_FORMAT_YUYV,     DRM_FORMAT_YVYU,     DRM_FORMAT_UYVY,     DRM_FORMAT_VYUY,     DRM_FORMAT_NV12,
      DRM_FORMAT_NV21,     DRM_FORMAT_NV16,     DRM_FORMAT_NV61,     DRM_FORMAT_YUV420,   DRM_FORMAT_YVU420,
  };
  for (const PixelFormat k : known) {
    if (k == format) return true;
  }
  return false;
}

}  // namespace i_tarno_backend_linuxkms::display
