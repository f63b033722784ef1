// The import-time check of expressions that cannot be evaluated where they
// stand: a global has no window, so it knows neither the window's scale
// factor nor its default font size, which length conversions need.
#pragma once

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// Every expression of every component the document declares (with the
// components attached to each), checked against its declared component.
void check_expressions(const Document& document, BuildDiagnostics& diag);

// One expression and all its sub-expressions, for `component`.
void check_expression(const Component& component, const Expression& expression, BuildDiagnostics& diag);

// One node alone, without its sub-expressions: for a walk that other checks
// share. Reports nothing outside a global.
void check_expression_node(const Component& component, const Expression& node, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
