// The resolving pass: the one place where binding syntax becomes typed
// expressions. Element construction leaves every binding, handler, function
// body, change callback, state expression and repeater model `Uncompiled`;
// this pass replaces each by its resolved form, converted to the type its
// place expects, looking names up through the enclosing elements.
//
// It changes the element tree in place and only ever touches `Uncompiled`
// expressions, so running it twice changes nothing. Every problem is a
// diagnostic; an expression that cannot be built becomes `Invalid`.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/function_ref.h"
#include "compiler/lookup/lookup_ctx.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/units.h"

namespace i_tarno_compiler {
class TypeLoader;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler::passes {

// The enclosing elements of the one being resolved, the component's root
// first and that element itself last.
using Scope = std::vector<ElementRc>;

// Resolves every expression of `component`, one of `document`'s. `type_names`
// indexes the document's register, and serves all its components.
void resolve_expressions(const Document& document, const ComponentRc& component, i_tarno_compiler::TypeLoader& loader,
                         BuildDiagnostics& diag, TypeNameIndex& type_names);

// Resolves the default values of the fields of the document's struct
// declarations into constants and stores them in the declared records; a
// default that is no constant is reported and dropped.
void resolve_struct_field_defaults(Document& document, i_tarno_compiler::TypeLoader& loader, BuildDiagnostics& diag);

// Calls `visit` for `element` and each element below it, parents first, with
// the chain of enclosing elements ending in the visited one. `scope` is
// handed back exactly as it came. Keeps its own stack.
void recurse_elem_with_scope(const ElementRc& element, Scope& scope,
                             i_tarno_common::FunctionRef<void(const ElementRc&, const Scope&)> visit);

// Resolves `expression` in place when it is `Uncompiled` (also inside a
// debug hook); anything else is left as it is. `expected` is the declared
// type of the property, callback or function it belongs to. `ids` and
// `type_names`, when given, index the ids of the scope's component and the
// document's type names for the name lookup.
void resolve_expression(const ElementRc& element, Expression& expression, std::optional<std::string_view> property_name,
                        const Type& expected, std::span<const ElementRc> scope, const Document& document,
                        i_tarno_compiler::TypeLoader* loader, BuildDiagnostics& diag, IdIndex* ids = nullptr,
                        TypeNameIndex* type_names = nullptr);

// For editor tools: when the context has a probe whose offset lies on `node`
// or on the blanks and comments just before it, the probe takes the
// context's expected type. Does nothing without a probe.
void record_expected_type_probe(const SyntaxNode& node, LookupCtx& ctx);

// Whether an element of `scope`, innermost first, instantiates a component
// that declares a slot called `name`.
bool is_declared_slot_in_scope(std::string_view name, std::span<const ElementRc> scope);

// Whether the expression is built only from string, number and boolean
// literals and enumeration values, through casts, unary and binary
// operations and conditions.
bool is_literal_only(const Expression& expression);

// The number of a number literal, seen through any count of unary minuses.
std::optional<std::pair<double, Unit>> as_number_literal(const Expression& expression);

}  // namespace i_tarno_compiler::passes
