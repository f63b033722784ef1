// Which literals of a text may be compiled as edited: the plain expression of a property
// binding or declaration, of a property no pass reads as written, and nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "compiler/passes/resolving/edited_literal.h"
#include "compiler/syntax/parser/parser.h"

namespace i_tarno_compiler::testing {
namespace {

// Each case marks one position with `^`; the shared check turns the marker into an offset, parses
// the text without it and compares the answer of may_compile_as_edited with the expected one. The
// tests differ only in their tables: one holds positions that qualify, the others hold refusals
// because of the property, the enclosing form, or an offset that is not the start of a literal.
// Every text has to parse without a message, so a refusal is never the result of a syntax error.
struct Case {
  // `^` marks the offset asked about; it is taken out of the text.
  const char* code;
  bool may_be_edited;
};

void check(const Case& c) {
  SCOPED_TRACE(c.code);
  std::string text = c.code;
  // Erasing the marker moves nothing before it, so this offset then names the character that
  // followed `^`. In `1^0px` that is the `0`, one past the start of the number.
  const std::size_t at = text.find('^');
  ASSERT_NE(at, std::string::npos);
  text.erase(at, 1);
  BuildDiagnostics diagnostics;
  const SyntaxNode root = parse(text, SourcePath::file("/edited/main.tarno"), diagnostics);
  ASSERT_TRUE(diagnostics.empty());
  EXPECT_EQ(passes::may_compile_as_edited(root, static_cast<std::uint32_t>(at)), c.may_be_edited);
}

TEST(MayCompileAsEdited, PlainExpressionsOfBindingsAndDeclarations) {
  // The two rows at the end use names that the next test refuses with another kind of literal: `z`
  // with a number, `commands` with a string.
  const Case cases[] = {
      {R"(component A { Rectangle { width: ^10px; } })", true},
      {R"(component A { Text { text: ^"hello"; } })", true},
      {R"(component A { Rectangle { background: ^#ff0000; } })", true},
      {R"(component A { Rectangle { width: 2 * ^10px + 1px; } })", true},
      {R"(component A { Rectangle { x: -^5px; } })", true},
      {R"(component A { Rectangle { width: true ? ^10px : 20px; } })", true},
      {R"(component A { in property <int> count: ^3; })", true},
      {R"(component A { in property <string> label: ^"a"; })", true},
      // A pass reads a property's literals of one kind only.
      {R"(component A { in property <string> z: ^"a"; })", true},
      {R"(component A { in property <length> commands: ^5px; })", true},
  };
  for (const Case& c : cases) check(c);
}

TEST(MayCompileAsEdited, NotWhereAPassReadsTheLiteralAsWritten) {
  const Case cases[] = {
      {R"(component A { Rectangle { z: ^1; } })", false},
      {R"(component A { GridLayout { Rectangle { row: ^1; } } })", false},
      {R"(component A { GridLayout { Rectangle { col: ^1; } } })", false},
      {R"(component A { GridLayout { Rectangle { rowspan: ^2; } } })", false},
      {R"(component A { GridLayout { Rectangle { colspan: ^2; } } })", false},
      {R"(component A { Rectangle { height: ^10px; } })", false},
      {R"(component A { Path { commands: ^"M 0 0 L 1 1"; } })", false},
      {R"(component A { Text { font-family: ^"Inter"; } })", false},
      {R"(component A inherits Window { default-font-size: ^12px; })", false},
      {R"(component A { in property <int> z: ^3; })", false},
  };
  for (const Case& c : cases) check(c);
}

TEST(MayCompileAsEdited, NotInsideFormsThatReadLiteralsAsWritten) {
  // Operators around a literal are accepted in the first test, as in `2 * ^10px + 1px`, but a call
  // such as `max(^1px, 2px)` is not.
  const Case cases[] = {
      {R"(component A { Text { text: @tr(^"hello"); } })", false},
      {R"(component A { Image { source: @image-url(^"a.png"); } })", false},
      {R"(component A { Text { text: "a\{^1}"; } })", false},
      {R"(component A { in property <[int]> model: [^1, 2]; })", false},
      {R"(component A { Rectangle { width: max(^1px, 2px); } })", false},
      {R"(component A { Rectangle { width: { ^5px } } })", false},
      {R"(component A { TouchArea { clicked => { self.x = ^5px; } } })", false},
      {R"(component A { Rectangle { animate width { duration: ^100ms; } } })", false},
      {R"(component A { r := Rectangle { } states [ s when true: { r.width: ^5px; } ] })", false},
      {R"(component A { Rectangle { background: @linear-gradient(90deg, ^#ff0000 0%, #00ff00 100%); } })", false},
  };
  for (const Case& c : cases) check(c);
}

TEST(MayCompileAsEdited, OnlyWhereALiteralStarts) {
  // The same `width` binding is accepted when the offset is exactly on `10px`. In the last row the
  // offset falls on the space before it, so being one character early is already a refusal.
  const Case cases[] = {
      {R"(component A { Rectangle { ^width: 10px; } })", false},
      {R"(component A { Rectangle { width: 1^0px; } })", false},
      {R"(component A { Text { text: "he^llo"; } })", false},
      {R"(component A { Rectangle { width: ^ 10px; } })", false},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace i_tarno_compiler::testing
