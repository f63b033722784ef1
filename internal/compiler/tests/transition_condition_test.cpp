// The condition that picks a transition's animation by the state change.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "compiler/expression_tree/expression_tree.h"

namespace i_tarno_compiler {
namespace {

// Rebuilds the condition as text by recursion, so one string comparison checks the tree's shape,
// operators and values. It returns a string, so its checks are EXPECT: an ASSERT would need a void
// function.
std::string condition_text(const Expression& expression) {
  if (const auto* binary = expression.as<Expression::BinaryExpression>()) {
    EXPECT_FALSE(binary->source_location.has_value());
    // An operator other than these two prints as "?", which then fails the comparison in the test.
    std::string op = binary->op == U'=' ? "=" : binary->op == U'|' ? "|" : "?";
    return "(" + condition_text(*binary->lhs) + " " + op + " " + condition_text(*binary->rhs) + ")";
  }
  if (const auto* field = expression.as<Expression::StructFieldAccess>())
    return condition_text(*field->base) + "." + field->name;
  if (const auto* number = expression.as<Expression::NumberLiteral>()) {
    EXPECT_EQ(number->unit, Unit::None);
    return fmt::format("{}", number->value);
  }
  if (const auto* text = expression.as<Expression::StringLiteral>()) return text->value;
  // Any other node gives its alternative_name, so an unexpected kind shows up in the mismatch.
  return std::string(alternative_name(expression));
}

TEST(TransitionPropertyAnimation, ConditionComparesTheStateFields) {
  struct ConditionCase {
    std::int32_t state_id;
    TransitionDirection direction;
    std::string_view expected;
  };
  // In reads current-state, Out reads previous-state, and InOut joins both with "|". Zero and a
  // negative id have to come through unchanged.
  const ConditionCase cases[] = {
      {2, TransitionDirection::In, "(state.current-state = 2)"},
      {0, TransitionDirection::Out, "(state.previous-state = 0)"},
      {-3, TransitionDirection::InOut, "((state.current-state = -3) | (state.previous-state = -3))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The third member is null, so condition must work without it.
    TransitionPropertyAnimation animation{c.state_id, c.direction, nullptr};
    EXPECT_EQ(condition_text(animation.condition(Expression::StringLiteral{"state"})), c.expected);
  }
}

}  // namespace
}  // namespace i_tarno_compiler
