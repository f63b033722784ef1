// Expressions: precedence climbing over the binary operators, primaries,
// postfix operations, template strings and closures.
//
// Every call of `parse_expression_helper` builds exactly one `Expression` node.
// Operator nodes are built around what was already parsed: the children of the
// current `Expression` since its checkpoint are first wrapped into an inner
// `Expression` and then, at the same checkpoint, into the operator node.
#include <fmt/format.h>

#include <optional>
#include <string_view>

#include "compiler/syntax/parser/grammar.h"

namespace i_tarno_compiler {

namespace {

// Wraps the children pending since `checkpoint` into a finished `Expression`
// node, and then opens `kind` at the same checkpoint around it.
[[nodiscard]] Parser::NodeGuard wrap_into(Parser& p, syntax_tree::Checkpoint checkpoint, SyntaxKind kind) {
  { auto inner = p.start_node_at(checkpoint, SyntaxKind::Expression); }
  // The inner node is already closed here, so for `a + b` the operand `a` is a complete child. The
  // operator node stays open for as long as the caller holds the returned guard, so the guard must
  // live in a named variable until the right operand is parsed.
  return p.start_node_at(checkpoint, kind);
}

// The tokens that may continue an expression after an operand and its
// postfix operations; after any other token every level is done at once.
bool continues_after_operand(SyntaxKind kind) {
  // An operator handled by one of the loops in `parse_expression_helper` has to be listed here
  // too, otherwise the early return ends the expression before its loop is reached.
  switch (kind) {
    case SyntaxKind::Star:
    case SyntaxKind::Div:
    // Not an operator of the language, but listed so that the report about '%' is reached.
    case SyntaxKind::Percent:
    case SyntaxKind::Plus:
    case SyntaxKind::Minus:
    case SyntaxKind::EqualEqual:
    case SyntaxKind::NotEqual:
    case SyntaxKind::LAngle:
    case SyntaxKind::RAngle:
    case SyntaxKind::LessEqual:
    case SyntaxKind::GreaterEqual:
    case SyntaxKind::AndAnd:
    case SyntaxKind::OrOr:
    case SyntaxKind::Question: return true;
    default: return false;
  }
}

// All six share one level, so `a < b == c` is reported just like `a == b == c`.
bool is_comparison(SyntaxKind kind) {
  switch (kind) {
    case SyntaxKind::EqualEqual:
    case SyntaxKind::NotEqual:
    case SyntaxKind::LAngle:
    case SyntaxKind::RAngle:
    case SyntaxKind::LessEqual:
    case SyntaxKind::GreaterEqual: return true;
    default: return false;
  }
}

void parse_object_literal(Parser& p) {
  auto node = p.start_node(SyntaxKind::ObjectLiteral);
  p.expect(SyntaxKind::LBrace);
  while (p.peek_kind() != SyntaxKind::RBrace) {
    // Declared outside the block because the member's guard closes at the end of it; the comma
    // itself is consumed inside and belongs to the `ObjectMember`.
    bool comma;
    {
      auto member = p.start_node(SyntaxKind::ObjectMember);
      p.expect(SyntaxKind::Identifier);
      p.expect(SyntaxKind::Colon);
      parse_expression(p);
      comma = p.test(SyntaxKind::Comma);
    }
    // A comma before '}' is accepted, since the loop condition is tested again after it. Without a
    // comma the loop ends, at the end of input as well.
    if (!comma) break;
  }
  p.expect(SyntaxKind::RBrace);
}

void parse_array(Parser& p) {
  auto node = p.start_node(SyntaxKind::Array);
  p.expect(SyntaxKind::LBracket);
  while (p.peek_kind() != SyntaxKind::RBracket) {
    parse_expression(p);
    // Here the commas are direct children of the `Array`. `[]` and `[1, ]` are both accepted.
    if (!p.test(SyntaxKind::Comma)) break;
  }
  p.expect(SyntaxKind::RBracket);
}

// The token after '@' selects the rule; an unknown name stays in the current
// `Expression` with a report.
void parse_at_expression(Parser& p) {
  // Only looked at, not consumed: the at-rules are entered at the '@'.
  std::string_view name = p.nth(1).text;
  if (name == "tr") {
    parse_tr(p);
  } else if (name == "keys") {
    parse_keys(p);
  } else if (name == "markdown") {
    parse_markdown(p);
  } else if (name == "image-url" || name == "image_url") {
    parse_at_image_url(p);
  } else if (name == "linear-gradient" || name == "linear_gradient" || name == "radial-gradient" ||
             name == "radial_gradient" || name == "conic-gradient" || name == "conic_gradient") {
    parse_gradient(p);
  } else {
    // No node is opened, so both tokens become direct children of the `Expression`, and the caller
    // goes on with postfix operations as after any other primary.
    p.consume();  // '@'
    p.test(SyntaxKind::Identifier);
    p.error(
        "Expected 'image-url', 'tr', 'keys', 'markdown' 'conic-gradient', 'linear-gradient', or 'radial-gradient' "
        "after '@'");
  }
}

}  // namespace

bool parse_expression(Parser& p) {
  p.consume_ws();
  return parse_expression_helper(p, ExpressionPrecedence::Default);
}

// `level` is the level of the operator whose right operand is being parsed. The call handles only
// tighter operators and leaves the rest to its caller: in `1 + 2 * 3` the operand after '+' is
// parsed at `Add`, takes `2 * 3` and returns. False means that parsing stopped at a reported
// problem; the recursive calls in here ignore it and carry on.
bool parse_expression_helper(Parser& p, ExpressionPrecedence level) {
  auto expression = p.start_node(SyntaxKind::Expression);
  syntax_tree::Checkpoint checkpoint = p.checkpoint();

  // Primary.
  bool possible_range = false;
  switch (p.peek_kind()) {
    case SyntaxKind::StringLiteral:
      // A token ending in '{' is the first piece of a template string, with an expression to
      // follow.
      if (p.peek_text().ends_with('{'))
        parse_template_string(p);
      else
        p.consume();
      break;
    case SyntaxKind::NumberLiteral:
      possible_range = p.peek_text().ends_with('.');
      p.consume();
      break;
    case SyntaxKind::ColorLiteral: p.consume(); break;
    case SyntaxKind::Identifier: parse_qualified_name(p); break;
    case SyntaxKind::LBrace: parse_object_literal(p); break;
    case SyntaxKind::LParent:
      // Four tokens decide: `(x) =>` starts a closure, while `(x)` followed by anything else is a
      // parenthesised expression.
      if (p.nth_kind(1) == SyntaxKind::Identifier && p.nth_kind(2) == SyntaxKind::RParent &&
          p.nth_kind(3) == SyntaxKind::FatArrow) {
        parse_closure(p);
      } else {
        p.consume();
        // Starts again at the `Default` level with its own memory of && and ||, which is why `(a
        // && b) || c` is not reported as mixed.
        parse_expression(p);
        p.expect(SyntaxKind::RParent);
      }
      break;
    case SyntaxKind::LBracket: parse_array(p); break;
    case SyntaxKind::Plus:
    case SyntaxKind::Minus:
    case SyntaxKind::Bang: {
      auto unary = p.start_node(SyntaxKind::UnaryOpExpression);
      p.consume();
      // At `Unary` the operand takes its postfix operations but no binary operator, so `-f(x) * c`
      // multiplies the negated call.
      parse_expression_helper(p, ExpressionPrecedence::Unary);
      break;
    }
    case SyntaxKind::At: parse_at_expression(p); break;
    default: p.error("invalid expression"); return false;
  }

  // Postfix operations.
  while (true) {
    SyntaxKind next = p.peek_kind();
    if (next == SyntaxKind::LParent) {
      // Each round wraps everything parsed so far, so `f(x)[0]` becomes an index expression whose
      // base is the finished call.
      auto call = wrap_into(p, checkpoint, SyntaxKind::FunctionCallExpression);
      p.expect(SyntaxKind::LParent);
      while (p.peek_kind() != SyntaxKind::RParent) {
        parse_expression(p);
        if (p.peek_kind() != SyntaxKind::Comma) break;
        p.consume();
      }
      p.expect(SyntaxKind::RParent);
    } else if (next == SyntaxKind::LBracket) {
      auto index = wrap_into(p, checkpoint, SyntaxKind::IndexExpression);
      p.expect(SyntaxKind::LBracket);
      parse_expression(p);
      p.expect(SyntaxKind::RBracket);
    } else if (next == SyntaxKind::Dot) {
      auto member = wrap_into(p, checkpoint, SyntaxKind::MemberAccess);
      p.consume();  // '.'
      LexedToken after = p.peek();
      // `0..10` arrives as the number `0.`, a '.' and the number `10`; the message then suggests
      // `for i in 10`.
      if (possible_range && after.kind == SyntaxKind::NumberLiteral) {
        p.error(fmt::format(
            "Parse error. Range expressions are not supported in Tarno. You can use an integer as a model to repeat "
            "something multiple time. Eg: `for i in {} : ...`",
            after.text));
        p.consume();
        return false;
      }
      if (!p.expect(SyntaxKind::Identifier)) return false;
    } else {
      break;
    }
    // Only a '.' directly after the number literal can be a range.
    possible_range = false;
  }

  // Returning before the multiplicative loop leaves the next '*' or '/' to the caller, so `a / b /
  // c` groups as `(a / b) / c`.
  if (level == ExpressionPrecedence::Mul || level == ExpressionPrecedence::Unary) return true;
  if (!continues_after_operand(p.peek_kind())) return true;

  // Multiplicative operators.
  while (p.peek_kind() == SyntaxKind::Star || p.peek_kind() == SyntaxKind::Div) {
    auto binary = wrap_into(p, checkpoint, SyntaxKind::BinaryExpression);
    p.consume();
    parse_expression_helper(p, ExpressionPrecedence::Mul);
  }
  if (p.peek_kind() == SyntaxKind::Percent) {
    p.error(
        "Unexpected '%'. For the unit, it should be attached to the number. If you're looking for the modulo "
        "operator, use the 'Math.mod(x, y)' function");
    p.consume();
    // What follows the '%' stays unparsed for the caller.
    return false;
  }

  if (level == ExpressionPrecedence::Add) return true;

  // Additive operators.
  while (p.peek_kind() == SyntaxKind::Plus || p.peek_kind() == SyntaxKind::Minus) {
    auto binary = wrap_into(p, checkpoint, SyntaxKind::BinaryExpression);
    p.consume();
    // The operand returns before the next '+' or '-', so `a - b - c` groups as `(a - b) - c`.
    parse_expression_helper(p, ExpressionPrecedence::Add);
  }

  // Comparisons; a comparison as the right operand of another one is reported.
  while (is_comparison(p.peek_kind())) {
    // In `a == b == c` the call for the right operand sees the second '==' and reports it, then
    // still builds `a == (b == c)`.
    if (level == ExpressionPrecedence::Equality)
      p.error("Use parentheses to disambiguate equality expression on the same level");
    auto binary = wrap_into(p, checkpoint, SyntaxKind::BinaryExpression);
    p.consume();
    parse_expression_helper(p, ExpressionPrecedence::Equality);
  }

  // `Equality` and `Logical` operands end here. A `Logical` operand has already taken its
  // comparisons, so `a && b == c` compares first.
  if (level != ExpressionPrecedence::Default) return true;

  // Logical operators; mixing && and || without parentheses is reported.
  std::optional<SyntaxKind> remembered;
  while (p.peek_kind() == SyntaxKind::AndAnd || p.peek_kind() == SyntaxKind::OrOr) {
    SyntaxKind op = p.peek_kind();
    if (!remembered) {
      remembered = op;
    } else if (*remembered != op) {
      p.error("Use parentheses to disambiguate between && and ||");
      // Forgetting the operator keeps one switch from being reported again: `a && b || c && d`
      // gives a single report, at the '||'.
      remembered.reset();
    }
    auto binary = wrap_into(p, checkpoint, SyntaxKind::BinaryExpression);
    p.consume();
    parse_expression_helper(p, ExpressionPrecedence::Logical);
  }

  // Conditional, only at the outermost level.
  if (p.peek_kind() == SyntaxKind::Question) {
    // The condition is everything before the '?', so `a && b ? c : d` tests `a && b`. The last
    // branch is a full expression, so `a ? b : c ? d : e` nests to the right.
    auto conditional = wrap_into(p, checkpoint, SyntaxKind::ConditionalExpression);
    p.consume();  // '?'
    parse_expression(p);
    p.expect(SyntaxKind::Colon);
    parse_expression(p);
  }

  return true;
}

// The pieces and expressions alternate: `"a\{x}b\{y}c"` is read as `"a\{`, x, `}b\{`, y, `}c"`. A
// piece ending in '{' announces another expression and any other ending closes the template.
void parse_template_string(Parser& p) {
  auto node = p.start_node(SyntaxKind::StringTemplate);
  p.expect(SyntaxKind::StringLiteral);
  while (true) {
    parse_expression(p);
    LexedToken piece = p.peek();
    if (piece.kind != SyntaxKind::StringLiteral || !piece.text.starts_with('}'))
      p.error("Error while parsing string template");
    // Calling `back()` on an empty text is undefined, so this case has to leave the loop first.
    if (piece.text.empty()) {
      p.consume();
      break;
    }
    char last = piece.text.back();
    p.consume();
    if (last != '{') break;
  }
}

void parse_closure(Parser& p) {
  auto node = p.start_node(SyntaxKind::Closure);
  p.expect(SyntaxKind::LParent);
  parse_declared_identifier(p);
  p.expect(SyntaxKind::RParent);
  p.expect(SyntaxKind::FatArrow);
  // The body is a full expression and reaches as far as it can: in `(x) => x > 1 && y` all of `x >
  // 1 && y` belongs to the closure.
  parse_expression(p);
}

}  // namespace i_tarno_compiler
