/*
 * Gives each texture pixel format its name and its size in bytes, through two independent switches
 * with no shared state.
 */
#include "common/pre_rendered.h"

namespace i_tarno_common {

std::string_view debug_name(TexturePixelFormat format) {
  switch (format) {
    case TexturePixelFormat::rgb: return "Rgb";
    case TexturePixelFormat::rgba: return "Rgba";
    case TexturePixelFormat::rgba_premultiplied: return "RgbaPremultiplied";
    case TexturePixelFormat::alpha_map: return "AlphaMap";
    case TexturePixelFormat::signed_distance_field: return "SignedDistanceField";
  }
  // Reached only by a value outside the enumerators, such as a cast can produce.
  return "";
}

std::size_t bytes_per_pixel(TexturePixelFormat format) {
  switch (format) {
    case TexturePixelFormat::rgb: return 3;
    case TexturePixelFormat::rgba:
    case TexturePixelFormat::rgba_premultiplied: return 4;
    case TexturePixelFormat::alpha_map:
    case TexturePixelFormat::signed_distance_field: return 1;
  }
  return 1;
}

}  // namespace i_tarno_common
