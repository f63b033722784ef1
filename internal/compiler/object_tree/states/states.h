// States and transitions of an element: the `states [...]` block (each state
// with its condition, its property assignments and its `in`/`out` animation
// blocks) and the legacy `transitions [...]` block, read into the element's
// `states` and `transitions` with their checks.
//
// Conditions and assigned values stay unresolved syntax; expression
// resolution types them later. Every problem is reported and the records are
// still built wherever a later pass can use them; nothing here stops early.
#pragma once

#include <optional>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {
class TypeRegister;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// Reads the `States` and `Transitions` children of `node` (the element's
// `Element` node) and appends to `element`'s `states` and `transitions`:
// first the blocks written inside states, then those of `transitions`
// blocks, which only legacy syntax may use. Then reports catch-all
// animations that meet an earlier one of the same state and direction.
// Runs once the element's children exist: assignments name them by id.
void read_states_and_transitions(const SyntaxNode& node, const ElementRc& element, bool is_legacy_syntax,
                                 const TypeRegister& tr, BuildDiagnostics& diag);

// A member that a state assigns or a transition animates.
struct StateProperty {
  NamedReference property;
  // `Invalid` when the member does not exist; the reference is kept anyway.
  Type type;
};

// The member that `name` (a `QualifiedName` node: `prop` or `id.prop`) names
// from `element`, after reporting why a state may not set it. None, after an
// error, when the name cannot denote a member at all (unknown id, more than
// two parts).
std::optional<StateProperty> lookup_property_from_qualified_name_for_state(const SyntaxNode& name,
                                                                           const ElementRc& element,
                                                                           BuildDiagnostics& diag);

// The error at a second `animate *` for one state and direction, and the note
// at the first.
void push_duplicate_catch_all_error(const SourceLocation& later, const SourceLocation& first, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler
