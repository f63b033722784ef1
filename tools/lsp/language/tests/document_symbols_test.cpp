#include "lsp/language/document_symbols.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language {
namespace protocol = i_tarno_common::protocol;
namespace {

using testing::LanguageFixture;

// Each symbol as "name kind [detail] (children...)", in answer order.
std::string outline(const boost::json::array& symbols) {
  std::string text;
  for (const auto& value : symbols) {
    const auto& symbol = value.as_object();
    if (!text.empty()) text += ", ";
    text += std::string(symbol.at("name").as_string()) + " " + std::to_string(symbol.at("kind").as_int64());
    if (const auto* detail = symbol.if_contains("detail")) text += " " + std::string(detail->as_string());
    if (const auto* children = symbol.if_contains("children")) text += " (" + outline(children->as_array()) + ")";
  }
  return text;
}

TEST(DocumentSymbols, TheOutlineListsDeclarationsInTheOrderTheyStart) {
  struct Case {
    std::string text;
    std::string outline;
  };
  const Case cases[] = {
      {"export component A { foo := Rectangle { Text {} } Image {} }\nglobal G { in property <int> x; }\n"
       "struct S { a: int }\n",
       "A 5 (Rectangle 13 foo (Text 13), Image 13), G 19, S 23"},
      {"struct S { a: int }\nenum E { x, y }\ncomponent A {}\n", "S 23, E 10, A 5"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LanguageFixture fixture;
    fixture.load("a.tarno", c.text);
    auto symbols = get_document_symbols(fixture.context.editor_session.document_cache(), fixture.uri("a.tarno"));
    ASSERT_TRUE(symbols);
    EXPECT_EQ(outline(boost::json::parse(symbols->text).as_array()), c.outline);
  }
}

// An element's range is its own node's: the id before it is not part of it.
// The name is selected as written: the blank and the comment after it, which
// its node holds, are not.
TEST(DocumentSymbols, RangesCoverTheDeclarationAndSelectTheName) {
  LanguageFixture fixture;
  fixture.open("a.tarno", "component A {\n  r := Rectangle /* r */ {}\n}\n");
  auto answer = document_symbols({fixture.uri("a.tarno")}, fixture.context);
  ASSERT_TRUE(answer);
  EXPECT_EQ(std::get<protocol::JsonText>(*answer).text,
            R"([{"name":"A","kind":5,"range":{"start":{"line":0,"character":0},"end":{"line":2,"character":1}},)"
            R"("selectionRange":{"start":{"line":0,"character":10},"end":{"line":0,"character":11}},)"
            R"("children":[{"name":"Rectangle","detail":"r","kind":13,)"
            R"("range":{"start":{"line":1,"character":7},"end":{"line":1,"character":27}},)"
            R"("selectionRange":{"start":{"line":1,"character":7},"end":{"line":1,"character":16}}}]}])");
  auto unloaded = document_symbols({fixture.uri("none.tarno")}, fixture.context);
  ASSERT_TRUE(unloaded);
  EXPECT_TRUE(protocol::result_value(*unloaded).is_null());
}

TEST(DocumentSymbols, ADeepElementTreeIsWalkedWithoutRecursion) {
  LanguageFixture fixture;
  std::string text = "component A {";
  for (int i = 0; i < 3000; ++i) text += " Rectangle {";
  for (int i = 0; i < 3000; ++i) text += " }";
  fixture.load("a.tarno", text + " }");
  auto symbols = get_document_symbols(fixture.context.editor_session.document_cache(), fixture.uri("a.tarno"));
  ASSERT_TRUE(symbols);
  const std::string& written = symbols->text;
  auto count = [&](std::string_view part) {
    std::size_t found = 0;
    for (auto at = written.find(part); at != std::string::npos; at = written.find(part, at + 1)) ++found;
    return found;
  };
  EXPECT_TRUE(written.starts_with(R"([{"name":"A","kind")"));
  // As deep as the parser lets elements nest, where an error element holds
  // the rest: one chain, so every symbol but the innermost has one child, and
  // each list is closed in turn.
  const std::size_t symbols_written = count(R"({"name":)");
  EXPECT_GT(count(R"({"name":"Rectangle","kind":13,)"), 100u);
  EXPECT_EQ(count(R"("children":[)"), symbols_written - 1);
  EXPECT_EQ(count("}]}"), symbols_written - 1);
  EXPECT_TRUE(written.ends_with("}]}]"));
  EXPECT_EQ(protocol::result_value(*symbols).as_array().size(), 1u);
}

}  // namespace
}  // namespace tarno_lsp::language
