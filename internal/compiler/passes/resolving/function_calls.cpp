// Calls of callbacks, functions, builtin functions, macros and member
// functions: the callee is looked up, the arguments are resolved with the
// parameter types as expected types and converted to them. A call whose
// arguments do not fit is still built, so later passes see it; only a callee
// that resolves to nothing callable gives `Invalid`.
#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/builtin_macros/builtin_macros.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/passes/resolving/qualified_names.h"

namespace i_tarno_compiler::passes {

namespace {

// One argument on its way into a call: the value as resolved so far and where it was written. A
// receiver such as `a` in `a.f(b)` travels in the same form, and its node may be absent.
struct CallArgument {
  Expression expression;
  std::optional<NodeOrToken> node;
};

// Stops the program when a call is about to give `Invalid` although nothing has been reported. It
// looks at the whole of the diagnostics, so an error from an earlier binding satisfies it as well.
void assert_has_errors(const LookupCtx& ctx) {
  if (!ctx.diagnostics.has_errors()) i_tarno_common::internal_error("assertion failed: ctx.diag.has_errors()");
}

std::optional<SyntaxNode> syntax_node_of(const std::optional<NodeOrToken>& node) {
  if (!node || !node->as_node()) return std::nullopt;
  return *node->as_node();
}

// What `find_callee` found. An empty `result` means that the name or its receiver did not resolve;
// `location` may still be set then.
struct Callee {
  std::optional<LookupResult> result;
  // Where the call is located: the last name of the callee.
  std::optional<SourceLocation> location;
};

// An argument written in parentheses, seen through them.
SyntaxNode without_parentheses(SyntaxNode node) {
  // One level is peeled per turn, so `((x => x))` ends at the innermost `Expression`, the one
  // whose form is the closure. What comes back is that wrapper and not the form itself, so callers
  // ask for `form_child` again.
  while (true) {
    auto form = form_child(node);
    const SyntaxNode* inner = form ? form->as_node() : nullptr;
    if (!inner || inner->kind() != SyntaxKind::Expression) return node;
    node = *inner;
  }
}

// Answers a request for the type expected at a text offset: when the offset lies in this call's
// argument list, the parameter type of the argument there is written into the probe.
void record_argument_probe(const SyntaxNode& call, const SyntaxNode& callee, std::span<const SyntaxNode> arguments,
                           std::span<const Type> parameters, LookupCtx& ctx) {
  if (!ctx.expected_type_probe) return;
  const auto offset = ctx.expected_type_probe->first;
  if (offset < callee.text_range().end || offset > call.text_range().end) return;
  // Starts as the argument after the last one written, so in `f(a, )` an offset behind the comma
  // finds no argument and selects the second parameter.
  std::size_t position = arguments.size();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i].text_range().end > offset) {
      position = i;
      break;
    }
  }
  // With more arguments than parameters there is no type to offer, and the probe keeps what it
  // had.
  if (position < parameters.size()) ctx.expected_type_probe->second = parameters[position];
}

// Resolves the written arguments in order, but does not convert them; `call_of` does that once the
// counts agree. `parameters` is matched to `nodes` by index, so a receiver's parameter must have
// been taken off before. `closure_parameter` is set just for the array builtins that take a
// closure.
std::vector<CallArgument> resolve_arguments(const SyntaxNode& call, const SyntaxNode& callee,
                                            std::span<const SyntaxNode> nodes, std::span<const Type> parameters,
                                            const std::optional<Type>& closure_parameter, LookupCtx& ctx) {
  record_argument_probe(call, callee, nodes, parameters, ctx);
  std::vector<CallArgument> arguments;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const SyntaxNode& node = nodes[i];
    // Surplus arguments are resolved too, against a default `Type`, so that errors inside them are
    // still reported.
    Type expected = i < parameters.size() ? parameters[i] : Type();
    Expression resolved = ctx.with_expected_type(std::move(expected), [&](LookupCtx& inner) -> Expression {
      if (!closure_parameter) return from_expression_node(node, inner);
      // A closure's parameter gets its type from the array's elements, which
      // `from_expression_node` has no way to receive. The closure is therefore recognised here,
      // also inside parentheses, and built directly.
      SyntaxNode bare = without_parentheses(node);
      auto form = form_child(bare);
      if (const SyntaxNode* closure = form ? form->as_node() : nullptr;
          closure && closure->kind() == SyntaxKind::Closure)
        return from_closure_node(*closure, closure_parameter, inner);
      Expression value = from_expression_node(node, inner);
      // The value is a closure but was not written as one here, for instance when a conditional
      // yields it. Its parameter could not be given the element type, so it is refused.
      if (value.ty().is(TypeKind::Closure)) {
        inner.diagnostics.push_error("Closures must be written inline as the argument of 'any', 'all' or 'find-index'",
                                     node);
        return Expression::Invalid{};
      }
      return value;
    });
    arguments.push_back({std::move(resolved), NodeOrToken(node)});
  }
  return arguments;
}

