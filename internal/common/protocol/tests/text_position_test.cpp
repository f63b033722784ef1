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

TEST(TextPosition, AnEmptyTextHasOnePosition) {
  const LineIndex index("");
  EXPECT_EQ(index.line_count(), 1u);
  EXPECT_EQ(index.offset_of("", {0, 5}, PositionEncoding::Utf16), 0u);
  EXPECT_EQ(index.offset_of("", {3, 0}, PositionEncoding::Utf16), 0u);
  EXPECT_EQ(index.position_of("", 7, PositionEncoding::Utf8), (Position{0, 0}));
}

}  // namespace
}  // namespace i_tarno_common::protocol
