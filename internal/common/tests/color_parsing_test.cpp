/*
 * Checks that colour literals parse to 32-bit values with alpha in the top byte, and that the
 * named colour table and its seeded hash give stable answers. Literals go through tables of
 * accepted and rejected text, then a sweep puts all 256 byte values into chosen positions. The
 * table tests read the one map that named_colors() returns by reference, so they need no setup and
 * can run in any order.
 */
#include "common/color_parsing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace i_tarno_common {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct LiteralCase {
  std::string text;
  std::optional<std::uint32_t> expected;
};

TEST(ParseColorLiteral, Forms) {
  // The text puts alpha last while the value holds it on top: #1234 doubles its digits to 11 22 33
  // 44 and becomes 0x44112233. Without alpha digits alpha is FF, so #f00 becomes 0xFFFF0000.
  const LiteralCase cases[] = {
      {"#f00", 0xFFFF0000},
      {"#F00", 0xFFFF0000},
      {"#f00a", 0xAAFF0000},
      {"#1234", 0x44112233},
      {"#aBcDeF", 0xFFABCDEF},
      {"#12345678", 0x78123456},
      {"#000", 0xFF000000},
      {"#000000", 0xFF000000},
      {"#00000000", 0x00000000},
      {"#ffffffff", 0xFFFFFFFF},
      // A pair of the long forms may be a plus sign and one digit.
      {"#+f+f+f", 0xFF0F0F0F},
      {"#+f+f+f+f", 0x0F0F0F0F},
      {"#12+a56", 0xFF120A56},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_color_literal(c.text), c.expected);
  }
}

TEST(ParseColorLiteral, Rejected) {
  // The last entry passes its length, 4, because construction from a plain pointer would stop at
  // the embedded null and test "#f" instead.
  const std::string cases[] = {
      "",
      "#",
      "#1",
      "#12",
      "#12345",
      "#1234567",
      "#123456789",
      "red",
      "f00",
      " #f00",
      "#f00 ",
      "#ggg",
      "#-12",
      "#+ff",      // short forms take digits only
      "#-fffff",
      "#ff+",
      "#f+ffff",   // a plus sign only opens a pair
      "#ff00f\xC3\xA9",  // non-ASCII at a long-form length
      "#f\xC3\xA9",      // ... at a short-form length
      "#\xC3\xA9\xC3\xA9\xC3\xA9",
      std::string("#f\0f", 4),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_color_literal(text), std::nullopt);
  }
}

// Every byte value in every position class, so no stray character slips through.
TEST(ParseColorLiteral, OnlyHexDigitsAndPairPlusAreAccepted) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    SCOPED_TRACE(byte);
    // Three characters after the # select the short form, where a plus sign is refused even in
    // first place.
    EXPECT_EQ(parse_color_literal(std::string("#") + c + "00").has_value(), is_hex_digit(c));
    EXPECT_EQ(parse_color_literal(std::string("#00") + c + "0").has_value(), is_hex_digit(c));
    // The byte opens the first pair of a six-digit form, so '+' passes here: "#+f0000" reads as
    // the pairs 0F 00 00.
    EXPECT_EQ(parse_color_literal(std::string("#") + c + "f0000").has_value(),
              is_hex_digit(c) || c == '+');
    EXPECT_EQ(parse_color_literal(std::string("#f") + c + "0000").has_value(), is_hex_digit(c));
    // Same rule for the pair that holds alpha in the eight-digit form.
    EXPECT_EQ(parse_color_literal(std::string("#000000") + c + "f").has_value(),
              is_hex_digit(c) || c == '+');
  }
}

TEST(NamedColors, Table) {
  const auto& colors = named_colors();
  EXPECT_EQ(colors.size(), 149u);

  const std::pair<std::string_view, std::uint32_t> known[] = {
      {"transparent", 0x00000000}, {"rebeccapurple", 0xFF663399}, {"grey", 0xFF808080},
      {"gray", 0xFF808080},        {"aqua", 0xFF00FFFF},          {"cyan", 0xFF00FFFF},
      {"black", 0xFF000000},       {"white", 0xFFFFFFFF},         {"red", 0xFFFF0000},
      {"green", 0xFF008000},       {"lime", 0xFF00FF00},          {"yellowgreen", 0xFF9ACD32},
  };
  for (const auto& [name, value] : known) {
    SCOPED_TRACE(name);
    auto found = colors.find(name);
    ASSERT_NE(found, colors.end());
    EXPECT_EQ(found->second, value);
  }

  for (const auto& [name, value] : colors) {
    SCOPED_TRACE(name);
    // The shift leaves alpha alone; an entry added with a partial alpha would fail here.
    EXPECT_EQ(value >> 24, name == "transparent" ? 0x00u : 0xFFu);
    for (char c : name) EXPECT_TRUE(c >= 'a' && c <= 'z');
  }

  // Lookup folds neither case nor separators, so a caller has to pass the name exactly as the
  // table spells it.
  for (std::string_view absent : {"Red", "RED", "light-blue", "light_blue", "light blue",
                                  "lightBlue", "", "buttonface"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(colors.count(absent), 0u);
  }
}

TEST(NamedColors, ConcurrentFirstCallsShareOneMap) {
  // Each thread writes its own slot and the joins come before the reads, so the array needs no
  // lock.
  const NamedColorMap* seen[2] = {nullptr, nullptr};
  std::thread first([&] { seen[0] = &named_colors(); });
  std::thread second([&] { seen[1] = &named_colors(); });
  first.join();
  second.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], &named_colors());
  EXPECT_EQ(seen[0]->size(), 149u);
}

TEST(SeededStringHash, SeedChangesTheHash) {
  const SeededStringHash one{1};
  const SeededStringHash two{2};
  EXPECT_EQ(one("aliceblue"), one("aliceblue"));
  EXPECT_NE(one("aliceblue"), two("aliceblue"));
  EXPECT_NE(one("darkgray"), one("darkgrey"));
}

}  // namespace
}  // namespace i_tarno_common
