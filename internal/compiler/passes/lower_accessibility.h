// Accessibility: text, text inputs and images get their default roles,
// labels, values and actions, and every accessible element records the
// accessibility properties that are set, where the later stages find them.
// A role must be a constant; accessibility properties without a role are
// errors.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Every element of the component and of its repeated and conditional
// sub-components, popups and menu item trees; the placeholder of a repeated
// element is skipped, the root of its component is handled.
void lower_accessibility_properties(const ComponentRc& component, BuildDiagnostics& diag);

// The builtin defaults of "Text", "TextInput" and "Image" (and of components
// inheriting them) where nothing is set.
void apply_builtin(const ElementRc& element);

}  // namespace i_tarno_compiler::passes
