// Pixels and the arithmetic on them that decoders, images and the software renderer share.
// A leaf: it knows no buffer, image or item, so that a drawing kernel can include it alone.
#pragma once

#include <cstdint>
#include <span>

namespace i_tarno_core::graphics {

struct Rgb8Pixel {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8Pixel&, const Rgb8Pixel&) = default;
};

// Straight or premultiplied, as the buffer holding it says.
struct Rgba8Pixel {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba8Pixel&, const Rgba8Pixel&) = default;
};

static_assert(sizeof(Rgb8Pixel) == 3 && sizeof(Rgba8Pixel) == 4, "pixels are read as bytes");

// For every pixel with alpha below 255, each colour channel becomes round(channel × alpha
// ÷ 255), halves up; opaque pixels and alpha stay. Linear, four pixels at a time where
// the processor allows.
void premultiply_in_place(std::span<Rgba8Pixel> pixels);

}  // namespace i_tarno_core::graphics
