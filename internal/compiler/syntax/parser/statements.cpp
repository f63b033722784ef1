// Code blocks and their statements: `let`, `return`, `if`/`else`,
// assignments and plain expressions. Only the last statement of a block may be
// an expression or assignment without ';'.
#include <fmt/format.h>

#include "compiler/syntax/parser/grammar.h"

namespace i_tarno_compiler {

namespace {

// The tokens after which `if` is a name, not the start of an `if` statement.
bool ends_if_as_name(SyntaxKind kind) {
  switch (kind) {
    case SyntaxKind::RBrace:
    case SyntaxKind::RParent:
    case SyntaxKind::RBracket:
    case SyntaxKind::Comma:
    case SyntaxKind::Semicolon:
    case SyntaxKind::Dot: return true;
    default: return false;
  }
}

bool is_assignment_operator(SyntaxKind kind) {
  switch (kind) {
    case SyntaxKind::Equal:
    case SyntaxKind::PlusEqual:
    case SyntaxKind::MinusEqual:
    case SyntaxKind::StarEqual:
    case SyntaxKind::DivEqual: return true;
    default: return false;
  }
}

}  // namespace

// Each pass reads one statement. The loop needs no check for the end of input: there the
// expression path finds no ';' and breaks, and the missing '}' is reported.
void parse_code_block(Parser& p) {
  auto block = p.start_node(SyntaxKind::CodeBlock);
  p.expect(SyntaxKind::LBrace);

  while (true) {
    if (p.peek_kind() == SyntaxKind::RBrace) break;
    if (p.test(SyntaxKind::Semicolon)) continue;

    // Marks the start of the statement, so a node whose kind is known only later can still wrap
    // what was read since.
    syntax_tree::Checkpoint checkpoint = p.checkpoint();
    LexedToken first = p.peek();
    bool is_identifier = first.kind == SyntaxKind::Identifier;

    // The `if` needs no ';' after it. With `if.x` or `if;` the test fails and the word is read as
    // an expression.
    if (is_identifier && first.text == "if" && !ends_if_as_name(p.nth_kind(1))) {
      auto expression = p.start_node(SyntaxKind::Expression);
      parse_if_statement(p);
      continue;
    }

    if (is_identifier && first.text == "return") {
      auto statement = p.start_node_at(checkpoint, SyntaxKind::ReturnStatement);
      p.expect(SyntaxKind::Identifier);
      if (!p.test(SyntaxKind::Semicolon)) {
        parse_expression(p);
        p.expect(SyntaxKind::Semicolon);
      }
      continue;
    }

    // The second identifier decides: `let x = 1;` declares a variable, while `let = 1;` goes on to
    // the assignment path below.
    if (is_identifier && first.text == "let" && p.nth_kind(1) == SyntaxKind::Identifier) {
      auto statement = p.start_node(SyntaxKind::LetStatement);
      p.expect(SyntaxKind::Identifier);  // "let"
      parse_declared_identifier(p);
      if (p.test(SyntaxKind::Colon)) parse_type(p);
      p.expect(SyntaxKind::Equal);
      parse_expression(p);
      p.expect(SyntaxKind::Semicolon);
      continue;
    }

    if (is_identifier && p.nth_kind(1) == SyntaxKind::ColonEqual) {
      // `a := Text {` matches here, while `a := b;` does not and is recovered as a `LetStatement`
      // below.
      if (p.nth_kind(2) == SyntaxKind::Identifier && p.nth_kind(3) == SyntaxKind::LBrace) {
        // An element declaration: end the block here for the element body.
        p.error("':=' is not valid in statements");
        break;
      }
      p.error(fmt::format("':=' is not valid in statements. Use 'let {} = <expression>;' to declare a local variable",
                          first.text));
      // This `LetStatement` has no `let` token: it begins with the declared name and holds ':=' in
      // place of '='.
      auto statement = p.start_node_at(checkpoint, SyntaxKind::LetStatement);
      parse_declared_identifier(p);
      p.expect(SyntaxKind::ColonEqual);
      parse_expression(p);
      // `test`, not `expect`: the statement already has its error, so a missing ';' adds no second
      // one.
      p.test(SyntaxKind::Semicolon);
      continue;
    }

    parse_expression(p);
    if (is_assignment_operator(p.peek_kind())) {
      // The left side is already in the tree, so both nodes open at the checkpoint before it, the
      // later one inside the earlier. They close at the end of this scope, which leaves the ';'
      // outside them, directly in the block.
      auto expression = p.start_node_at(checkpoint, SyntaxKind::Expression);
      auto assignment = p.start_node_at(checkpoint, SyntaxKind::SelfAssignment);
      p.consume();
      parse_expression(p);
    }
    // In `a b }` the missing ';' ends the block after `a`, and the `expect` below reports at `b`.
    if (!p.test(SyntaxKind::Semicolon)) break;
  }

  p.expect(SyntaxKind::RBrace);
}

void parse_if_statement(Parser& p) {
  auto conditional = p.start_node(SyntaxKind::ConditionalExpression);
  p.expect(SyntaxKind::Identifier);  // "if"
  parse_expression(p);
  {
    // The inner scope closes this branch before `else` is looked for, so the two branches become
    // siblings.
    auto then_branch = p.start_node(SyntaxKind::Expression);
    parse_code_block(p);
  }
  if (p.peek_kind() == SyntaxKind::Identifier && p.peek_text() == "else") {
    p.expect(SyntaxKind::Identifier);  // "else"
    auto else_branch = p.start_node(SyntaxKind::Expression);
    if (p.peek_kind() == SyntaxKind::Identifier && p.peek_text() == "if")
      parse_if_statement(p);
    else
      parse_code_block(p);
  } else {
    // Without `else` an empty branch is built, so the conditional has a second branch node either
    // way.
    auto else_branch = p.start_node(SyntaxKind::Expression);
    p.empty_node(SyntaxKind::CodeBlock);
  }
}

}  // namespace i_tarno_compiler
