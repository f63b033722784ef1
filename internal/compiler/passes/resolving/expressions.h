// The expression forms of the resolving pass: one function per syntax form,
// each turning its node into a typed `Expression` with the lookup context of
// the binding being resolved.
//
// `from_expression_node` is the single entry from an `Expression` node; every
// form descends into its operands through it, so the nesting bound, the
// expected-type probe and the discarded-value flag are handled in one place.
// No form fails: problems are diagnostics in `ctx.diagnostics`, and a form
// that cannot build anything gives `Invalid` after reporting why.
#pragma once

#include <cstddef>
#include <optional>

#include "compiler/lookup/lookup_ctx.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler::passes {

// How deeply expressions and statements may nest before resolution gives up
// with a diagnostic instead of descending further; the call stack of the
// resolver grows with it. Chains of binary operators and else-if chains are
// walked without nesting and do not count.
inline constexpr std::size_t kExpressionNestingLimit = 256;

// The expression of an `Expression` node (or of a node that holds its form
// as a child, such as a binding). When `type` is given and the form knows its
// value's type as it builds it (a chain of binary operators does), `*type` is
// set to it: asking a chain's value for its type walks its whole spine again.
Expression from_expression_node(const SyntaxNode& node, LookupCtx& ctx, std::optional<Type>* type = nullptr);
// The same, resolved for `target` and converted to it; conversion errors are
// reported at `node`.
Expression from_expression_node_as(const SyntaxNode& node, const Type& target, LookupCtx& ctx);

// The child of an `Expression` node that decides its form: the first literal
// token or form node among its children; none when it holds neither.
std::optional<NodeOrToken> form_child(const SyntaxNode& node);

// Code blocks with `let` and `return`.
Expression from_codeblock_node(const SyntaxNode& node, LookupCtx& ctx);

// Operators, conditionals and the common type of several values.
Expression from_conditional_expression_node(const SyntaxNode& node, LookupCtx& ctx);
Expression from_binary_expression_node(const SyntaxNode& node, LookupCtx& ctx, std::optional<Type>* type = nullptr);

// Names and calls.
Expression from_qualified_name_node(const SyntaxNode& node, LookupCtx& ctx);
Expression from_member_access_node(const SyntaxNode& node, LookupCtx& ctx);
Expression from_function_call_node(const SyntaxNode& node, LookupCtx& ctx);

// Array and object literals, closures.
Expression from_array_node(const SyntaxNode& node, LookupCtx& ctx);
Expression from_object_literal_node(const SyntaxNode& node, LookupCtx& ctx);
Expression from_closure_node(const SyntaxNode& node, const std::optional<Type>& parameter_type, LookupCtx& ctx);

// The macros written with '@'.
Expression from_at_gradient(const SyntaxNode& node, LookupCtx& ctx);
Expression from_at_tr(const SyntaxNode& node, LookupCtx& ctx);
Expression from_at_markdown(const SyntaxNode& node, LookupCtx& ctx);
Expression from_at_keys_node(const SyntaxNode& node, LookupCtx& ctx);

// The child of `kind` that the grammar always creates; stops the program with
// "Missing {kind}" when it is absent, which only a parser fault can cause.
SyntaxNode required_child(const SyntaxNode& node, SyntaxKind kind);

// Implicit conversion at `node`, with the context's diagnostics and counter;
// `type`, when known, is the expression's type.
Expression convert(Expression expression, const Type& target, const SyntaxNode& node, LookupCtx& ctx,
                   const std::optional<Type>& type = std::nullopt);

}  // namespace i_tarno_compiler::passes
