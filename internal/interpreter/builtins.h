// The builtin functions that need more than argument values: unevaluated arguments
// (closures, element references), the model behind a value, the source location of the
// call, or the evaluation context. Every other builtin is evaluated through
// `call_runtime_builtin_function`.
#pragma once

#include <optional>
#include <span>

#include "compiler/expression_tree/builtin_function.h"
#include "compiler/syntax/diagnostics.h"
#include "interpreter/eval.h"

namespace tarno_interpreter::eval {

// The call's value. Elements and windows are not reached yet: a call that needs an
// element gives its return type's default, the window's scale factor is 1 and its
// default font size 12.
Value call_builtin_function(EvalContext& context, i_tarno_compiler::expression_tree::BuiltinFunction function,
                            std::span<const Expression> arguments,
                            const std::optional<i_tarno_compiler::diagnostics::SourceLocation>& location);

}  // namespace tarno_interpreter::eval
