/*
 * Checks the texts made for floats, string literals and whole values.
 */
#include "lsp/preview/panels/value_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarno_lsp::preview {
namespace {

TEST(ValueTextsTest, NumbersAreShortestAndNeverExponential) {
  struct Case {
    float value;
    const char* text;
  };
  // The digits are the fewest that still identify the float, padded with zeros: the float nearest
  // 1e20 is really 100000002004087734272. Negative zero keeps its sign.
  const Case cases[] = {{2, "2"}, {0.5f, "0.5"}, {2.5f, "2.5"}, {-8, "-8"}, {1e20f, "100000000000000000000"},
                        {1e-7f, "0.0000001"}, {22.5f, "22.5"}, {-0.0f, "-0"},
                        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
                        {std::numeric_limits<float>::infinity(), "inf"},
                        {-std::numeric_limits<float>::infinity(), "-inf"}};
  for (const Case& c : cases) EXPECT_EQ(float_text(c.value), c.text);
}

TEST(ValueTextsTest, StringLiteralsEscapeWhatTheLanguageNeeds) {
  EXPECT_EQ(convert_simple_string("plain"), "\"plain\"");
  EXPECT_EQ(convert_simple_string("a\"b'c\\d"), "\"a\\\"b\\'c\\\\d\"");
  EXPECT_EQ(convert_simple_string("t\tr\rn\n"), "\"t\\tr\\rn\\n\"");
  // The length is given because the text starts with a NUL, which would otherwise end it at once.
  EXPECT_EQ(convert_simple_string(std::string_view("\0x", 2)), "\"\\0x\"");
  // A control character without a short escape is written in hex, while the non-ASCII letter
  // passes through unchanged.
  EXPECT_EQ(convert_simple_string("\x01 Straße"), "\"\\u{1} Straße\"");
}

TEST(ValueTextsTest, CodeIsPrettyPrintedJson) {
  // No value gives empty text, not "null".
  EXPECT_EQ(get_code(std::nullopt), "");
  EXPECT_EQ(get_code(tarno_interpreter::Value(12.0)), "12");
  EXPECT_EQ(get_code(tarno_interpreter::Value::string("a")), "\"a\"");
}

}  // namespace
}  // namespace tarno_lsp::preview
