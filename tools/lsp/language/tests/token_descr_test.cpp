/*
 * Checks which token a position yields and which positions yield none. Documents are opened with a
 * ^ mark whose position and byte offset the fixture returns, or are queried at explicit line and
 * column pairs.
 */
#include "lsp/language/token_descr.h"

#include <gtest/gtest.h>

#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language {
namespace {

using testing::LanguageFixture;

TEST(TokenDescr, BetweenTwoTokensTheMeaningfulOneIsChosen) {
  struct Case {
    std::string marked;
    std::string token;
  };
  // Each tie exercises one preference: b wins over the dot as an identifier, the dot after a
  // comment wins because the comment yields, and in (^1) neither side is preferred, so the left
  // one stays.
  const Case cases[] = {
      {"component A { x: b^.c; }", "b"},
      {"component A { x: b.^c; }", "c"},
      {"component A { x: f(1,^ 2); }", ","},
      {"component A { x: f(1 ^,2); }", ","},
      {"component A { x: b /* c */^.d; }", "."},
      {"component A { x: (^1); }", "("},
      {"component A { x: 1;^}", ";"},
      {"comp^onent A {}", "component"},
      {"component A {}\n^", "\n"},
      {"component A {} // end^", "// end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    LanguageFixture fixture;
    auto cursor = fixture.open("a.tarno", c.marked);
    auto found = token_descr(fixture.context, fixture.uri("a.tarno"), cursor.position);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->token.text(), c.token);
    // The offset is the cursor's own, not the token's start: comp^onent gives 4 although the token
    // begins at 0.
    EXPECT_EQ(found->offset, cursor.offset);
  }
}

TEST(TokenDescr, NothingOutsideALoadedDocument) {
  LanguageFixture fixture;
  fixture.open("a.tarno", "component A {}");
  EXPECT_FALSE(token_descr(fixture.context, fixture.uri("b.tarno"), {0, 0}));
  EXPECT_FALSE(token_descr(fixture.context, "not a url", {0, 0}));
  EXPECT_FALSE(token_descr(fixture.context, fixture.uri("a.tarno"), {1, 0}));
  // A column past the line's end is the end of the line.
  auto clamped = token_descr(fixture.context, fixture.uri("a.tarno"), {0, 99});
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped->token.text(), "}");
}

TEST(TokenDescr, ACharacterOutsideTheBasicPlaneCountsTwoUnits) {
  LanguageFixture fixture;
  fixture.open("a.tarno", "component A { x: \"\xF0\x9F\x98\x80\"; y: z; }");
  // 17 units to the quote, two for the emoji, then the closing quote.
  auto quote = token_descr(fixture.context, fixture.uri("a.tarno"), {0, 18});
  ASSERT_TRUE(quote);
  EXPECT_EQ(quote->token.kind(), i_tarno_compiler::SyntaxKind::StringLiteral);
  // Column 23 is byte 25, since the emoji takes four bytes but two units. Reading the column as
  // bytes would land behind the closing quote and pick the string literal.
  auto after = token_descr(fixture.context, fixture.uri("a.tarno"), {0, 23});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->token.text(), "y");
}

}  // namespace
}  // namespace tarno_lsp::language
