#include "lsp/language/formatting.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language {
namespace {

namespace json = boost::json;
using testing::LanguageFixture;

std::string formatted(LanguageFixture& fixture, const std::string& name, const std::string& text) {
  fixture.load(name, text);
  auto answer =
      format_document({fixture.uri(name), json::parse(R"({"tabSize":2,"insertSpaces":false})")}, fixture.context);
  EXPECT_TRUE(answer);
  return answer ? json::serialize(*answer) : "<error>";
}

TEST(Formatting, OnlyThePlacesThatDifferAreEdited) {
  struct Case {
    std::string text;
    std::string edits;
  };
  const Case cases[] = {
      {"component A {\n    x := Rectangle { }\n}\n", "[]"},
      {"component A {\n    x := Rectangle {      }\n}\n",
       R"([{"range":{"start":{"line":1,"character":21},"end":{"line":1,"character":26}},"newText":""}])"},
      {"component A {\n    x :=Rectangle { }\n}\n",
       R"([{"range":{"start":{"line":1,"character":8},"end":{"line":1,"character":8}},"newText":" "}])"},
      {"component A {\n\tx := Rectangle { }\n}\n",
       R"([{"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":1}},"newText":"    "}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LanguageFixture fixture;
    EXPECT_EQ(formatted(fixture, "a.tarno", c.text), c.edits);
  }
}

TEST(Formatting, NullWhereFormattingCouldHarmTheText) {
  LanguageFixture fixture;
  EXPECT_EQ(formatted(fixture, "broken.tarno", "component A {\n    x := Rectangle {  \n"), "null");
  EXPECT_EQ(formatted(fixture, "notes.txt", "component A {   }\n"), "null");
  auto unloaded = format_document({fixture.uri("none.tarno"), json::object{}}, fixture.context);
  ASSERT_TRUE(unloaded);
  EXPECT_TRUE(unloaded->is_null());
}

}  // namespace
}  // namespace tarno_lsp::language
