/*
 * Checks the JSON text built from table cells, each a dotted path with its code, and that the
 * starting code of new cells parses as JSON.
 */
#include "lsp/preview/panels/value_tables.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace tarno_lsp::preview {
namespace {

TEST(ValueTablesTest, RowsBecomeObjectsAndTablesArrays) {
  EXPECT_EQ(table_row_to_struct({{"x", "1"}, {"y", "\"s\""}}, 0), "{\n  \"x\": 1,\n  \"y\": \"s\"\n}");
  // The input has a.y before a.x, yet x is written first: nested members are gathered under "a"
  // and sorted.
  EXPECT_EQ(table_row_to_struct({{"a.y", "2"}, {"a.x", "1"}, {"b", "3"}}, 0),
            "{\n  \"a\": {\n    \"x\": 1,\n    \"y\": 2\n  },\n  \"b\": 3\n}");
  // A path through a leaf conflicts; a leaf after a nested member replaces it.
  EXPECT_FALSE(table_row_to_struct({{"a", "1"}, {"a.b", "2"}}, 0));
  EXPECT_EQ(table_row_to_struct({{"a.b", "2"}, {"a", "1"}}, 0), "{\n  \"a\": 1\n}");
  // An empty path makes the cell the row itself, with no object around it.
  EXPECT_EQ(table_json_text({{{"", "1"}}, {{"", "2"}}}, true), "[\n  1\n,\n  2\n\n]");
  EXPECT_EQ(table_json_text({}, true), "[\n\n]");
  EXPECT_EQ(table_json_text({{{"x", "1"}}, {{"x", "2"}}}, true), "[\n  {\n    \"x\": 1\n  },\n  {\n    \"x\": 2\n  }\n]");
  EXPECT_EQ(table_json_text({}, false).error(), "Malformed table");
  // One conflicting row fails the whole table.
  EXPECT_EQ(table_json_text({{{"a", "1"}, {"a.b", "2"}}}, true).error(), "Could not process input values");
}

TEST(ValueTablesTest, EveryNewCellAndEveryTableIsValidJson) {
  using Kind = ui::PropertyValueKind;
  std::vector<TableCell> row;
  int i = 0;
  for (Kind kind : {Kind::Boolean, Kind::Brush, Kind::Code, Kind::Color, Kind::Enum, Kind::Float, Kind::Integer,
                    Kind::String})
    row.push_back({"m" + std::to_string(i++), new_cell_code(kind, "left")});
  // The same row twice also puts the separator between rows before the parser.
  auto text = table_json_text({row, row}, true);
  ASSERT_TRUE(text);
  boost::system::error_code error;
  // With an error code passed in, bad JSON is reported there and not thrown.
  boost::json::parse(*text, error);
  EXPECT_FALSE(error) << *text;
  EXPECT_EQ(new_cell_code(Kind::Enum, "left"), "\"left\"");
}

}  // namespace
}  // namespace tarno_lsp::preview
