/*
 * Asks goto_definition for the target at a cursor marked by ^ in the source text and compares the
 * serialized answer with a link built by hand. The fixture holds the documents, so a file that is
 * to be found by import is opened before the one that names it. Places without a declaration, and
 * documents that are not loaded, must give a JSON null and not an error.
 */
#include "lsp/language/definition.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language {
namespace {

using testing::LanguageFixture;

std::string definition(LanguageFixture& fixture, const std::string& name, i_tarno_common::protocol::Position at) {
  auto answer = goto_definition({fixture.uri(name), at}, fixture.context);
  // The expectation does not end the test, so the error case must not be dereferenced; the
  // placeholder returned instead equals no expected answer.
  EXPECT_TRUE(answer);
  return answer ? boost::json::serialize(*answer) : "<error>";
}

// A link answer whose target ranges are empty at `at`, with the origin members first.
std::string link(const std::string& uri, std::string at, const std::string& origin = "") {
  // The position comes in as finished JSON and serves as both start and end, and the same empty
  // range is used for the whole target and for its selection.
  const std::string target = R"({"start":)" + at + R"(,"end":)" + at + "}";
  // The origin text is pasted in as it stands, so when it is not empty it must bring its own
  // trailing comma. The order of the members matters, since the answers are compared as text.
  return "[{" + origin + R"("targetUri":")" + uri + R"(","targetRange":)" + target + R"(,"targetSelectionRange":)" +
         target + "}]";
}

TEST(Definition, ANameLinksToTheStartOfItsDeclaration) {
  LanguageFixture fixture;
  auto cursor =
      fixture.open("a.tarno", "component A {\n  in property <int> foo;\n  property <int> bar: f^oo + 1;\n}\n");
  EXPECT_EQ(definition(fixture, "a.tarno", cursor.position),
            link(fixture.uri("a.tarno"), R"({"line":1,"character":2})"));
}

TEST(Definition, AnImportedFileLinksToTheStartOfItsDocument) {
  LanguageFixture fixture;
  fixture.open("b.tarno", "export component B {}\n");
  auto cursor = fixture.open("a.tarno", "import { B } from \"b.t^arno\";\ncomponent A { B {} }\n");
  EXPECT_EQ(definition(fixture, "a.tarno", cursor.position),
            link(fixture.uri("b.tarno"), R"({"line":0,"character":0})"));
}

TEST(Definition, AnImagePathLinksToTheFileOnlyWhenItExists) {
  LanguageFixture fixture;
  tarno_testing::write_file(fixture.dir / "pic.png", "not really a picture");
  auto cursor = fixture.open("a.tarno", "component A { Image { source: @image-url(\"p^ic.png\"); } }\n");
  // The origin range runs from 41 to 50, the nine characters of "pic.png" with both quotes; the ^
  // is not counted.
  EXPECT_EQ(definition(fixture, "a.tarno", cursor.position),
            link(fixture.uri("pic.png"), R"({"line":0,"character":0})",
                 R"("originSelectionRange":{"start":{"line":0,"character":41},"end":{"line":0,"character":50}},)"));

  auto missing = fixture.open("m.tarno", "component A { Image { source: @image-url(\"gon^e.png\"); } }\n");
  // The same kind of path without a file on disk gives no link at all.
  EXPECT_EQ(definition(fixture, "m.tarno", missing.position), "null");
}

TEST(Definition, NullWhereNothingIsDeclared) {
  LanguageFixture fixture;
  // The cursor stands inside the number 42, which names nothing.
  auto cursor = fixture.open("a.tarno", "component A { property <int> x: 4^2; }\n");
  EXPECT_EQ(definition(fixture, "a.tarno", cursor.position), "null");
  EXPECT_EQ(definition(fixture, "unloaded.tarno", {0, 0}), "null");
}

}  // namespace
}  // namespace tarno_lsp::language
