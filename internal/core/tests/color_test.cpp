/*
 * Pins down colour conversions and adjustments with tables of inputs and exact expected channels.
 * Most results pass through the same step from a float to an 8-bit channel, which rounds exact
 * halves down, so 127 rather than 128 turns up wherever a channel is one half. The tables also fix
 * what out-of-range numbers, infinities and NaN become. Rows are checked with EXPECT under a trace
 * label, so one failing row is named and does not hide the following ones.
 */
#include "core/graphics/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/color_parsing.h"
#include "graphics_printers.h"

namespace i_tarno_core::graphics {
namespace {

TEST(Color, PackedArgbAndLiterals) {
  // The packed number holds alpha in its top byte, followed by red, green and blue, whereas the
  // struct lists alpha last: 0x80 moves from the front to the end.
  EXPECT_EQ(Color::from_packed_argb(0x80FF2010), (Color{0xFF, 0x20, 0x10, 0x80}));
  EXPECT_EQ((Color{1, 2, 3, 4}).as_packed_argb(), 0x04010203u);
  // Each digit of the short form is doubled, and the fourth is alpha: f, 0, 0, 8 become 0xFF, 0,
  // 0, 0x88.
  EXPECT_EQ(Color::from_packed_argb(*i_tarno_common::parse_color_literal("#f008")), (Color{255, 0, 0, 0x88}));
  EXPECT_EQ(Color::from_packed_argb(i_tarno_common::named_colors().at("transparent")), Color{});
}

TEST(Color, NumbersSaturateToThePackedRange) {
  // Negative numbers and NaN become 0 and too large ones the maximum. Fractions are cut off, not
  // rounded: 255.9 gives 255.
  struct Case {
    double number;
    std::uint32_t packed;
  } cases[] = {
      {-5, 0}, {std::nan(""), 0}, {1e20, 0xFFFFFFFF}, {4294967295.0, 0xFFFFFFFF}, {4278255360.0, 0xFF00FF00},
      {255.9, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(Color::from_packed_argb_number(c.number).as_packed_argb(), c.packed);
  }
}

TEST(Color, QuantisationRoundsHalfDown) {
  // The value is scaled by 255 and rounded to the nearest integer, an exact half going down. So
  // 127.5 gives 127, while 127.75 and 128.25 both give 128. Values outside 0 to 1 end at the
  // nearer bound, and NaN gives 0.
  struct Case {
    float x;
    int expected;
  } cases[] = {
      {0.5f, 127},  // 127.5
      {127.75f / 255, 128}, {128.25f / 255, 128}, {-0.2f, 0}, {1.7f, 255}, {nan, 0},
      {std::numeric_limits<float>::infinity(), 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(Color::quantize(c.x), c.expected);
  }
}

TEST(Color, FromHsva) {
  // Hue is in degrees and may lie outside one turn: -120 is 240, blue, and 480 is 120, green. At
  // hue 30 green is halfway up its ramp, 127.5, which rounds down to 127.
  struct Case {
    float hue, saturation, value, alpha;
    Color expected;
  } cases[] = {
      {0, 0, 0.5f, 1, {127, 127, 127, 255}},
      {-120, 1, 1, 1, blue},
      {120, 1, 1, 0.5f, {0, 255, 0, 127}},
      {480, 1, 1, 1, green},  // wraps
      {30, 1, 1, 1, {255, 127, 0, 255}},
      {300, 0.5f, 1, 1, {255, 127, 255, 255}},
      // A tiny negative hue becomes exactly 360: sector 6 leaves all channels at value - C.
      {-1e-6f, 1, 1, 1, {0, 0, 0, 255}},
      {-1e-6f, 0.5f, 1, 1, {127, 127, 127, 255}},
      {0, 0, 2, 1, {255, 255, 255, 255}},  // not clamped on entry; cut by the quantisation
      {nan, 1, 1, 1, {255, 0, 0, 255}},    // NaN only reaches green
      {0, 1, 1, nan, {255, 0, 0, 0}},
      {0, nan, 1, 1, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hue << " " << c.saturation << " " << c.value << " " << c.alpha);
    EXPECT_EQ(Color::from_hsva(c.hue, c.saturation, c.value, c.alpha), c.expected);
  }
}

TEST(Color, ToHsva) {
  struct Case {
    Color color;
    HsvaColor expected;
  } cases[] = {
      {{128, 128, 128, 255}, {0, 0, 128 / 255.0f, 1}},
      {{0, 0, 0, 51}, {0, 0, 0, 0.2f}},
      {red, {0, 1, 1, 1}},
      {green, {120, 1, 1, 1}},
      {blue, {240, 1, 1, 1}},
      {{255, 255, 0, 255}, {60, 1, 1, 1}},     // red wins the tie with green
      {{0, 255, 255, 255}, {180, 1, 1, 1}},    // green wins the tie with blue
      {{255, 0, 128, 255}, {360 - 128 / 255.0f * 60, 1, 1, 1}},  // negative hue raised by 360
      {{100, 50, 0, 255}, {30, 1, 100 / 255.0f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.color));
    HsvaColor hsva = c.color.to_hsva();
    // Hue is compared with an absolute tolerance because it is in degrees and may be expected to
    // be exactly 0, as for grey and black.
    EXPECT_NEAR(hsva.hue, c.expected.hue, 1e-4);
    EXPECT_FLOAT_EQ(hsva.saturation, c.expected.saturation);
    EXPECT_FLOAT_EQ(hsva.value, c.expected.value);
    EXPECT_FLOAT_EQ(hsva.alpha, c.expected.alpha);
    // The way back must restore the exact channels, so the float error of both conversions has to
    // stay within what rounding absorbs.
    EXPECT_EQ(Color::from_hsva(hsva.hue, hsva.saturation, hsva.value, hsva.alpha), c.color);
  }
}

TEST(Color, BrighterAndDarker) {
  // Brightening multiplies the channels by 1 + factor and darkening divides by it: with 0.5, 100
  // becomes 150 or 66.7, rounded to 67. Overflow is cut per channel, so 200, 100, 50 doubled gives
  // 255, 200, 100 and the proportions change.
  struct Case {
    Color color;
    float factor;
    Color brighter, darker;
  } cases[] = {
      {red, 0.5f, red, {170, 0, 0, 255}},
      {{100, 50, 0, 255}, 0.5f, {150, 75, 0, 255}, {67, 33, 0, 255}},
      {{200, 100, 50, 255}, 1, {255, 200, 100, 255}, {100, 50, 25, 255}},
      {{0, 0, 0, 255}, 1, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {{0, 0, 0, 0}, 0.3f, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{100, 50, 0, 40}, 0.5f, {150, 75, 0, 40}, {67, 33, 0, 40}},  // alpha stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.color));
    EXPECT_EQ(c.color.brighter(c.factor), c.brighter);
    EXPECT_EQ(c.color.darker(c.factor), c.darker);
  }
}

TEST(ColorMix, WeightsLeanTowardsTheMoreOpaqueColour) {
  const Color transparent_blue{0, 0, 255, 0};
  // The factor is the share of self: 0.25 of red over blue gives 63.75 and 191.25, rounded to 64
  // and 191. A fully transparent colour adds nothing to the channels and only lowers alpha, so red
  // mixed half and half with transparent blue stays pure red at alpha 127.
  struct Case {
    Color self, other;
    float factor;
    Color expected;
  } cases[] = {
      {red, blue, 0.5f, {127, 0, 127, 255}},  // exactly one half rounds down
      {red, blue, 0.25f, {64, 0, 191, 255}},
      {red, transparent_blue, 0.5f, {255, 0, 0, 127}},
      {transparent_blue, red, 0.5f, {255, 0, 0, 127}},
      {red, blue, 2.0f, red},   // clamped to 1: self
      {red, blue, -1.0f, blue}, // clamped to 0: other
      {red, blue, nan, {0, 0, 0, 0}},  // NaN reaches every channel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    EXPECT_EQ(c.self.mix(c.other, c.factor), c.expected);
  }
}

TEST(Color, AlphaOperations) {
  const Color half{10, 20, 30, 100};
  // with_alpha replaces alpha whatever it was, while transparentize scales it by 1 - amount: 0.25
  // of 200 leaves 150. A negative amount makes the colour more opaque, so -1 doubles 100 to 200
  // and stops at 255 for 200.
  struct Case {
    const char* operation;
    Color result, expected;
  } cases[] = {
      {"with_alpha 0.5", half.with_alpha(0.5f), {10, 20, 30, 127}},
      {"with_alpha 2", half.with_alpha(2), {10, 20, 30, 255}},
      {"with_alpha -1", half.with_alpha(-1), {10, 20, 30, 0}},
      {"with_alpha NaN", half.with_alpha(nan), {10, 20, 30, 0}},
      {"transparentize 1", half.transparentize(1), {10, 20, 30, 0}},
      {"transparentize -1", half.transparentize(-1), {10, 20, 30, 200}},
      {"transparentize -1 of 200", Color{10, 20, 30, 200}.transparentize(-1), {10, 20, 30, 255}},
      {"transparentize 0.25 of 200", Color{10, 20, 30, 200}.transparentize(0.25f), {10, 20, 30, 150}},
      {"transparentize NaN", half.transparentize(nan), {10, 20, 30, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(c.result, c.expected);
  }
}

TEST(Color, ToOklch) {
  OklchColor grey = Color{77, 77, 77, 255}.to_oklch();
  EXPECT_LT(grey.chroma, 1e-5f);
  // The hue of a grey has no meaning and would follow rounding noise, so it must be exactly 0 even
  // though chroma is only required to be tiny.
  EXPECT_EQ(grey.hue, 0.0f);
  OklchColor black = Color{0, 0, 0, 0}.to_oklch();
  EXPECT_EQ(black.lightness, 0.0f);
  EXPECT_EQ(black.hue, 0.0f);
  EXPECT_EQ(black.alpha, 0.0f);
  EXPECT_NEAR((Color{255, 255, 255, 255}).to_oklch().lightness, 1.0f, 1e-5);

  struct Case {
    Color color;
    OklchColor expected;
  } cases[] = {
      {red, {0.627955f, 0.257683f, 29.2339f, 1}},
      {blue, {0.452014f, 0.313214f, 264.052f, 1}},
      {{0, 255, 0, 51}, {0.866440f, 0.294827f, 142.495f, 0.2f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.color));
    OklchColor oklch = c.color.to_oklch();
    EXPECT_NEAR(oklch.lightness, c.expected.lightness, 1e-4);
    EXPECT_NEAR(oklch.chroma, c.expected.chroma, 1e-4);
    EXPECT_NEAR(oklch.hue, c.expected.hue, 1e-2);
    EXPECT_FLOAT_EQ(oklch.alpha, c.expected.alpha);
  }
}

TEST(Color, FromOklch) {
  // Hue repeats every 360 degrees, so 200 and 560 give the same channels. Lightness, chroma and
  // alpha are accepted beyond their usual ranges, and the excess is cut only in the resulting
  // channels.
  struct Case {
    float lightness, chroma, hue, alpha;
    Color expected;
  } cases[] = {
      {0.627955f, 0.257683f, 29.2339f, 1, red},
      {1.5f, 0, 0, 1, {255, 255, 255, 255}},    // above white: clipped
      {0.7f, 0.4f, 150, 1, {0, 214, 0, 255}},    // out of gamut: each channel clipped, none wrapped
      {0.5f, 0.1f, 200, 0.5f, {0, 116, 122, 127}},
      {0.5f, 0.1f, 200 + 360, 1, {0, 116, 122, 255}},
      {0, 0, 0, 2, {0, 0, 0, 255}},             // alpha bounded by the quantisation only
      {nan, 0, 0, 1, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lightness << " " << c.chroma << " " << c.hue << " " << c.alpha);
    EXPECT_EQ(Color::from_oklch(c.lightness, c.chroma, c.hue, c.alpha), c.expected);
  }
}

TEST(Color, OklchRoundTrip) {
  // Includes near-black, near-white and a colour with alpha 0, whose channels must survive
  // although it is invisible. Equality is exact, with no tolerance for drift.
  const Color colors[] = {red, green, blue, {12, 200, 99, 255}, {250, 128, 3, 17}, {1, 1, 1, 255}, {254, 254, 254, 0}};
  for (const Color& color : colors) {
    SCOPED_TRACE(::testing::PrintToString(color));
    OklchColor oklch = color.to_oklch();
    EXPECT_EQ(Color::from_oklch(oklch.lightness, oklch.chroma, oklch.hue, oklch.alpha), color);
  }
}

}  // namespace
}  // namespace i_tarno_core::graphics
