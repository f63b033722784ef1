// Dotted names in expressions: a name resolved part by part through the
// name lookup, the diagnostics that explain a name found nowhere, and the
// step from a lookup result to an expression.
//
// Each lookup step points the context's current node at the token it looks
// up, so that member functions and value members are located there. Every
// failure reports exactly one error (a slot error may be followed by the
// unknown-identifier error) and yields no result.
#pragma once

#include <optional>
#include <span>

#include "compiler/lookup/lookup_result.h"
#include "compiler/passes/resolving/expressions.h"

namespace i_tarno_compiler::passes {

// The result of a whole `QualifiedName`; none after a reported error, or
// without a report when the node holds no identifier (a parse error).
// `two_way` is set for the target of `<=>`, where fields of model data are
// taken as written.
std::optional<LookupResult> lookup_qualified_name_node(const SyntaxNode& node, LookupCtx& ctx, bool two_way);

// Looks each token up as a member of the result before it.
std::optional<LookupResult> maybe_lookup_object(LookupResult result, std::span<const SyntaxToken> tokens,
                                                LookupCtx& ctx);

// The member named by the first of `rest` of an element found by the first
// part of `node`, and the rest of the name from there; with no rest, the
// element itself where an element reference is expected.
std::optional<LookupResult> continue_lookup_within_element(const ElementRc& element, std::span<const SyntaxToken> rest,
                                                           const SyntaxNode& node, LookupCtx& ctx);

// The value a result stands for; enumerations, namespaces and callables are
// refused at `at`. No result gives `Invalid`, which needs an error reported.
Expression from_lookup_result(std::optional<LookupResult> result, LookupCtx& ctx, const SourceLocation& at);

}  // namespace i_tarno_compiler::passes
