// Line-break opportunities of the simple text layout: UAX #14 breaks, with the end of the
// text listed only after a final line terminator.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/textlayout/linebreak_unicode.h"

namespace i_tarno_core::textlayout {
namespace {

std::vector<LineBreak> breaks_of(std::string_view text) {
  std::vector<LineBreak> out;
  LineBreakIterator iterator(text);
  while (auto next = iterator.next()) out.push_back(*next);
  EXPECT_EQ(iterator.next(), std::nullopt);
  return out;
}

TEST(LineBreakIterator, OpportunitiesOfUax14) {
  constexpr auto mandatory = LineBreakKind::mandatory;
  constexpr auto allowed = LineBreakKind::allowed;
  struct Case {
    const char* text;
    std::vector<LineBreak> breaks;
  };
  const Case cases[] = {
      {"", {}},
      {"abc", {}},
      {"a b", {{2, allowed}}},
      {"a\nb", {{2, mandatory}}},
      {"a\r\nb", {{3, mandatory}}},
      {"abc\n", {{4, mandatory}}},
      {"ab\u2028", {{5, mandatory}}},
      {"one two\nthree ", {{4, allowed}, {8, mandatory}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(breaks_of(c.text), c.breaks);
  }
}

// The breaks of plain ASCII text are found without the general rule engine; both must
// agree on every text of those characters.
TEST(LineBreakIterator, PlainAsciiAgreesWithTheRuleEngine) {
  std::mt19937 random(26);
  const std::string alphabet = "ab1Z  \n\r";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::size_t length = random() % 9;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    // A character outside the plain set sends the text through the rule engine; it is
    // given at the end, where it cannot change the breaks before it.
    std::string general = text + "\u00e9";
    std::vector<LineBreak> expected;
    for (const LineBreak& line_break : breaks_of(general))
      if (line_break.offset < text.size() ||
          (line_break.offset == text.size() && !text.empty() && (text.back() == '\n' || text.back() == '\r')))
        expected.push_back(line_break);
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(breaks_of(text), expected);
  }
}

TEST(LineBreakIterator, ClonesShareTheBreaksAndRollBack) {
  LineBreakIterator iterator("a b c");
  LineBreakIterator saved = iterator;
  EXPECT_EQ(iterator.next(), (LineBreak{2, LineBreakKind::allowed}));
  EXPECT_EQ(saved.breaks().as_span().data(), iterator.breaks().as_span().data());
  EXPECT_EQ(saved.next(), (LineBreak{2, LineBreakKind::allowed}));
}

}  // namespace
}  // namespace i_tarno_core::textlayout
