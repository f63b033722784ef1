// Placeholder of the macro form; it gives nothing until the macro is built.
#include "compiler/passes/resolving/expressions.h"

namespace i_tarno_compiler::passes::resolving {

Expression from_at_keys_node(const parser::SyntaxNode&, lookup::LookupCtx&) { return Expression::Invalid{}; }

}  // namespace i_tarno_compiler::passes::resolving
