// The evaluator of low-level expressions on live instances: the context one expression
// is evaluated in, the access to the properties, callbacks and functions a member
// reference names, and `eval_expression`. Its parts of their own: the step budget
// (`step_budget.h`), the errors of a broken program (`eval_error.h`) and the values made
// without evaluation (`default_values.h`).
//
// Wrong kinds are never errors: evaluation falls back to void or the default value of
// the expected type. A program that breaks the lowering's guarantees (a reference of the
// wrong kind, an index out of range) is an internal error, raised as `InternalError`
// inside the interpreter and answered as a value by `evaluate`, the entry point; every
// closure the interpreter hands to the run-time library goes through it, so the error
// never unwinds through the library's frames.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <tl/expected.hpp>

#include "compiler/llr/expression.h"
#include "compiler/llr/item_tree.h"
#include "interpreter/default_values.h"
#include "interpreter/eval_error.h"
#include "interpreter/instance.h"
#include "interpreter/step_budget.h"
#include "interpreter/value.h"

namespace tarno_interpreter::eval {

// What one evaluation reads and writes besides the instances.
class EvalContext final : public i_tarno_compiler::llr::TypeResolutionContext {
 public:
  // Inside a sub-component instance; the globals are those its owner gave it.
  EvalContext(std::shared_ptr<SubComponentInstance> instance, std::weak_ptr<GlobalStorage> globals);
  // Inside a global: no instance.
  EvalContext(std::shared_ptr<const CompilationUnit> unit, std::weak_ptr<GlobalStorage> globals);

  const i_tarno_compiler::Type& property_ty(const i_tarno_compiler::llr::MemberReference& reference) const override;
  const i_tarno_compiler::Type& arg_type(std::size_t index) const override;

  std::vector<Value> function_arguments;
  std::vector<i_tarno_compiler::Type> argument_types;
  std::shared_ptr<const CompilationUnit> compilation_unit;
  std::weak_ptr<GlobalStorage> globals;
  boost::unordered_flat_map<std::string, Value> local_variables;
  std::shared_ptr<SubComponentInstance> current_instance;
};

// The entry point: the expression's value, or the internal error that stopped it.
tl::expected<Value, InternalError> evaluate(const i_tarno_compiler::llr::Expression& expression, EvalContext& context);

// The expression's value; raises InternalError for a broken program. Expressions nested
// deeper than the evaluator follows give void, logged once.
Value eval_expression(const i_tarno_compiler::llr::Expression& expression, EvalContext& context);

// The instance `parent_level` parents up from `start`, then down `path`; none when a
// parent is gone.
std::shared_ptr<SubComponentInstance> try_walk_to(std::shared_ptr<SubComponentInstance> start, std::size_t parent_level,
                                                  std::span<const i_tarno_compiler::llr::SubComponentInstanceIdx> path);

// The property's value, read with tracking; the default of its type when its instance
// is gone, void for a dead global or an unknown native property.
Value load_property(const EvalContext& context, const i_tarno_compiler::llr::MemberReference& reference);
// Writes the property (consuming the value), animated when the instance's sub-component
// declares an animation for it; dropped when its instance is gone.
void store_property(const EvalContext& context, const i_tarno_compiler::llr::MemberReference& reference, Value value);

// The callback's result with `arguments`; the default of its return type without a
// handler or when it answers void.
Value invoke_callback(const EvalContext& context, const i_tarno_compiler::llr::MemberReference& callback,
                      std::span<const Value> arguments);
// The declared function's result, evaluated in a fresh context.
Value invoke_function(const EvalContext& context, const i_tarno_compiler::llr::MemberReference& function,
                      std::vector<Value> arguments);

}  // namespace tarno_interpreter::eval
