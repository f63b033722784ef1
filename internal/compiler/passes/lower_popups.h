// Every `PopupWindow` element becomes a popup component of its own, recorded
// on the component it was written in with the references that place and
// close it at run time; the popup root becomes a `Window` whose "is-open" is
// true. The enclosing component may show and close a popup but not reach
// into it.
//
// Runs per component, sub-components before the components that use them:
// an instance of a component that inherits `PopupWindow` is a popup only
// once that component was lowered.
#pragma once

#include <string_view>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

void lower_popups(const ComponentRc& component, const i_tarno_compiler::TypeRegister& tr, BuildDiagnostics& diag);

// Reports every expression and stored reference of `component` (with its
// attached components) that names a member of an element of `popup_component`
// or such an element (but `popup` itself); stored references are replaced by
// copies of `replacement`, a reference to the popup's "x". Each element and
// member is reported once.
void check_no_reference_to_popup(const ElementRc& popup, const ComponentRc& component,
                                 const ComponentRc& popup_component, const NamedReference& replacement,
                                 BuildDiagnostics& diag);

// "Cannot access ... inside of a ... from enclosing component"; `member` is
// empty for a reference to the element itself.
void report_access(const Element& referenced, BuildDiagnostics& diag, const Element& popup, std::string_view member,
                   const SourceLocation& location);

}  // namespace i_tarno_compiler::passes
