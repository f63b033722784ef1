// The last import-time check: bindings that set a property to the value it
// has anyway ("visible: true", "width: parent.width" where the element fills
// its parent by default) are reported as removable, at informational level,
// which editors show as hints. Nothing in the document changes.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

struct ChangedPropertyHash {
  std::size_t operator()(const std::pair<const Element*, std::string>& entry) const {
    return std::hash<const Element*>()(entry.first) ^ std::hash<std::string>()(entry.second);
  }
};
// The (element, property) pairs that a state changes.
using StateChanged = std::unordered_set<std::pair<const Element*, std::string>, ChangedPropertyHash>;

// Adds what the states of `element` change; a change whose element is gone
// is left out.
void changed_by_states(const Element& element, StateChanged& changed);

// Reports the redundant bindings of `element`, whose parent is `parent` (null
// for a component's root).
void check_redundant_property_bindings(const ElementRc& element, const ElementRc& parent, const StateChanged& changed,
                                       BuildDiagnostics& diag);

// Both walks over the component and its sub-components.
void check_component(const ComponentRc& component, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
