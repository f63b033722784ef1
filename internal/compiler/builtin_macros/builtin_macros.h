// Lowering of the builtin macros: calls that are rewritten, when they are
// resolved, into plain expressions (nested minimum and maximum nodes, builtin
// calls with converted arguments, conditions, easing and cursor values, code
// blocks with generated locals).
//
// Every problem is an error diagnostic; a macro that gives up yields
// `Invalid`. Conversion problems are reported by the conversion, at the
// argument's node. Which source names select which macro is name lookup's
// business, not this module's.
#pragma once

#include <optional>
#include <vector>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"

namespace i_tarno_compiler {

// One resolved argument with its syntax, which places diagnostics only.
struct MacroArgument {
  Expression expression;
  std::optional<NodeOrToken> node;
};

// The expression that replaces a call of `macro`. The arguments are
// consumed; those beyond what the macro reads are dropped. Generated builtin
// calls carry `location`, and so do diagnostics unless they concern one
// argument. Generated local names come from `counters`.
Expression lower_macro(BuiltinMacroFunction macro, std::vector<MacroArgument> arguments, const SourceLocation& location,
                       BuildDiagnostics& diag, SymbolCounters& counters);

// `min` or `max` of any number of arguments, converted to their common type
// and folded left to right.
Expression min_max_macro(const SourceLocation& location, MinMaxOp op, std::vector<MacroArgument> arguments,
                         BuildDiagnostics& diag, SymbolCounters& counters);

// A `MinMax` node typed by its operands: their type when equal, `float` for
// a float and an int, `Invalid` otherwise.
Expression min_max_expression(Expression lhs, Expression rhs, MinMaxOp op);

// A string expression that shows the value of `expression` for `debug()`.
Expression to_debug_string(Expression expression, const std::optional<NodeOrToken>& node, BuildDiagnostics& diag,
                           SymbolCounters& counters);

}  // namespace i_tarno_compiler
