#include "lsp/language/code_actions/code_actions.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lsp/language/tests/language_fixture.h"
#include "lsp/language/token_descr.h"

namespace tarno_lsp::language {
namespace {

namespace json = boost::json;
using testing::LanguageFixture;

std::string actions(LanguageFixture& fixture, std::string_view marked) {
  auto cursor = fixture.open("a.tarno", marked);
  auto descr = token_descr(fixture.context, fixture.uri("a.tarno"), cursor.position);
  if (!descr) return "<no token>";
  auto found =
      code_actions::get_code_actions(fixture.context.editor_session.document_cache(), descr->token, json::object{});
  if (!found) return "null";
  std::string result;
  for (const auto& action : *found) result += json::serialize(action) + "\n";
  return result;
}

TEST(CodeActions, AComponentCanBePreviewedFromItsDeclaration) {
  LanguageFixture fixture;
  const std::string preview = R"({"title":"Show Preview","command":"tarno/showPreview","arguments":[")" +
                              fixture.uri("a.tarno") + R"(","My-Main"]})" + "\n";
  for (std::string marked : {"export component My_M‸ain inherits Window {}", "exp‸ort component My_Main {}",
                             "compo‸nent My_Main {}", "component My_Main inherits Win‸dow {}"}) {
    SCOPED_TRACE(marked);
    EXPECT_EQ(actions(fixture, marked), preview);
  }
  EXPECT_EQ(actions(fixture, "global G‸ { in property <int> x; }"), "null");
  EXPECT_EQ(actions(fixture, "component A { Rectangle { x: 1‸px; } }"), "null");
}

TEST(CodeActions, AStringLiteralCanBeWrappedForTranslation) {
  LanguageFixture fixture;
  EXPECT_EQ(actions(fixture, "component A { Text { text: \"he‸llo\"; } }"),
            R"({"title":"Wrap in `@tr()`","edit":{"documentChanges":[{"textDocument":{"uri":")" +
                fixture.uri("a.tarno") +
                R"(","version":1},"edits":[)"
                R"({"range":{"start":{"line":0,"character":27},"end":{"line":0,"character":27}},"newText":"@tr("},)"
                R"x({"range":{"start":{"line":0,"character":34},"end":{"line":0,"character":34}},"newText":")"}]}]}})x"
                "\n");
  EXPECT_EQ(actions(fixture, "component A { Text { text: @tr(\"he‸llo\"); } }"), "null");
}

TEST(CodeActions, SnippetsNeedTheExperimentalCapability) {
  EXPECT_TRUE(code_actions::snippet_support(json::parse(R"({"experimental":{"snippetTextEdit":true}})")));
  EXPECT_FALSE(code_actions::snippet_support(json::parse(R"({"experimental":{"snippetTextEdit":1}})")));
  EXPECT_FALSE(code_actions::snippet_support(json::parse(R"({"experimental":true})")));
  EXPECT_FALSE(code_actions::snippet_support(json::value()));
}

}  // namespace
}  // namespace tarno_lsp::language