// Looks the callee up without turning it into a value, since a callable is not an ordinary
// expression. The caller has already checked that the form is a name or a member access.
Callee find_callee(const SyntaxNode& callee_node, LookupCtx& ctx) {
  auto form = form_child(callee_node);
  const SyntaxNode* inner = form ? form->as_node() : nullptr;
  if (inner && inner->kind() == SyntaxKind::QualifiedName) {
    auto result = lookup_qualified_name_node(*inner, ctx, false);
    auto last = inner->last_token();
    return {std::move(result), last ? std::optional(last->to_source_location()) : std::nullopt};
  }
  if (inner && inner->kind() == SyntaxKind::MemberAccess) {
    Expression receiver = from_expression_node(required_child(*inner, SyntaxKind::Expression), ctx);
    auto member = inner->child_token(SyntaxKind::Identifier);
    if (receiver.is<Expression::Invalid>()) return {};
    // With no name after the dot the receiver itself is the result. It is not callable, so the
    // caller reports that the expression is not a function.
    if (!member) return {LookupResult::expression(std::move(receiver)), std::nullopt};
    return {maybe_lookup_object(LookupResult::expression(std::move(receiver)), std::span(&*member, 1), ctx),
            member->to_source_location()};
  }
  return {};
}

// The type a callable is declared with. For callbacks and functions it comes from the reference
// and need not be a callable type, which is why `call_of` checks its kind before reading
// parameters.
Type signature_of(const Callable& callable) {
  if (const auto* callback = std::get_if<Callable::Callback>(&callable.value)) return callback->reference.ty();
  if (const auto* function = std::get_if<Callable::Function>(&callable.value)) return function->reference.ty();
  return Type::function(ty(std::get<Callable::Builtin>(callable.value).function));
}

bool is_array_closure_builtin(const Callable& callable) {
  const auto* builtin = std::get_if<Callable::Builtin>(&callable.value);
  if (!builtin) return false;
  using F = BuiltinFunctionKind;
  auto kind = builtin->function.kind;
  return kind == F::ArrayAny || kind == F::ArrayAll || kind == F::ArrayFindIndex;
}

// Builds the call of a callback, function or builtin. A receiver counts as the first argument: it
// is left out while the written arguments are resolved and put in front before counting and
// converting.
Expression call_of(const Callable& callable, std::optional<CallArgument> receiver, const SyntaxNode& call,
                   const SyntaxNode& callee, std::span<const SyntaxNode> nodes, std::optional<SourceLocation> location,
                   LookupCtx& ctx) {
  Type signature = signature_of(callable);
  const auto* callback = std::get_if<Callable::Callback>(&callable.value);
  if (callback && callback->reference.name() == "init")
    ctx.diagnostics.push_warning("Calling 'init' explicitly does nothing and is deprecated", call);
  const bool callable_type = signature.is(TypeKind::Callback) || signature.is(TypeKind::Function);
  std::span<const Type> parameters;
  // The span views the signature's own argument list, so `signature` has to stay alive until the
  // conversions below are done.
  if (callable_type) parameters = signature.signature().args;
  std::optional<Type> closure_parameter;
  if (receiver && is_array_closure_builtin(callable)) {
    Type array = receiver->expression.ty();
    if (!array.is(TypeKind::Array)) i_tarno_common::internal_error("entered unreachable code");
    // Read now, because the receiver is moved away further down. For `names.any(x => ...)` on an
    // array of strings, `x` becomes a string.
    closure_parameter = array.element_type();
  }
  // For `a.f(b)` with parameters {A, B}, `b` has to be resolved against B, so the receiver's A is
  // dropped. The emptiness test is needed because `subspan(1)` of an empty span is undefined.
  std::span<const Type> written = receiver && !parameters.empty() ? parameters.subspan(1) : parameters;
  std::vector<CallArgument> arguments = resolve_arguments(call, callee, nodes, written, closure_parameter, ctx);
  if (receiver) arguments.insert(arguments.begin(), std::move(*receiver));

  if (!callable_type) {
    // An `Invalid` signature gets no message of its own here.
    if (!signature.is(TypeKind::Invalid)) ctx.diagnostics.push_error("The expression is not a function", call);
  } else if (arguments.size() != parameters.size()) {
    // The message counts what the user wrote: with two parameters, a receiver and empty
    // parentheses it says 1 expected and 0 provided. `std::min` keeps the unsigned subtraction
    // from wrapping when there are no parameters at all.
    std::size_t skipped = receiver ? 1 : 0;
    ctx.diagnostics.push_error(
        fmt::format("The callback or function expects {} arguments, but {} are provided",
                    parameters.size() - std::min(skipped, parameters.size()), arguments.size() - skipped),
        call);
  } else {
    // Reached with equal counts, so `parameters[i]` is in range. On a mismatch the arguments go
    // into the call unconverted.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      CallArgument& argument = arguments[i];
      argument.expression =
          std::move(argument.expression)
              .maybe_convert_to(parameters[i], syntax_node_of(argument.node), ctx.diagnostics, *ctx.symbol_counters);
    }
  }
  std::vector<Expression> values;
  values.reserve(arguments.size());
  for (auto& argument : arguments) values.push_back(std::move(argument.expression));
  return Expression::FunctionCall{callable, std::move(values), std::move(location)};
}

