/*
 * Checks the lenses shown above a document's components, and the single starter lens of a blank
 * document. The helper loads the text, requests the lenses and returns the answer as serialized
 * JSON, so ranges, titles and command arguments are compared exactly.
 */
#include "lsp/language/code_lens.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language {
namespace {

using testing::LanguageFixture;

std::string lenses(LanguageFixture& fixture, std::string_view text) {
  fixture.load("a.tarno", text);
  auto answer = code_lens({fixture.uri("a.tarno")}, fixture.context);
  // This check does not end the test, so the line after it must handle an error itself.
  EXPECT_TRUE(answer);
  return answer ? boost::json::serialize(*answer) : "<error>";
}

TEST(CodeLens, EveryComponentButAGlobalGetsAPreviewLens) {
  LanguageFixture fixture;
  const std::string uri = fixture.uri("a.tarno");
  // Each range spans the whole declaration, from `export` if present to the closing brace: 14 and
  // 37 characters.
  EXPECT_EQ(lenses(fixture, "component A {}\nexport component B inherits Window {}\n"),
            R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":14}},)"
            R"("command":{"title":"▶ Show Preview","command":"tarno/showPreview","arguments":[")" +
                uri +
                R"(","A"]}},)"
                R"({"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":37}},)"
                R"("command":{"title":"▶ Show Preview","command":"tarno/showPreview","arguments":[")" +
                uri + R"(","B"]}}])");
  EXPECT_EQ(lenses(fixture, "global G { in property <int> x; }"), "null");
  EXPECT_EQ(lenses(fixture, "// only a comment\n"), "null");
  // A document that was never loaded gives a successful null, not an error.
  auto unloaded = code_lens({fixture.uri("none.tarno")}, fixture.context);
  ASSERT_TRUE(unloaded);
  EXPECT_TRUE(unloaded->is_null());
}

TEST(CodeLens, ABlankDocumentIsOfferedTheStarter) {
  // Pins the starter text's length in bytes, so an accidental change shows up.
  EXPECT_EQ(starter_code.size(), 261u);
  for (std::string text : {"", "\n\n  \n"}) {
    SCOPED_TRACE(text);
    // A new fixture for each text keeps the expected version at 1.
    LanguageFixture fixture;
    boost::json::value answer = boost::json::parse(lenses(fixture, text));
    ASSERT_EQ(answer.as_array().size(), 1u);
    const auto& command = answer.at(0).at("command");
    EXPECT_EQ(command.at("title"), "Start with Hello World!");
    EXPECT_EQ(command.at("command"), "tarno/populate");
    EXPECT_EQ(boost::json::serialize(command.at("arguments").at(0)),
              R"({"uri":")" + fixture.uri("a.tarno") + R"(","version":1})");
    EXPECT_EQ(command.at("arguments").at(1).as_string(), starter_code);
  }
}

}  // namespace
}  // namespace tarno_lsp::language
