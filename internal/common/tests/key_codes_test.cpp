/*
 * Checks the lookup from a key name to its character and optional partner. Two tables cover known
 * and unknown names, then the last test walks the list from key_names() and feeds each entry back
 * through lookup_key_name().
 */
#include "common/key_codes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace i_tarno_common {
namespace {

struct KeyCase {
  std::string_view name;
  char32_t character;
  // The partner is held by name, not by character, so reaching its character takes a second
  // lookup.
  std::optional<std::string_view> partner;
};

TEST(LookupKeyName, KnownNames) {
  // The function keys listed fit one unbroken run from F1 at 0xF704: F16 is 0xF704 + 15 = 0xF713
  // and F24 is 0xF704 + 23 = 0xF71B.
  const KeyCase cases[] = {
      {"Return", 0x000A, std::nullopt},
      {"Escape", 0x001B, std::nullopt},
      {"Space", 0x0020, std::nullopt},
      {"Delete", 0x007F, std::nullopt},
      {"Backtab", 0x0019, std::nullopt},
      {"Back", 0xF748, std::nullopt},
      {"A", 0x0061, std::nullopt},
      {"Z", 0x007A, std::nullopt},
      {"F1", 0xF704, std::nullopt},
      {"F16", 0xF713, std::nullopt},
      {"F24", 0xF71B, std::nullopt},
      {"Colon", 0x003A, "Semicolon"},
      {"Semicolon", 0x003B, "Colon"},
      {"OpenBracket", 0x005B, "OpenCurlyBracket"},
      {"Digit1", 0x0031, "Exclamation"},
      {"Quote", 0x0027, "DoubleQuote"},
      {"BackQuote", 0x0060, "Tilde"},
      {"BackSlash", 0x005C, "Pipe"},
      {"CloseCurlyBracket", 0x007D, "CloseBracket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = lookup_key_name(c.name);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->character, c.character);
    EXPECT_EQ(found->partner, c.partner);
  }
}

TEST(LookupKeyName, UnknownNames) {
  // Names match in full and by case. The entry built with length 4 keeps its null as part of the
  // name.
  const std::string cases[] = {
      "",     "a",     "tab",   "TAB",       "Esc",    "Enter",       "Ctrl",   "F0",
      "F25",  "F01",   "Up",    "Minus",     "Backslash", "PrintScreen", " Tab", "Tab ",
      "Retur", "Returns", "SPACE", std::string("Tab\0", 4),
  };
  for (const auto& name : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lookup_key_name(name), std::nullopt);
  }
}

TEST(KeyNames, EveryEntryIsFoundAndPartnersPointBack) {
  const auto names = key_names();
  ASSERT_EQ(names.size(), 123u);
  EXPECT_EQ(names.front().name, "Backspace");
  EXPECT_EQ(names.back().name, "Quote");
  for (const auto& entry : names) {
    SCOPED_TRACE(entry.name);
    auto found = lookup_key_name(entry.name);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->character, entry.character);
    if (!found->partner) continue;
    auto partner = lookup_key_name(*found->partner);
    ASSERT_TRUE(partner.has_value());
    // An empty optional never equals a name, so a partner that does not point back fails here.
    // Colon names Semicolon, hence Semicolon must name Colon.
    EXPECT_EQ(partner->partner, entry.name);
  }
}

}  // namespace
}  // namespace i_tarno_common
