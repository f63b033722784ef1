// The side-effect test of discarded statements.
#include "compiler/passes/resolving/remove_noop.h"

#include <vector>

#include "compiler/expression_tree/children.h"

namespace i_tarno_compiler::passes {

namespace {

// These forms are accepted without a look at their children. Closure is one of them: a statement
// that merely produces a closure does not run its body, so the body is not inspected.
bool is_pure_leaf(const Expression& expression) {
  return expression.is<Expression::StringLiteral>() || expression.is<Expression::NumberLiteral>() ||
         expression.is<Expression::BoolLiteral>() || expression.is<Expression::RepeaterIndexReference>() ||
         expression.is<Expression::RepeaterModelReference>() ||
         expression.is<Expression::FunctionParameterReference>() || expression.is<Expression::ReadLocalVariable>() ||
         expression.is<Expression::ImageReference>() || expression.is<Expression::PathData>() ||
         expression.is<Expression::EasingCurve>() || expression.is<Expression::MouseCursor>() ||
         expression.is<Expression::EnumerationValue>() || expression.is<Expression::Keys>() ||
         expression.is<Expression::Closure>() || expression.is<Expression::DashArray>();
}

// Forms that have no effect of their own: they have none when their parts have none.
bool is_pure_composite(const Expression& expression) {
  return expression.is<Expression::StructFieldAccess>() || expression.is<Expression::Cast>() ||
         expression.is<Expression::UnaryOp>() || expression.is<Expression::ArrayIndex>() ||
         expression.is<Expression::BinaryExpression>() || expression.is<Expression::MinMax>() ||
         expression.is<Expression::Condition>() || expression.is<Expression::CodeBlock>() ||
         expression.is<Expression::Array>() || expression.is<Expression::Struct>() ||
         expression.is<Expression::LinearGradient>() || expression.is<Expression::RadialGradient>() ||
         expression.is<Expression::ConicGradient>();
}

}  // namespace

// The stack holds pointers into the tree, so nothing is copied, and the visiting order does not
// matter: a single form outside both lists settles the answer as false. For `1 + f()` the sum
// passes as a composite, both operands are pushed, and the call ends the walk.
bool without_side_effects(const Expression& expression) {
  std::vector<const Expression*> pending{&expression};
  while (!pending.empty()) {
    const Expression* current = pending.back();
    pending.pop_back();
    if (is_pure_leaf(*current)) continue;
    // A kind in neither list counts as having effects, so a newly added kind gets no warning until
    // it is listed. Invalid is in neither list, so a statement that failed to resolve gets no
    // second message.
    if (!is_pure_composite(*current)) return false;
    for_each_child(*current, [&](const Expression& child) { pending.push_back(&child); });
  }
  return true;
}

void warn_discarded(const Expression& expression, const SyntaxNode& node, BuildDiagnostics& diag) {
  if (expression.is<Expression::CodeBlock>() || expression.is<Expression::Condition>()) return;
  if (without_side_effects(expression)) diag.push_warning("Expression has no effect", node);
}

}  // namespace i_tarno_compiler::passes
