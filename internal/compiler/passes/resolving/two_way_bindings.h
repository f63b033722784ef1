// Two-way bindings and callback aliases: the target of `<=>` as a link, the
// checks that both sides agree in type and in who may write them, and the
// types of properties left to be inferred from their link.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "compiler/lookup/lookup_ctx.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/parser/syntax_node.h"

namespace i_tarno_compiler::passes {

// The link that a `TwoWayBinding` node (or the `<=>` of a callback
// declaration) names, for the left side described by the context's property
// name and type; none after a reported error.
std::optional<TwoWayBinding> resolve_two_way_binding(const SyntaxNode& node, LookupCtx& ctx);

// The linked place of a property reference, a model-data reference, or a
// struct field of either; none for anything else.
std::optional<TwoWayBinding> unwrap_fields(const Expression& expression);

// The property is linked to one it may not write.
void marked_linked_read_only(const ElementRc& element, std::string_view name);

// The two-way steps of the resolving pass for one element: every link of its
// bindings resolved and checked, then the inferred types given to the
// declarations that waited for them.
void resolve_two_way_bindings(const ElementRc& element, std::span<const ElementRc> scope, const Document& document,
                              i_tarno_compiler::TypeLoader* loader, BuildDiagnostics& diag);

// A handler of the callback `name` declared on `element` as an alias: it may
// not be local when the alias targets a global, nor take more parameters
// than the callback has.
void check_callback_alias_validity(const SyntaxNode& connection, const ElementRc& element, std::string_view name,
                                   BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
