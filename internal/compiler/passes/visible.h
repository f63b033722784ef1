// The reserved "visible" hides an element with its children: at run time a
// `Clip` that clips everything away when "visible" is false. Every element
// that uses "visible" is wrapped into such a clip; a component's root
// cannot be, so "visible" there only gets a warning.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

// The component with its repeated and conditional sub-components, popups
// and menu item trees.
void handle_visible(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                    BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
