// Line-break opportunities of the simple text layout: UAX #14 breaks, with the end of the
// text listed only after a final line terminator.
#include <gtest/gtest.h>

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

TEST(LineBreakIterator, ClonesShareTheBreaksAndRollBack) {
  LineBreakIterator iterator("a b c");
  LineBreakIterator saved = iterator;
  EXPECT_EQ(iterator.next(), (LineBreak{2, LineBreakKind::allowed}));
  EXPECT_EQ(saved.breaks().as_span().data(), iterator.breaks().as_span().data());
  EXPECT_EQ(saved.next(), (LineBreak{2, LineBreakKind::allowed}));
}

}  // namespace
}  // namespace i_tarno_core::textlayout
