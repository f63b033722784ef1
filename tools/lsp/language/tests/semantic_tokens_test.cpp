#include "lsp/language/semantic_tokens.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language {
namespace {

using ::testing::ElementsAreArray;
using testing::LanguageFixture;

std::vector<std::uint32_t> tokens(LanguageFixture& fixture, std::string_view text) {
  fixture.load("a.tarno", text);
  auto data = get_semantic_tokens(fixture.context.editor_session.document_cache(), fixture.uri("a.tarno"));
  EXPECT_TRUE(data);
  return data.value_or(std::vector<std::uint32_t>{});
}

TEST(SemanticTokens, TokensAreClassifiedByTheSyntaxAroundThem) {
  struct Case {
    std::string text;
    std::vector<std::uint32_t> data;
  };
  const Case cases[] = {
      {"component Foo inherits Window { }", {0, 0, 9, 6, 0, 0, 10, 3, 0, 1, 0, 4, 8, 6, 0, 0, 9, 6, 0, 0}},
      // The angle brackets of a declared type are operators, a comparison's are not.
      {"component A { property <int> x: 1 < 2 ? 3 : 4; }",
       {0, 0, 9, 6, 0, 0, 10, 1, 0, 1, 0, 4, 8, 6, 0, 0, 9, 1, 10, 0, 0, 1, 3, 0, 0, 0, 3, 1, 10, 0,
        0, 2, 1, 3, 1, 0, 3,  1, 9, 0, 0, 4, 1, 9, 0, 0, 2, 1, 10, 0, 0, 2, 1, 9, 0, 0, 4, 1, 9,  0}},
      // Export without and with a new name.
      {"component A {}\nexport { A }", {0, 0, 9, 6, 0, 0, 10, 1, 0, 1, 1, 0, 6, 6, 0, 0, 9, 1, 0, 2}},
      {"component A {}\nexport { A as B }",
       {0, 0, 9, 6, 0, 0, 10, 1, 0, 1, 1, 0, 6, 6, 0, 0, 9, 1, 0, 0, 0, 2, 2, 6, 0, 0, 3, 1, 0, 2}},
      // A comment over three lines is one token; the next one is placed after it.
      {"/* a\nb\nc */\n component A {}", {0, 0, 11, 7, 0, 3, 1, 9, 6, 0, 0, 10, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LanguageFixture fixture;
    EXPECT_THAT(tokens(fixture, c.text), ElementsAreArray(c.data));
  }
}

TEST(SemanticTokens, LengthsCountInTheClientsUnits) {
  LanguageFixture fixture;
  auto data = tokens(fixture, "component A { property <string> s: \"\xF0\x9F\x98\x80\"; }");
  // The string literal: two quotes and an emoji of two UTF-16 units.
  ASSERT_GE(data.size(), 35u);
  EXPECT_EQ(data[data.size() - 3], 4u);
  EXPECT_EQ(data[data.size() - 2], 8u);
}

TEST(SemanticTokens, NullWithoutTokens) {
  LanguageFixture fixture;
  fixture.open("a.tarno", "");
  EXPECT_FALSE(get_semantic_tokens(fixture.context.editor_session.document_cache(), fixture.uri("a.tarno")));
  EXPECT_FALSE(get_semantic_tokens(fixture.context.editor_session.document_cache(), fixture.uri("none.tarno")));
}

}  // namespace
}  // namespace tarno_lsp::language
