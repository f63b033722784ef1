// Window-dependent conversions inside globals.
#include "compiler/passes/check_expressions.h"

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"

namespace i_tarno_compiler::passes {

namespace {

using expression_tree::BuiltinFunctionKind;
using expression_tree::Expression;

std::optional<std::string_view> window_dependency(BuiltinFunctionKind function) {
  switch (function) {
    case BuiltinFunctionKind::GetWindowScaleFactor:
      return "Cannot convert between logical and physical length in a global component, because the scale factor "
             "is not known";
    case BuiltinFunctionKind::GetWindowDefaultFontSize:
      return "Cannot convert between rem and logical length in a global component, because the default font size "
             "is not known";
    default: return std::nullopt;
  }
}

}  // namespace

void check_expression_node(const object_tree::Component& component, const Expression& node,
                           diagnostics::BuildDiagnostics& diag) {
  const auto* call = node.as<Expression::FunctionCall>();
  if (!call) return;
  const auto* builtin = std::get_if<expression_tree::Callable::Builtin>(&call->function.value);
  if (!builtin) return;
  auto message = window_dependency(builtin->function.kind);
  if (!message || !component.is_global()) return;
  diag.push_error_with_span(std::string(*message), call->source_location.value_or(diagnostics::SourceLocation{}));
}

void check_expression(const object_tree::Component& component, const Expression& expression,
                      diagnostics::BuildDiagnostics& diag) {
  if (!component.is_global()) return;
  expression_tree::visit_recursive(expression,
                                   [&](const Expression& node) { check_expression_node(component, node, diag); });
}

void check_expressions(const object_tree::Document& document, diagnostics::BuildDiagnostics& diag) {
  for (const auto& component : document.components) {
    object_tree::visit_all_expressions_dyn(component, [&](Expression& expression, object_tree::TypeCallable) {
      check_expression(*component, expression, diag);
    });
  }
}

}  // namespace i_tarno_compiler::passes
