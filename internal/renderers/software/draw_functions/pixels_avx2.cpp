// The four-byte pixels' span kernels eight pixels at a time, for processors with AVX2:
// each 128-bit half does what the SSE2 kernels do to four pixels, lane for lane, so the
// pixels are the same.
#include "renderers/software/draw_functions/pixels.h"

#if defined(TARNO_WIDE_KERNELS)
#include <immintrin.h>

namespace i_tarno_renderer_software::detail {

bool& wide_kernels_enabled() {
  static bool enabled = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return enabled;
}

namespace {

[[gnu::target("avx2")]] inline __m256i div255_epu16_avx2(__m256i x) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(32897))), 7);
}

// Four pixels in sixteen lanes with their coverage spread over each pixel's four lanes.
[[gnu::target("avx2")]] inline __m256i coverage_half(__m256i lanes, __m256i coverage, __m256i opacity_lanes,
                                                     __m256i opaque_lanes, __m256i bias_lanes) {
  const __m256i q = div255_epu16_avx2(_mm256_mullo_epi16(coverage, opacity_lanes));
  const __m256i add = div255_epu16_avx2(_mm256_mullo_epi16(opaque_lanes, q));
  const __m256i weight = _mm256_sub_epi16(_mm256_set1_epi16(255), q);
  return _mm256_add_epi16(div255_epu16_avx2(_mm256_add_epi16(_mm256_mullo_epi16(lanes, weight), bias_lanes)), add);
}

}  // namespace

[[gnu::target("avx2")]] std::size_t blend_words_avx2(unsigned char* bytes, std::size_t count, std::uint32_t add_word,
                                                     std::uint32_t alpha_word, std::uint16_t factor) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i add_bytes = _mm256_set1_epi32(static_cast<int>(add_word));
  const __m256i alpha_bytes = _mm256_set1_epi32(static_cast<int>(alpha_word));
  const __m256i f = _mm256_set1_epi16(static_cast<short>(factor));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i v =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i * 4)), alpha_bytes);
    const __m256i lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(v, zero), f);
    const __m256i hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(v, zero), f);
    const __m256i out = _mm256_add_epi8(_mm256_xor_si256(_mm256_packus_epi16(lo, hi), alpha_bytes), add_bytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i * 4), out);
  }
  return i;
}

[[gnu::target("avx2")]] std::size_t blend_coverage_words_avx2(unsigned char* bytes, const std::uint8_t* mask,
                                                              std::size_t count, std::uint32_t opaque_word,
                                                              std::uint32_t bias_word, std::uint32_t opacity) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i opaque_lanes = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(opaque_word)), zero);
  const __m256i bias_lanes = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(bias_word)), zero);
  const __m256i opacity_lanes = _mm256_set1_epi16(static_cast<short>(opacity));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // Each coverage byte twice, then widened: m0 m0 m1 m1 m2 m2 m3 m3 | m4 m4 … m7 m7,
    // and each of those pairs twice more, per 128-bit half as the pixels lie in it.
    const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + i));
    const __m256i spread = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(m, m));
    const __m256i cov_lo = _mm256_unpacklo_epi32(spread, spread), cov_hi = _mm256_unpackhi_epi32(spread, spread);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i * 4));
    const __m256i lo = coverage_half(_mm256_unpacklo_epi8(v, zero), cov_lo, opacity_lanes, opaque_lanes, bias_lanes);
    const __m256i hi = coverage_half(_mm256_unpackhi_epi8(v, zero), cov_hi, opacity_lanes, opaque_lanes, bias_lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i * 4), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

}  // namespace i_tarno_renderer_software::detail

#endif
