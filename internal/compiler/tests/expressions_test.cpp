// The expression grammar (parse_expression and its helpers), run on its own
// through parse_with_rule: tree shapes, return values and exact diagnostics.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compiler/syntax/parser/grammar.h"
#include "parse_util.h"

namespace i_tarno_compiler::testing {
namespace {

// One parse with its outcomes side by side. The tree is kept next to its rendered text because
// some tests go on to walk tokens and nodes, which the strings cannot offer.
struct Parsed {
  ParseResult result;
  // What parse_expression returned. It is not the same as "no diagnostics": `1 + ;` reports an
  // error and still returns true.
  bool ok = false;
  // Nesting written as text: E is an Expression node, Q a QualifiedName, and whitespace and
  // comments are left out. Tokens that the rule did not consume follow the last closing bracket,
  // as in "E() ;".
  std::string shape;
  // One line per report, "error@offset+length: message", and empty for a clean parse. In `1 + ;`
  // the semicolon gives 4+1; a report at the end of the input has length 0, as for `-` with 1+0.
  std::string diags;
};

// Runs parse_expression as the start rule and renders the outcome. The text is also passed to
// expect_well_formed, so error recovery is held to the same check as clean input.
Parsed expr(const std::string& text) {
  bool ok = false;
  // parse_with_rule hands back only the ParseResult, so the rule's own return value has to leave
  // through the captured flag.
  ParseResult r = parse_with_rule(text, [&](DefaultParser& p) { ok = parse_expression(p); });
  expect_well_formed(r, text);
  // Both strings must be rendered before the return: its braces are evaluated left to right, so r
  // is already moved from when the later members are filled.
  std::string s = document_shape(r.root);
  std::string d = render_diagnostics(r.diags);
  return {std::move(r), ok, std::move(s), std::move(d)};
}

// Clean parses: text, shape.
struct ShapeCase {
  std::string text;
  // Compared in full, so a token left unconsumed would show up after the last bracket and fail the
  // case.
  std::string shape;
};

// Grouping is read off the nesting. `1 - 2 - 3` must put the first subtraction inside the left
// operand, giving (1 - 2) - 3 = -4; grouping to the right would give 2. Conditionals go the other
// way: in `a ? b : c ? d : e` the second one is the last branch of the first.
TEST(Expressions, CleanShapes) {
  // Some shapes depend on how the text splits into tokens. `a.b` is a single QualifiedName, but a
  // dot after a call, an index or a bracket makes a MemberAccess. In `1..x` the number takes the
  // first dot, so the second is the member access. A trailing comma belongs to its ObjectMember in
  // an object literal, but directly to the Array or call node elsewhere. In the C++ strings, `\\{`
  // is the `\{` that opens a placeholder.
  const ShapeCase cases[] = {
      // Literals and names.
      {"42", "E(42)"},
      {"10%", "E(10%)"},
      {"1.5px", "E(1.5px)"},
      {"#ff0000", "E(#ff0000)"},
      {"\"text\"", "E(\"text\")"},
      {"root.width", "E(Q(root . width))"},
      // Precedence and associativity.
      {"1 + 2 * 3", "E(BinaryExpression(E(1) + E(BinaryExpression(E(2) * E(3)))))"},
      {"1 * 2 + 3", "E(BinaryExpression(E(BinaryExpression(E(1) * E(2))) + E(3)))"},
      {"1 - 2 - 3", "E(BinaryExpression(E(BinaryExpression(E(1) - E(2))) - E(3)))"},
      {"a / b / c", "E(BinaryExpression(E(BinaryExpression(E(Q(a)) / E(Q(b)))) / E(Q(c))))"},
      {"-a.b(c)", "E(UnaryOpExpression(- E(FunctionCallExpression(E(Q(a . b)) ( E(Q(c)) )))))"},
      {"!a == b", "E(BinaryExpression(E(UnaryOpExpression(! E(Q(a)))) == E(Q(b))))"},
      {"-2 * 3", "E(BinaryExpression(E(UnaryOpExpression(- E(2))) * E(3)))"},
      {"+x", "E(UnaryOpExpression(+ E(Q(x))))"},
      {"- - x", "E(UnaryOpExpression(- E(UnaryOpExpression(- E(Q(x))))))"},
      {"a + b < c * d",
       "E(BinaryExpression(E(BinaryExpression(E(Q(a)) + E(Q(b)))) < E(BinaryExpression(E(Q(c)) * E(Q(d))))))"},
      {"a < b && c < d",
       "E(BinaryExpression(E(BinaryExpression(E(Q(a)) < E(Q(b)))) && E(BinaryExpression(E(Q(c)) < E(Q(d))))))"},
      {"a || b || c", "E(BinaryExpression(E(BinaryExpression(E(Q(a)) || E(Q(b)))) || E(Q(c))))"},
      {"a == b && c", "E(BinaryExpression(E(BinaryExpression(E(Q(a)) == E(Q(b)))) && E(Q(c))))"},
      {"a != b", "E(BinaryExpression(E(Q(a)) != E(Q(b))))"},
      {"a <= b", "E(BinaryExpression(E(Q(a)) <= E(Q(b))))"},
      {"a >= b", "E(BinaryExpression(E(Q(a)) >= E(Q(b))))"},
      {"a > b", "E(BinaryExpression(E(Q(a)) > E(Q(b))))"},
      // Conditional: only the outermost call, after all binary operators.
      {"x + c ? 1 : 2", "E(ConditionalExpression(E(BinaryExpression(E(Q(x)) + E(Q(c)))) ? E(1) : E(2)))"},
      {"a ? b : c ? d : e",
       "E(ConditionalExpression(E(Q(a)) ? E(Q(b)) : E(ConditionalExpression(E(Q(c)) ? E(Q(d)) : E(Q(e))))))"},
      {"a || b ? 1 : 2", "E(ConditionalExpression(E(BinaryExpression(E(Q(a)) || E(Q(b)))) ? E(1) : E(2)))"},
      {"a ? b ? 1 : 2 : 3",
       "E(ConditionalExpression(E(Q(a)) ? E(ConditionalExpression(E(Q(b)) ? E(1) : E(2))) : E(3)))"},
      // Postfix operations.
      {"foo()", "E(FunctionCallExpression(E(Q(foo)) ( )))"},
      {"foo(a, b,)", "E(FunctionCallExpression(E(Q(foo)) ( E(Q(a)) , E(Q(b)) , )))"},
      {"f(1)(2)", "E(FunctionCallExpression(E(FunctionCallExpression(E(Q(f)) ( E(1) ))) ( E(2) )))"},
      {"a[1 + 2]", "E(IndexExpression(E(Q(a)) [ E(BinaryExpression(E(1) + E(2))) ]))"},
      {"a.b().c", "E(MemberAccess(E(FunctionCallExpression(E(Q(a . b)) ( ))) . c))"},
      {"a[0].b", "E(MemberAccess(E(IndexExpression(E(Q(a)) [ E(0) ])) . b))"},
      {"(a).b", "E(MemberAccess(E(( E(Q(a)) )) . b))"},
      {"\"s\".is-empty", "E(MemberAccess(E(\"s\") . is-empty))"},
      {"1.5", "E(1.5)"},
      {"x.y", "E(Q(x . y))"},
      {"1..x", "E(MemberAccess(E(1.) . x))"},
      {"[1, 2][0].a", "E(MemberAccess(E(IndexExpression(E(Array([ E(1) , E(2) ])) [ E(0) ])) . a))"},
      // Parentheses: no node of their own.
      {"(1 + 2) * 3", "E(BinaryExpression(E(( E(BinaryExpression(E(1) + E(2))) )) * E(3)))"},
      {"(x)", "E(( E(Q(x)) ))"},
      {"(x) + 1", "E(BinaryExpression(E(( E(Q(x)) )) + E(1)))"},
      // Arrays and object literals.
      {"[]", "E(Array([ ]))"},
      {"[1, 2,]", "E(Array([ E(1) , E(2) , ]))"},
      {"[[1], []]", "E(Array([ E(Array([ E(1) ])) , E(Array([ ])) ]))"},
      {"{}", "E(ObjectLiteral({ }))"},
      {"{ a: 1, b: 2, }", "E(ObjectLiteral({ ObjectMember(a : E(1) ,) ObjectMember(b : E(2) ,) }))"},
      {"{ a: 1, b: 2 }", "E(ObjectLiteral({ ObjectMember(a : E(1) ,) ObjectMember(b : E(2)) }))"},
      {"{ a: { b: [] } }",
       "E(ObjectLiteral({ ObjectMember(a : E(ObjectLiteral({ ObjectMember(b : E(Array([ ]))) }))) }))"},
      // Closures.
      {"(x) => x * 2", "E(Closure(( D(x) ) => E(BinaryExpression(E(Q(x)) * E(2)))))"},
      {"(x) => (y) => x + y",
       "E(Closure(( D(x) ) => E(Closure(( D(y) ) => "
       "E(BinaryExpression(E(Q(x)) + E(Q(y))))))))"},
      // Template strings.
      {"\"a\\{b}c\\{d}e\"", "E(StringTemplate(\"a\\{ E(Q(b)) }c\\{ E(Q(d)) }e\"))"},
      {"\"\\{1 + 2}\"", "E(StringTemplate(\"\\{ E(BinaryExpression(E(1) + E(2))) }\"))"},
      {"\"a\\{ {x: 1}.x }b\"",
       "E(StringTemplate(\"a\\{ E(MemberAccess(E(ObjectLiteral({ ObjectMember(x : E(1)) })) . x)) }b\"))"},
      {"\"a\\{\"in\\{x}\"}b\"", "E(StringTemplate(\"a\\{ E(StringTemplate(\"in\\{ E(Q(x)) }\")) }b\"))"},
      {"\"\\{a}\" + \"b\"", "E(BinaryExpression(E(StringTemplate(\"\\{ E(Q(a)) }\")) + E(\"b\")))"},
  };
  for (const auto& c : cases) {
    // Names the input in failure messages; the checks are EXPECTs, so one bad case does not hide
    // the ones after it.
    SCOPED_TRACE(c.text);
    Parsed r = expr(c.text);
    EXPECT_TRUE(r.ok);
    // Checked besides the shape, because a parse can build a plausible tree and still report
    // something, as chained comparisons do.
    EXPECT_EQ(r.diags, "");
    EXPECT_EQ(r.shape, c.shape);
  }
}

// Trivia placement: whitespace before an operator ends up in the operand
// wrapped at the checkpoint; leading trivia stay outside the expression.
TEST(Expressions, ExactTreeWithTrivia) {
  Parsed r = expr(" a /*c*/ + 2");
  EXPECT_EQ(r.diags, "");
  // Uses debug_tree because document_shape drops trivia. Ranges are half-open: the left operand
  // covers 1..9, that is "a" and everything up to the plus, while the space after the plus,
  // 10..11, is a child of BinaryExpression and not of the right operand.
  EXPECT_EQ(debug_tree(r.result.root),
            "Document@0..12\n"
            "  Whitespace@0..1 \" \"\n"
            "  Expression@1..12\n"
            "    BinaryExpression@1..12\n"
            "      Expression@1..9\n"
            "        QualifiedName@1..9\n"
            "          Identifier@1..2 \"a\"\n"
            "          Whitespace@2..3 \" \"\n"
            "          Comment@3..8 \"/*c*/\"\n"
            "          Whitespace@8..9 \" \"\n"
            "      Plus@9..10 \"+\"\n"
            "      Whitespace@10..11 \" \"\n"
            "      Expression@11..12\n"
            "        NumberLiteral@11..12 \"2\"\n"
            "  Eof@12..12 \"\"\n");
}

// Failures: text, return value, diagnostics, shape.
struct FailureCase {
  std::string text;
  // False when the outermost call itself fails: no primary, a range, a stray '%' or a missing
  // member name. Failures inside an operand or argument, and missing closing brackets, still give
  // true.
  bool ok;
  // The complete rendered list, in order, so an extra, missing or moved report fails the case.
  std::string diags;
  // Shows where recovery stopped: tokens inside the E(...) were consumed, those after it were left
  // to the caller.
  std::string shape;
};

// Each case fixes the return value, the reports and the recovered tree together, since a change to
// recovery can alter one and leave the others as they were.
TEST(Expressions, Diagnostics) {
  // Expected when a number ending in '.' is followed by another dot and a number. `1..5` splits
  // into `1.`, `.` and `5`, so the report is at offset 3 and the 5 is taken into the MemberAccess.
  // In `1.5.3` the first number does not end in a dot, so the ordinary identifier error appears
  // and the 3 stays outside.
  const std::string range_message =
      "Parse error. Range expressions are not supported in Tarno. You can use an integer as a model to repeat "
      "something multiple time. Eg: `for i in 5 : ...`";
  // The '%' is consumed before the expression gives up, and what follows is left over. The return
  // value depends on which call meets it: in `a * b % c` the outermost call does and returns
  // false, while in `1 + 2 % 3` the right operand of the plus does, and its failure is not passed
  // on.
  const std::string percent_message =
      "Unexpected '%'. For the unit, it should be attached to the number. If you're looking for the modulo "
      "operator, use the 'Math.mod(x, y)' function";
  // Reported at the token after the name, so `@foo(1)` points at the bracket, offset 4. Case
  // matters: `@Tr` is unknown although 'tr' is in the list.
  const std::string at_message =
      "Expected 'image-url', 'tr', 'keys', 'markdown' 'conic-gradient', 'linear-gradient', or 'radial-gradient' "
      "after '@'";
  // Trees after a report differ by kind. In `a < b < c` the right operand takes the second
  // comparison, so the chain leans right, whereas mixed `&&` and `||` keep grouping to the left.
  // `{ 1: 2 }` gives three reports because the 1 is not consumed by the missing name or colon:
  // both point at offset 2, then the 1 becomes the value and the ':' at offset 3 stands where '}'
  // is expected.
  const FailureCase cases[] = {
      // No primary.
      {";", false, "error@0+1: invalid expression\n", "E() ;"},
      {"", false, "error@0+0: invalid expression\n", "E()"},
      {")", false, "error@0+1: invalid expression\n", "E() )"},
      {"*", false, "error@0+1: invalid expression\n", "E() *"},
      {"|", false, "error@0+1: invalid expression\n", "E() |"},
      {"%", false, "error@0+1: invalid expression\n", "E() %"},
      {"$", false, "error@0+1: invalid expression\n", "E() $"},
      {"`", false, "error@0+1: invalid expression\n", "E() `"},
      // A failed operand does not make the whole expression fail.
      {"1 + ;", true, "error@4+1: invalid expression\n", "E(BinaryExpression(E(1) + E())) ;"},
      {"-", true, "error@1+0: invalid expression\n", "E(UnaryOpExpression(- E()))"},
      {"f(1 +)", true, "error@5+1: invalid expression\n",
       "E(FunctionCallExpression(E(Q(f)) ( E(BinaryExpression(E(1) + E())) )))"},
      {"f(,)", true, "error@2+1: invalid expression\n", "E(FunctionCallExpression(E(Q(f)) ( E() , )))"},
      // Range.
      {"1..5", false, "error@3+1: " + range_message + "\n", "E(MemberAccess(E(1.) . 5))"},
      {"1..5 + 2", false, "error@3+1: " + range_message + "\n", "E(MemberAccess(E(1.) . 5)) + 2"},
      // Not a range: the number is not the first postfix operand, or does not end with '.'.
      {"1.5.3", false, "error@4+1: Syntax error: expected Identifier\n", "E(MemberAccess(E(1.5) .)) 3"},
      // The dotted name is one QualifiedName: its missing part is not a member-name failure.
      {"x.5", true, "error@2+1: Syntax error: expected Identifier\n", "E(Q(x .)) 5"},
      {"a.b().", false, "error@6+0: Syntax error: expected Identifier\n",
       "E(MemberAccess(E(FunctionCallExpression(E(Q(a . b)) ( ))) .))"},
      // Percent.
      {"10 % 3", false, "error@3+1: " + percent_message + "\n", "E(10 %) 3"},
      {"a * b % c", false, "error@6+1: " + percent_message + "\n", "E(BinaryExpression(E(Q(a)) * E(Q(b))) %) c"},
      {"1 + 2 % 3", true, "error@6+1: " + percent_message + "\n", "E(BinaryExpression(E(1) + E(2 %))) 3"},
      // Chained comparisons.
      {"a < b < c", true, "error@6+1: Use parentheses to disambiguate equality expression on the same level\n",
       "E(BinaryExpression(E(Q(a)) < E(BinaryExpression(E(Q(b)) < E(Q(c))))))"},
      {"a == b == c", true, "error@7+2: Use parentheses to disambiguate equality expression on the same level\n",
       "E(BinaryExpression(E(Q(a)) == E(BinaryExpression(E(Q(b)) == E(Q(c))))))"},
      {"a == b != c == d", true,
       "error@7+2: Use parentheses to disambiguate equality expression on the same level\n"
       "error@12+2: Use parentheses to disambiguate equality expression on the same level\n",
       "E(BinaryExpression(E(Q(a)) == E(BinaryExpression(E(Q(b)) != E(BinaryExpression(E(Q(c)) == E(Q(d))))))))"},
      // Mixed logical operators.
      {"a && b || c", true, "error@7+2: Use parentheses to disambiguate between && and ||\n",
       "E(BinaryExpression(E(BinaryExpression(E(Q(a)) && E(Q(b)))) || E(Q(c))))"},
      {"a && b || c && d", true, "error@7+2: Use parentheses to disambiguate between && and ||\n",
       "E(BinaryExpression(E(BinaryExpression(E(BinaryExpression(E(Q(a)) && E(Q(b)))) || E(Q(c)))) && E(Q(d))))"},
      // After a report the next operator is remembered afresh: one report only.
      {"a || b && c || d", true, "error@7+2: Use parentheses to disambiguate between && and ||\n",
       "E(BinaryExpression(E(BinaryExpression(E(BinaryExpression(E(Q(a)) || E(Q(b)))) && E(Q(c)))) || E(Q(d))))"},
      {"(a && b) || c", true, "", "E(BinaryExpression(E(( E(BinaryExpression(E(Q(a)) && E(Q(b)))) )) || E(Q(c))))"},
      // Unknown at-names: the call parses on the tokens before it.
      {"@foo(1)", true, "error@4+1: " + at_message + "\n", "E(FunctionCallExpression(E(@ foo) ( E(1) )))"},
      {"@", true, "error@1+0: " + at_message + "\n", "E(@)"},
      {"@ 1", true, "error@2+1: " + at_message + "\n", "E(@) 1"},
      {"@Tr(\"a\")", true, "error@3+1: " + at_message + "\n", "E(FunctionCallExpression(E(@ Tr) ( E(\"a\") )))"},
      // Template strings.
      {"\"a\\{b c}d\"", true, "error@6+1: Error while parsing string template\n",
       "E(StringTemplate(\"a\\{ E(Q(b)) c)) }d\""},
      {"\"a\\{b", true, "error@5+0: Error while parsing string template\n", "E(StringTemplate(\"a\\{ E(Q(b)) <eof>))"},
      // An empty placeholder: the continuation piece is itself a string-literal
      // primary, so the template runs to the end of the input.
      {"\"a\\{}b\"", true, "error@7+0: Error while parsing string template\n",
       "E(StringTemplate(\"a\\{ E(}b\") <eof>))"},
      // Missing closing brackets and names.
      {"(1 + 2", true, "error@6+0: Syntax error: expected ')'\n", "E(( E(BinaryExpression(E(1) + E(2))))"},
      {"f(a b)", true, "error@4+1: Syntax error: expected ')'\n", "E(FunctionCallExpression(E(Q(f)) ( E(Q(a)))) b )"},
      {"a[1", true, "error@3+0: Syntax error: expected ']'\n", "E(IndexExpression(E(Q(a)) [ E(1)))"},
      {"[1 2]", true, "error@3+1: Syntax error: expected ']'\n", "E(Array([ E(1))) 2 ]"},
      {"{ a 1 }", true, "error@4+1: Syntax error: expected ':'\n", "E(ObjectLiteral({ ObjectMember(a E(1)) }))"},
      {"{ a: 1 b: 2 }", true, "error@7+1: Syntax error: expected '}'\n",
       "E(ObjectLiteral({ ObjectMember(a : E(1)))) b : 2 }"},
      {"{ 1: 2 }", true,
       "error@2+1: Syntax error: expected Identifier\n"
       "error@2+1: Syntax error: expected ':'\n"
       "error@3+1: Syntax error: expected '}'\n",
       "E(ObjectLiteral({ ObjectMember(E(1)))) : 2 }"},
      // Not closures: only `(name) =>` is.
      {"(a, b) => a", true, "error@2+1: Syntax error: expected ')'\n", "E(( E(Q(a))) , b ) => a"},
      {"() => 1", true, "error@1+1: invalid expression\n", "E(( E() )) => 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed r = expr(c.text);
    // Compared case by case instead of assumed false, because most of these inputs report an error
    // and still return true.
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.diags, c.diags);
    EXPECT_EQ(r.shape, c.shape);
  }
}

// The level decides where the helper stops. At Add, `a * b + c` yields the product and leaves `+
// c`; a right operand that ends before the next plus is what makes chains group to the left. Among
// the levels tried here, only Default goes on to take the '?'.
TEST(Expressions, ParseExpressionHelperLevels) {
  struct Case {
    ExpressionPrecedence level;
    std::string text;
    // The part after the last bracket is what the helper must leave for its caller.
    std::string shape;
  } cases[] = {
      {ExpressionPrecedence::Unary, "a.b * c", "E(Q(a . b)) * c"},
      {ExpressionPrecedence::Mul, "a(1) + c", "E(FunctionCallExpression(E(Q(a)) ( E(1) ))) + c"},
      {ExpressionPrecedence::Add, "a * b + c", "E(BinaryExpression(E(Q(a)) * E(Q(b)))) + c"},
      {ExpressionPrecedence::Logical, "a < b && c", "E(BinaryExpression(E(Q(a)) < E(Q(b)))) && c"},
      {ExpressionPrecedence::Logical, "a ? b : c", "E(Q(a)) ? b : c"},
      {ExpressionPrecedence::Default, "a && b ? c : d",
       "E(ConditionalExpression(E(BinaryExpression(E(Q(a)) && E(Q(b)))) ? E(Q(c)) : E(Q(d))))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bool ok = false;
    // Calls the helper directly because parse_expression takes no level.
    ParseResult r = parse_with_rule(c.text, [&](DefaultParser& p) { ok = parse_expression_helper(p, c.level); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(render_diagnostics(r.diags), "");
    EXPECT_EQ(document_shape(r.root), c.shape);
    // The token texts must join up to the input again, spaces included, so the unparsed tail is
    // kept in the tree and not dropped.
    EXPECT_EQ(token_texts(r.root), c.text);
  }
  // A comparison at the Equality level is itself reported; additive operators
  // are still taken first, logical ones are left over.
  ParseResult r = parse_with_rule("a + b < c && d",
                                  [](DefaultParser& p) { parse_expression_helper(p, ExpressionPrecedence::Equality); });
  // This is how chains are caught: the right operand of a comparison is parsed at Equality, so a
  // comparison met there is already the second one. Here the first operator has no left neighbour,
  // yet it is reported, at offset 6.
  EXPECT_EQ(render_diagnostics(r.diags),
            "error@6+1: Use parentheses to disambiguate equality expression on the same level\n");
  // The report does not stop the node from being built.
  EXPECT_EQ(document_shape(r.root), "E(BinaryExpression(E(BinaryExpression(E(Q(a)) + E(Q(b)))) < E(Q(c)))) && d");
}

TEST(Expressions, ClosureAndTemplateRulesDirectly) {
  // Called without parse_expression around it, the rule yields a bare Closure with no enclosing
  // Expression.
  ParseResult closure = parse_with_rule("(arg) => arg", [](DefaultParser& p) { parse_closure(p); });
  EXPECT_EQ(render_diagnostics(closure.diags), "");
  EXPECT_EQ(document_shape(closure.root), "Closure(( D(arg) ) => E(Q(arg)))");

  ParseResult templ = parse_with_rule("\"x\\{1}y\\{2}z\" rest", [](DefaultParser& p) { parse_template_string(p); });
  EXPECT_EQ(render_diagnostics(templ.diags), "");
  // The literal is cut at the placeholders into `"x\{`, `}y\{` and `}z"`, with an Expression
  // between each pair. The rule ends with the closing quote, so `rest` remains outside.
  EXPECT_EQ(document_shape(templ.root), "StringTemplate(\"x\\{ E(1) }y\\{ E(2) }z\") rest");
}

// Every operand, argument and branch is an `Expression` node.
TEST(Expressions, OperandsAreExpressions) {
  // Chosen to contain all six node kinds tested below: call, index, member access, unary, binary
  // and conditional.
  Parsed r = expr("a(b)[c].d + -e ? f : g");
  EXPECT_EQ(r.diags, "");
  // A std::function because the lambda calls itself by name, which an auto variable does not allow
  // in its own initialiser.
  std::function<void(const SyntaxNode&)> check = [&](const SyntaxNode& node) {
    switch (node.kind()) {
      case SyntaxKind::BinaryExpression:
      case SyntaxKind::ConditionalExpression:
      case SyntaxKind::FunctionCallExpression:
      case SyntaxKind::IndexExpression:
      case SyntaxKind::MemberAccess:
      case SyntaxKind::UnaryOpExpression:
        // children() gives nodes and not tokens, so operators, brackets and the member name after
        // a dot do not come up here.
        for (const auto& child : node.children()) EXPECT_EQ(child.kind(), SyntaxKind::Expression) << shape(node);
        break;
      default: break;
    }
    // Descends through the kinds not listed above as well, since the nodes of interest sit beneath
    // Document and Expression.
    for (const auto& child : node.children()) check(child);
  };
  check(r.result.root);
  auto conditional = find_node(r.result.root, SyntaxKind::ConditionalExpression);
  ASSERT_TRUE(conditional);
  // The loop above would also accept a node with too few children, so the condition and both
  // branches are counted here.
  EXPECT_EQ(child_kinds(*conditional), "Expression Expression Expression");
}

TEST(Expressions, NestingLimitReportsOnce) {
  // 300 brackets go well past the limit, and the ` + 1` at the end shows what happens to input
  // behind the nested part.
  std::string text = std::string(300, '(') + "x" + std::string(300, ')') + " + 1";
  Parsed r = expr(text);
  // Document and one Expression per '(' reach 256 when the Expression after the
  // 254th '(' opens; its current token is the 255th '('.
  EXPECT_EQ(r.diags, "error@254+1: Maximum nesting level of 256 reached: split this code into smaller parts\n");
  // The rest of the input was swallowed by the innermost node.
  auto last = r.result.root.last_token();
  ASSERT_TRUE(last);
  last = last->prev_token();  // before the final Eof of the test harness
  ASSERT_TRUE(last);
  // The tail was swallowed too, so its final token now lies in the deepest node.
  EXPECT_EQ(last->text(), "1");
  int depth = 0;
  for (auto it = last->parent_ancestors().begin(); it != last->parent_ancestors().end(); ++it) ++depth;
  // One Document, the outermost Expression and one more after each of the 254 accepted brackets: 1
  // + 1 + 254 = 256.
  EXPECT_EQ(depth, 256);
}

// Only 100 calls are nested, yet the limit of 256 is reached, so a nested call uses up more than
// one level.
TEST(Expressions, NestingLimitInCalls) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "f(";
  text += "x";
  for (int i = 0; i < 100; ++i) text += ")";
  Parsed r = expr(text);
  // An ASSERT, since the first entry is read next; it also requires that unwinding 100 unfinished
  // calls adds no further reports.
  ASSERT_EQ(r.result.diags.size(), 1u);
  EXPECT_EQ(r.result.diags.diagnostics()[0].message,
            "Maximum nesting level of 256 reached: split this code into smaller parts");
}

}  // namespace
}  // namespace i_tarno_compiler::testing
