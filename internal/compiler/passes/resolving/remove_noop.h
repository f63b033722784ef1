// Statements whose value is thrown away and that do nothing else: the test,
// and the warning the resolver gives for them.
#pragma once

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/syntax_node.h"

namespace i_tarno_compiler::passes {

// Whether evaluating `expression` can do nothing but produce its value.
// Reading a property or an element counts as an effect: such a statement is
// kept. Walks the tree with its own stack.
bool without_side_effects(const Expression& expression);

// "Expression has no effect" at `node` for a discarded expression without
// effects; blocks and conditions are skipped, their parts having been checked
// as they were resolved.
void warn_discarded(const Expression& expression, const SyntaxNode& node, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
