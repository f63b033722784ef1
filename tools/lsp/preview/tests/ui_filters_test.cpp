/*
 * Checks how the palette and the console are searched. Tags such as the level are appended to the
 * searchable text, and fixed queries then match those tags. The filter test goes through a UI
 * model: messages are packed into one, filtered, and read back as plain texts to compare.
 */
#include "lsp/preview/panels/ui_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/default_values.h"

namespace tarno_lsp::preview {
namespace {

using tarno_interpreter::ValueConversion;

ui::Model log_model(const std::vector<ui::LogMessage>& list) {
  std::vector<tarno_interpreter::Value> values;
  for (const auto& m : list) values.push_back(ValueConversion<ui::LogMessage>::to_value(m));
  return tarno_interpreter::eval::model_from_vec(std::move(values));
}

std::vector<std::string> texts_of(const ui::Model& model) {
  std::vector<std::string> out;
  // Both dereferences rely on the model holding nothing but log messages and on i staying below
  // row_count().
  for (std::size_t i = 0; i < model.row_count(); ++i)
    out.push_back(ValueConversion<ui::LogMessage>::from_value(*model.row_data(i))->message);
  return out;
}

TEST(UiFiltersTest, SearchTextsCarryTheTagsTheFixedQueriesMatch) {
  EXPECT_EQ(palette_search_text("Colors.red", ui::PropertyValueKind::Color), "Colors.red %kind:Color %is_brush:yes");
  EXPECT_EQ(palette_search_text("Theme.gap", ui::PropertyValueKind::Float), "Theme.gap %kind:Float %is_brush:no");
  ui::LogMessage message{"", "hello", 0, 0, ui::LogMessageLevel::Warning};
  // An empty file name still leaves its tag, with nothing after the colon.
  EXPECT_EQ(log_message_search_text(message), "hello %level:Warning %file:");
}

TEST(UiFiltersTest, TheConsoleKeepsTheLevelsTheQueryAsksFor) {
  const ui::Model all = log_model({{"a.tarno", "first", 1, 1, ui::LogMessageLevel::Error},
                                   {"", "debug output", 0, 0, ui::LogMessageLevel::Debug},
                                   {"b.tarno", "second", 2, 3, ui::LogMessageLevel::Error}});
  EXPECT_EQ(texts_of(filter_log_messages(all, "'%level:Error")), (std::vector<std::string>{"first", "second"}));
  // The leading ! inverts the match, so the Debug row goes and both errors stay in their order.
  EXPECT_EQ(texts_of(filter_log_messages(all, "!'%level:Debug")), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(texts_of(filter_log_messages(all, "")), (std::vector<std::string>{"first", "debug output", "second"}));
}

TEST(UiFiltersTest, CssColourNamesWithOrWithoutThePrefix) {
  EXPECT_TRUE(is_css_color("Colors.rebeccapurple"));
  EXPECT_TRUE(is_css_color("red"));
  // Prefix and name are both case-sensitive, and the prefix alone is no colour.
  EXPECT_FALSE(is_css_color("colors.red"));
  EXPECT_FALSE(is_css_color("Red"));
  EXPECT_FALSE(is_css_color("Colors."));
}

}  // namespace
}  // namespace tarno_lsp::preview
