// Colour values of the run-time library: four 8-bit channels, not premultiplied.
#pragma once

#include <cmath>
#include <cstdint>

namespace i_tarno_core::graphics {

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;

  // From the ARGB word of colour literals (alpha in the top byte).
  static Color from_argb_encoded(std::uint32_t argb) {
    return {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
            static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
  }
  std::uint32_t as_argb_encoded() const {
    return (std::uint32_t{alpha} << 24) | (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) |
           blue;
  }

  // This colour at weight `factor` mixed with `other` at 1 - factor, channel by channel;
  // the factor is clamped to [0, 1].
  Color mix(const Color& other, float factor) const {
    float f = factor < 0 ? 0 : factor > 1 ? 1 : factor;
    auto channel = [f](std::uint8_t mine, std::uint8_t theirs) {
      return static_cast<std::uint8_t>(std::lround(mine * f + theirs * (1 - f)));
    };
    return {channel(red, other.red), channel(green, other.green), channel(blue, other.blue),
            channel(alpha, other.alpha)};
  }

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace i_tarno_core::graphics
