#include "compiler/lookup/did_you_mean.h"

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace i_tarno_compiler {
namespace {

std::u32string form(std::string_view name) {
  std::vector<char32_t> out;
  comparison_form(name, out);
  return std::u32string(out.begin(), out.end());
}

TEST(DidYouMean, ComparisonForm) {
  struct Case {
    const char* name;
    std::u32string expected;
  };
  const Case cases[] = {
      {"textColor", U"text-color"},
      {"TextColor", U"text-color"},
      {"textRGB", U"text-r-g-b"},
      {"text-Color", U"text--color"},
      {"text_color", U"text_color"},
      {"", U""},
      // Non-ASCII capitals pass through; characters are decoded, not bytes.
      {"Ébc", U"Ébc"},
      {"aÉB", U"aÉ-b"},
      {"\xff"
       "A",
       U"\uFFFD-a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(form(c.name), c.expected);
  }
  // The buffer is replaced, not appended to.
  std::vector<char32_t> out = {U'x', U'y'};
  comparison_form("ab", out);
  EXPECT_EQ(std::u32string(out.begin(), out.end()), U"ab");
}

TEST(DidYouMean, SuggestionBound) {
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {8, 2}, {9, 3}, {30, 3},
  };
  for (auto [length, bound] : cases) EXPECT_EQ(suggestion_bound(length), bound) << length;
}

TEST(EditDistance, Table) {
  struct Case {
    std::u32string a;
    std::u32string b;
    std::size_t max;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {U"", U"", 0, 0},
      {U"", U"abc", 3, 3},
      {U"abc", U"", 3, 3},
      {U"width", U"width", 0, 0},
      {U"wdith", U"width", 1, 1},  // one adjacent transposition
      {U"ab", U"ba", 1, 1},
      {U"abc", U"ca", 3, 3},  // optimal alignment: no edit of a transposed pair
      {U"kitten", U"sitting", 3, 3},
      {U"kitten", U"sitting", 2, std::nullopt},
      {U"flaw", U"lawn", 2, 2},
      {U"héllo", U"hello", 1, 1},  // one character, two bytes in UTF-8
      {U"日本語", U"日本", 1, 1},
      {U"😀a", U"a😀", 1, 1},
      {U"abc", U"abcdef", 2, std::nullopt},  // lengths alone exceed the bound
      {U"abc", U"abcdef", 3, 3},
      {U"abcdef", U"uvwxyz", 3, std::nullopt},  // cut off after a row exceeds the bound
      {U"abcdef", U"uvwxyz", 6, 6},
      {U"abcdefghijklmnopqrstuvwxyz0123", U"xbcdefghixklmnopqrsxuvwxyz01x3", 3, std::nullopt},
      {U"abcdefghijklmnopqrstuvwxyz0123", U"xbcdefghixklmnopqrsxuvwxyz01x3", 4, 4},
  };
  DistanceRows rows;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a.size() << " / " << c.b.size() << " characters, max " << c.max);
    EXPECT_EQ(edit_distance(c.a, c.b, c.max, rows), c.expected);
    // Symmetric, and independent of what the rows held before.
    DistanceRows fresh;
    EXPECT_EQ(edit_distance(c.b, c.a, c.max, fresh), c.expected);
  }
}

TEST(EditDistance, LengthCheckComputesNoRow) {
  DistanceRows rows;
  std::u32string a = U"ab", b = U"abcdef";
  EXPECT_EQ(edit_distance(a, b, 1, rows), std::nullopt);
  EXPECT_TRUE(rows.previous.empty());
  EXPECT_TRUE(rows.current.empty());
  EXPECT_TRUE(rows.before_previous.empty());
}

TEST(EditDistance, StaleRowsFromLongerCallDoNotLeak) {
  DistanceRows rows;
  std::u32string long_a = U"zzzzzzzzzz", long_b = U"yyyyyyyyyy";
  EXPECT_EQ(edit_distance(long_a, long_b, 10, rows), 10u);
  // A transposition on the second row reads the row before the previous one.
  std::u32string a = U"ba", b = U"ab";
  EXPECT_EQ(edit_distance(a, b, 2, rows), 1u);
  std::u32string c = U"xbay", d = U"xaby";
  EXPECT_EQ(edit_distance(c, d, 2, rows), 1u);
}

