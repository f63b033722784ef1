// Styled text at run time: the conversions from strings and colours and the raw text.
#include <gtest/gtest.h>

#include "core/styled_text/styled_text.h"

namespace i_tarno_core::styled_text {
namespace {

TEST(StyledText, Conversions) {
  EXPECT_TRUE(string_to_styled_text("").is_empty());
  StyledText two_lines = string_to_styled_text("a\n*b*");
  // A line break starts no new paragraph and the asterisks stay as typed, because this conversion
  // reads no Markdown.
  ASSERT_EQ(two_lines.paragraphs.size(), 1u);
  EXPECT_EQ(two_lines.paragraphs[0].text, "a\n*b*");
  EXPECT_TRUE(two_lines.paragraphs[0].formatting.empty());
  EXPECT_EQ(color_to_styled_text(graphics::Color{255, 0, 0, 255}).paragraphs[0].text, "#ff0000ff");
  // Each channel takes two digits, so 1 becomes 01, and alpha is written last even when it is 0.
  EXPECT_EQ(color_to_styled_text(graphics::Color{1, 0xab, 0, 0}).paragraphs[0].text, "#01ab0000");
  EXPECT_EQ(get_raw_text(two_lines), "a\n*b*");
  EXPECT_EQ(string_to_styled_text("x"), string_to_styled_text("x"));
  EXPECT_NE(string_to_styled_text("x"), string_to_styled_text("y"));
}

TEST(StyledText, MarkdownAtRunTimeLogsErrorsAndKeepsTheText) {
  StyledText name = string_to_styled_text("World");
  ::testing::internal::CaptureStderr();
  // The private-use character U+E541 marks where the argument goes in. The unsupported tag is
  // reported and dropped, but the x inside it stays.
  StyledText text = parse_markdown("*Hi* \uE541 <b>x</b>", std::span<const StyledText>(&name, 1));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "@markdown: HTML tag <b> is not supported\n");
  ASSERT_EQ(text.paragraphs.size(), 1u);
  EXPECT_EQ(text.paragraphs[0].text, "Hi World x");
}

}  // namespace
}  // namespace i_tarno_core::styled_text
