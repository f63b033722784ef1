// The builtin functions that need more than argument values: unevaluated arguments
// (closures, element references), the model behind a value, the source location of the
// call, or the evaluation context. Every other builtin is evaluated through
// `call_runtime_builtin_function`.
#pragma once

#include <optional>
#include <span>

#include "compiler/expression_tree/builtin_function.h"
#include "compiler/support/box.h"
#include "compiler/syntax/source_location.h"
#include "interpreter/eval.h"

namespace tarno_interpreter::eval {

// The call's value. Elements, windows, popups, timers and fonts are reached through the
// live instances: an element that is not there gives the return type's default (the default
// layout information for its implicit one), no window a scale factor of 1 and a default font
// size of 12, and the rest does nothing.
Value call_builtin_function(EvalContext& context, i_tarno_compiler::BuiltinFunction function,
                            std::span<const i_tarno_compiler::llr::Expression> arguments,
                            const i_tarno_compiler::OptionalBox<i_tarno_compiler::SourceLocation>& location);

}  // namespace tarno_interpreter::eval
