#include <gtest/gtest.h>

#include "core/graphics/color.h"

namespace i_tarno_core::graphics {
namespace {

TEST(ColorMix, WeightsLeanTowardsTheMoreOpaqueColour) {
  const Color red{255, 0, 0, 255};
  const Color blue{0, 0, 255, 255};
  const Color transparent_blue{0, 0, 255, 0};
  struct Case {
    Color self, other;
    float factor;
    Color expected;
  } cases[] = {
      {red, blue, 0.5f, {127, 0, 127, 255}},  // exactly one half rounds down
      {red, blue, 0.25f, {64, 0, 191, 255}},
      {red, transparent_blue, 0.5f, {255, 0, 0, 127}},
      {red, blue, 2.0f, red},   // clamped to 1: self
      {red, blue, -1.0f, blue}, // clamped to 0: other
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    EXPECT_EQ(c.self.mix(c.other, c.factor), c.expected);
  }
}

}  // namespace
}  // namespace i_tarno_core::graphics
