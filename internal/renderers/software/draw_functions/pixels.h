// The renderer's colour and the five target pixel types it draws into, with the exact
// integer arithmetic of each: how a premultiplied colour is stored, blended (source over)
// and span-filled.
//
// Every drawing kernel is written once against the `BlendablePixel` concept and
// instantiated per type, so these operations are inlined into the pixel loops; keep them
// branch-light. The X byte of the XRGB types is treated as alpha by every operation. Every
// division by 255 is the exact floor of the quotient. The formulas are only defined for
// premultiplied colours (no channel above alpha); the renderer never produces others.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/graphics/color.h"

namespace i_tarno_renderer_software {

// floor(x / 255), exact for every x below 65536.
constexpr std::uint32_t div255(std::uint32_t x) { return (x * 32897u) >> 23; }

// Red, green, blue, alpha in memory; the colour channels premultiplied by alpha.
struct PremultipliedRgbaColor {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;

  // Each colour channel floor(channel × alpha / 255).
  static constexpr PremultipliedRgbaColor premultiply(i_tarno_core::graphics::Color c) {
    return {static_cast<std::uint8_t>(div255(std::uint32_t{c.red} * c.alpha)),
            static_cast<std::uint8_t>(div255(std::uint32_t{c.green} * c.alpha)),
            static_cast<std::uint8_t>(div255(std::uint32_t{c.blue} * c.alpha)), c.alpha};
  }
  // All four channels floor(channel × k / 255); still premultiplied.
  constexpr PremultipliedRgbaColor scaled(std::uint32_t k) const {
    return {static_cast<std::uint8_t>(div255(red * k)), static_cast<std::uint8_t>(div255(green * k)),
            static_cast<std::uint8_t>(div255(blue * k)), static_cast<std::uint8_t>(div255(alpha * k))};
  }

  // As a pixel type of its own (snapshots, scratch lines).
  static constexpr PremultipliedRgbaColor opaque_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {r, g, b, 255};
  }
  static constexpr PremultipliedRgbaColor from_premultiplied(PremultipliedRgbaColor c) { return c; }
  static constexpr PremultipliedRgbaColor clear_value() { return {}; }
  constexpr void blend(PremultipliedRgbaColor c) {
    const std::uint32_t ia = 255u - c.alpha;
    red = static_cast<std::uint8_t>(c.red + div255(red * ia));
    green = static_cast<std::uint8_t>(c.green + div255(green * ia));
    blue = static_cast<std::uint8_t>(c.blue + div255(blue * ia));
    alpha = static_cast<std::uint8_t>(c.alpha + alpha - div255(std::uint32_t{alpha} * c.alpha));
  }

  friend bool operator==(const PremultipliedRgbaColor&, const PremultipliedRgbaColor&) = default;
};

namespace detail {
// The 8-bit blend of one channel and of the alpha-like channel, on a 32-bit word whose
// channels sit at the given shifts.
template <int red_shift, int green_shift, int blue_shift, int alpha_shift>
constexpr std::uint32_t blend_word(std::uint32_t word, PremultipliedRgbaColor c) {
  const std::uint32_t ia = 255u - c.alpha;
  const auto channel = [&](int shift) { return (word >> shift) & 0xFFu; };
  const std::uint32_t r = c.red + div255(channel(red_shift) * ia);
  const std::uint32_t g = c.green + div255(channel(green_shift) * ia);
  const std::uint32_t b = c.blue + div255(channel(blue_shift) * ia);
  const std::uint32_t old = channel(alpha_shift);
  const std::uint32_t a = c.alpha + old - div255(old * c.alpha);
  return ((r & 0xFFu) << red_shift) | ((g & 0xFFu) << green_shift) | ((b & 0xFFu) << blue_shift) |
         ((a & 0xFFu) << alpha_shift);
}
}  // namespace detail

// XRGB8888 of DRM dumb buffers, and the desktop window buffer's pixel: blue in bits 0–7,
// green 8–15, red 16–23, X 24–31.
struct DumbBufferPixelXrgb888 {
  std::uint32_t value = 0;

  static constexpr DumbBufferPixelXrgb888 opaque_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b};
  }
  static constexpr DumbBufferPixelXrgb888 from_premultiplied(PremultipliedRgbaColor c) {
    return {(std::uint32_t{c.alpha} << 24) | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue};
  }
  static constexpr DumbBufferPixelXrgb888 clear_value() { return {}; }
  constexpr void blend(PremultipliedRgbaColor c) { value = detail::blend_word<16, 8, 0, 24>(value, c); }
  friend bool operator==(const DumbBufferPixelXrgb888&, const DumbBufferPixelXrgb888&) = default;
};

// The software-presented desktop window shares the XRGB8888 encoding and its code.
using WindowBufferPixel = DumbBufferPixelXrgb888;

