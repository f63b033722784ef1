// Premultiplying, the fast path against the rounding written out.
#include "core/graphics/pixels.h"

#include <gtest/gtest.h>

#include <vector>

namespace i_tarno_core::graphics {
namespace {

TEST(Pixels, Premultiplying) {
  struct Case {
    Rgba8Pixel in, out;
  };
  const Case cases[] = {
      {{255, 128, 0, 255}, {255, 128, 0, 255}},
      {{255, 255, 255, 128}, {128, 128, 128, 128}},
      {{255, 1, 100, 0}, {0, 0, 0, 0}},
      {{200, 101, 3, 51}, {40, 20, 1, 51}},
  };
  for (const Case& c : cases) {
    Rgba8Pixel pixel = c.in;
    premultiply_in_place({&pixel, 1});
    EXPECT_EQ(pixel, c.out);
  }
}

// Every channel value against every alpha, in a row whose length leaves a partial group of
// pixels at the end, against the rounding written out: round(channel × alpha ÷ 255), which
// never lands on a half.
TEST(Pixels, PremultiplyingEveryChannelAndAlpha) {
  const std::uint32_t width = 256 * 256 + 3;
  std::vector<Rgba8Pixel> in;
  for (std::uint32_t i = 0; i < width; ++i) {
    std::uint8_t channel = static_cast<std::uint8_t>(i % 256), alpha = static_cast<std::uint8_t>(i / 256 % 256);
    in.push_back({channel, static_cast<std::uint8_t>(255 - channel), static_cast<std::uint8_t>(channel * 7), alpha});
  }
  std::vector<Rgba8Pixel> out = in;
  premultiply_in_place(out);
  auto expected = [](std::uint32_t channel, std::uint32_t alpha) {
    return static_cast<std::uint8_t>((2 * channel * alpha + 255) / 510);
  };
  for (std::uint32_t i = 0; i < width; ++i) {
    const Rgba8Pixel p = in[i];
    ASSERT_EQ(out[i], (Rgba8Pixel{expected(p.r, p.a), expected(p.g, p.a), expected(p.b, p.a), p.a})) << "pixel " << i;
  }
}

}  // namespace
}  // namespace i_tarno_core::graphics
