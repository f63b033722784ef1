// The import-time purity check: bindings are evaluated lazily and again and
// again, so they, and the functions and callbacks declared pure, must not
// call anything impure nor assign to properties.
//
// Functions without a purity annotation are pure when their body is; the
// inference follows calls between functions and ends on cycles.
#pragma once

#include <optional>
#include <unordered_map>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

struct NamedReferenceHash {
  std::size_t operator()(const NamedReference& reference) const { return reference.hash(); }
};
// The functions whose purity one walk inferred: none while a function's body
// is being looked into, which a call from inside it (a cycle) takes as pure.
using InferredFunctions = std::unordered_map<NamedReference, std::optional<bool>, NamedReferenceHash>;

// Whether the expression holds no impure call and no assignment; reports
// nothing. `inferred` grows with the functions whose bodies it looked into.
bool ensure_pure(const Expression& expression, InferredFunctions& inferred);

// Every element of the component and of its sub-components: the repeater
// model, and the bindings of value properties and of members declared pure.
// Errors, or warnings in the legacy syntax.
void purity_check(const ComponentRc& component, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