// BGRA8888 of DRM dumb buffers: alpha in bits 0–7, red 8–15, green 16–23, blue 24–31.
struct DumbBufferPixelBgra8888 {
  std::uint32_t value = 0;

  static constexpr DumbBufferPixelBgra8888 opaque_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {(std::uint32_t{b} << 24) | (std::uint32_t{g} << 16) | (std::uint32_t{r} << 8) | 0xFFu};
  }
  static constexpr DumbBufferPixelBgra8888 from_premultiplied(PremultipliedRgbaColor c) {
    return {(std::uint32_t{c.blue} << 24) | (std::uint32_t{c.green} << 16) | (std::uint32_t{c.red} << 8) | c.alpha};
  }
  static constexpr DumbBufferPixelBgra8888 clear_value() { return {}; }
  constexpr void blend(PremultipliedRgbaColor c) { value = detail::blend_word<8, 16, 24, 0>(value, c); }
  friend bool operator==(const DumbBufferPixelBgra8888&, const DumbBufferPixelBgra8888&) = default;
};

// Blue in bits 0–4, green 5–10, red 11–15; no alpha.
struct Rgb565Pixel {
  std::uint16_t value = 0;

  static constexpr Rgb565Pixel opaque_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3))};
  }
  static constexpr Rgb565Pixel from_premultiplied(PremultipliedRgbaColor c) { return opaque_rgb(c.red, c.green, c.blue); }
  static constexpr Rgb565Pixel clear_value() { return {}; }
  // The three fields in one 32-bit multiplication: green is moved above red and blue so
  // that no field's product (below 2048 for premultiplied colours) reaches the next.
  constexpr void blend(PremultipliedRgbaColor c) {
    const std::uint32_t v = (259u - c.alpha) >> 3;
    const std::uint32_t spread = (value & 0xF81Fu) | ((std::uint32_t{value} & 0x07E0u) << 16);
    const std::uint32_t sum = spread * v + ((std::uint32_t{c.blue} >> 3) << 5) + ((std::uint32_t{c.red} >> 3) << 16) +
                              ((std::uint32_t{c.green} >> 2) << 26);
    value = static_cast<std::uint16_t>(((sum >> 26) << 5) | (((sum >> 16) & 0x1Fu) << 11) | ((sum >> 5) & 0x1Fu));
  }
  constexpr std::uint8_t red5() const { return static_cast<std::uint8_t>(value >> 11); }
  constexpr std::uint8_t green6() const { return static_cast<std::uint8_t>((value >> 5) & 0x3F); }
  constexpr std::uint8_t blue5() const { return static_cast<std::uint8_t>(value & 0x1F); }
  friend bool operator==(const Rgb565Pixel&, const Rgb565Pixel&) = default;
};

template <class P>
concept BlendablePixel = requires(P pixel, PremultipliedRgbaColor color, std::uint8_t channel) {
  { P::opaque_rgb(channel, channel, channel) } -> std::same_as<P>;
  { P::from_premultiplied(color) } -> std::same_as<P>;
  { P::clear_value() } -> std::same_as<P>;
  pixel.blend(color);
};

namespace detail {

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
// Eight pixels at a time where the processor has AVX2, chosen when the program runs.
#define TARNO_WIDE_KERNELS 1
// Whether the wide kernels are used: at first whether the processor has them; tests turn
// them off to check the narrow ones.
bool& wide_kernels_enabled();
// The pixels of `blend_words` and `blend_coverage_words` eight at a time, from the first
// while eight remain; how many they did.
std::size_t blend_words_avx2(unsigned char* bytes, std::size_t count, std::uint32_t add_word, std::uint32_t alpha_word,
                             std::uint16_t factor);
std::size_t blend_coverage_words_avx2(unsigned char* bytes, const std::uint8_t* mask, std::size_t count,
                                      std::uint32_t opaque_word, std::uint32_t bias_word, std::uint32_t opacity);
#endif

#if defined(__SSE2__)
// floor(x / 255) of eight 16-bit lanes, exact below 65536: (x × 32897) >> 23.
inline __m128i div255_epu16(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(32897))), 7); }
#endif

