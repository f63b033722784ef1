#include "common/protocol/text_position.h"

#include <gtest/gtest.h>

#include <string>

namespace i_tarno_common::protocol {
namespace {

TEST(TextPosition, ColumnsAfterAnEmojiCountItsUnits) {
  // "😀x": the emoji is 4 bytes in UTF-8 and 2 units in UTF-16.
  const std::string text = "\xF0\x9F\x98\x80x\n";
  const LineIndex index(text);
  EXPECT_EQ(index.position_of(text, 4, PositionEncoding::Utf8), (Position{0, 4}));
  EXPECT_EQ(index.position_of(text, 4, PositionEncoding::Utf16), (Position{0, 2}));
  EXPECT_EQ(index.offset_of(text, {0, 4}, PositionEncoding::Utf8), 4u);
  EXPECT_EQ(index.offset_of(text, {0, 2}, PositionEncoding::Utf16), 4u);
}

TEST(TextPosition, ConversionsAgreeAndRoundTripOnCharacterStarts) {
  const std::string text =
      "a\xF0\x9F\x98\x80"
      "b\r\n\xC3\xA9\n\nend";
  const LineIndex index(text);
  for (PositionEncoding encoding : {PositionEncoding::Utf8, PositionEncoding::Utf16}) {
    for (std::size_t offset = 0; offset <= text.size(); ++offset) {
      const bool starts_character = offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
      if (!starts_character || text[offset == 0 ? 0 : offset - 1] == '\r') continue;
      SCOPED_TRACE(offset);
      const Position position = index.position_of(text, offset, encoding);
      EXPECT_EQ(index.offset_of(text, position, encoding), offset);
      EXPECT_EQ(offset_of(text, position, encoding), offset);
    }
  }
}

// Long lines, where the checkpoints are used: characters of every length, a
// surrogate pair, and bytes that are no UTF-8 (a lead byte before a line
// break or before too few continuation bytes, runs of stray continuation
// bytes), whose counts must stay exactly the plain walk's.
TEST(TextPosition, Utf16CheckpointsGiveThePlainWalksColumns) {
  std::string mixed;
  for (int i = 0; i < 400; ++i) mixed += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::string broken;
  for (int i = 0; i < 300; ++i) broken += i % 7 == 0 ? "\xE2\x82x\x80\x80\x80" : "b\xF0\x9F";
  const std::string texts[] = {
      mixed,
      mixed + "\n" + mixed + "\r\n" + std::string(2000, 'z'),
      broken + "\xE2\n" + broken + "\xF0",
      std::string(1500, '\x80') + "\n\xC3",
      "short\nlines\n",
      "",
  };
  for (const std::string& text : texts) {
    const Utf16Columns columns(text);
    const LineIndex index(text);
    std::size_t line_start = 0;
    for (std::size_t offset = 0; offset <= text.size() + 1; ++offset) {
      if (offset > 0 && offset <= text.size() && text[offset - 1] == '\n') line_start = offset;
      ASSERT_EQ(columns.column_at(text, line_start, offset), column_at(text, line_start, offset, PositionEncoding::Utf16))
          << "offset " << offset << " of a text of " << text.size() << " bytes";
    }
  }
}

TEST(TextPosition, AnEmptyTextHasOnePosition) {
  const LineIndex index("");
  EXPECT_EQ(index.line_count(), 1u);
  EXPECT_EQ(index.offset_of("", {0, 5}, PositionEncoding::Utf16), 0u);
  EXPECT_EQ(index.offset_of("", {3, 0}, PositionEncoding::Utf16), 0u);
  EXPECT_EQ(index.position_of("", 7, PositionEncoding::Utf8), (Position{0, 0}));
}

}  // namespace
}  // namespace i_tarno_common::protocol
