// The at-expressions (@image-url, the gradients, @tr, @markdown, @keys),
// reached through parse_expression: tree shapes and exact diagnostics.
#include <gtest/gtest.h>

#include <string>

#include "compiler/syntax/parser/grammar.h"
#include "parse_util.h"

namespace i_tarno_compiler::testing {
namespace {

// Feeds short source texts to the expression parser and compares two rendered strings per text,
// the diagnostics and the syntax tree, with the exact strings expected. The tests hold tables of
// cases and hand each row to one checking function, which parses, renders and compares; a few
// tests then look up a single node to check its text, its child nodes or its start offset. Cases
// share no state, so rows can be added or reordered freely. Expected strings are literal, so a
// reworded message or a moved token fails the rows that show it.
struct AtExpressionCase {
  std::string text;
  // One line per diagnostic, as severity@offset+length: message, with the offset counted from 0 in
  // the text. In `@image-url(path)` the '(' is at 10, so `path` is reported as 11+4. A length of 0
  // marks the end of the input. Empty means that no diagnostic is expected.
  std::string diags;
  // Nodes are written as a kind with their children in parentheses, tokens as their own text, and
  // E stands for an Expression node. Whitespace is left out. Tokens the rule did not consume come
  // after the closing parenthesis of the expression, so the string also shows where parsing
  // stopped.
  std::string shape;
};

// Runs one row. The source text goes into the trace because the failing assertions sit in this
// shared function and would otherwise not tell which row they belong to.
void check_at_expression(const AtExpressionCase& c) {
  SCOPED_TRACE(c.text);
  // Starts as false so that a rule that is not run fails the check below as well.
  bool ok = false;
  ParseResult r = parse_with_rule(c.text, [&](DefaultParser& p) { ok = parse_expression(p); });
  expect_well_formed(r, c.text);
  // The at-expression rules never make the expression fail.
  EXPECT_TRUE(ok);
  // Both comparisons are non-fatal, so a changed rule shows its new messages and its new tree in
  // one run.
  EXPECT_EQ(render_diagnostics(r.diags), c.diags);
  EXPECT_EQ(document_shape(r.root), c.shape);
}

TEST(AtImageUrl, Clean) {
  // The name is accepted with a hyphen or an underscore, and a comma may follow the path with
  // nothing after it. nine-slice takes one, two or four numbers separated by whitespace alone. It
  // gets no node of its own: its name, parentheses and numbers are plain tokens directly under
  // AtImageUrl.
  const AtExpressionCase cases[] = {
      {"@image-url(\"a.png\")", "", "E(AtImageUrl(@ image-url ( \"a.png\" )))"},
      {"@image_url(\"a.png\")", "", "E(AtImageUrl(@ image_url ( \"a.png\" )))"},
      {"@image-url( \"a.png\" , )", "", "E(AtImageUrl(@ image-url ( \"a.png\" , )))"},
      {"@image-url(\"a.png\", nine-slice(4))", "", "E(AtImageUrl(@ image-url ( \"a.png\" , nine-slice ( 4 ) )))"},
      {"@image-url(\"a.png\", nine-slice(4 8))", "", "E(AtImageUrl(@ image-url ( \"a.png\" , nine-slice ( 4 8 ) )))"},
      {"@image-url(\"a.png\", nine-slice(1 2 3 4))", "",
       "E(AtImageUrl(@ image-url ( \"a.png\" , nine-slice ( 1 2 3 4 ) )))"},
      // The postfix and operator loops go on after it.
      {"@image-url(\"a.png\").width", "", "E(MemberAccess(E(AtImageUrl(@ image-url ( \"a.png\" ))) . width))"},
      {"c ? @image-url(\"a\") : @image-url(\"b\")", "",
       "E(ConditionalExpression(E(Q(c)) ? E(AtImageUrl(@ image-url ( \"a\" ))) : E(AtImageUrl(@ image-url ( \"b\" "
       ")))))"},
  };
  for (const auto& c : cases) check_at_expression(c);
}

TEST(AtImageUrl, Diagnostics) {
  // Where the '(' is present, the node swallows the wrong tokens up to the matching ')', so
  // nothing is left over after the expression. A wrong count of numbers is reported at the ')'
  // that ends them: in `nine-slice(1 2 3)` the '(' is at 26, the numbers at 27, 29 and 31, and the
  // error at 32+1. For a string with an embedded expression the error covers just its first token,
  // the four characters up to and including the brace, hence 11+4.
  const AtExpressionCase cases[] = {
      {"@image-url(path)", "error@11+4: @image-url must contain a plain path as a string literal\n",
       "E(AtImageUrl(@ image-url ( path )))"},
      {"@image-url()", "error@11+1: @image-url must contain a plain path as a string literal\n",
       "E(AtImageUrl(@ image-url ( )))"},
      {"@image-url(\"a\\{x}b\")",
       "error@11+4: @image-url must contain a plain path as a string literal, without any '\\{}' expressions\n",
       "E(AtImageUrl(@ image-url ( \"a\\{ x }b\" )))"},
      {"@image-url(\"a\" \"b\")", "error@15+3: Expected ')' or ','\n", "E(AtImageUrl(@ image-url ( \"a\" \"b\" )))"},
      {"@image-url(\"a\", foo(1))", "error@16+3: Expected 'nine-slice(...)' argument\n",
       "E(AtImageUrl(@ image-url ( \"a\" , foo ( 1 ) )))"},
      {"@image-url(\"a\", nine-slice(1 2 3))", "error@32+1: Expected 1 or 2 or 4 numbers\n",
       "E(AtImageUrl(@ image-url ( \"a\" , nine-slice ( 1 2 3 ) )))"},
      {"@image-url(\"a\", nine-slice())", "error@27+1: Expected 1 or 2 or 4 numbers\n",
       "E(AtImageUrl(@ image-url ( \"a\" , nine-slice ( ) )))"},
      {"@image-url(\"a\", nine-slice(1 2 3 4 5))", "error@36+1: Expected 1 or 2 or 4 numbers\n",
       "E(AtImageUrl(@ image-url ( \"a\" , nine-slice ( 1 2 3 4 5 ) )))"},
      {"@image-url(\"a\", nine-slice(1, 2))", "error@28+1: Arguments of nine-slice need to be separated by spaces\n",
       "E(AtImageUrl(@ image-url ( \"a\" , nine-slice ( 1 , 2 ) )))"},
      {"@image-url(\"a\", nine-slice(1: 2))", "error@28+1: Arguments of nine-slice need to be separated by spaces\n",
       "E(AtImageUrl(@ image-url ( \"a\" , nine-slice ( 1 : 2 ) )))"},
      {"@image-url(\"a\", nine-slice(1 x))", "error@29+1: Expected number literal or ')'\n",
       "E(AtImageUrl(@ image-url ( \"a\" , nine-slice ( 1 x ) )))"},
      {"@image-url(\"a\", nine-slice 1)", "error@27+1: Syntax error: expected '('\n",
       "E(AtImageUrl(@ image-url ( \"a\" , nine-slice 1 )))"},
      {"@image-url(\"a\", nine-slice(1) x)", "error@30+1: Syntax error: expected ')'\n",
       "E(AtImageUrl(@ image-url ( \"a\" , nine-slice ( 1 ) x )))"},
      // Without '(' the node ends at once.
      {"@image-url \"a\"", "error@11+3: Syntax error: expected '('\n", "E(AtImageUrl(@ image-url)) \"a\""},
      {"@image-url", "error@10+0: Syntax error: expected '('\n", "E(AtImageUrl(@ image-url))"},
      // The name is the token directly after '@': trivia there are not skipped.
      {"@ image-url(\"a\")", "error@2+9: Syntax error: expected '('\n", "E(AtImageUrl(@)) image-url ( \"a\" )"},
      // Skipping stops at the end of the input and reports the missing ')'.
      {"@image-url(x",
       "error@11+1: @image-url must contain a plain path as a string literal\n"
       "error@12+0: Syntax error: expected ')'\n",
       "E(AtImageUrl(@ image-url ( x))"},
  };
  for (const auto& c : cases) check_at_expression(c);
}

// The rendered shape drops whitespace and so cannot show what this test pins; the node's raw text
// can. The node is still an AtImageUrl although the word itself stays outside it, so the choice of
// the rule looks past the whitespace while the rule takes the very next token.
TEST(AtImageUrl, WhitespaceAfterAtIsTheName) {
  // The whitespace token becomes the "name" child of AtImageUrl.
  ParseResult r = parse_with_rule("@ image-url(\"a\")", [](DefaultParser& p) { parse_expression(p); });
  auto node = find_node(r.root, SyntaxKind::AtImageUrl);
  // Fatal, since the next line dereferences the result.
  ASSERT_TRUE(node);
  // Two characters, the '@' and the space; `image-url` is not part of the node.
  EXPECT_EQ(node->text(), "@ ");
}

TEST(AtGradient, Clean) {
  // Arguments are parsed as general expressions, whatever the gradient. A colour and its stop
  // position have no comma between them and become two sibling Expressions, as in `red 0%`. An
  // empty list and a trailing comma are accepted without a message, so the parser sets no minimum
  // number of arguments.
  const AtExpressionCase cases[] = {
      {"@linear-gradient(90deg, red 0%, blue 100%)", "",
       "E(AtGradient(@ linear-gradient ( E(90deg) , E(Q(red)) E(0%) , E(Q(blue)) E(100%) )))"},
      {"@linear_gradient(90deg, red, blue)", "",
       "E(AtGradient(@ linear_gradient ( E(90deg) , E(Q(red)) , E(Q(blue)) )))"},
      {"@radial-gradient(circle, red, blue)", "",
       "E(AtGradient(@ radial-gradient ( E(Q(circle)) , E(Q(red)) , E(Q(blue)) )))"},
      {"@radial_gradient(circle, red, blue)", "",
       "E(AtGradient(@ radial_gradient ( E(Q(circle)) , E(Q(red)) , E(Q(blue)) )))"},
      {"@conic-gradient(red 0deg, blue 360deg)", "",
       "E(AtGradient(@ conic-gradient ( E(Q(red)) E(0deg) , E(Q(blue)) E(360deg) )))"},
      {"@conic_gradient(red, blue)", "", "E(AtGradient(@ conic_gradient ( E(Q(red)) , E(Q(blue)) )))"},
      {"@linear-gradient()", "", "E(AtGradient(@ linear-gradient ( )))"},
      {"@linear-gradient(90deg, red,)", "", "E(AtGradient(@ linear-gradient ( E(90deg) , E(Q(red)) , )))"},
      {"@linear-gradient(a + 1deg, c.d(1) 50%)", "",
       "E(AtGradient(@ linear-gradient ( E(BinaryExpression(E(Q(a)) + E(1deg))) , "
       "E(FunctionCallExpression(E(Q(c . d)) ( E(1) ))) E(50%) )))"},
  };
  for (const auto& c : cases) check_at_expression(c);
  // Checks that the list stays flat: 90deg, red, 0%, blue and 100% give five Expression children.
  // Commas are tokens and do not appear among the child kinds, so the pairing of a colour with its
  // position can be seen from the commas alone, not from the nodes.
  ParseResult r =
      parse_with_rule("@linear-gradient(90deg, red 0%, blue 100%)", [](DefaultParser& p) { parse_expression(p); });
  auto gradient = find_node(r.root, SyntaxKind::AtGradient);
  ASSERT_TRUE(gradient);
  EXPECT_EQ(child_kinds(*gradient), "Expression Expression Expression Expression Expression");
}

TEST(AtGradient, Diagnostics) {
  // A failed argument leaves an Expression in the tree, empty when nothing could be parsed.
  // Because commas are optional between expressions, `(90deg` at the end of the input tries one
  // more argument at 22+0 and reports an invalid expression, not a missing ')'. Unlike @image-url,
  // a missing '(' does not end the node: the error is reported and 90deg is still parsed as an
  // argument. In `10 % 2` the '%' is kept in the failed expression, while the 2 and the ')' stay
  // outside.
  const AtExpressionCase cases[] = {
      // A failed argument stops the list; the ')' is not consumed.
      {"@linear-gradient(90deg, ;)", "error@24+1: invalid expression\n",
       "E(AtGradient(@ linear-gradient ( E(90deg) , E())) ; )"},
      {"@linear-gradient(90deg", "error@22+0: invalid expression\n", "E(AtGradient(@ linear-gradient ( E(90deg) E()))"},
      {"@linear-gradient 90deg)", "error@17+5: Syntax error: expected '('\n",
       "E(AtGradient(@ linear-gradient E(90deg) )))"},
      {"@radial-gradient(circle, 10 % 2)",
       "error@28+1: Unexpected '%'. For the unit, it should be attached to the "
       "number. If you're looking for the modulo operator, use the 'Math.mod(x, y)' "
       "function\n",
       "E(AtGradient(@ radial-gradient ( E(Q(circle)) , E(10 %))) 2 )"},
  };
  for (const auto& c : cases) check_at_expression(c);
}

TEST(AtTr, Clean) {
  // A leading string is wrapped in TrContext together with its '=>' only when that arrow follows;
  // otherwise it is the text itself and stays a bare token. TrPlural runs from the '|' through the
  // expression after '%'. Placeholders such as {} and {n} remain part of the string token and
  // produce no nodes.
  const AtExpressionCase cases[] = {
      {"@tr(\"Hello\")", "", "E(AtTr(@ tr ( \"Hello\" )))"},
      {"@tr(\"Hello {}\", name)", "", "E(AtTr(@ tr ( \"Hello {}\" , E(Q(name)) )))"},
      {"@tr(\"{} and {}\", a, b + 1)", "",
       "E(AtTr(@ tr ( \"{} and {}\" , E(Q(a)) , E(BinaryExpression(E(Q(b)) + E(1))) )))"},
      {"@tr(\"ctx\" => \"text\")", "", "E(AtTr(@ tr ( TrContext(\"ctx\" =>) \"text\" )))"},
      {"@tr(\"{n} file\" | \"{n} files\" % n, n)", "",
       "E(AtTr(@ tr ( \"{n} file\" TrPlural(| \"{n} files\" % E(Q(n))) , E(Q(n)) )))"},
      {"@tr(\"ctx\" => \"one\" | \"many\" % count)", "",
       "E(AtTr(@ tr ( TrContext(\"ctx\" =>) \"one\" TrPlural(| \"many\" % E(Q(count))) )))"},
      {"@tr(\"a\").is-empty", "", "E(MemberAccess(E(AtTr(@ tr ( \"a\" ))) . is-empty))"},
  };
  for (const auto& c : cases) check_at_expression(c);
  ParseResult r =
      parse_with_rule("@tr(\"{n} file\" | \"{n} files\" % n, n)", [](DefaultParser& p) { parse_expression(p); });
  auto tr = find_node(r.root, SyntaxKind::AtTr);
  ASSERT_TRUE(tr);
  // The source names n twice, but just one Expression is a direct child: the count after '%'
  // belongs to TrPlural, and the n after the comma is the argument. Code that takes all Expression
  // children as arguments therefore does not pick up the count.
  EXPECT_EQ(child_kinds(*tr), "TrPlural Expression");
}

TEST(AtTr, Diagnostics) {
  // What was parsed before the error stays in the tree: with `"ctx" => name` the TrContext is
  // complete and the error stands at 13+4, on the name after the arrow. The ')' is consumed when
  // it is the very next token after a failed argument, as in `"a", )`, but not when another token
  // comes first, as in `"a" "b"`. Without the '(' two errors follow from one source, the second at
  // the end of the input, 7+0.
  const AtExpressionCase cases[] = {
      // The node ends before the offending token, without looking for ')'.
      {"@tr(name)", "error@4+4: Expected plain string literal\n", "E(AtTr(@ tr ()) name )"},
      {"@tr(\"a\\{x}b\")", "error@4+4: Expected plain string literal\n", "E(AtTr(@ tr ()) \"a\\{ x }b\" )"},
      {"@tr()", "error@4+1: Expected plain string literal\n", "E(AtTr(@ tr ()) )"},
      {"@tr(\"ctx\" => name)", "error@13+4: Expected plain string literal\n",
       "E(AtTr(@ tr ( TrContext(\"ctx\" =>))) name )"},
      // A failed plural form still ends with an (empty) Expression.
      {"@tr(\"a\" | b % n)", "error@10+1: Expected plain string literal\n",
       "E(AtTr(@ tr ( \"a\" TrPlural(| E()))) b % n )"},
      {"@tr(\"a\" | \"b\" n)", "error@14+1: Syntax error: expected '%'\n",
       "E(AtTr(@ tr ( \"a\" TrPlural(| \"b\" E()))) n )"},
      // A failed argument stops the argument list.
      {"@tr(\"a\", )", "error@9+1: invalid expression\n", "E(AtTr(@ tr ( \"a\" , E() )))"},
      {"@tr(\"a\" \"b\")", "error@8+3: Syntax error: expected ')'\n", "E(AtTr(@ tr ( \"a\")) \"b\" )"},
      // A missing '(' is reported and the rule goes on.
      {"@tr \"a\"", "error@4+3: Syntax error: expected '('\nerror@7+0: Syntax error: expected ')'\n",
       "E(AtTr(@ tr \"a\"))"},
  };
  for (const auto& c : cases) check_at_expression(c);
}

TEST(AtTr, RuleDirectly) {
  // Calling the rule itself yields AtTr without the Expression that parse_expression puts around
  // it in the tables above.
  ParseResult r = parse_with_rule("@tr(\"ctx\" => \"x\")", [](DefaultParser& p) { parse_tr(p); });
  EXPECT_EQ(render_diagnostics(r.diags), "");
  EXPECT_EQ(document_shape(r.root), "AtTr(@ tr ( TrContext(\"ctx\" =>) \"x\" ))");
  auto context = find_node(r.root, SyntaxKind::TrContext);
  ASSERT_TRUE(context);
  // The context begins at its string: '@', `tr` and '(' take offsets 0 to 3, so the start is 4. A
  // larger or smaller number would mean that the node was opened at the wrong token.
  EXPECT_EQ(context->text_range().start, 4u);
}

TEST(AtMarkdown, Cases) {
  // Several strings may follow each other with no separator, and a comma between them is an error,
  // unlike the arguments of @tr. A plain string stays a token, while one with embedded expressions
  // becomes a StringTemplate whose expressions are parsed. At least one string is required, so
  // `()` is reported at its ')', 10+1. After an error the rest up to the ')' is kept inside the
  // node.
  const AtExpressionCase cases[] = {
      {"@markdown(\"# Title\")", "", "E(AtMarkdown(@ markdown ( \"# Title\" )))"},
      {"@markdown(\"a\" \"b\\{x}c\")", "", "E(AtMarkdown(@ markdown ( \"a\" StringTemplate(\"b\\{ E(Q(x)) }c\") )))"},
      {"@markdown(\"\\{x}\" \"a\" \"b\")", "",
       "E(AtMarkdown(@ markdown ( StringTemplate(\"\\{ E(Q(x)) }\") \"a\" \"b\" )))"},
      {"@markdown(text)", "error@10+4: Expected string literal\n", "E(AtMarkdown(@ markdown ( text )))"},
      {"@markdown()", "error@10+1: Expected string literal\n", "E(AtMarkdown(@ markdown ( )))"},
      {"@markdown(\"a\", \"b\")", "error@13+1: Syntax error: expected ')'\n",
       "E(AtMarkdown(@ markdown ( \"a\" , \"b\" )))"},
      {"@markdown(\"a\" x)", "error@14+1: Syntax error: expected ')'\n", "E(AtMarkdown(@ markdown ( \"a\" x )))"},
  };
  for (const auto& c : cases) check_at_expression(c);
}

TEST(AtKeys, Clean) {
  // Parts of a shortcut are not parsed as expressions: names, strings, '+' and the '?' of an
  // optional modifier are flat tokens under AtKeys. The plus key is written as the name Plus or as
  // a string, since a bare '+' is the separator. An empty shortcut is valid.
  const AtExpressionCase cases[] = {
      {"@keys()", "", "E(AtKeys(@ keys ( )))"},
      {"@keys(A)", "", "E(AtKeys(@ keys ( A )))"},
      {"@keys(Control + A)", "", "E(AtKeys(@ keys ( Control + A )))"},
      {"@keys(Alt? + Meta + Escape)", "", "E(AtKeys(@ keys ( Alt ? + Meta + Escape )))"},
      {"@keys(Control + Shift? + \"+\")", "", "E(AtKeys(@ keys ( Control + Shift ? + \"+\" )))"},
      {"@keys(Control + Alt + Meta + Shift + F1)", "", "E(AtKeys(@ keys ( Control + Alt + Meta + Shift + F1 )))"},
      {"@keys(\"a\")", "", "E(AtKeys(@ keys ( \"a\" )))"},
      {"@keys(Plus)", "", "E(AtKeys(@ keys ( Plus )))"},
      // Optional modifiers alone are not reported (only the plain ones count).
      {"@keys(Alt? + Shift?)", "", "E(AtKeys(@ keys ( Alt ? + Shift ? )))"},
      // Whitespace may stand before the '?' of an optional modifier.
      {"@keys(Alt ? + A)", "", "E(AtKeys(@ keys ( Alt ? + A )))"},
  };
  for (const auto& c : cases) check_at_expression(c);
}

TEST(AtKeys, Diagnostics) {
  // The tail of a message that starts with the offending name, shared by the rows for Cmd and
  // Command. It ends with a newline, as a rendered diagnostic does, so those rows add nothing
  // after it.
  const std::string cmd_lines =
      " is not a cross-platform modifier\n"
      "Use cross-platform modifier names instead:\n"
      "    \u2318 command -> Control\n"
      "    \u2325 option -> Alt\n"
      "    ^ control -> Meta\n"
      "    \u21e7 shift -> Shift\n";
  // Has no newline at its end because the rows finish it in two ways: with a bare newline, or with
  // a second line that suggests a string literal.
  const std::string namespace_message = "Expected '+', a string literal, or an identifier in the Keys namespace";
  // Checking stops at the first problem inside the parentheses: `Meta + Meta` is reported as a
  // duplicate and not also for having no key. Repeats are reported at the second mention, so
  // `Shift + Shift?` gives 14+5. A missing key is reported at the ')': in `Shift? + Control` that
  // is 22+1, because the plain Control counts although Shift? alone would not. At the end of the
  // input a missing ')' is reported as well, and after a '+' the suggested literal is empty, there
  // being no token text to quote.
  const AtExpressionCase cases[] = {
      {"@keys(Control)", "error@13+1: A keyboard shortcut must be empty or contain exactly one key (with modifiers)\n",
       "E(AtKeys(@ keys ( Control )))"},
      {"@keys(Alt + Meta)",
       "error@16+1: A keyboard shortcut must be empty or contain exactly one key (with modifiers)\n",
       "E(AtKeys(@ keys ( Alt + Meta )))"},
      {"@keys(Shift? + Control)",
       "error@22+1: A keyboard shortcut must be empty or contain exactly one key (with modifiers)\n",
       "E(AtKeys(@ keys ( Shift ? + Control )))"},
      {"@keys(Control + Control + A)", "error@16+7: Duplicated modifier in keyboard shortcut\n",
       "E(AtKeys(@ keys ( Control + Control + A )))"},
      {"@keys(Alt? + Alt? + A)", "error@13+3: Duplicated modifier in keyboard shortcut\n",
       "E(AtKeys(@ keys ( Alt ? + Alt ? + A )))"},
      {"@keys(Meta + Meta)", "error@13+4: Duplicated modifier in keyboard shortcut\n",
       "E(AtKeys(@ keys ( Meta + Meta )))"},
      {"@keys(Shift + Shift? + A)", "error@14+5: Cannot use both Shift and Shift? (remove one of them)\n",
       "E(AtKeys(@ keys ( Shift + Shift ? + A )))"},
      {"@keys(Alt? + Alt + A)", "error@13+3: Cannot use both Alt and Alt? (remove one of them)\n",
       "E(AtKeys(@ keys ( Alt ? + Alt + A )))"},
      {"@keys(A + B)", "error@10+1: A keyboard shortcut can only contain one key (with modifiers)\n",
       "E(AtKeys(@ keys ( A + B )))"},
      {"@keys(\"a\" + \"b\")", "error@12+3: A keyboard shortcut can only contain one key (with modifiers)\n",
       "E(AtKeys(@ keys ( \"a\" + \"b\" )))"},
      {"@keys(Control A)", "error@14+1: Expected '+' to separate parts of a keyboard shortcut\n",
       "E(AtKeys(@ keys ( Control A )))"},
      {"@keys(+ A)", "error@6+1: Unexpected '+' in keyboard shortcut (use Plus to refer to the key)\n",
       "E(AtKeys(@ keys ( + A )))"},
      {"@keys(A + + B)", "error@10+1: Unexpected '+' in keyboard shortcut (use Plus to refer to the key)\n",
       "E(AtKeys(@ keys ( A + + B )))"},
      {"@keys(Control +)", "error@15+1: Expected another identifier or string literal\n",
       "E(AtKeys(@ keys ( Control + )))"},
      // The vocabulary table, at the offending name.
      {"@keys(Ctrl + A)", "error@6+4: Ctrl is not in the Key namespace (Use Control instead)\n",
       "E(AtKeys(@ keys ( Ctrl + A )))"},
      {"@keys(Cmd + A)", "error@6+3: Cmd" + cmd_lines, "E(AtKeys(@ keys ( Cmd + A )))"},
      {"@keys(Control + Command + A)", "error@16+7: Command" + cmd_lines,
       "E(AtKeys(@ keys ( Control + Command + A )))"},
      {"@keys(Win + A)", "error@6+3: Win is not a cross-platform modifier (Use `Meta` instead)\n",
       "E(AtKeys(@ keys ( Win + A )))"},
      {"@keys(Windows + A)", "error@6+7: Windows is not a cross-platform modifier (Use `Meta` instead)\n",
       "E(AtKeys(@ keys ( Windows + A )))"},
      {"@keys(AltGr + A)", "error@6+5: AltGr cannot be used as a modifier\n", "E(AtKeys(@ keys ( AltGr + A )))"},
      {"@keys(AltR + A)", "error@6+4: Right-side modifiers are not supported\n", "E(AtKeys(@ keys ( AltR + A )))"},
      {"@keys(ControlR + A)", "error@6+8: Right-side modifiers are not supported\n",
       "E(AtKeys(@ keys ( ControlR + A )))"},
      {"@keys(MetaR + A)", "error@6+5: Right-side modifiers are not supported\n", "E(AtKeys(@ keys ( MetaR + A )))"},
      {"@keys(ShiftR + A)", "error@6+6: Right-side modifiers are not supported\n", "E(AtKeys(@ keys ( ShiftR + A )))"},
      // Names are compared case-sensitively: these are keys.
      {"@keys(control + A)", "error@16+1: A keyboard shortcut can only contain one key (with modifiers)\n",
       "E(AtKeys(@ keys ( control + A )))"},
      // Anything else; after a '+' the message suggests a string literal.
      {"@keys(Control + 1)", "error@16+1: " + namespace_message + "\n(Consider using \"1\")\n",
       "E(AtKeys(@ keys ( Control + 1 )))"},
      {"@keys(1)", "error@6+1: " + namespace_message + "\n", "E(AtKeys(@ keys ( 1 )))"},
      {"@keys(A ,)", "error@8+1: " + namespace_message + "\n", "E(AtKeys(@ keys ( A , )))"},
      {"@keys(A", "error@7+0: " + namespace_message + "\nerror@7+0: Syntax error: expected ')'\n",
       "E(AtKeys(@ keys ( A))"},
      {"@keys(A +",
       "error@9+0: " + namespace_message + "\n(Consider using \"\")\nerror@9+0: Syntax error: expected ')'\n",
       "E(AtKeys(@ keys ( A +))"},
      {"@keys(Control + Shift? + (A))", "error@25+1: " + namespace_message + "\n(Consider using \"(\")\n",
       "E(AtKeys(@ keys ( Control + Shift ? + ( A ) )))"},
  };
  for (const auto& c : cases) check_at_expression(c);
}

}  // namespace
}  // namespace i_tarno_compiler::testing
