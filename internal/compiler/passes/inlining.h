// Inlining of sub-component instances: an instance element becomes a private
// copy of the instantiated component's tree, its children placed into that
// copy's slots, and the component it lives in takes over the copied popups,
// timers, menu item trees, optimized elements and init code.
//
// The pipeline inlines twice: first only what later lowering cannot handle as
// a sub-component, then, when the configuration asks for it, everything. The
// instance element keeps its identity, so references to it stay valid.
#pragma once

#include <cstdint>

#include "compiler/object_tree/component.h"
#include "compiler/passes/inlining/duplication.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

enum class InliningScope { AllComponents, RequiredOnly };

// Whether the last inlined use of a component may take its trees over,
// leaving the component an empty root: always right for the full inlining,
// after which no sub-component is used; for the required one only when
// nothing reads the components before they are collected again.
enum class TakeOver : std::uint8_t { LastUse, Never };

// Inlines the instances that `scope` selects in every exported root and the
// popup-menu implementation, each component's own instances first. A root's
// inlined init code goes before its own constructor code afterwards.
void inline_components(Document& document, InliningScope scope, BuildDiagnostics& diag,
                       TakeOver take_over = TakeOver::LastUse);

// Replaces `instance`, an instance of `base` (not an owned component) inside
// `component`, by a copy of `base`'s tree, or by that tree itself when
// `transfer` adopts it (the component's last use: it is left empty). Reports
// slot misuse.
void inline_element(const ElementRc& instance, const ComponentRc& base, const ComponentRc& component,
                    BuildDiagnostics& diag, Transfer transfer = Transfer::Copy);

}  // namespace i_tarno_compiler::passes
