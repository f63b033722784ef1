// Calls of functions, callbacks, builtins and macros. Like names, they need
// the lookup's callable results; until those exist, a call resolves its
// arguments (so their own problems are reported) and gives nothing.
#include "compiler/passes/resolving/expressions.h"

namespace i_tarno_compiler::passes::resolving {

Expression from_function_call_node(const parser::SyntaxNode& node, lookup::LookupCtx& ctx) {
  bool callee = true;
  for (const parser::SyntaxNode& child : node.children()) {
    if (child.kind() != SyntaxKind::Expression) continue;
    if (!std::exchange(callee, false)) from_expression_node(child, ctx);
  }
  return Expression::Invalid{};
}

}  // namespace i_tarno_compiler::passes::resolving
