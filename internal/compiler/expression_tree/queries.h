// Questions that several passes ask of expressions: whether one always gives
// the same value, whether two are the same literal, and whether the target of
// an assignment may be written.
//
// The first two work on the tree in place and allocate nothing.
#pragma once

#include <string_view>

#include "common/function_ref.h"
#include "compiler/expression_tree/binding_analysis_summary.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/lookup/lookup_ctx.h"
#include "compiler/syntax/parser/parser.h"

namespace i_tarno_compiler {

// Whether the expression always gives the same value. Property references
// and calls of user functions ask their element whether the property or
// function is constant (stopping the program when the element is gone);
// builtin calls ask `builtin_function_is_const`. An array literal is never
// constant. Stops at the first part that is not.
bool is_constant(const Expression& expression, const BindingAnalysisSummary* summary = nullptr);
// The same, with the constness of the properties and functions read taken
// from `reference_is_constant`, for a pass that remembers it.
bool is_constant(const Expression& expression, const BindingAnalysisSummary* summary,
                 i_tarno_common::FunctionRef<bool(const NamedReference&)> reference_is_constant);

// Some node that `predicate` accepts, in no promised order (`find_recursive`
// gives the first in reading order): for a question of whether there is one,
// which a chain of operators answers at its first right operand rather than
// at the bottom of its left spine.
const Expression* find_any_recursive(const Expression& expression,
                                     i_tarno_common::FunctionRef<bool(const Expression&)> predicate);

// Whether a call of `function` with constant arguments gives a constant. The
// window scale factor, the default font size and image sizes are constant
// only when `summary` says they are known at compile time.
bool builtin_function_is_const(BuiltinFunction function, const BindingAnalysisSummary* summary = nullptr);

// Whether both are the same literal value: strings, numbers with their unit,
// booleans, enumeration values, builtin mouse cursors, and casts of those to
// one type. Any other expression is never the same literal, not even as itself.
bool same_literal(const Expression& a, const Expression& b);

// Checks that `target` (through struct fields and array elements) is a
// property that may be written from where `ctx` stands, reporting every
// refusal at `node` through the context's diagnostics. `what` names the
// operation in the messages ("Assignment", "Self assignment"). The property
// is marked as set even when the write is refused; a write to the model data
// of a repeated element is always accepted. Stops the program when the
// property's element is gone.
void try_set_rw(const Expression& target, LookupCtx& ctx, std::string_view what, const SyntaxNode& node);

}  // namespace i_tarno_compiler
