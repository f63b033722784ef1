// Window-dependent conversions inside globals.
#include "compiler/passes/check_expressions.h"

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"

namespace i_tarno_compiler::passes {

namespace {

// Gives the error text for a builtin that needs the window, and nothing for the others. The views
// refer to string literals, so they stay valid after the call.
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

// The global test is repeated here because a shared walk may call this without going through
// `check_expression`. A call that has no source location is still reported, with an empty one in
// its place.
void check_expression_node(const Component& component, const Expression& node, BuildDiagnostics& diag) {
  const auto* call = node.as<Expression::FunctionCall>();
  if (!call) return;
  const auto* builtin = std::get_if<Callable::Builtin>(&call->function.value);
  if (!builtin) return;
  auto message = window_dependency(builtin->function.kind);
  if (!message || !component.is_global()) return;
  diag.push_error_with_span(std::string(*message), call->source_location.value_or(SourceLocation{}));
}

// Returns before the walk outside a global, where no node could report anything. Inside one, each
// matching call is reported by itself, so an expression with two such conversions pushes two
// errors.
void check_expression(const Component& component, const Expression& expression, BuildDiagnostics& diag) {
  if (!component.is_global()) return;
  visit_recursive(expression, [&](const Expression& node) { check_expression_node(component, node, diag); });
}

void check_expressions(const Document& document, BuildDiagnostics& diag) {
  for (const auto& component : document.components) {
    visit_all_expressions_dyn(
        component, [&](Expression& expression, TypeCallable) { check_expression(*component, expression, diag); });
  }
}

}  // namespace i_tarno_compiler::passes
