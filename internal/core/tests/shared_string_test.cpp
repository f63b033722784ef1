/*
 * Checks the reference-counted string and the conversion between numbers and text. Copies of a
 * string share one block until one of them changes, and the text is always followed by a
 * terminating zero. Number formatting and parsing take the decimal separator as an argument, and
 * their tests are mostly tables of input and expected output, including rounding ties, special
 * values and refused input.
 */
#include "core/string/shared_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/string/number_text.h"

namespace i_tarno_core::string {
namespace {

TEST(SharedString, EmptyTextsAreEqualInBothForms) {
  SharedString allocated("");
  SharedString null;
  EXPECT_NE(allocated.as_vector().block(), null.as_vector().block());
  // Room for the terminating zero alone. The default-made string uses another block, so equality
  // must compare the text and not the block.
  EXPECT_EQ(allocated.as_vector().capacity(), 1u);
  EXPECT_EQ(allocated, null);
  EXPECT_EQ(allocated.size(), 0u);
  EXPECT_STREQ(null.c_str(), "");
  EXPECT_STREQ(allocated.c_str(), "");
}

TEST(SharedString, Appending) {
  SharedString text("ab");
  SharedString shared = text;
  const void* block = text.as_vector().block();
  text.push_str("");
  EXPECT_EQ(text.as_vector().block(), block);  // no copy although shared
  // A real append to a shared block must copy first, or the other string would change as well.
  text.push_str("cd");
  EXPECT_EQ(text, "abcd");
  EXPECT_EQ(shared, "ab");
  EXPECT_STREQ(text.c_str(), "abcd");

  SharedString empty;
  empty.push_str("");
  // Appending nothing to a default-made string still gives it a block with room for 8, unlike the
  // shared case above, where the block stays as it was.
  EXPECT_EQ(empty.as_vector().capacity(), 8u);
  EXPECT_EQ(empty.size(), 0u);

  // The length is given because a plain literal would end at the embedded zero.
  SharedString with_zero(std::string_view("a\0b", 3));
  EXPECT_EQ(with_zero.size(), 3u);
  // Written as UTF-8, two bytes for this letter, so the size goes from 3 to 5.
  with_zero.write_char(U'é');
  EXPECT_EQ(with_zero.as_str(), std::string_view("a\0b\xC3\xA9", 5));
}

TEST(SharedString, Ordering) {
  EXPECT_LT(SharedString("ab"), SharedString("abc"));
  EXPECT_LT(SharedString("abc"), SharedString("b"));
  // Bytes compare as unsigned: 0xC3 is greater than 'z' (0x7A), while as a signed char it would be
  // negative and sort first.
  EXPECT_LT(SharedString("z"), SharedString("\xC3\xA9"));
}

TEST(SharedString, FormatAndDebug) {
  EXPECT_EQ(format("x{}y", 3), "x3y");
  EXPECT_EQ(format("plain"), "plain");
  EXPECT_EQ(fmt::format("[{:>4}]", SharedString("ab")), "[  ab]");
  // Quotes and backslashes are escaped, the line feed gets its short form, and other control
  // characters are written as hexadecimal code points.
  EXPECT_EQ(debug_string("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u{1}\"");
}

TEST(NumberText, FormatNumber) {
  struct Case {
    char32_t separator;
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {',', 1234.5, "1234,5"},
      {',', 7, "7"},
      {'.', 1234.5, "1234.5"},
      {U'٫', 1234.5, "1234.5"},
      // The separator replaces the point only, never a sign or the digits of a
      // special value.
      {',', -0.25, "-0,25"},
      {',', std::nan(""), "NaN"},
      {',', -std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_number(c.separator, c.value), c.expected);
  }
}

TEST(NumberText, FormatNumberFixed) {
  struct Case {
    std::uint32_t digits;
    double value;
    const char* expected;
  };
  // Rounding looks at the exact binary value: 1.005 is stored slightly below and gives 1.00. Exact
  // ties go to the even digit, so 0.5 gives 0, while 1.5 and 2.5 both give 2. The sign stays even
  // when all digits are zero, and special values ignore the digit count.
  const Case cases[] = {
      {2, 1.005, "1.00"}, {0, 0.5, "0"},     {0, 2.5, "2"},          {0, 1.5, "2"},
      {2, 0.125, "0.12"}, {2, -0.001, "-0.00"}, {1, std::nan(""), "NaN"},
      {3, std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_number_fixed('.', c.digits, c.value), c.expected);
  }
  EXPECT_EQ(format_number_fixed(',', 1, 2.25), "2,2");
  // One digit, the point and 3000 decimals.
  EXPECT_EQ(format_number_fixed('.', 3000, 1.0).size(), 3002u);
}

TEST(NumberText, TooManyDigitsGiveTheErrorTextAsValue) {
  // The digit count comes from user input: the answer is a text, whatever the value and the
  // separator, and the program goes on.
  const std::uint32_t too_many[] = {65536, 1000000, std::numeric_limits<std::uint32_t>::max()};
  for (std::uint32_t digits : too_many) {
    SCOPED_TRACE(digits);
    EXPECT_EQ(format_number_fixed('.', digits, 1.0), "Formatting argument out of range");
    EXPECT_EQ(format_number_fixed(',', digits, 2.5), "Formatting argument out of range");
    EXPECT_EQ(format_number_fixed('.', digits, std::nan("")), "Formatting argument out of range");
  }
  // The last accepted count still formats.
  EXPECT_EQ(format_number_fixed('.', 65535, 1.0).size(), 65537u);
}

TEST(NumberText, ParseNumber) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    char32_t separator;
    const char* text;
    std::optional<float> expected;
  };
  // The whole text must be one number: spaces, digit grouping, hexadecimal and an exponent without
  // digits are refused, and so is a point when the separator is a comma. Too large a number
  // becomes infinity and too small a one becomes zero with its sign, so neither counts as an
  // error.
  const Case cases[] = {
      {',', "1,5", 1.5f},     {',', "1.5", std::nullopt}, {',', "1,000,5", std::nullopt},
      {',', " 1,5", std::nullopt},
      {'.', "1e3", 1000.0f},  {'.', ".5", 0.5f},          {'.', "5.", 5.0f},
      {'.', "-inf", -inf},    {'.', "1e", std::nullopt},  {'.', "", std::nullopt},
      {'.', "-", std::nullopt}, {'.', "InFiNiTy", inf},  {'.', "+2.5E-1", 0.25f},
      {'.', "0x10", std::nullopt}, {'.', "1_000", std::nullopt}, {'.', ".", std::nullopt},
      {'.', "1e40", inf},     {'.', "-1e-50", -0.0f},     {U'٫', "1٫5", 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<float> parsed = parse_number(c.separator, c.text);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (!parsed) continue;
    EXPECT_EQ(*parsed, *c.expected);
    // -0.0 equals 0.0 in the check above, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(*parsed), std::signbit(*c.expected));
  }
  // Kept out of the table, because NaN does not equal itself and the comparison there would fail.
  std::optional<float> nan = parse_number('.', "NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
}  // namespace i_tarno_core::string
