// Focus forwarding: `forward-focus` bindings become generated "focus" and
// "clear-focus" functions on roots, windows and popup windows, and every
// focus request lands on the element that really takes the focus.
//
// The import-time half runs for every loaded document, so the language server
// reports forwarding errors; the init-time focus call belongs to the full
// pipeline. Focus requests reach these functions as calls of the builtins
// `SetFocusItem` and `ClearFocusItem` with the element as only argument.
#pragma once

#include <optional>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

enum class FocusCallKind { SetFocus, ClearFocus };

// The call that sets or clears the focus of `element`: its own (or an
// inherited) "focus" / "clear-focus" function when one is declared, else the
// builtin call when the element's builtin accepts focus, else nothing.
// Changes nothing.
std::optional<Expression> call_set_focus_function(const ElementRc& element,
                                                  const std::optional<SourceLocation>& location, FocusCallKind kind);

// Appends the initial focus request of the component's root, if it has one,
// to the component's focus-setting init code.
void call_focus_on_init(const ComponentRc& component);

// Each node of a component's expressions as the rewrite meets it, before
// its sub-expressions, in the order of `visit_recursive`: the checks that
// need every node share the rewrite's walk instead of one of their own.
// Rewriting replaces focus calls only, which hold no other node.
using SharedNodeVisitor = i_tarno_common::FunctionRef<void(const Component&, const Expression&)>;

// The import-time pass over every component of the document, in order.
void replace_forward_focus_bindings_with_focus_functions(const Document& document, BuildDiagnostics& diag,
                                                         SharedNodeVisitor also_visit);

}  // namespace i_tarno_compiler::passes