// The 8-bit blend over words whose bytes are the pixel's channels, with w = 255 − alpha:
// each colour byte becomes colour + floor(byte × w / 255), and the alpha-like byte, whose
// formula old + alpha − floor(old × alpha / 255) equals 255 − floor((255 − old) × w / 255),
// is inverted before and after the same product. floor(d × w / 255) for bytes d is the
// high half of d × ceil(w × 65536 / 255): the error of the rounded-up factor stays below
// 1/256 of a unit, less than the 1/255 that separates the quotient from the next integer.
template <class P>
void blend_words(P* pixels, std::size_t count, PremultipliedRgbaColor color) {
  static_assert(sizeof(P) == 4 && std::is_trivially_copyable_v<P>);
  const std::uint32_t ia = 255u - color.alpha;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Alpha 0 would need the factor 65536; only the transparent colour has it.
  if (ia < 255) {
    std::uint32_t add_word = 0, alpha_word = 0;
    const P add = P::from_premultiplied({color.red, color.green, color.blue, 0});
    const P alpha_byte = P::from_premultiplied({0, 0, 0, 255});
    std::memcpy(&add_word, &add, 4);
    std::memcpy(&alpha_word, &alpha_byte, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i add_bytes = _mm_set1_epi32(static_cast<int>(add_word));
    const __m128i alpha_bytes = _mm_set1_epi32(static_cast<int>(alpha_word));
    const auto factor16 = static_cast<std::uint16_t>((ia * 65536u + 254u) / 255u);
    const __m128i factor = _mm_set1_epi16(static_cast<short>(factor16));
    auto* bytes = reinterpret_cast<unsigned char*>(pixels);
#if defined(TARNO_WIDE_KERNELS)
    if (count >= 8 && wide_kernels_enabled()) i = blend_words_avx2(bytes, count, add_word, alpha_word, factor16);
#endif
    for (; i + 4 <= count; i += 4) {
      const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4)), alpha_bytes);
      const __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(v, zero), factor);
      const __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(v, zero), factor);
      const __m128i out = _mm_add_epi8(_mm_xor_si128(_mm_packus_epi16(lo, hi), alpha_bytes), add_bytes);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i * 4), out);
    }
  }
#endif
  for (; i < count; ++i) pixels[i].blend(color);
}

// A colour through a coverage of one byte a pixel, four pixels at a time: pixel i gets
// what blending (r·q/255, g·q/255, b·q/255, q) gives it with q = mask[i] × opacity / 255,
// which is the pixel itself at q = 0 and the opaque colour at q = 255. In the byte order
// of the pixel: add = floor(opaque byte × q / 255), then the blend of `blend_words` with
// weight 255 − q. `count` is a multiple of 4.
template <class P>
void blend_coverage_words(P* pixels, const std::uint8_t* mask, std::size_t count, std::uint8_t r, std::uint8_t g,
                          std::uint8_t b, std::uint32_t opacity) {
  static_assert(sizeof(P) == 4 && std::is_trivially_copyable_v<P>);
#if defined(__SSE2__)
  std::uint32_t opaque_word = 0, bias_word = 0;
  const P opaque = P::opaque_rgb(r, g, b), bias = P::from_premultiplied({0, 0, 0, 254});
  std::memcpy(&opaque_word, &opaque, 4);
  std::memcpy(&bias_word, &bias, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque_lanes = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(opaque_word)), zero);
  const __m128i bias_lanes = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(bias_word)), zero);
  const __m128i opacity_lanes = _mm_set1_epi16(static_cast<short>(opacity));
  const __m128i full = _mm_set1_epi16(255);
  // Two pixels in eight lanes, with their coverage spread over each pixel's four lanes.
  const auto half = [&](__m128i lanes, __m128i coverage) {
    const __m128i q = detail::div255_epu16(_mm_mullo_epi16(coverage, opacity_lanes));
    const __m128i add = detail::div255_epu16(_mm_mullo_epi16(opaque_lanes, q));
    const __m128i weight = _mm_sub_epi16(full, q);
    return _mm_add_epi16(detail::div255_epu16(_mm_add_epi16(_mm_mullo_epi16(lanes, weight), bias_lanes)), add);
  };
  auto* bytes = reinterpret_cast<unsigned char*>(pixels);
  std::size_t i = 0;
#if defined(TARNO_WIDE_KERNELS)
  if (count >= 8 && wide_kernels_enabled())
    i = blend_coverage_words_avx2(bytes, mask, count, opaque_word, bias_word, opacity);
#endif
  for (; i < count; i += 4) {
    std::uint32_t m = 0;
    std::memcpy(&m, mask + i, 4);
    // Each coverage byte four times, in 16-bit lanes: m0 ×4, m1 ×4 | m2 ×4, m3 ×4.
    const __m128i spread = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(m)), _mm_cvtsi32_si128(static_cast<int>(m))), zero);
    const __m128i cov_lo = _mm_unpacklo_epi32(spread, spread), cov_hi = _mm_unpackhi_epi32(spread, spread);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4));
    const __m128i lo = half(_mm_unpacklo_epi8(v, zero), cov_lo), hi = half(_mm_unpackhi_epi8(v, zero), cov_hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i * 4), _mm_packus_epi16(lo, hi));
  }
#else
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t q = div255(mask[i] * opacity);
    if (q == 0) continue;
    if (q == 255) {
      pixels[i] = P::opaque_rgb(r, g, b);
      continue;
    }
    pixels[i].blend({static_cast<std::uint8_t>(div255(r * q)), static_cast<std::uint8_t>(div255(g * q)),
                     static_cast<std::uint8_t>(div255(b * q)), static_cast<std::uint8_t>(q)});
  }
