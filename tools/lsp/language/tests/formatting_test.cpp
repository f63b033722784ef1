/*
 * Checks that format_document answers with small edits rather than a new text, and that those
 * edits are right. A small editor model, applied, carries out the edits and the outcome is
 * compared with what the formatter itself makes of the parsed source. Formatting that outcome
 * again must give no edits. Broken sources, files of another kind and unloaded documents must be
 * answered with null.
 */
#include "lsp/language/formatting.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "lsp/fmt/fmt.h"
#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language {
namespace {

namespace json = boost::json;
using testing::LanguageFixture;

// Loads the text and gives the answer as JSON. The options ask for tabs of width 2, yet the
// expected edits indent with four blanks, so the callers also show that these options do not
// change the layout.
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
  // A text already in shape needs no edit. In the second row the six blanks between the braces
  // fill columns 20 to 26, and the edit removes 21 to 26, so one blank stays. A missing blank is
  // an empty range with new text, and a leading tab is replaced by four blanks.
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

// The text the editor holds once it applies `edits` (of ASCII text) to `text`, or
// "<overlapping>" when the edits are out of order or overlap. As for an editor, a
// "\r\n" is one line break: no column falls inside it.
std::string applied(const std::string& text, const json::array& edits) {
  // Entry n is the offset at which line n starts, so a text that ends in a line break has a last,
  // empty line that edits can address.
  std::vector<std::size_t> line_starts{0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') line_starts.push_back(i + 1);
  auto offset = [&](const json::value& position) {
    const std::size_t line = position.at("line").to_number<std::size_t>();
    // The line ends before its '\n', or at the end of the text for the last line.
    std::size_t end = line + 1 < line_starts.size() ? line_starts[line + 1] - 1 : text.size();
    if (end > line_starts.at(line) && text[end - 1] == '\r') --end;
    return std::min(end, line_starts.at(line) + position.at("character").to_number<std::size_t>());
  };
  std::string result;
  std::size_t done = 0;
  for (const json::value& edit : edits) {
    const std::size_t from = offset(edit.at("range").at("start"));
    const std::size_t to = offset(edit.at("range").at("end"));
    // Edits that only touch are allowed. The check also keeps the length in the next step from
    // wrapping below zero.
    if (from < done || to < from) return "<overlapping>";
    result += text.substr(done, from - done);
    result += edit.at("newText").as_string();
    done = to;
  }
  return result + text.substr(done);
}

TEST(Formatting, TheEditsMakeTheFormattedText) {
  // Each text is parsed without errors but is out of shape. Between them they bring tabs,
  // comments, Windows line breaks, blank lines to be dropped and a missing final line break.
  const std::string texts[] = {
      "\n\n  component A inherits Rectangle{\n"
      "      in property< int >count;\n"
      "  width:100px;height : parent.height/2+ 4px;   // half\n"
      "\t\tHorizontalLayout{ for item[i] in [1,2,3]:Text{ text: item*2; color: i==0?red:blue; } }\n"
      "  /* a  note */   Rectangle {}}",
      "component A {\r\n    x := Rectangle {\r\n\r\n\r\n        width:1px;}\r\n}\r\n\r\n",
      "component B {}\n\n\n\ncomponent C inherits B {   B{ } }\n",
      // The formatter adds the comma after the last name of an import laid out one
      // name per line: for a long list, and for a list with a comment.
      "import { Button, LineEdit, ScrollView, VerticalBox, HorizontalBox, CheckBox, ComboBox } from \"std-widgets.tarno\";\n"
      "component D inherits Window { Button {} }\n",
      "import { Button, // the one button\r\n LineEdit } from \"std-widgets.tarno\";\r\ncomponent E { }\r\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    i_tarno_compiler::BuildDiagnostics diagnostics;
    // The reference comes straight from the formatter, so this test covers how the edits are cut
    // and placed, not the style.
    const std::string expected =
        formatter::format_to_string(i_tarno_compiler::parse(text, std::nullopt, diagnostics));
    ASSERT_FALSE(diagnostics.has_errors());
    // A text already in shape would pass with an empty edit list and prove nothing.
    ASSERT_NE(expected, text);
    LanguageFixture fixture;
    fixture.load("a.tarno", text);
    auto answer = format_document({fixture.uri("a.tarno"), json::object{}}, fixture.context);
    ASSERT_TRUE(answer && answer->is_array());
    EXPECT_EQ(applied(text, answer->as_array()), expected);
    // A fresh fixture takes the formatted text under the same name; no edits means formatting has
    // reached a fixed point.
    LanguageFixture again;
    EXPECT_EQ(formatted(again, "a.tarno", expected), "[]");
  }
}

// A new buffer the editor has not saved yet is a Tarno document like a file.
TEST(Formatting, AnUnsavedBufferIsFormatted) {
  LanguageFixture fixture;
  const std::string uri = "untitled:Untitled-1";
  // Loaded through the session because the URI is no file URI; it has no extension either, yet it
  // is formatted.
  fixture.context.editor_session.load_document("component A {   }\n", uri, 1);
  auto answer = format_document({uri, json::object{}}, fixture.context);
  ASSERT_TRUE(answer);
  EXPECT_EQ(json::serialize(*answer),
            R"([{"range":{"start":{"line":0,"character":14},"end":{"line":0,"character":16}},"newText":""}])");
}

TEST(Formatting, NullWhereFormattingCouldHarmTheText) {
  LanguageFixture fixture;
  // Two closing braces are missing, so the source does not parse cleanly and is left alone in
  // spite of its surplus blanks.
  EXPECT_EQ(formatted(fixture, "broken.tarno", "component A {\n    x := Rectangle {  \n"), "null");
  EXPECT_EQ(formatted(fixture, "notes.txt", "component A {   }\n"), "null");
  // Unlike the unsaved buffer above, a file without an extension is not taken for Tarno source.
  EXPECT_EQ(formatted(fixture, "notes", "component A {   }\n"), "null");
  auto unloaded = format_document({fixture.uri("none.tarno"), json::object{}}, fixture.context);
  ASSERT_TRUE(unloaded);
  EXPECT_TRUE(unloaded->is_null());
}

}  // namespace
}  // namespace tarno_lsp::language
