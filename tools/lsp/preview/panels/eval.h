// The static evaluator of the property view and the palette: the value a binding of the
// compiler's typed expression tree stands for, worked out without any live instance.
//
// It follows literals, local variables, code blocks, references to properties bound in
// their element, struct and array literals, field access, casts, operators, conditions,
// minimum and maximum, easing curves, enumeration values, gradients and the builtins
// that need nothing live. Everything else is Void, and the callers then show the
// binding's text. Its operators and casts are the interpreter's, so a value it shows
// is the one the running design gives the property. It changes nothing: builtins with
// side effects (the array operations among them) are Void and their arguments are not
// evaluated. Nothing is cached; every call evaluates from scratch. UI thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "compiler/expression_tree/expression_tree.h"
#include "core/context/tarno_context.h"
#include "core/window/window_adapter.h"
#include "interpreter/value.h"

namespace tarno_lsp::preview::eval {

// At most this many property references are followed in a chain, so bindings that
// refer to each other end.
inline constexpr std::size_t kMaxReferenceDepth = 20;
// Expressions nested deeper than this (across followed references) are Void: the
// evaluator recurses once per level, and user text may nest without end.
inline constexpr std::size_t kMaxNesting = 200;
// An evaluation ends in Void after this many expressions (across followed references):
// bindings that each read another twice double the work at every reference. The
// evaluations of one view (the palette's globals, one element's properties) share them,
// carrying `steps` from one to the next, so that a view of 200 such bindings takes the
// time of one.
inline constexpr std::size_t kMaxSteps = 100'000;

// The state of one evaluation, owned by the caller.
struct EvalLocalContext {
  // None until a `return` runs; the first value returned stays.
  std::optional<tarno_interpreter::Value> return_value;
  std::unordered_map<std::string, tarno_interpreter::Value> local_variables;
  // Property references followed to reach the binding being evaluated.
  std::size_t depth = 0;
  // The window the evaluation concerns, for the colour scheme and the locale.
  i_tarno_core::window::WindowAdapterRc window_adapter;
  // Levels of expression entered so far, shared along a chain of references.
  std::size_t nesting = 0;
  // Expressions evaluated so far, references followed included.
  std::size_t steps = 0;

  // The window's run-time context (taking the thread's for a window that has none yet),
  // else the thread's; null when neither exists.
  const i_tarno_core::context::TarnoContext* context() const;
};

// A chain of struct field names: for an access to field c of field b of a value a,
// evaluating a gets the chain b, c. A struct literal reached with a hint evaluates only
// the field its first link names. Borrowed for the call.
struct FieldHint {
  std::string_view name;
  const FieldHint* next = nullptr;
};

// Never fails: Void stands for a value it cannot work out.
tarno_interpreter::Value eval_expression(const i_tarno_compiler::Expression& expression, EvalLocalContext& context,
                                         const FieldHint* hint = nullptr);

// A call of a builtin with the argument expressions.
tarno_interpreter::Value handle_builtin_function(i_tarno_compiler::BuiltinFunction function,
                                                 std::span<const i_tarno_compiler::Expression> arguments,
                                                 EvalLocalContext& context);

}  // namespace tarno_lsp::preview::eval
