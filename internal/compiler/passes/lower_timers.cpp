// Timer records and the rewriting of start and stop calls.
#include "compiler/passes/lower_timers.h"

#include <utility>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Takes timer elements out of the tree, records them on their component and leaves `running` as
// the property that starts and stops them. A first walk looks for a timer and ends the pass if
// there is none. The second turns start and stop calls into assignments, and the third checks and
// moves each timer, so the calls are rewritten before any timer is moved.
void rewrite_start_and_stop(Expression& expression) {
  auto* call = expression.as<Expression::FunctionCall>();
  if (!call || call->arguments.size() != 1) return;
  const auto* builtin = std::get_if<Callable::Builtin>(&call->function.value);
  if (!builtin) return;
  const BuiltinFunctionKind kind = builtin->function.kind;
  if (kind != BuiltinFunctionKind::StartTimer && kind != BuiltinFunctionKind::StopTimer) return;
  const auto* argument = call->arguments.front().as<Expression::ElementReference>();
  if (!argument) return;
  ElementRc timer = argument->element.lock();
  if (!timer) i_tarno_common::internal_error("timer call on a dead element");
  // `kind` and `timer` are locals because this assignment destroys the call that `builtin` and
  // `argument` point into. StartTimer gives `running = true`, StopTimer gives `running = false`.
  expression = Expression::SelfAssignment{Expression::PropertyReference{NamedReference::make(timer, "running")},
                                          Expression::BoolLiteral{kind == BuiltinFunctionKind::StartTimer}, U'=',
                                          std::nullopt};
}

// Looks at the direct base only, unlike the scan in lower_timers. An instance of a component based
// on Timer satisfies that scan but is not itself lowered.
bool is_timer(const Element& element) {
  const auto& builtin = element.base_type.as_builtin();
  return element.base_type.is(ElementTypeKind::Builtin) && builtin && builtin->name == "Timer";
}

void lower_timer(const ElementRc& timer, const ElementRc& parent, BuildDiagnostics& diag) {
  ComponentRc component = timer->enclosing_component.lock();
  if (!component) i_tarno_common::internal_error("a timer without component");
  if (!parent) {
    diag.push_error("A component cannot inherit from Timer", timer->to_source_location());
    return;
  }
  // A timer with a parent in the walk that is still the root of its own component is the body of a
  // `for` or an `if`.
  if (component->root_element == timer) {
    diag.push_error("Timer cannot be directly repeated or conditional", timer->to_source_location());
    return;
  }
  if (!timer->is_binding_set("interval", true)) {
    diag.push_error("Timer must have a binding set for its 'interval' property", timer->to_source_location());
    return;
  }
  // All checks come before this move, so a rejected timer stays in the tree and gets no record.
  move_to_optimized_elements(timer, parent);
  NamedReference running = NamedReference::make(timer, "running");
  running.mark_as_set();
  component->timers.push_back(
      {NamedReference::make(timer, "interval"), NamedReference::make(timer, "triggered"), running, timer});
  Expression update = Expression::FunctionCall{Callable{Callable::Builtin{BuiltinFunctionKind::UpdateTimers}}, {},
                                               std::nullopt};
  // Appending keeps the change callbacks the timer already has; the update call runs as one more
  // entry. The first push copies it, the second may move it.
  timer->change_callbacks["running"].push_back(update);
  timer->change_callbacks["interval"].push_back(std::move(update));
}

}  // namespace

void lower_timers(const ComponentRc& component, BuildDiagnostics& diag) {
  // A start or stop call names an element of the component's own walk that
  // is a timer at the root of its base chain: without one, there is no call
  // to rewrite and no timer to lower, and the expressions stay unwalked.
  bool has_timer = false;
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    const auto builtin = element->builtin_type();
    has_timer |= builtin && builtin->name == "Timer";
    return 0;
  });
  if (!has_timer) return;
  visit_all_expressions_dyn(component, [](Expression& expression, TypeCallable) {
    visit_recursive_mut(expression, [](Expression& node) { rewrite_start_and_stop(node); });
  });
  // Each element returns itself as the state its children receive, which is how lower_timer learns
  // the parent. The initial null marks the component's root.
  recurse_elem_including_sub_components_no_borrow<ElementRc>(component, nullptr,
                                                             [&](const ElementRc& element, const ElementRc& parent) {
                                                               if (is_timer(*element))
                                                                 lower_timer(element, parent, diag);
                                                               return element;
                                                             });
}

}  // namespace i_tarno_compiler::passes
