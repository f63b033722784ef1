// Typing queries beyond `Expression::ty`: the type of one entry of a model, and
// the reason a product or quotient of units has no type.
//
// Typing itself never reports: a tree that has no sensible type is `Invalid`
// and the caller decides what to say. Unit powers are the one exception that a
// caller cannot see from the operand types alone, so the reason is offered
// here as a message for the caller to report.
#pragma once

#include <optional>
#include <string>

#include "compiler/expression_tree/expression_tree.h"

namespace i_tarno_compiler {

// The type of one entry of the model `model`: a count (`float` or `int`) gives
// `int`, an array its element type, anything else `Invalid`. Conversions to
// `model` and code blocks are looked through.
Type model_inner_type(const Expression& model);

// The type of a condition whose branches have these types, as `Expression::ty`
// gives it: for passes that build a condition over a deep branch and know its
// type already, where typing it again would walk the branch.
Type condition_type(Type true_type, Type false_type);

// The type of a binary expression whose operands have these types, as
// `Expression::ty` gives it, for a caller that knows the operands' types and
// has no node to ask.
Type binary_type(const Type& lhs, const Type& rhs, char32_t op);

// The message for the first product or quotient whose unit powers leave the
// signed 8-bit range, among those that decide the type of `expression` (the
// operands that `Expression::ty` types, in the order it types them); none when
// there is no such product. Such an expression is typed `Invalid`. Costs one
// typing pass.
std::optional<std::string> unit_power_error(const Expression& expression);

// What one typing pass finds of an expression: `Expression::ty` and
// `unit_power_error`.
struct TypingResult {
  Type type;
  std::optional<std::string> unit_error;
};

// `Expression::ty` and `unit_power_error` of `expression` in one pass, which
// takes `known` for the node `known_node` when it meets it instead of typing
// that node again, so that a caller building a chain of operators a level at
// a time types each level by what the level adds. `known_node` must be
// unchanged since `known` was found for it; none types the whole expression.
TypingResult type_with_known_part(const Expression& expression, const Expression* known_node,
                                  const TypingResult& known);

}  // namespace i_tarno_compiler
