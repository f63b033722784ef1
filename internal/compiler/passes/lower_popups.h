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

namespace i_tarno_compiler::passes::lower_popups {

void lower_popups(const object_tree::ComponentRc& component, const typeregister::TypeRegister& tr,
                  diagnostics::BuildDiagnostics& diag);

// Reports every expression and stored reference of `component` (with its
// attached components) that names a member of an element of `popup_component`
// or such an element (but `popup` itself); stored references are replaced by
// copies of `replacement`, a reference to the popup's "x". Each element and
// member is reported once.
void check_no_reference_to_popup(const object_tree::ElementRc& popup, const object_tree::ComponentRc& component,
                                 const object_tree::ComponentRc& popup_component,
                                 const namedreference::NamedReference& replacement,
                                 diagnostics::BuildDiagnostics& diag);

// "Cannot access ... inside of a ... from enclosing component"; `member` is
// empty for a reference to the element itself.
void report_access(const object_tree::Element& referenced, diagnostics::BuildDiagnostics& diag,
                   const object_tree::Element& popup, std::string_view member,
                   const diagnostics::SourceLocation& location);

}  // namespace i_tarno_compiler::passes::lower_popups
