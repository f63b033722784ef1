// Code blocks and statements (parse_code_block, parse_if_statement), run on
// their own through parse_with_rule: tree shapes and exact diagnostics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/syntax/parser/grammar.h"
#include "parse_util.h"

namespace i_tarno_compiler::testing {
namespace {

// One row: a source text, the exact diagnostics and the expected tree. The text is a whole block
// with its braces, except where a row leaves one out on purpose.
struct StatementCase {
  std::string text;
  // One line per diagnostic, as level@offset+length, in the order reported. In "{ a = 1 b = 2 }"
  // the error@8+1 points at the one byte of `b`. Empty means that none may appear.
  std::string diags;
  // The tree on one line: a node's children stand in parentheses, tokens appear as their text, and
  // whitespace is left out. E(Q(a)) is an Expression holding a QualifiedName, and E() is an
  // Expression with nothing in it.
  std::string shape;
};

// Runs the block rule as the start rule. The rule may stop before the end of the text; what it
// leaves over then shows as loose tokens after the CodeBlock, as in "CodeBlock({ E()) ) }". The
// well-formedness check runs here for good and broken input alike, so callers need not repeat it.
ParseResult block(const std::string& text) {
  ParseResult r = parse_with_rule(text, [](DefaultParser& p) { parse_code_block(p); });
  expect_well_formed(r, text);
  return r;
}

// Both checks are EXPECTs, so one failing row reports its diagnostics and its tree together and
// the rows after it still run.
void check_statement(const StatementCase& c) {
  SCOPED_TRACE(c.text);
  ParseResult r = block(c.text);
  EXPECT_EQ(render_diagnostics(r.diags), c.diags);
  EXPECT_EQ(document_shape(r.root), c.shape);
}

// The word after `let` or `if` decides what it is. `let` starts a declaration only before an
// identifier, so "{ let let = 1; }" declares a variable called let, while "{ let = 5; }" assigns
// to one. `if` before '.', ';', ',' or a closing bracket is an ordinary name.
TEST(CodeBlock, Clean) {
  // Where the ';' ends up matters to code walking the tree: it is inside a LetStatement or
  // ReturnStatement, but after an expression it is a sibling in the CodeBlock. The last expression
  // may go without one, and a lone ';' leaves just its token.
  const StatementCase cases[] = {
      {"{}", "", "CodeBlock({ })"},
      {"{ ; ; }", "", "CodeBlock({ ; ; })"},
      {"{ a }", "", "CodeBlock({ E(Q(a)) })"},
      {"{ a; }", "", "CodeBlock({ E(Q(a)) ; })"},
      {"{ foo(); \"s\"; 1 + 2 }", "",
       "CodeBlock({ E(FunctionCallExpression(E(Q(foo)) ( ))) ; E(\"s\") ; E(BinaryExpression(E(1) + E(2))) })"},
      // let
      {"{ let x = 1; let y: int = x + 1; y * 2 }", "",
       "CodeBlock({ LetStatement(let D(x) = E(1) ;) "
       "LetStatement(let D(y) : Type(Q(int)) = E(BinaryExpression(E(Q(x)) + E(1))) ;) "
       "E(BinaryExpression(E(Q(y)) * E(2))) })"},
      {"{ let a: [string] = []; }", "",
       "CodeBlock({ LetStatement(let D(a) : Type(ArrayType([ Type(Q(string)) ])) = E(Array([ ])) ;) "
       "})"},
      {"{ let let = 1; }", "", "CodeBlock({ LetStatement(let D(let) = E(1) ;) })"},
      // An assignment to a name `let` (no identifier follows `let`).
      {"{ let = 5; }", "", "CodeBlock({ E(SelfAssignment(E(Q(let)) = E(5))) ; })"},
      // Assignments.
      {"{ a = 1; b += 2; c /= 3 }", "",
       "CodeBlock({ E(SelfAssignment(E(Q(a)) = E(1))) ; E(SelfAssignment(E(Q(b)) += E(2))) ; "
       "E(SelfAssignment(E(Q(c)) /= E(3))) })"},
      {"{ a -= 1; b *= 2; }", "",
       "CodeBlock({ E(SelfAssignment(E(Q(a)) -= E(1))) ; E(SelfAssignment(E(Q(b)) *= E(2))) ; })"},
      {"{ a.b[0].c = x ? 1 : 2; }", "",
       "CodeBlock({ E(SelfAssignment(E(MemberAccess(E(IndexExpression(E(Q(a . b)) [ E(0) ])) . c)) = "
       "E(ConditionalExpression(E(Q(x)) ? E(1) : E(2))))) ; })"},
      // return
      {"{ return; }", "", "CodeBlock({ ReturnStatement(return ;) })"},
      {"{ return x + 1; }", "", "CodeBlock({ ReturnStatement(return E(BinaryExpression(E(Q(x)) + E(1))) ;) })"},
      {"{ a(); return; }", "", "CodeBlock({ E(FunctionCallExpression(E(Q(a)) ( ))) ; ReturnStatement(return ;) })"},
      // `if` as a name.
      {"{ if.visible = true; }", "", "CodeBlock({ E(SelfAssignment(E(Q(if . visible)) = E(Q(true)))) ; })"},
      {"{ if; }", "", "CodeBlock({ E(Q(if)) ; })"},
      {"{ if }", "", "CodeBlock({ E(Q(if)) })"},
      {"{ f(if, if) }", "", "CodeBlock({ E(FunctionCallExpression(E(Q(f)) ( E(Q(if)) , E(Q(if)) ))) })"},
      {"{ [if] }", "", "CodeBlock({ E(Array([ E(Q(if)) ])) })"},
  };
  for (const auto& c : cases) check_statement(c);
}

// An `if` statement needs no ';' before the next statement; one that follows is an empty
// statement. `else if` nests: the third branch is then an Expression holding another
// ConditionalExpression, and the innermost one without an `else` gets the empty E(CodeBlock()).
TEST(CodeBlock, IfStatements) {
  const StatementCase cases[] = {
      {"{ if cond { a(); } b(); }", "",
       "CodeBlock({ E(ConditionalExpression(if E(Q(cond)) E(CodeBlock({ E(FunctionCallExpression(E(Q(a)) ( ))) ; })) "
       "E(CodeBlock()))) E(FunctionCallExpression(E(Q(b)) ( ))) ; })"},
      {"{ if a { } else { } }", "",
       "CodeBlock({ E(ConditionalExpression(if E(Q(a)) E(CodeBlock({ })) else E(CodeBlock({ })))) })"},
      {"{ if a { } else if b { } else { } }", "",
       "CodeBlock({ E(ConditionalExpression(if E(Q(a)) E(CodeBlock({ })) else "
       "E(ConditionalExpression(if E(Q(b)) E(CodeBlock({ })) else E(CodeBlock({ })))))) })"},
      {"{ if a { } else if b { } }", "",
       "CodeBlock({ E(ConditionalExpression(if E(Q(a)) E(CodeBlock({ })) else "
       "E(ConditionalExpression(if E(Q(b)) E(CodeBlock({ })) E(CodeBlock()))))) })"},
      // Parentheses around the condition are part of the expression.
      {"{ if (x == 1) { return 2; } x }", "",
       "CodeBlock({ E(ConditionalExpression(if E(( E(BinaryExpression(E(Q(x)) == E(1))) )) "
       "E(CodeBlock({ ReturnStatement(return E(2) ;) })) E(CodeBlock()))) E(Q(x)) })"},
      {"{ if !a && b { } ; }", "",
       "CodeBlock({ E(ConditionalExpression(if E(BinaryExpression(E(UnaryOpExpression(! E(Q(a)))) && E(Q(b)))) "
       "E(CodeBlock({ })) E(CodeBlock()))) ; })"},
      // An `if` statement as the last statement, and nested in a branch.
      {"{ x = 1; if a { if b { c = 2; } } }", "",
       "CodeBlock({ E(SelfAssignment(E(Q(x)) = E(1))) ; E(ConditionalExpression(if E(Q(a)) "
       "E(CodeBlock({ E(ConditionalExpression(if E(Q(b)) E(CodeBlock({ E(SelfAssignment(E(Q(c)) = E(2))) ; })) "
       "E(CodeBlock()))) })) E(CodeBlock()))) })"},
  };
  for (const auto& c : cases) check_statement(c);
}

// The missing else-branch is an Expression holding a CodeBlock without tokens;
// the ConditionalExpression always has exactly three Expression children.
TEST(CodeBlock, IfWithoutElseHasAnEmptyThirdBranch) {
  ParseResult r = block("{ if c { } }");
  EXPECT_EQ(render_diagnostics(r.diags), "");
  // The offsets show where blanks go. The QualifiedName covers 5..7 because it includes the blank
  // after `c`, while the blank at 10..11 belongs to the ConditionalExpression. The empty branch
  // therefore starts at 11, directly before the outer '}', and has zero width.
  EXPECT_EQ(debug_tree(r.root),
            "Document@0..12\n"
            "  CodeBlock@0..12\n"
            "    LBrace@0..1 \"{\"\n"
            "    Whitespace@1..2 \" \"\n"
            "    Expression@2..11\n"
            "      ConditionalExpression@2..11\n"
            "        Identifier@2..4 \"if\"\n"
            "        Whitespace@4..5 \" \"\n"
            "        Expression@5..7\n"
            "          QualifiedName@5..7\n"
            "            Identifier@5..6 \"c\"\n"
            "            Whitespace@6..7 \" \"\n"
            "        Expression@7..10\n"
            "          CodeBlock@7..10\n"
            "            LBrace@7..8 \"{\"\n"
            "            Whitespace@8..9 \" \"\n"
            "            RBrace@9..10 \"}\"\n"
            "        Whitespace@10..11 \" \"\n"
            "        Expression@11..11\n"
            "          CodeBlock@11..11\n"
            "    RBrace@11..12 \"}\"\n"
            "  Eof@12..12 \"\"\n");
  auto conditional = find_node(r.root, SyntaxKind::ConditionalExpression);
  // Must stop the test here, since the node is dereferenced below.
  ASSERT_TRUE(conditional);
  // The `if` word and the blanks are children in the dump above but are not listed here: only
  // nodes count.
  EXPECT_EQ(child_kinds(*conditional), "Expression Expression Expression");
  std::vector<SyntaxNode> branches;
  for (const auto& child : conditional->children()) branches.push_back(child);
  // Guards the index 2 used next. The third child is the else-branch whether or not the source has
  // an `else`.
  ASSERT_EQ(branches.size(), 3u);
  auto empty = branches[2].child_node(SyntaxKind::CodeBlock);
  ASSERT_TRUE(empty);
  // The empty block holds no token at all, not even a zero-length one, so code that asks a branch
  // for its first token has to cope with getting none.
  EXPECT_FALSE(empty->first_token());
}

// Errors do not stop the parser: a missing token is reported where it was expected and left out of
// the tree. After a missing ';' in "{ return x }" the block goes on and still takes its '}'. After
// an expression without ';' it can only close, so "{ a b }" ends the CodeBlock before `b` and
// leaves "b }" outside. At the end of the input errors have length 0.
TEST(CodeBlock, Diagnostics) {
  // Errors add up per open rule. "{ if" gives six, all at offset 4: the missing condition, the
  // missing '{', then an invalid expression and a missing '}' for the branch, and the same pair
  // for the outer block. A `name := value` gives one error spanning the name, so `total` is 2+5,
  // and still yields a LetStatement, which lets the statements after it parse normally.
  const StatementCase cases[] = {
      // An expression without ';' must be the last statement.
      {"{ a = 1 b = 2 }", "error@8+1: Syntax error: expected '}'\n",
       "CodeBlock({ E(SelfAssignment(E(Q(a)) = E(1)))) b = 2 }"},
      {"{ a b }", "error@4+1: Syntax error: expected '}'\n", "CodeBlock({ E(Q(a))) b }"},
      {"{ return x }", "error@11+1: Syntax error: expected ';'\n", "CodeBlock({ ReturnStatement(return E(Q(x))) })"},
      {"{ return }", "error@9+1: invalid expression\nerror@9+1: Syntax error: expected ';'\n",
       "CodeBlock({ ReturnStatement(return E()) })"},
      // `return` is recognised by its text alone.
      // ... and the rest is an assignment to a missing target.
      {"{ return = 1; }",
       "error@9+1: invalid expression\nerror@9+1: Syntax error: expected ';'\nerror@9+1: invalid expression\n",
       "CodeBlock({ ReturnStatement(return E()) E(SelfAssignment(E() = E(1))) ; })"},
      {"{ let x 1; }", "error@8+1: Syntax error: expected '='\n", "CodeBlock({ LetStatement(let D(x) E(1) ;) })"},
      {"{ let x = 1 }", "error@12+1: Syntax error: expected ';'\n", "CodeBlock({ LetStatement(let D(x) = E(1)) })"},
      {"{ let x: = 1; }", "error@9+1: Syntax error: expected Identifier\n",
       "CodeBlock({ LetStatement(let D(x) : Type(Q()) = E(1) ;) })"},
      // `name := value`.
      {"{ x := 42; }",
       "error@2+1: ':=' is not valid in statements. Use 'let x = <expression>;' to declare a local variable\n",
       "CodeBlock({ LetStatement(D(x) := E(42) ;) })"},
      {"{ total := a + b }",
       "error@2+5: ':=' is not valid in statements. Use 'let total = <expression>;' to declare a local variable\n",
       "CodeBlock({ LetStatement(D(total) := E(BinaryExpression(E(Q(a)) + E(Q(b))))) })"},
      {"{ x := 1 y := 2 }",
       "error@2+1: ':=' is not valid in statements. Use 'let x = <expression>;' to declare a local variable\n"
       "error@9+1: ':=' is not valid in statements. Use 'let y = <expression>;' to declare a local variable\n",
       "CodeBlock({ LetStatement(D(x) := E(1)) LetStatement(D(y) := E(2)) })"},
      {"{ x := Text }",
       "error@2+1: ':=' is not valid in statements. Use 'let x = <expression>;' to declare a local variable\n",
       "CodeBlock({ LetStatement(D(x) := E(Q(Text))) })"},
      // `name := Type {`: the block ends before the element.
      {"{ t := Text { } }", "error@2+1: ':=' is not valid in statements\nerror@2+1: Syntax error: expected '}'\n",
       "CodeBlock({) t := Text { } }"},
      {"{ a(); t := Text { text: 1; } }",
       "error@7+1: ':=' is not valid in statements\nerror@7+1: Syntax error: expected '}'\n",
       "CodeBlock({ E(FunctionCallExpression(E(Q(a)) ( ))) ;) t := Text { text : 1 ; } }"},
      // Reaching the end of the input: the block is still closed.
      {"{ a = 1;", "error@8+0: invalid expression\nerror@8+0: Syntax error: expected '}'\n",
       "CodeBlock({ E(SelfAssignment(E(Q(a)) = E(1))) ; E())"},
      {"{", "error@1+0: invalid expression\nerror@1+0: Syntax error: expected '}'\n", "CodeBlock({ E())"},
      {"",
       "error@0+0: Syntax error: expected '{'\nerror@0+0: invalid expression\nerror@0+0: Syntax error: expected '}'\n",
       "CodeBlock(E())"},
      // A missing '{' is reported and the statements are parsed anyway.
      {"a; }", "error@0+1: Syntax error: expected '{'\n", "CodeBlock(E(Q(a)) ; })"},
      // Not an expression.
      {"{ ) }", "error@2+1: invalid expression\nerror@2+1: Syntax error: expected '}'\n", "CodeBlock({ E()) ) }"},
      // An `if` statement with a missing '{': the branch's block takes the outer '}'.
      {"{ if a b }",
       "error@7+1: Syntax error: expected '{'\nerror@10+0: invalid expression\nerror@10+0: Syntax error: expected "
       "'}'\n",
       "CodeBlock({ E(ConditionalExpression(if E(Q(a)) E(CodeBlock(E(Q(b)) })) E(CodeBlock()))) E())"},
      {"{ if a { } else b }",
       "error@16+1: Syntax error: expected '{'\nerror@19+0: invalid expression\nerror@19+0: Syntax error: expected "
       "'}'\n",
       "CodeBlock({ E(ConditionalExpression(if E(Q(a)) E(CodeBlock({ })) else E(CodeBlock(E(Q(b)) })))) E())"},
      {"{ if",
       "error@4+0: invalid expression\nerror@4+0: Syntax error: expected '{'\n"
       "error@4+0: invalid expression\nerror@4+0: Syntax error: expected '}'\n"
       "error@4+0: invalid expression\nerror@4+0: Syntax error: expected '}'\n",
       "CodeBlock({ E(ConditionalExpression(if E() E(CodeBlock(E())) E(CodeBlock()))) E())"},
  };
  // The shape is compared for broken input too, which pins down how the parser recovers and not
  // just what it reports.
  for (const auto& c : cases) check_statement(c);
}

// The rule stops after the last branch and does not look at what follows: `rest` stays as a loose
// token without an error. The outermost ConditionalExpression has no Expression around it here, so
// that wrapper comes from the code block rule, while the nested `else if` gets its own from this
// rule.
TEST(IfStatement, RuleDirectly) {
  ParseResult r =
      parse_with_rule("if a { b } else if c { d } else { e } rest", [](DefaultParser& p) { parse_if_statement(p); });
  EXPECT_EQ(render_diagnostics(r.diags), "");
  EXPECT_EQ(document_shape(r.root),
            "ConditionalExpression(if E(Q(a)) E(CodeBlock({ E(Q(b)) })) else "
            "E(ConditionalExpression(if E(Q(c)) E(CodeBlock({ E(Q(d)) })) else E(CodeBlock({ E(Q(e)) }))))) rest");
}

}  // namespace
}  // namespace i_tarno_compiler::testing
