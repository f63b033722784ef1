// Colour values of the run-time library and the colour functions of the UI language.
//
// A colour is four 8-bit channels, red first in memory, not premultiplied; read as one
// little-endian word it is red + green << 8 + blue << 16 + alpha << 24, and renderers copy
// it as such. Every operation is a pure function: no state, no allocation, no failure —
// NaN arguments give 0 in the channels they reach. Channels computed in floating point are
// all brought back to 8 bits by `Color::quantize`, so every function rounds alike.
#pragma once

#include <cstdint>
#include <type_traits>

namespace i_tarno_core::graphics {

// Hue in degrees ([0, 360) when produced by `to_hsva`), the rest in 0..1.
struct HsvaColor {
  float hue = 0, saturation = 0, value = 0, alpha = 0;
  friend bool operator==(const HsvaColor&, const HsvaColor&) = default;
};

// OKLab lightness, OKLCH chroma, hue in degrees ([0, 360) from `to_oklch`), alpha 0..1.
struct OklchColor {
  float lightness = 0, chroma = 0, hue = 0, alpha = 0;
  friend bool operator==(const OklchColor&, const OklchColor&) = default;
};

struct Color {
  // The default, transparent black, also stands for "no colour" (gradient bookkeeping).
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;

  // From the 0xAARRGGBB word of colour literals and named colours.
  static constexpr Color from_packed_argb(std::uint32_t argb) {
    return {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
            static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
  }
  constexpr std::uint32_t as_packed_argb() const {
    return (std::uint32_t{alpha} << 24) | (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) |
           blue;
  }
  // A number of the language converted to a colour: saturated to the unsigned 32-bit range
  // first (negative and NaN give 0), then read as 0xAARRGGBB.
  static Color from_packed_argb_number(double number);

  // No argument is clamped: the hue wraps, values beyond 0..1 are cut by the quantisation.
  static Color from_hsva(float hue, float saturation, float value, float alpha);
  HsvaColor to_hsva() const;
  // Outside the sRGB gamut the channels are clipped one by one, never wrapped.
  static Color from_oklch(float lightness, float chroma, float hue, float alpha);
  OklchColor to_oklch() const;

  // The HSV value scaled by (1 + factor), or divided by it; hue, saturation and alpha stay.
  Color brighter(float factor) const;
  Color darker(float factor) const;
  // The weighted mix of this colour (weight `factor`, clamped to [0, 1]) with `other`: the
  // colour channels lean towards the more opaque of the two, the alpha mixes linearly.
  Color mix(const Color& other, float factor) const;
  // `alpha` clamped to 0..1 replaces the opacity.
  Color with_alpha(float alpha) const;
  // Removes `factor` of the existing opacity; a negative factor raises it.
  Color transparentize(float factor) const;

  // A channel from a float nominally in [0, 1]: a fraction above one half rounds up,
  // exactly one half goes down (127.5 gives 127); clamped to 0..255; NaN gives 0.
  static std::uint8_t quantize(float x);

  friend bool operator==(const Color&, const Color&) = default;
};

static_assert(sizeof(Color) == 4 && std::is_standard_layout_v<Color>,
              "colours are copied as one 32-bit word");

}  // namespace i_tarno_core::graphics
