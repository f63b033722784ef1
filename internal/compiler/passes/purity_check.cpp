// Impure calls and assignments where values must be pure.
#include "compiler/passes/purity_check.h"

#include <fmt/format.h>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes {

namespace {

// Reports impure calls and assignments in the expressions of an element that have to be pure.
// `check_element_purity` picks those expressions and runs a reporting `PurityWalk` over each. For
// a function without annotation the walk calls `ensure_pure`, which starts a silent walk over the
// body, so the two recurse through the call graph. The `InferredFunctions` map passed along is
// their shared memory and also what stops the recursion.
std::optional<bool> declared_purity(const NamedReference& reference) {
  return reference.element()->lookup_property(reference.name(), PropertyLookupMode::ByKey).declared_pure;
}

class PurityWalk {
 public:
  // Without diagnostics the walk only finds out.
  PurityWalk(InferredFunctions& inferred, BuildDiagnostics* diag, DiagnosticLevel level)
      : inferred_(inferred), diag_(diag), level_(level) {}

  // The visit does not stop at the first impurity, so one expression can yield several
  // diagnostics. `pure_` is not reset here, which is why a new walk is made for each expression.
  bool check(const Expression& expression) {
    visit_recursive(expression, [&](const Expression& node) { check_node(node); });
    return pure_;
  }

 private:
  void check_node(const Expression& node) {
    if (const auto* assignment = node.as<Expression::SelfAssignment>()) {
      impure("Assignment in a pure context",
             assignment->node ? assignment->node->to_source_location() : SourceLocation{});
      return;
    }
    const auto* call = node.as<Expression::FunctionCall>();
    if (!call) return;
    auto location = call->source_location.value_or(SourceLocation{});
    if (const auto* callback = std::get_if<Callable::Callback>(&call->function.value)) {
      // A callback has no body to infer from at this point, so one without annotation counts as
      // impure, just like one declared impure.
      if (declared_purity(callback->reference) != true)
        impure(fmt::format("Call of impure callback '{}'", callback->reference.declared_name()), location);
      return;
    }
    if (const auto* function = std::get_if<Callable::Function>(&call->function.value)) {
      if (!function_is_pure(function->reference))
        impure(fmt::format("Call of impure function '{}'", function->reference.declared_name()), location);
      return;
    }
    const auto& builtin = std::get<Callable::Builtin>(call->function.value);
    if (!is_pure(builtin.function)) impure("Call of impure function", location);
  }

  bool function_is_pure(const NamedReference& reference) {
    // A declaration decides alone and the body is not opened here. The body of a member declared
    // pure is checked as a binding of its own element.
    if (auto declared = declared_purity(reference)) return *declared;
    // A function inferred before keeps its answer, so that each of its calls
    // is reported; one still being looked into is part of a cycle and counts
    // as pure, so that the inference ends.
    auto [entry, inserted] = inferred_.try_emplace(reference);
    if (!inserted) return entry->second.value_or(true);
    const auto* body = reference.element()->binding(reference.name());
    bool pure = !body || ensure_pure(body->expression, inferred_);
    // Looked up anew because the nested walk may have added functions to the map, and a rehash
    // invalidates the iterator `entry`.
    inferred_[reference] = pure;
    return pure;
  }

  void impure(std::string message, SourceLocation location) {
    pure_ = false;
    if (diag_) diag_->push_diagnostic({std::move(message), std::move(location), level_});
  }

  InferredFunctions& inferred_;
  BuildDiagnostics* diag_;
  DiagnosticLevel level_;
  bool pure_ = true;
};

// Only calls and assignments can be impure.
bool may_be_impure(const Expression& expression) {
  return find_recursive(expression, [](const Expression& node) {
           return node.is<Expression::FunctionCall>() || node.is<Expression::SelfAssignment>();
         }) != nullptr;
}

void check_element_purity(const ElementRc& element, BuildDiagnostics& diag) {
  const DiagnosticLevel level = element->is_legacy_syntax ? DiagnosticLevel::Warning : DiagnosticLevel::Error;
  // Shared by the checks of one element: a function called from several of its bindings has its
  // body walked once, yet each call is still reported.
  InferredFunctions inferred;
  auto check = [&](const Expression& expression) { PurityWalk(inferred, &diag, level).check(expression); };
  // The visitor below leaves the repeater model out, so it is checked here, whatever its type.
  if (element->repeated) check(element->repeated->model);
  visit_element_expressions_excluding_repeater_model_dyn(
      element, [&](Expression& expression, std::optional<std::string_view> name, TypeCallable) {
        // Most bindings call nothing: the walk is cheaper than the property lookup.
        if (!name || !may_be_impure(expression)) return;
        auto property = element->lookup_property(*name, PropertyLookupMode::Local);
        // What remains unchecked is the code of callbacks and functions not declared pure, which
        // may assign and call freely.
        if (property.declared_pure == true || property.property_type.is_property_type()) check(expression);
      });
}

}  // namespace

bool ensure_pure(const Expression& expression, InferredFunctions& inferred) {
  // The level is a mere filler, as it is read only when there are diagnostics to push to.
  return PurityWalk(inferred, nullptr, DiagnosticLevel::Error).check(expression);
}

void purity_check(const ComponentRc& component, BuildDiagnostics& diag) {
  recurse_elem_including_sub_components<bool>(component, false, [&](const ElementRc& element, const bool&) {
    check_element_purity(element, diag);
    return false;
  });
}

}  // namespace i_tarno_compiler::passes
