#include "lsp/preview/panels/fuzzy_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarno_lsp::preview {
namespace {

TEST(FuzzyMatcherTest, QueryMarkersDecideHowAWordMatches) {
  struct Case {
    const char* query;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"", "anything", true},
      {"clrs", "Colors.red", true},          // characters in order, gaps allowed
      {"srlc", "Colors.red", false},         // not in order
      {"^Colors.", "Colors.red %kind:Color", true},
      {"^olors", "Colors.red", false},       // anchored at the start
      {"red$", "Colors.red", true},
      {"re$", "Colors.red", false},
      {"^Colors.red$", "Colors.red", true},  // both anchors: the whole text
      {"'ors.r", "Colors.red", true},        // as it stands
      {"'orsr", "Colors.red", false},
      {"!^Colors. '%kind:Color", "Theme.accent %kind:Color", true},
      {"!^Colors. '%kind:Color", "Colors.red %kind:Color", false},
      {"'%level:Error", "bad %level:Error %file:a.tarno", true},
      {"!'%level:Debug", "hello %level:Debug %file:", false},
      {"a\\ b", "a b", true},                // an escaped space stays in the word
      {"a\\ b", "ab", false},
      {"\\!x", "!x", true},                  // an escaped marker is literal
      {"\\^x", "a^x", true},
      {"x\\$", "x$y", true},
      {"PUSH", "PushButton", true},          // case does not matter
      {"cafe", "Café", true},                // nor accents
      {"ﬁle", "file", true},                 // compatibility forms match their letters
      {"a b", "b a", true},                  // every word, in any order
      {"a z", "b a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.text);
    EXPECT_EQ(FuzzyPattern::parse(c.query).score(c.text).has_value(), c.matches);
  }
}

TEST(FuzzyMatcherTest, BoundariesAndRunsScoreHigher) {
  const FuzzyPattern pattern = FuzzyPattern::parse("red");
  EXPECT_GT(*pattern.score("red"), *pattern.score("ared"));          // the start counts as a boundary
  EXPECT_GT(*pattern.score("a/red"), *pattern.score("a red"));       // a delimiter more than a blank
  EXPECT_GT(*pattern.score("a red"), *pattern.score("ared"));
  EXPECT_GT(*pattern.score("xredx"), *pattern.score("xrxexdx"));     // a run more than scattered letters
}

TEST(FuzzyMatcherTest, TheFilterSortsByScoreAndCutsLongListsHalfway) {
  std::vector<std::pair<std::size_t, std::uint32_t>> nine;
  for (std::size_t i = 0; i < 9; ++i) nine.emplace_back(i, static_cast<std::uint32_t>(10 + i));
  EXPECT_EQ(sort_and_cut(nine), (std::vector<std::size_t>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
  std::vector<std::pair<std::size_t, std::uint32_t>> ten;
  for (std::size_t i = 0; i < 10; ++i) ten.emplace_back(i, static_cast<std::uint32_t>(100 - 10 * i));
  // 100 down to 10: at least 100 - 90 / 2 = 55.
  EXPECT_EQ(sort_and_cut(ten), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  // Equal scores keep the list's order.
  EXPECT_EQ(sort_and_cut({{0, 5}, {1, 7}, {2, 5}}), (std::vector<std::size_t>{1, 0, 2}));
  const std::vector<std::string> palette = {"Colors.red %kind:Color %is_brush:yes", "Theme.s.b %kind:Color %is_brush:yes",
                                            "Theme.gap %kind:Float %is_brush:no"};
  EXPECT_EQ(fuzzy_filter(palette, "^Colors. '%is_brush:yes"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(fuzzy_filter(palette, "!^Colors. '%is_brush:yes"), (std::vector<std::size_t>{1}));
}

}  // namespace
}  // namespace tarno_lsp::preview
