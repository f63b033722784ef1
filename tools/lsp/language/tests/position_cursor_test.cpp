#include "lsp/language/position_cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "editor-preview/protocol_ranges.h"

namespace tarno_lsp::language {
namespace {

// The cursor against the plain conversion at every offset, walked forwards,
// backwards and in long jumps both ways, so that each of its roads (near the
// last line, before it, far away, deep in a long line) is taken.
TEST(PositionCursor, GivesWhatThePlainConversionGivesInAnyOrder) {
  std::string text = "a\r\n\ncaf\xc3\xa9 \xf0\x9f\x98\x80 x\n";
  for (int line = 0; line < 40; ++line) text += std::string(static_cast<std::size_t>(line % 5), ' ') + "row\n";
  // A long line, whose far columns come from the file's checkpoints.
  for (int i = 0; i < 300; ++i) text += "ab\xc3\xa9\xf0\x9f\x98\x80";
  text += "\n";
  text += "last line without a break \xe2\x82\xac";
  const auto file =
      std::make_shared<const i_tarno_compiler::SourceFileInner>(i_tarno_compiler::SourcePath::file("/p/a.tarno"), text);

  std::vector<std::size_t> order;
  for (std::size_t offset = 0; offset <= text.size() + 2; ++offset) order.push_back(offset);
  for (std::size_t offset = text.size() + 2; offset-- > 0;) order.push_back(offset);
  for (std::size_t step = 0; step < 4 * text.size(); ++step) order.push_back(step * 97 % (text.size() + 1));

  for (auto columns : {i_tarno_compiler::ColumnUnit::Utf16, i_tarno_compiler::ColumnUnit::Utf8}) {
    PositionCursor cursor(file, columns);
    for (std::size_t offset : order) {
      const auto expected = i_tarno_editor_preview::offset_to_lsp_position(file, static_cast<std::uint32_t>(offset), columns);
      const auto got = cursor.position(offset);
      ASSERT_EQ(got.line, expected.line) << "at " << offset;
      ASSERT_EQ(got.character, expected.character) << "at " << offset;
    }
  }
}

}  // namespace
}  // namespace tarno_lsp::language
