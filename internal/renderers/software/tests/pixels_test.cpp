/*
 * Pins the exact integer arithmetic of the software renderer's pixel types, from the division by
 * 255 up to whole spans. Literal values fix rounding and channel layout first; faster paths are
 * then compared with simpler ones over wide sweeps of inputs, so a change in rounding shows up as
 * a mismatch. Colours blended in are premultiplied, meaning that no channel exceeds alpha, and the
 * sweeps build their inputs to keep that rule.
 */
#include "renderers/software/draw_functions/pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <type_traits>
#include <vector>

namespace i_tarno_renderer_software {
namespace {

using i_tarno_core::graphics::Color;

// The largest product of two bytes is 255 × 255 = 65025, so this range covers them all. The
// assertion is fatal, which ends the loop at the first wrong value.
TEST(Pixels, DivisionBy255IsTheExactFloorForEveryProductOfTwoBytes) {
  for (std::uint32_t x = 0; x < 65536; ++x) ASSERT_EQ(div255(x), x / 255) << x;
}

TEST(Pixels, PremultipliedBlendRoundsColourAndAlphaDifferently) {
  struct Case {
    PremultipliedRgbaColor destination, source, expected;
  };
  // A channel becomes source + floor(old × (255 − alpha) / 255): in the first row blue is 255 ×
  // 127 / 255 = 127 and red is 128 + 0. The last two rows are the limits, where alpha 0 leaves the
  // pixel alone and alpha 255 replaces it.
  const Case cases[] = {
      {{0, 0, 255, 255}, {128, 0, 0, 128}, {128, 0, 127, 255}},
      {{0, 0, 0, 255}, {128, 128, 128, 128}, {128, 128, 128, 255}},
      // The colour formula would give 128; alpha is old + new − old·new/255.
      {{0, 0, 0, 1}, {0, 0, 0, 128}, {0, 0, 0, 129}},
      {{10, 20, 30, 40}, {0, 0, 0, 0}, {10, 20, 30, 40}},
      {{10, 20, 30, 40}, {1, 2, 3, 255}, {1, 2, 3, 255}},
  };
  for (const Case& c : cases) {
    PremultipliedRgbaColor pixel = c.destination;
    pixel.blend(c.source);
    EXPECT_EQ(pixel, c.expected);
  }
}

TEST(Pixels, ThirtyTwoBitFormatsPlaceTheirChannelsAndTreatXAsAlpha) {
  // The top byte starts at 0 and ends at 0x80, which shows that it is blended as alpha and not
  // left alone or forced to 0xFF.
  DumbBufferPixelXrgb888 xrgb{0x000000FF};
  xrgb.blend({128, 0, 0, 128});
  EXPECT_EQ(xrgb.value, 0x80800000u | 127u);
  EXPECT_EQ(DumbBufferPixelXrgb888::opaque_rgb(1, 2, 3).value, 0xFF010203u);
  EXPECT_EQ(DumbBufferPixelXrgb888::from_premultiplied({128, 0, 0, 128}).value, 0x80800000u);

  // Blue sits in the top byte and alpha in the lowest, so opaque red is 0x0000FFFF.
  EXPECT_EQ(DumbBufferPixelBgra8888::opaque_rgb(255, 0, 0).value, 0x0000FFFFu);
  DumbBufferPixelBgra8888 bgra = DumbBufferPixelBgra8888::opaque_rgb(0, 0, 255);
  bgra.blend({128, 0, 0, 128});
  EXPECT_EQ(bgra.value, (127u << 24) | (128u << 8) | 255u);
}

TEST(Pixels, Rgb565BlendWeightsTheOldPixelByThirtySeconds) {
  EXPECT_EQ(Rgb565Pixel::opaque_rgb(255, 0, 0).value, 0xF800);
  Rgb565Pixel white{0xFFFF};
  // The old pixel's weight, 255 − 128 = 127, rounds to 16 thirty-seconds. Red and blue become 31 ×
  // 16 / 32 = 15 and green 63 × 16 / 32 = 31, which pack to 0x7BEF.
  white.blend({0, 0, 0, 128});
  EXPECT_EQ(white.value, 0x7BEF);
  // Alphas this small round to the full weight of 32, so the old pixel survives unchanged.
  for (std::uint8_t alpha : {0, 1, 2, 3}) {
    Rgb565Pixel pixel{0x1234};
    pixel.blend({0, 0, 0, alpha});
    EXPECT_EQ(pixel.value, 0x1234) << int{alpha};
  }
  // At the other end the old weight rounds to 0, so a nearly opaque colour is stored as if it were
  // opaque.
  for (std::uint8_t alpha : {252, 253, 254, 255}) {
    Rgb565Pixel pixel{0x1234};
    pixel.blend({alpha, alpha, alpha, alpha});
    EXPECT_EQ(pixel, Rgb565Pixel::opaque_rgb(alpha, alpha, alpha)) << int{alpha};
  }
  // The format has no alpha to keep: red 128 becomes 128 / 8 = 16 in the top five bits, 0x8000.
  EXPECT_EQ(Rgb565Pixel::from_premultiplied({128, 0, 0, 128}).value, 0x8000);
}

TEST(Pixels, Rgb565PackedBlendMatchesThePerChannelFormula) {
  // Every alpha, every channel value up to it on a coarse grid, over a spread of pixels.
  const std::uint16_t pixels[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x1234, 0xA5A5, 0x5A5A, 0x8410};
  for (std::uint32_t alpha = 0; alpha < 256; ++alpha) {
    for (std::uint32_t r = 0; r <= alpha; r += 5) {
      for (std::uint32_t g = 0; g <= alpha; g += 7) {
        // Blue falls as red rises, from alpha to about half of it, so the channels differ without
        // exceeding alpha.
        const PremultipliedRgbaColor color{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                           static_cast<std::uint8_t>(alpha - r / 2), static_cast<std::uint8_t>(alpha)};
        for (std::uint16_t value : pixels) {
          Rgb565Pixel packed{value};
          packed.blend(color);
          ASSERT_EQ(packed, blend_rgb565_per_channel({value}, color)) << alpha << " " << r << " " << g << " " << value;
        }
      }
    }
  }
}

// Two rules for every pixel type: alpha 255 must give exactly what opaque_rgb gives, and a zero
// colour must change nothing. Green runs against red and blue, so swapped channels would show.
template <class P>
void expect_opaque_blend_is_store_and_transparent_is_identity() {
  for (std::uint32_t channel : {0u, 1u, 77u, 128u, 254u, 255u}) {
    const auto c = static_cast<std::uint8_t>(channel);
    P pixel = P::opaque_rgb(13, 200, 99);
    pixel.blend({c, static_cast<std::uint8_t>(255 - c), c, 255});
    EXPECT_EQ(pixel, P::opaque_rgb(c, static_cast<std::uint8_t>(255 - c), c));
    P untouched = P::opaque_rgb(c, 3, 250);
    untouched.blend({});
    EXPECT_EQ(untouched, P::opaque_rgb(c, 3, 250));
  }
  EXPECT_EQ(P::from_premultiplied({}), P::clear_value());
}

TEST(Pixels, EveryTypeStoresOpaqueColoursAndIgnoresTransparentOnes) {
  expect_opaque_blend_is_store_and_transparent_is_identity<PremultipliedRgbaColor>();
  expect_opaque_blend_is_store_and_transparent_is_identity<DumbBufferPixelXrgb888>();
  expect_opaque_blend_is_store_and_transparent_is_identity<DumbBufferPixelBgra8888>();
  expect_opaque_blend_is_store_and_transparent_is_identity<Rgb565Pixel>();
  // Cleared means all bits zero, the X byte included, unlike opaque black, whose X byte is 0xFF.
  EXPECT_EQ(DumbBufferPixelXrgb888::clear_value().value, 0u);
  EXPECT_EQ(Rgb565Pixel::clear_value().value, 0u);
}

TEST(Pixels, FillSpanStoresOpaqueAndBlendsTranslucentColours) {
  std::vector<PremultipliedRgbaColor> line(5, {0, 0, 255, 255});
  // Only the middle three pixels are passed, so the first and last reveal a write beyond the span.
  fill_span<PremultipliedRgbaColor>(std::span(line).subspan(1, 3), {128, 0, 0, 128});
  EXPECT_EQ(line[0], (PremultipliedRgbaColor{0, 0, 255, 255}));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(line[i], (PremultipliedRgbaColor{128, 0, 127, 255}));
  EXPECT_EQ(line[4], (PremultipliedRgbaColor{0, 0, 255, 255}));
  std::vector<Rgb565Pixel> wide(3, {0x1234});
  fill_span<Rgb565Pixel>(wide, {255, 255, 255, 255});
  for (const Rgb565Pixel& p : wide) EXPECT_EQ(p.value, 0xFFFF);
}

// The span blend, several pixels at a time, against the blend of each pixel: every
// alpha over every value of every byte of the destination, spans long enough to leave a
// tail for the one-by-one loop.
template <BlendablePixel P>
void expect_span_blend_is_the_pixel_blend() {
  // The first 256 entries take each byte through all its values, as the factors 7 and 13 are odd
  // and so repeat nothing modulo 256. The other three leave a remainder for groups of two, four or
  // eight. A 16-bit pixel keeps the low two bytes of the word.
  std::vector<P> before(259);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const auto b = static_cast<std::uint32_t>(i);
    const std::uint32_t word = (b & 0xFFu) | ((255u - b) & 0xFFu) << 8 | ((b * 7) & 0xFFu) << 16 | ((b * 13 + 5) & 0xFFu) << 24;
    if constexpr (std::is_same_v<P, PremultipliedRgbaColor>) {
      before[i] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                   static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    } else {
      before[i].value = static_cast<decltype(P::value)>(word * (sizeof(P) == 2 ? 0x10001u : 1u));
    }
  }
  for (std::uint32_t alpha = 0; alpha < 256; ++alpha) {
    for (const std::uint32_t shade : {alpha, alpha / 3, 0u, (alpha * 5) / 7}) {
      const PremultipliedRgbaColor color{static_cast<std::uint8_t>(shade), static_cast<std::uint8_t>(alpha - shade / 2),
                                         static_cast<std::uint8_t>(alpha / 2), static_cast<std::uint8_t>(alpha)};
      std::vector<P> wide = before, one_by_one = before;
      blend_span<P>(wide, color);
      for (P& pixel : one_by_one) pixel.blend(color);
      // Fatal, but it returns from this helper only, so the remaining pixel types are still
      // checked.
      ASSERT_TRUE(wide == one_by_one) << "alpha " << alpha << " shade " << shade;
    }
  }
}

// Both kernels where the processor has the wide one, eight pixels at a time, and the
// narrow one beside it.
TEST(Pixels, SpanBlendGivesTheSamePixelsAsBlendingEachOne) {
  const auto all_types = [] {
    expect_span_blend_is_the_pixel_blend<PremultipliedRgbaColor>();
    expect_span_blend_is_the_pixel_blend<DumbBufferPixelXrgb888>();
    expect_span_blend_is_the_pixel_blend<DumbBufferPixelBgra8888>();
    expect_span_blend_is_the_pixel_blend<Rgb565Pixel>();
  };
  all_types();
#if defined(TARNO_WIDE_KERNELS)
  // The flag is held by reference, so writing it switches the kernel for later calls too. The
  // first pass ran with the setting as found; this one forces the narrow kernel, and the old value
  // is put back for the tests that follow.
  bool& wide = detail::wide_kernels_enabled();
  const bool had = wide;
  wide = false;
  all_types();
  wide = had;
#endif
}

// Fractions are cut off: 200 × 7 / 255 = 5.49 gives 5, and 3 × 7 / 255 gives 0. Scaling treats
// alpha like the colours, 200 × 128 / 255 = 100, so the result stays premultiplied.
TEST(Pixels, PremultiplyAndScaleTakeTheFloor) {
  EXPECT_EQ(PremultipliedRgbaColor::premultiply(Color{255, 0, 0, 128}), (PremultipliedRgbaColor{128, 0, 0, 128}));
  EXPECT_EQ(PremultipliedRgbaColor::premultiply(Color{100, 200, 3, 7}), (PremultipliedRgbaColor{2, 5, 0, 7}));
  EXPECT_EQ((PremultipliedRgbaColor{200, 100, 50, 200}.scaled(128)), (PremultipliedRgbaColor{100, 50, 25, 100}));
}

}  // namespace
}  // namespace i_tarno_renderer_software