struct SuggestionCase {
  const char* name;
  std::vector<std::string> candidates;
  const char* expected;
};

void check_suggestion(const SuggestionCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(did_you_mean(c.name, c.candidates), c.expected);
  // The choice does not depend on the order of the candidates.
  std::vector<std::string> reversed(c.candidates.rbegin(), c.candidates.rend());
  EXPECT_EQ(did_you_mean(c.name, reversed), c.expected);
}

TEST(DidYouMean, Selection) {
  const SuggestionCase cases[] = {
      {"textColor", {"text-color", "width"}, ". Did you mean 'text-color'?"},
      {"wdith", {"height", "width", "x"}, ". Did you mean 'width'?"},
      // Short queries allow distance 0 only: another case of the first letter matches.
      {"ab", {"Ab"}, ". Did you mean 'Ab'?"},
      {"ab", {"ac", "aB"}, ""},
      // A byte-equal candidate is never proposed, even alone.
      {"width", {"width"}, ""},
      {"width", {"width", "widht"}, ". Did you mean 'widht'?"},
      // Equal distances: the byte-wise smallest text wins.
      {"colour", {"colou", "colours", "color"}, ". Did you mean 'color'?"},
      {"abcd", {"abce", "abcé"}, ". Did you mean 'abce'?"},
      {"abcdef", {"abcdeg", "abcde"}, ". Did you mean 'abcde'?"},
      // The smaller distance beats the smaller text.
      {"heightt", {"aeight", "height"}, ". Did you mean 'height'?"},
      // A candidate whose form differs in length by more than the bound.
      {"abcdef", {"abcdefghi", "abc"}, ""},
      // Characters, not bytes: é against e is one substitution within a bound of 1.
      {"caf\xc3\xa9", {"cafe"}, ". Did you mean 'cafe'?"},
      {"", {"a", "b"}, ""},
      {"anything", {}, ""},
      // The bound never exceeds 3, however long the query.
      {"abcdefghijklmnopqrstuvwxyz0123", {"xbcdefghixklmnopqrsxuvwxyz01x3"}, ""},
      {"abcdefghijklmnopqrstuvwxyz0123",
       {"xbcdefghixklmnopqrsxuvwxyz0123"},
       ". Did you mean 'xbcdefghixklmnopqrsxuvwxyz0123'?"},
      // Repeats change nothing.
      {"hieght", {"height", "height", "weight"}, ". Did you mean 'height'?"},
  };
  for (const SuggestionCase& c : cases) check_suggestion(c);
}

TEST(DidYouMean, AcceptsAnySequenceOfText) {
  std::list<std::string_view> views = {"height", "width"};
  EXPECT_EQ(did_you_mean("widht", views), ". Did you mean 'width'?");
  std::array<const char*, 2> literals = {"x", "y"};
  EXPECT_EQ(did_you_mean("X", literals), ". Did you mean 'x'?");
  const char* const plain[] = {"visible", "width"};
  EXPECT_EQ(did_you_mean("wdith", plain), ". Did you mean 'width'?");
}

TEST(DidYouMean, ClosestNameOffersEveryCandidate) {
  ClosestName closest("width");
  closest.offer("width");
  ASSERT_TRUE(closest.best());
  EXPECT_EQ(*closest.best(), "width");
  closest.offer("widt");
  EXPECT_EQ(closest.suggestion(), ". Did you mean 'width'?");
}

TEST(DidYouMean, QualifiedSuggestionText) {
  struct Case {
    std::vector<std::string> names;
    const char* expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{"Colors.red"}, ". Did you mean 'Colors.red'?"},
      {{"Colors.red", "TextWrap.red"}, ". Did you mean 'Colors.red' or 'TextWrap.red'?"},
      {{"A.x", "B.x", "C.x"}, ". Did you mean 'A.x', 'B.x' or 'C.x'?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(qualified_suggestion_text(c.names), c.expected);
  }
}

}  // namespace
}  // namespace i_tarno_compiler
