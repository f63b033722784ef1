#include "core/graphics/pixels.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace i_tarno_core::graphics {

void premultiply_in_place(std::span<Rgba8Pixel> pixels) {
  auto scalar = [](Rgba8Pixel& pixel) {
    if (pixel.a == 255) return;
    auto scale = [a = std::uint32_t{pixel.a}](std::uint8_t channel) {
      return static_cast<std::uint8_t>((channel * a * 257 + 32896) >> 16);
    };
    pixel.r = scale(pixel.r);
    pixel.g = scale(pixel.g);
    pixel.b = scale(pixel.b);
  };
  // Last pixel first: a decoder has just written them, so the end is still in the cache.
  std::size_t left = pixels.size();
#if defined(__SSE2__)
  for (; left % 4 != 0; --left) scalar(pixels[left - 1]);
  // Four pixels at a time in 16-bit lanes: with t = channel × alpha + 128, (t + t / 256) / 256
  // is the same rounding for every channel and alpha, and at alpha 255 it leaves the
  // channel as it is.
  auto* bytes = reinterpret_cast<std::uint8_t*>(pixels.data());
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  auto two_pixels = [&](__m128i lanes) {
    __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, 0xFF), 0xFF);
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(lanes, alpha), half);
    __m128i scaled = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    return _mm_or_si128(_mm_and_si128(alpha_lanes, lanes), _mm_andnot_si128(alpha_lanes, scaled));
  };
  for (; left != 0; left -= 4) {
    auto* at = reinterpret_cast<__m128i*>(bytes + (left - 4) * 4);
    __m128i four = _mm_loadu_si128(at);
    _mm_storeu_si128(at, _mm_packus_epi16(two_pixels(_mm_unpacklo_epi8(four, zero)),
                                          two_pixels(_mm_unpackhi_epi8(four, zero))));
  }
#endif
  for (; left != 0; --left) scalar(pixels[left - 1]);
}

}  // namespace i_tarno_core::graphics
