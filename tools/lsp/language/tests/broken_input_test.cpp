// Every request at every token boundary of broken documents and of a widget
// library file: no crash, answers of the protocol's shapes, and every range
// inside the text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/protocol/text_position.h"
#include "compiler/loader/experimental_features.h"
#include "lsp/language/request_table.h"
#include "lsp/language/tests/every_request.h"
#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language {
namespace {

using testing::LanguageFixture;

// Loads the text into a fresh fixture, so documents cannot influence one another, then sends the
// position requests at the token boundaries and the document requests once. `step` is passed on to
// `token_boundaries`.
void check_every_request(const std::string& text, std::size_t step) {
  LanguageFixture fixture;
  // Every offer can be made: snippets, and the experimental features on.
  fixture.context.init_param = boost::json::parse(R"({"capabilities":{"experimental":{"snippetTextEdit":true}}})");
  auto& loader = fixture.context.editor_session.document_cache().type_loader();
  namespace features = i_tarno_compiler;
  // The loader's configuration and the type register each hold their own feature bits, so both are
  // set, and this happens before the document is loaded.
  for (auto feature : {features::ExperimentalFeature::Match, features::ExperimentalFeature::Interfaces}) {
    loader.config.experimental_features |= features::feature_bit(feature);
    loader.type_register->experimental_features |= features::feature_bit(feature);
  }
  fixture.load("a.tarno", text);
  const std::string uri = fixture.uri("a.tarno");
  const RequestHandler table = register_request_handlers();
  const i_tarno_common::protocol::LineIndex lines(text);
  auto check = [&](const testing::Request& request, const std::string& where) {
    // The lookup result is dereferenced without a test, so a method produced by the request
    // helpers must be registered in the table.
    auto answer = (*table.find(request.method))(request.params, fixture.context);
    if (!answer) {
      // An error is acceptable as long as its code maps to -32803. The return is needed because
      // there is no value whose ranges could be checked.
      EXPECT_EQ(json_rpc_code(answer.error().code), -32803) << where << ": " << answer.error().message;
      return;
    }
    // Comparing with an empty string makes a failure print the text that `bad_range` returned.
    EXPECT_EQ(testing::bad_range(*answer, lines.line_count()), "") << where;
  };
  for (std::size_t offset : testing::token_boundaries(text, step)) {
    // The index was built from the same text that was loaded, so offsets and positions agree;
    // columns are in UTF-16 units.
    const auto at = lines.position_of(text, offset, i_tarno_common::protocol::PositionEncoding::Utf16);
    for (const auto& request : testing::requests_at(uri, at))
      check(request, std::string(request.method) + " at " + std::to_string(at.line) + ":" +
                         std::to_string(at.character));
  }
  for (const auto& request : testing::requests_of_document(uri)) check(request, request.method);
  fixture.previewed();
}

TEST(BrokenInput, EveryRequestAnswersWellAtEveryTokenOfBrokenText) {
  // Among the inputs are unclosed braces, strings and comments, an import from a file named as
  // nowhere, empty bodies, stray closing braces and a document with no text.
  const std::string documents[] = {
      "component A {",
      "export component B inherits { x: ; r := Rectangle { background: #f8; }",
      "component C { property <int x: f(1, ; callback c(; init => { c( }",
      "import { X } from \"nowhere.tarno\";\ncomponent D inherits X { X { } @image-url(\"\n",
      "struct S { a: int, }\nenum E { }\ncomponent E { for x in [1, 2 : Rectangle { } if : Text {} }",
      "global G { out property <string> s: @tr(\"a {}\", ); }\ncomponent F { Text { text: G.s; }",
      "}}}}((((\"\n/* open comment",
      "interface I { in property <int> a; }\ncomponent H { implements I <=> ; match { true: Rectangle { } match x {",
      "",
  };
  for (const std::string& text : documents) {
    // Adds the document's text to failure messages, as the position alone would not tell which
    // input failed.
    SCOPED_TRACE(text);
    check_every_request(text, 1);
  }
}

TEST(BrokenInput, EveryRequestAnswersWellInAWidgetLibraryFile) {
  std::ifstream in(TARNO_WIDGETS_DIR "/common/combobox-base.tarno");
  std::stringstream text;
  text << in.rdbuf();
  // A file that could not be opened would leave the text empty, and the test would then pass
  // without having examined the library file.
  ASSERT_FALSE(text.str().empty());
  check_every_request(text.str(), 3);
}

}  // namespace
}  // namespace tarno_lsp::language