#endif
}

// `pixel` stored into every one of `count` pixels, sixteen bytes at a time: the byte loop
// a plain fill of a four-byte pixel compiles to takes several times as long over a window.
template <class P>
void store_words(P* pixels, std::size_t count, P pixel) {
  static_assert(sizeof(P) == 4 && std::is_trivially_copyable_v<P>);
  std::size_t i = 0;
#if defined(__SSE2__)
  std::uint32_t word = 0;
  std::memcpy(&word, &pixel, 4);
  const __m128i words = _mm_set1_epi32(static_cast<int>(word));
  auto* bytes = reinterpret_cast<unsigned char*>(pixels);
  for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i * 4), words);
#endif
  for (; i < count; ++i) pixels[i] = pixel;
}

// The RGB565 blend, field by field in 16-bit lanes, eight pixels at a time.
inline void blend_rgb565(Rgb565Pixel* pixels, std::size_t count, PremultipliedRgbaColor color) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi16(static_cast<short>((259u - color.alpha) >> 3));
  const __m128i red = _mm_set1_epi16(static_cast<short>(32 * (color.red >> 3)));
  const __m128i green = _mm_set1_epi16(static_cast<short>(32 * (color.green >> 2)));
  const __m128i blue = _mm_set1_epi16(static_cast<short>(32 * (color.blue >> 3)));
  const __m128i five = _mm_set1_epi16(0x1F), six = _mm_set1_epi16(0x3F);
  static_assert(sizeof(Rgb565Pixel) == 2);
  auto* bytes = reinterpret_cast<unsigned char*>(pixels);
  for (; i + 8 <= count; i += 8) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 2));
    const __m128i r = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(p, 11), v), red), 5);
    const __m128i g = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(p, 5), six), v), green), 5);
    const __m128i b = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(p, five), v), blue), 5);
    const __m128i out = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, five), 11),
                                     _mm_or_si128(_mm_slli_epi16(_mm_and_si128(g, six), 5), _mm_and_si128(b, five)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i * 2), out);
  }
#endif
  for (; i < count; ++i) pixels[i].blend(color);
}

}  // namespace detail

// `color` blended onto every pixel, several pixels at a time: the same pixels as blending
// each one.
template <BlendablePixel P>
inline void blend_span(std::span<P> pixels, PremultipliedRgbaColor color) {
  if constexpr (std::is_same_v<P, Rgb565Pixel>) {
    detail::blend_rgb565(pixels.data(), pixels.size(), color);
  } else if constexpr (sizeof(P) == 4 && std::is_trivially_copyable_v<P>) {
    detail::blend_words(pixels.data(), pixels.size(), color);
  } else {
    for (P& pixel : pixels) pixel.blend(color);
  }
}

// `pixel` in every pixel.
template <BlendablePixel P>
inline void store_span(std::span<P> pixels, P pixel) {
  if constexpr (sizeof(P) == 4 && std::is_trivially_copyable_v<P>) {
    detail::store_words(pixels.data(), pixels.size(), pixel);
  } else {
    std::fill(pixels.begin(), pixels.end(), pixel);
  }
}

// An opaque colour is stored, anything else blended onto every pixel; both give the same
// pixels, the store is only the faster route.
template <BlendablePixel P>
void fill_span(std::span<P> pixels, PremultipliedRgbaColor color) {
  if (color.alpha == 255) {
    store_span(pixels, P::opaque_rgb(color.red, color.green, color.blue));
    return;
  }
  if (color.alpha == 0 && color.red == 0 && color.green == 0 && color.blue == 0) return;
  blend_span(pixels, color);
}

// The distinct pixel types every kernel is instantiated for (the window buffer's pixel is
// the XRGB8888 type).
#define TARNO_FOR_EACH_TARGET_PIXEL(X) \
  X(PremultipliedRgbaColor)            \
  X(Rgb565Pixel)                       \
  X(DumbBufferPixelXrgb888)            \
  X(DumbBufferPixelBgra8888)

// For the RGB565 blend's test against the per-channel formula.
constexpr Rgb565Pixel blend_rgb565_per_channel(Rgb565Pixel pixel, PremultipliedRgbaColor c) {
  const std::uint32_t v = (259u - c.alpha) >> 3;
  const std::uint32_t r = (pixel.red5() * v + 32u * (c.red >> 3)) >> 5;
  const std::uint32_t g = (pixel.green6() * v + 32u * (c.green >> 2)) >> 5;
  const std::uint32_t b = (pixel.blue5() * v + 32u * (c.blue >> 3)) >> 5;
  return {static_cast<std::uint16_t>((r << 11) | (g << 5) | b)};
}

}  // namespace i_tarno_renderer_software
