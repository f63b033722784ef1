/*
 * Compares signature help with expected JSON text. A helper wraps a call in a small document,
 * looks up the token at the ^ mark through token_descr and asks for help on that token. The cases
 * cover nested, unresolved and builtin calls.
 */
#include "lsp/language/signature_help.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "lsp/language/tests/language_fixture.h"
#include "lsp/language/token_descr.h"

namespace tarno_lsp::language {
namespace {

using testing::LanguageFixture;

std::string help(std::string_view body) {
  LanguageFixture fixture;
  const std::string text =
      "component A {\n    function f(a: int, b: string) -> int { return a; }\n"
      "    function g(x: int, y: int) {}\n    callback c(int, string);\n    init => { " +
      std::string(body) + " }\n}\n";
  auto cursor = fixture.open("a.tarno", text);
  // The choice token_descr makes between neighbours matters: in f^(1, "") it picks f, not the
  // bracket, so no activeParameter is expected.
  auto descr = token_descr(fixture.context, fixture.uri("a.tarno"), cursor.position);
  if (!descr) return "<no token>";
  return boost::json::serialize(signature_help(fixture.context.editor_session.document_cache(), descr->token));
}

TEST(SignatureHelp, EveryResolvedCallAroundTheCursorIsShownInnermostFirst) {
  // Left without its closing brace, so a case ends it with active(n), or with a plain } when no
  // parameter is active.
  const std::string f = R"x({"label":"f(a: int, b: string)","parameters":[{"label":"a: int"},{"label":"b: string"}])x";
  const std::string g = R"x({"label":"g(x: int, y: int)","parameters":[{"label":"x: int"},{"label":"y: int"}])x";
  const std::string start = R"({"signatures":[)";
  auto active = [](int n) { return R"(,"activeParameter":)" + std::to_string(n) + "}"; };
  struct Case {
    std::string body;
    std::string answer;
  };
  // The expected index equals the commas before the cursor in that call and is not capped: the
  // fourth argument of two-parameter g gives 3. An unresolved call is skipped, so nothing(^1)
  // inside g still shows g.
  const Case cases[] = {
      {"f(1, x^);", start + f + active(1) + "]}"},
      {"f(^1, \"\");", start + f + active(0) + "]}"},
      {"f^(1, \"\");", start + f + "}]}"},
      {"g(f(1, \"\")^, 2);", start + f + "}," + g + active(0) + "]}"},
      {"g(1, 2, 3, ^4);", start + g + active(3) + "]}"},
      {"c(^1, \"\");",
       start + R"x({"label":"c(int, string)","parameters":[{"label":"int"},{"label":"string"}])x" + active(0) + "]}"},
      {"nothing(^1);", "null"},
      {"g(nothing(^1), 2);", start + g + active(0) + "]}"},
      {"x^;", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(help(c.body), c.answer);
  }
}

TEST(SignatureHelp, BuiltinsShowTheirOwnNames) {
  // The single parameter labelled ... does not hold the index at 0; the second argument gives 1.
  const std::string max = help("max(1, ^2);");
  EXPECT_NE(max.find(R"x("parameters":[{"label":"..."}],"activeParameter":1)x"), std::string::npos) << max;
  const std::string atan = help("atan2(1, ^2);");
  EXPECT_NE(atan.find(R"x({"signatures":[{"label":"ATan2()x"), std::string::npos) << atan;
}

}  // namespace
}  // namespace tarno_lsp::language
