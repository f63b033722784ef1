// Replaces reads of cheap bindings by copies of them, reads of properties
// nothing ever sets by their type's default, and calls of functions with one
// call site by their bodies; then folds comparisons of literals and
// conditions on literal booleans. The use counts stay consistent, so that
// unused-member removal can drop what became unreferenced.
//
// Runs after use counting and before unused-member removal. Every walk keeps
// its own stack: an expression nested a hundred thousand levels deep costs no
// call stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "compiler/llr/evaluation_context.h"
#include "compiler/llr/item_tree.h"

namespace i_tarno_compiler::llr {

// Costs saturate at this value, which also means "never inline".
inline constexpr std::uint64_t kMaximumCost = 0x7fff'ffff'ffff'ffffULL;

void inline_simple_expressions(const llr::CompilationUnit& unit);

// The cost model: how expensive re-evaluating `expression` is.
std::uint64_t expression_cost(const llr::Expression& expression);

// The number a literal stands for, seeing through casts to integer and float.
std::optional<double> number_literal(const llr::Expression& expression);

// Folds comparisons of literals and conditions on a literal boolean, in place.
void fold_constant_expression(llr::Expression& expression, const llr::EvaluationContext& context);

}  // namespace i_tarno_compiler::llr
