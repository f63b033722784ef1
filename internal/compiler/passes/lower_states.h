// States and transitions become ordinary properties and bindings: each
// element with states gets a state property computing the number of the
// active state, every property a state assigns gets a chain of conditions
// on that number ending in its default-state value, and transitions become
// transition animations of those bindings.
//
// Runs per component in the full pipeline, before inlining; components
// owned by elements are lowered on their own.
#pragma once

#include <optional>
#include <string_view>

#include "compiler/object_tree/element.h"
#include "compiler/object_tree/forward_inherited_expression.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

// The counter and cache of forwarding properties, shared by the whole run.
struct ForwardingState {
  SymbolCounters& counters;
  ForwardedReferenceCache& cache;
};

void lower_states(const ComponentRc& component, const i_tarno_compiler::TypeRegister& tr, ForwardingState forwarding,
                  BuildDiagnostics& diag);

// The value of the property in the default state; nothing when it comes
// through a two-way link that cannot be followed.
std::optional<Expression> expression_for_property(const ElementRc& element, std::string_view name,
                                                  ForwardingState forwarding);

}  // namespace i_tarno_compiler::passes
