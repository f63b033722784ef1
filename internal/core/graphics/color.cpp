// The colour functions in single precision, so that the language's results are the same
// whichever caller computes them (interpreter, animation, colour picker).
#include "core/graphics/color.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace i_tarno_core::graphics {

namespace {

// std::clamp, but NaN stays NaN (and is then quantised to 0) instead of hitting a bound.
float clamp_unit(float x) { return x < 0 ? 0.0f : x > 1 ? 1.0f : x; }

// fmod keeps the sign of its argument, so a negative remainder is moved up one turn: -30 stays -30
// and then becomes 330, while 750 becomes 30.
float wrap_degrees(float degrees) {
  float wrapped = std::fmod(degrees, 360.0f);
  return wrapped < 0 ? wrapped + 360.0f : wrapped;
}

// A negative input, which from_oklch gets outside the gamut, takes the linear branch, so pow is
// not given a negative base, which would make it NaN.
float srgb_encode(float linear) {
  return linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

float srgb_decode(float encoded) {
  return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

std::uint8_t Color::quantize(float x) {
  if (std::isnan(x)) return 0;
  float v = x * 255;
  if (std::fmod(v, 1.0f) > 0.5f) v += 0.5f;
  v = std::max(v, 0.0f);
  v = std::min(v, 255.0f);
  return static_cast<std::uint8_t>(v);
}

Color Color::from_packed_argb_number(double number) {
  // Written as a negated comparison so that NaN is caught along with zero and negative numbers.
  // Both bounds are handled before the cast, which is undefined outside the 32-bit range; a
  // fraction is dropped.
  if (!(number > 0)) return from_packed_argb(0);
  if (number >= 4294967295.0) return from_packed_argb(0xFFFFFFFF);
  return from_packed_argb(static_cast<std::uint32_t>(number));
}

// Hue 90 with saturation, value and alpha 1 gives chroma 1, h 1.5 and x 0.5; sector 1 then sets
// red 0.5 and green 1, and the result is (127, 255, 0, 255).
Color Color::from_hsva(float hue, float saturation, float value, float alpha) {
  float chroma = saturation * value;
  float h = std::fmod(hue, 360.0f);
  if (h < 0) h += 360.0f;
  h /= 60.0f;
  float x = chroma * (1 - std::fabs(std::fmod(h, 2.0f) - 1));
  // A tiny negative hue comes out of the correction as exactly 360, i.e. sector 6, which
  // has no channel of its own and leaves all three at value - chroma.
  unsigned sector = h > 0 ? static_cast<unsigned>(h) : 0;
  float r = 0, g = 0, b = 0;
  switch (sector) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    case 5: r = chroma, b = x; break;
    default: break;
  }
  float m = value - chroma;
  return {quantize(r + m), quantize(g + m), quantize(b + m), quantize(alpha)};
}

HsvaColor Color::to_hsva() const {
  float r = red / 255.0f, g = green / 255.0f, b = blue / 255.0f;
  float max = std::max({r, g, b});
  float min = std::min({r, g, b});
  float d = max - min;
  float hue = 0;
  // Greys leave here with hue 0, since the branches below divide by d.
  if (d == 0)
    hue = 0;
  else if (max == r)
    hue = std::fmod((g - b) / d, 6.0f);
  else if (max == g)
    hue = (b - r) / d + 2;
  else
    hue = (r - g) / d + 4;
  // With red as the maximum and blue above green the hue is negative until wrapped: (255, 0, 255)
  // gives -1, then -60 and finally 300. Black has max 0 and takes saturation 0 instead of 0 / 0.
  return {wrap_degrees(hue * 60), max == 0 ? 0.0f : d / max, max, alpha / 255.0f};
}

Color Color::from_oklch(float lightness, float chroma, float hue, float alpha) {
  float radians = hue * std::numbers::pi_v<float> / 180.0f;
  float a = chroma * std::cos(radians);
  float b = chroma * std::sin(radians);
  float l_ = lightness + 0.3963377774f * a + 0.2158037573f * b;
  float m_ = lightness - 0.1055613458f * a - 0.0638541728f * b;
  float s_ = lightness - 0.0894841775f * a - 1.2914855480f * b;
  // Cubing undoes the cube roots taken in to_oklch.
  float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  float r = 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s;
  float g = -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s;
  float bl = -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s;
  // Alpha is bounded only by the quantisation's own clamp.
  return {quantize(clamp_unit(srgb_encode(r))), quantize(clamp_unit(srgb_encode(g))),
          quantize(clamp_unit(srgb_encode(bl))), quantize(alpha)};
}

OklchColor Color::to_oklch() const {
  float r = srgb_decode(red / 255.0f), g = srgb_decode(green / 255.0f), b = srgb_decode(blue / 255.0f);
  float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  float lightness = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
  float lab_a = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
  float lab_b = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;
  float chroma = std::sqrt(lab_a * lab_a + lab_b * lab_b);
  // Greys carry only rounding noise in a and b; their hue would be arbitrary.
  float hue = chroma < 1e-5f ? 0.0f
                             : wrap_degrees(std::atan2(lab_b, lab_a) * 180.0f / std::numbers::pi_v<float>);
  return {lightness, chroma, hue, alpha / 255.0f};
}

// Factor 1 doubles the value. A value pushed above 1 is passed on as it is, and quantize cuts the
// channels at 255; black stays black because its value is 0.
Color Color::brighter(float factor) const {
  HsvaColor hsva = to_hsva();
  return from_hsva(hsva.hue, hsva.saturation, hsva.value * (1 + factor), hsva.alpha);
}

Color Color::darker(float factor) const {
  HsvaColor hsva = to_hsva();
  return from_hsva(hsva.hue, hsva.saturation, hsva.value / (1 + factor), hsva.alpha);
}

Color Color::mix(const Color& other, float factor) const {
  float p = clamp_unit(factor);
  float w = 2 * p - 1;
  float a = alpha / 255.0f - other.alpha / 255.0f;
  // When w and a are 1 and -1, either way round, the fraction would be 0 / 0, so w is used
  // directly. Example: factor 0.5 with this colour opaque and the other fully transparent gives w
  // 0, a 1 and w1 1, so the channels come wholly from this colour, while the alpha below is the
  // plain mix 0.5, stored as 127.
  float w1 = w * a == -1 ? w : (w + a) / (1 + w * a);
  float self_weight = (w1 + 1) / 2;
  float other_weight = 1 - self_weight;
  auto channel = [&](std::uint8_t mine, std::uint8_t theirs) {
    return quantize(clamp_unit(mine / 255.0f * self_weight + theirs / 255.0f * other_weight));
  };
  return {channel(red, other.red), channel(green, other.green), channel(blue, other.blue),
          quantize(clamp_unit(alpha / 255.0f * p + other.alpha / 255.0f * (1 - p)))};
}

Color Color::with_alpha(float new_alpha) const {
  return {red, green, blue, quantize(clamp_unit(new_alpha))};
}

// Factor 0.25 keeps three quarters of the alpha; a factor above 1 makes the product negative,
// which clamps to 0.
Color Color::transparentize(float factor) const {
  return {red, green, blue, quantize(clamp_unit(alpha / 255.0f * (1 - factor)))};
}

}  // namespace i_tarno_core::graphics
