// Expressions: precedence climbing over the binary operators, primaries,
// postfix operations, template strings and closures.
#include "compiler/parser/grammar.h"

namespace i_tarno_compiler::parser::grammar {

// Placeholders until the expression grammar lands.
bool parse_expression(Parser& p) { return parse_expression_helper(p, ExpressionPrecedence::Default); }
bool parse_expression_helper(Parser& p, ExpressionPrecedence) {
  auto node = p.start_node(SyntaxKind::Expression);
  p.consume();
  return true;
}
void parse_template_string(Parser&) {}
void parse_closure(Parser&) {}

}  // namespace i_tarno_compiler::parser::grammar
