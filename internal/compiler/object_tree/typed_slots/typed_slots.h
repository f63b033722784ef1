// Named slots: finding a slot along a component's base chain, checking that
// content assigned to a typed slot implements the slot's interface, and the
// slot checks that the pass driver and the widget lowering passes run.
//
// Registering slot declarations and forwardings while elements are built is
// `Element::apply_slots` (declared with the element, defined beside this
// file). Walks over base components stop where a cycle would repeat them.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler {

// A copy of the slot `name` of the component or of the nearest base component
// that declares it; none when the chain reaches a non-component first.
std::optional<DeclaredSlot> lookup_slot(const ComponentRc& component, std::string_view name);

// For an element that instantiates a component: every child assigned to a
// typed slot of that component must implement the slot's interface. Reports
// through `validate_interface_implementation`; slots that do not exist are
// reported by construction, not here.
void validate_assignments(const Element& element, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// The syntax node behind an insertion point, whatever created it.
const SyntaxNode& insertion_point_syntax(const ChildInsertionPointNode& node);

// Refuses an element that a lowering pass needs directly (`description`, such
// as "TabWidget") when it is the default content of a slot.
void error_on_slot_default(const ElementRc& element, std::string_view description, BuildDiagnostics& diag);

// Whether a component base of `type` whose root is in `roots` declares
// children, following the bases while their roots are in `roots`.
bool base_chain_declares_children(const ElementType& type, const std::unordered_set<const Element*>& roots);

// Refuses placeholders of the component that sit inside a builtin element of
// one of the given names (other than the root element).
void error_on_slot_in_inner_builtin(const Component& component, std::span<const std::string_view> builtin_names,
                                    BuildDiagnostics& diag);

}  // namespace i_tarno_compiler
