/*
 * Checks three conversions of values that come from the UI: a string to source code, a one-based
 * line and column to a zero-based document position, and a path or URL to a URL. The tests call
 * free functions with fixed input and set up no preview state.
 */
#include "lsp/preview/panels/ui_callbacks.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarno_lsp::preview {
namespace {

TEST(UiCallbacksTest, StringCodeIsALiteralOrATranslation) {
  // Without the translation flag the context and plural arguments are dropped; quotes are still
  // escaped.
  EXPECT_EQ(string_to_code("hi \"you\"", false, "ctx", "many", "n"), "\"hi \\\"you\\\"\"");
  EXPECT_EQ(string_to_code("hi", true, "", "", ""), "@tr(\"hi\")");
  EXPECT_EQ(string_to_code("hi", true, "menu", "", ""), "@tr(\"menu\" => \"hi\")");
  EXPECT_EQ(string_to_code("one file", true, "", "{n} files", "count"), "@tr(\"one file\" | \"{n} files\" % count)");
}

TEST(UiCallbacksTest, DocumentPositionsAreZeroBasedAndNeverNegative) {
  struct Case {
    std::int32_t line, column;
    std::uint32_t zero_line, zero_column;
  };
  // Subtracting 1 from the smallest int32 would overflow, so the clamp has to come before the
  // subtraction.
  const Case cases[] = {{1, 1, 0, 0}, {0, 0, 0, 0}, {-5, -1, 0, 0}, {10, 3, 9, 2},
                        {std::numeric_limits<std::int32_t>::min(), 2, 0, 1}};
  for (const Case& c : cases) {
    const auto position = show_document_position(c.line, c.column);
    EXPECT_EQ(position.line, c.zero_line);
    EXPECT_EQ(position.character, c.zero_column);
  }
}

TEST(UiCallbacksTest, PathsFromTheUiBecomeUrls) {
  EXPECT_EQ(url_of_ui_path("file:///w/a.tarno"), "file:///w/a.tarno");
  EXPECT_EQ(url_of_ui_path("/w/./x/../a.tarno"), "file:///w/a.tarno");
}

}  // namespace
}  // namespace tarno_lsp::preview