// A macro has no signature, so its arguments are resolved without expected types and handed to
// `lower_macro` as they are, receiver first.
Expression macro_call(BuiltinMacroFunction macro, std::optional<CallArgument> receiver, const SyntaxNode& call,
                      const SyntaxNode& callee, std::span<const SyntaxNode> nodes, LookupCtx& ctx) {
  std::vector<CallArgument> resolved = resolve_arguments(call, callee, nodes, {}, std::nullopt, ctx);
  std::vector<MacroArgument> arguments;
  if (receiver) arguments.push_back({std::move(receiver->expression), std::move(receiver->node)});
  for (auto& argument : resolved) arguments.push_back({std::move(argument.expression), std::move(argument.node)});
  return lower_macro(macro, std::move(arguments), call.to_source_location(), ctx.diagnostics, *ctx.symbol_counters);
}

}  // namespace

// The first `Expression` child is the callee and the rest are the arguments. The callee's lookup
// result then decides between `call_of` and `macro_call`.
Expression from_function_call_node(const SyntaxNode& node, LookupCtx& ctx) {
  std::vector<SyntaxNode> expressions;
  for (const SyntaxNode& child : node.children())
    if (child.kind() == SyntaxKind::Expression) expressions.push_back(child);
  if (expressions.empty()) i_tarno_common::internal_error("Missing Expression");
  const SyntaxNode& callee_node = expressions.front();
  std::span<const SyntaxNode> argument_nodes = std::span<const SyntaxNode>(expressions).subspan(1);

  auto form = form_child(callee_node);
  const SyntaxNode* callee_form = form ? form->as_node() : nullptr;
  // Forms other than names and member accesses cannot denote a callable. The callee is resolved
  // for its diagnostics, and the "not a function" error is added when it has a valid type; an
  // invalid one must have been reported already.
  if (!callee_form ||
      (callee_form->kind() != SyntaxKind::QualifiedName && callee_form->kind() != SyntaxKind::MemberAccess)) {
    Expression callee = from_expression_node(callee_node, ctx);
    if (callee.ty().is(TypeKind::Invalid))
      assert_has_errors(ctx);
    else
      ctx.diagnostics.push_error("The expression is not a function", node);
    return Expression::Invalid{};
  }

  Callee callee = find_callee(callee_node, ctx);
  // Resolves the arguments of a call that cannot be built, purely for their diagnostics; the
  // values are dropped.
  auto unresolved_arguments = [&] { resolve_arguments(node, callee_node, argument_nodes, {}, std::nullopt, ctx); };
  if (!callee.result) {
    unresolved_arguments();
    assert_has_errors(ctx);
    return Expression::Invalid{};
  }
  auto* callable = callee.result->as<LookupResult::Callable>();
  if (!callable) {
    unresolved_arguments();
    ctx.diagnostics.push_error("The expression is not a function", node);
    return Expression::Invalid{};
  }

  LookupResultCallable& target = callable->callable;
  std::optional<CallArgument> receiver;
  LookupResultCallable* member = &target;
  // A member function carries the object it was looked up on. That object becomes the receiver,
  // and `member` then points at the inner callable, which `callee` still owns.
  if (auto* bound = std::get_if<LookupResultCallable::MemberFunction>(&target.value)) {
    receiver = CallArgument{std::move(bound->base), std::move(bound->base_node)};
    member = &*bound->member;
  }
  if (const auto* plain = std::get_if<LookupResultCallable::Callable>(&member->value))
    return call_of(plain->callable, std::move(receiver), node, callee_node, argument_nodes, callee.location, ctx);
  if (const auto* macro = std::get_if<LookupResultCallable::Macro>(&member->value))
    return macro_call(macro->macro, std::move(receiver), node, callee_node, argument_nodes, ctx);
  // Also reached by a member function nested in another, since one level is unwrapped above.
  i_tarno_common::internal_error("entered unreachable code");
}

}  // namespace i_tarno_compiler::passes
