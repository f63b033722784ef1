// Every request at every token boundary of broken documents and of a widget
// library file: no crash, answers of the protocol's shapes, and every range
// inside the text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "common/text_position.h"
#include "lsp/language/request_table.h"
#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language {
namespace {

namespace json = boost::json;
using testing::LanguageFixture;

// Every `range` member anywhere in `value` lies within `lines` lines; fails
// the test otherwise. Walked with a stack: answers can nest deeply.
void expect_ranges_inside(const json::value& value, std::size_t lines, const std::string& where) {
  std::vector<const json::value*> stack{&value};
  while (!stack.empty()) {
    const json::value* current = stack.back();
    stack.pop_back();
    if (const auto* array = current->if_array()) {
      for (const auto& item : *array) stack.push_back(&item);
    } else if (const auto* object = current->if_object()) {
      for (const auto& [key, member] : *object) {
        if (key == "range" || key == "selectionRange" || key == "targetRange") {
          auto range = i_tarno_common::protocol::decode_range(member);
          ASSERT_TRUE(range) << where << ": " << json::serialize(member);
          EXPECT_LT(range->end.line, lines) << where;
          EXPECT_FALSE(std::tie(range->end.line, range->end.character) <
                       std::tie(range->start.line, range->start.character))
              << where;
        }
        stack.push_back(&member);
      }
    }
  }
}

void check_every_request(const std::string& text, std::size_t step) {
  LanguageFixture fixture;
  fixture.open("a.tarno", text);
  const std::string uri = fixture.uri("a.tarno");
  const RequestHandler table = register_request_handlers();
  const i_tarno_common::LineIndex lines(text);
  std::vector<std::size_t> offsets{text.size()};
  i_tarno_compiler::lexer::LexerState state;
  std::vector<i_tarno_compiler::lexer::TokenStart> tokens;
  i_tarno_compiler::lexer::lex_tokens(text, 0, state, tokens, text.size() + 1);
  for (std::size_t i = 0; i < tokens.size(); i += step) offsets.push_back(tokens[i].offset);
  const std::string doc = R"({"uri":")" + uri + R"("})";
  for (std::size_t offset : offsets) {
    const auto at = lines.position_of(text, offset, i_tarno_common::PositionEncoding::Utf16);
    const std::string position =
        R"({"line":)" + std::to_string(at.line) + R"(,"character":)" + std::to_string(at.character) + "}";
    const std::string range = R"({"start":)" + position + R"(,"end":)" + position + "}";
    const std::pair<const char*, std::string> requests[] = {
        {"textDocument/definition", R"({"textDocument":)" + doc + R"(,"position":)" + position + "}"},
        {"textDocument/hover", R"({"textDocument":)" + doc + R"(,"position":)" + position + "}"},
        {"textDocument/signatureHelp", R"({"textDocument":)" + doc + R"(,"position":)" + position + "}"},
        {"textDocument/codeAction",
         R"({"textDocument":)" + doc + R"(,"range":)" + range + R"(,"context":{"diagnostics":[]}})"},
        {"textDocument/documentHighlight", R"({"textDocument":)" + doc + R"(,"position":)" + position + "}"},
        {"textDocument/rename", R"({"textDocument":)" + doc + R"(,"position":)" + position + R"(,"newName":"n"})"},
        {"textDocument/prepareRename", R"({"textDocument":)" + doc + R"(,"position":)" + position + "}"},
        {"textDocument/colorPresentation",
         R"({"textDocument":)" + doc + R"(,"color":{"red":1,"green":0,"blue":0,"alpha":1},"range":)" + range + "}"},
    };
    for (const auto& [method, params] : requests) {
      const std::string where = std::string(method) + " at " + position;
      auto answer = (*table.find(method))(json::parse(params), fixture.context);
      if (!answer) {
        EXPECT_EQ(json_rpc_code(answer.error().code), -32803) << where << ": " << answer.error().message;
        continue;
      }
      expect_ranges_inside(*answer, lines.line_count(), where);
    }
  }
  for (const char* method : {"textDocument/documentColor", "textDocument/documentSymbol", "textDocument/codeLens",
                             "textDocument/semanticTokens/full", "textDocument/formatting"}) {
    auto answer =
        (*table.find(method))(json::parse(R"({"textDocument":)" + doc + R"(,"options":{}})"), fixture.context);
    ASSERT_TRUE(answer) << method;
    expect_ranges_inside(*answer, lines.line_count(), method);
  }
  fixture.previewed();
}

TEST(BrokenInput, EveryRequestAnswersWellAtEveryTokenOfBrokenText) {
  const std::string documents[] = {
      "component A {",
      "export component B inherits { x: ; r := Rectangle { background: #f8; }",
      "component C { property <int x: f(1, ; callback c(; init => { c( }",
      "import { X } from \"nowhere.tarno\";\ncomponent D inherits X { X { } @image-url(\"\n",
      "struct S { a: int, }\nenum E { }\ncomponent E { for x in [1, 2 : Rectangle { } if : Text {} }",
      "global G { out property <string> s: @tr(\"a {}\", ); }\ncomponent F { Text { text: G.s; }",
      "}}}}((((\"\n/* open comment",
      "",
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text);
    check_every_request(text, 1);
  }
}

TEST(BrokenInput, EveryRequestAnswersWellInAWidgetLibraryFile) {
  std::ifstream in(TARNO_WIDGETS_DIR "/common/combobox-base.tarno");
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_FALSE(text.str().empty());
  check_every_request(text.str(), 3);
}

}  // namespace
}  // namespace tarno_lsp::language
