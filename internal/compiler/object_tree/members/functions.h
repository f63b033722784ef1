// Functions declared in element bodies: each `Function` child becomes a
// member declaration of function type and, outside interfaces, a binding that
// holds the function's syntax until expression resolution compiles its body.
#pragma once

#include "compiler/object_tree/child_nodes.h"
#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"

namespace i_tarno_compiler {
class TypeRegister;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// Declares every `Function` child of `node` (the element's `Element` node) on
// `element`, in source order, under the member rules; reports each problem
// and goes on. `tr` resolves argument and return types and gives the enabled
// experimental features. Called once per element while it is being built.
void declare_functions(Element& element, const SyntaxNode& node, BuildDiagnostics& diag, const TypeRegister& tr);
// The same on the node's child nodes, already read.
void declare_functions(Element& element, ChildNodes children, BuildDiagnostics& diag, const TypeRegister& tr);

}  // namespace i_tarno_compiler
