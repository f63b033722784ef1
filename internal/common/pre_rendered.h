// Pre-rendered textures: the records in which the compiler hands images, rendered ahead
// for the software renderer, to the run-time library (bitmap fonts: `bitmapfont.h`).
//
// Both are generic over their storage: the compiler builds them with owned lists
// (`OwnedStorage`, copied element by element, nothing shared), compiled-in data holds them
// as program-lifetime ranges (`StaticStorage`). Only the records are fixed here; choosing
// what to pre-render and drawing it belong to the compiler and the software renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace i_tarno_common {

struct OwnedStorage {
  template <class T>
  using List = std::vector<T>;
};

struct StaticStorage {
  template <class T>
  using List = std::span<const T>;
};

struct PixelSize {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct PixelRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

enum class TexturePixelFormat : std::uint8_t { rgb, rgba, rgba_premultiplied, alpha_map, signed_distance_field };

// "Rgb", "Rgba", "RgbaPremultiplied", "AlphaMap", "SignedDistanceField".
std::string_view debug_name(TexturePixelFormat format);
std::size_t bytes_per_pixel(TexturePixelFormat format);

struct StaticTexture {
  // Inside the image of `StaticTextures::size`.
  PixelRect rect;
  TexturePixelFormat format = TexturePixelFormat::rgb;
  // 0xAARRGGBB of an `alpha_map` texture; ignored by the other formats.
  std::uint32_t color = 0;
  // Offset of the first byte in `data`; rows of `rect.width` pixels follow without gaps.
  std::size_t index = 0;
  friend bool operator==(const StaticTexture&, const StaticTexture&) = default;
};

template <class Storage>
struct BasicStaticTextures {
  PixelSize size;
  // What the image reports as its size.
  PixelSize original_size;
  typename Storage::template List<std::uint8_t> data;
  // No texture: a fully transparent image of `size`.
  typename Storage::template List<StaticTexture> textures;
};

using StaticTextures = BasicStaticTextures<StaticStorage>;
using OwnedStaticTextures = BasicStaticTextures<OwnedStorage>;

}  // namespace i_tarno_common
