// Text-input interface reads and writes as builtin calls.
#include "compiler/passes/lower_text_input_interface.h"

#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Replaces reads of the text-input interface's property with a builtin call that has no arguments,
// and assignments to it with a call that takes the assigned value. One walk over the component's
// expressions hands nodes to a rewriter, which changes them in place. The rewriter settles the
// property's name first and the element's builtin type second.
Expression text_input_call(BuiltinFunctionKind function, std::vector<Expression> arguments) {
  return Expression::FunctionCall{Callable{Callable::Builtin{function}}, std::move(arguments), std::nullopt};
}

// The interface's one property is known by its name before its element is
// looked at: most reads name another property, and the name needs no look.
bool names_focus_of_text_input(const NamedReference& reference) {
  return reference.name() == "text-input-focused" && is_input_text_focused_prop(reference);
}

void rewrite_text_input_calls(Expression& expression) {
  if (const auto* property = expression.as<Expression::PropertyReference>()) {
    if (names_focus_of_text_input(property->reference))
      expression = text_input_call(BuiltinFunctionKind::TextInputFocused, {});
    return;
  }
  auto* assignment = expression.as<Expression::SelfAssignment>();
  if (!assignment) return;
  const auto* target = assignment->lhs->as<Expression::PropertyReference>();
  if (!target || !names_focus_of_text_input(target->reference)) return;
  std::vector<Expression> arguments;
  // The value is moved out before `expression` is overwritten, because `assignment` points into
  // the node being replaced.
  arguments.push_back(std::move(*assignment->rhs));
  expression = text_input_call(BuiltinFunctionKind::SetTextInputFocused, std::move(arguments));
}

}  // namespace

// An element without a builtin type, or with another one, gives false. The rewriter above compares
// the name before it calls this, so the stop below concerns direct callers only.
bool is_input_text_focused_prop(const NamedReference& reference) {
  const auto builtin = reference.element()->builtin_type();
  if (!builtin || builtin->name != "TextInputInterface") return false;
  if (reference.name() != "text-input-focused")
    i_tarno_common::internal_error("TextInputInterface has only the property text-input-focused");
  return true;
}

void lower_text_input_interface(const ComponentRc& component) {
  visit_all_expressions_dyn(component, [](Expression& expression, TypeCallable) {
    visit_recursive_mut(expression, [](Expression& node) { rewrite_text_input_calls(node); });
  });
}

}  // namespace i_tarno_compiler::passes
