#include "common/utf8.h"

#include <gtest/gtest.h>

namespace i_tarno_common {
namespace {

struct Utf8Case {
  char32_t code_point;
  std::string_view bytes;
};

// The last code point of each length and the first of the next, where an
// off-by-one in the range checks would show.
TEST(Utf8, EncodesEachLengthAtItsBoundaries) {
  const Utf8Case cases[] = {
      {U'\0', std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    char buffer[4];
    const std::size_t length = encode_utf8(c.code_point, buffer);
    EXPECT_EQ(std::string_view(buffer, length), c.bytes) << std::hex << static_cast<unsigned>(c.code_point);
  }
}

TEST(Utf8, AppendKeepsWhatWasThere) {
  std::string text = "a";
  append_utf8(text, 0x1F600);
  append_utf8(text, U'b');
  EXPECT_EQ(text, "a\xF0\x9F\x98\x80" "b");
}

}  // namespace
}  // namespace i_tarno_common
