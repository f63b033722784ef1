// The evaluator of low-level expressions on live instances: the context one expression
// is evaluated in, the access to the properties, callbacks and functions a member
// reference names, the default value of every type, and `eval_expression`.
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
#include "interpreter/instance.h"
#include "interpreter/value.h"

namespace tarno_interpreter::eval {

// A lowered program that breaks the lowering's guarantees; the message begins
// "internal error: ". An evaluation stopped at its budget of steps has told so already
// and carries no message.
struct InternalError {
  std::string message;
};

// The most steps (expression nodes evaluated) one evaluation may take: a binding, a
// handler, or init code, with the functions, callbacks and bindings it runs. Doubling
// functions and callbacks ask for billions; past the budget the evaluation ends, gives
// void (the property's default), and says once where it began.
inline constexpr std::size_t kEvaluationStepBudget = 1'000'000;

// The most steps the evaluations of one turn of the event loop (its timers, events and the
// frame it draws) take together, so that several evaluations near their own budget do not
// hold the UI thread for long. Past it an evaluation gives void; a binding is evaluated
// again in the next turn. Said once a turn.
inline constexpr std::size_t kFrameStepBudget = 2'000'000;

// Evaluations that begin in `unit` neither count against the frame's budget nor stop at
// it: for a program the developer trusts (the editing UI around a design), whose work the
// design must not starve. For as long as the unit lives.
void spare_from_frame_budget(const std::shared_ptr<const CompilationUnit>& unit);

// The frame's budget of this thread, kFrameStepBudget unless a test gives a smaller one
// to reach it with small documents; while it lives.
class FrameStepBudgetForTesting {
 public:
  explicit FrameStepBudgetForTesting(std::size_t steps);
  ~FrameStepBudgetForTesting();
  FrameStepBudgetForTesting(const FrameStepBudgetForTesting&) = delete;
  FrameStepBudgetForTesting& operator=(const FrameStepBudgetForTesting&) = delete;

 private:
  std::size_t before_;
};

// Counts `steps` more against the running evaluation's budget, for one step whose work
// grows with its data (a text of many bytes made).
void charge_steps(std::size_t steps);

// Logs the error, unless it was told already.
void tell(const InternalError& error);

// Raises an InternalError with "internal error: " and `message`.
[[noreturn]] void internal_error(std::string_view message);
// Raises `error` again as it is: for one met where it could not be raised at once.
[[noreturn]] void raise(const InternalError& error);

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

// A new model over the values.
ModelValue model_from_vec(std::vector<Value> values);

Value default_value_for_type(const i_tarno_compiler::Type& type);
// The field's declared default, else its type's default; the struct must have the field.
Value default_value_for_struct_field(const i_tarno_compiler::Struct& type, std::string_view field);
// The same for a field `name` of type `type` that the struct declares, found without a search of its fields.
Value declared_field_default(const i_tarno_compiler::Struct& record, const std::string& name,
                             const i_tarno_compiler::Type& type);
// Adds the default of every field of `type` the struct lacks.
void fill_missing_struct_fields(Struct& fields, const i_tarno_compiler::Struct& type);
Value eval_constant_expression(const i_tarno_compiler::ConstantExpression& constant);

}  // namespace tarno_interpreter::eval
