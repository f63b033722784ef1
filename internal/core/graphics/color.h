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

  // The weighted mix of this colour (weight `factor`, clamped to [0, 1]) with
  // `other`: the colour channels lean towards the more opaque of the two, the
  // alpha mixes linearly.
  Color mix(const Color& other, float factor) const {
    float p = factor < 0 ? 0 : factor > 1 ? 1 : factor;
    if (factor != factor) p = 0;  // NaN
    float w = 2 * p - 1;
    float a = alpha / 255.0f - other.alpha / 255.0f;
    float w1 = w * a == -1 ? w : (w + a) / (1 + w * a);
    float self_weight = (w1 + 1) / 2;
    float other_weight = 1 - self_weight;
    auto channel = [&](std::uint8_t mine, std::uint8_t theirs) {
      return quantize(mine / 255.0f * self_weight + theirs / 255.0f * other_weight);
    };
    return {channel(red, other.red), channel(green, other.green), channel(blue, other.blue),
            quantize(alpha / 255.0f * p + other.alpha / 255.0f * (1 - p))};
  }

  // A channel from a float nominally in [0, 1]: a fraction above one half
  // rounds up, exactly one half goes down; NaN gives 0.
  static std::uint8_t quantize(float x) {
    if (x != x) return 0;
    float v = x * 255;
    float fraction = std::fmod(v, 1.0f);
    if (fraction > 0.5f) v += 0.5f;
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return static_cast<std::uint8_t>(v);
  }

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace i_tarno_core::graphics
