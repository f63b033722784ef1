/*
 * Checks the text a double turns into, both through to_string() and through fmt. One table pairs
 * values with their exact text, and a null text marks the value that is checked by its length and
 * digits instead.
 */
#include "common/formatted_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using i_tarno_common::FormattedNumber;

TEST(FormattedNumber, DisplayRule) {
  struct Case {
    double value;
    const char* expected;
  };
  // 1.0 / 3.0 is small enough to show single-precision digits, 0.33333334. 100000000.0 / 3.0 lies
  // above 2^24 = 16777216 and keeps its double digits, 33333333.333333332.
  const Case cases[] = {
      {0.30000000000000004, "0.3"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.33333334"},
      {16777216.0 / 3.0, "5592405.5"},
      {100000000.0 / 3.0, "33333333.333333332"},
      {123456789.5, "123456789.5"},
      {1234.5, "1234.5"},
      {3.0, "3"},
      {-2.5, "-2.5"},
      {-0.0, "-0"},
      // Just below 2^24 still goes through single precision, 2^24 itself does not.
      {16777215.0, "16777215"},
      {16777217.0, "16777217"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {std::numeric_limits<double>::max(), nullptr},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string text = FormattedNumber{c.value}.to_string();
    if (c.expected) {
      EXPECT_EQ(text, c.expected);
      continue;
    }
    // The largest double is written out in full: 309 digits, no exponent, no point.
    EXPECT_EQ(text.size(), 309u);
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos);
  }
}

TEST(FormattedNumber, FormatsThroughFmt) {
  EXPECT_EQ(fmt::format("[{}]", FormattedNumber{0.5}), "[0.5]");
  // The width applies to the finished text: "7" is one character, so >5 puts four spaces before
  // it.
  EXPECT_EQ(fmt::format("[{:>5}]", FormattedNumber{7}), "[    7]");
}

}  // namespace
