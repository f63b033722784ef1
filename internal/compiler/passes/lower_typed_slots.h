// Typed slots: a component's slot whose content is one element implementing
// an interface. Inside the declaring component a placeholder element stands
// for the future content; the other elements bind to and read its properties.
// The full pipeline runs three stages of this at three points: `prepare`
// before any widget lowering, `check_content` before the required inlining and
// `lower` after it, when the content sits in the placeholder.
#pragma once

#include <string>
#include <vector>

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

// Every placeholder of the component's own tree becomes an empty element
// declaring the interface's members, none of them public API.
void prepare(const ComponentRc& component, const i_tarno_compiler::TypeRegister& tr);

// Every instance in the component (sub-components included) that leaves a
// typed slot of its base chain without content, where that slot has an
// insertion point: an error and a note at the declaration. A component's own
// root is only an instance to check when the component is owned by an element
// or `is_exported_root`.
void check_content(const ComponentRc& component, bool is_exported_root, BuildDiagnostics& diag);

// The normalised names of the slots the elements were written for.
std::vector<std::string> assigned_slots(const std::vector<ElementRc>& elements);

// Every placeholder holding exactly one element is replaced by that element,
// which takes over the placeholder's bindings, change callbacks and analysis;
// references to the placeholder's properties then name the element's. Also
// lowers the components the tree owns (repeated content, popups, menus).
void lower(const ComponentRc& component, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
