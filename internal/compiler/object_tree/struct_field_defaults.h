// Default values of struct fields as compile-time constants, and the reason
// when a default cannot be one.
//
// The struct declaration code resolves and converts each default itself; the
// functions here only judge the resolved expression and store its constant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {

// The constant the expression stands for: literals, enumeration values,
// casts (except to a string, which depends on the locale), unary operations,
// and array and struct literals of constants. None as soon as one part is
// not constant; no partial result is kept.
std::optional<ConstantExpression> constant_from_expression(const Expression& expression);

// Why the expression is not constant: the first cause met, examining each
// expression before its sub-expressions, in traversal order. None when no
// sub-expression names a cause.
std::optional<std::string> non_constant_expression_reason(const Expression& expression);

// Whether the expression or any sub-expression is `Invalid`: resolution has
// reported a problem there already.
bool contains_invalid(const Expression& expression);

// Defaults are accepted only in named struct declarations; otherwise reports
// that at the default expression and returns false.
bool field_default_allowed(const Struct& record, const SourceLocation& default_location, BuildDiagnostics& diag);

// Stores the constant of `resolved` (the default already resolved, converted
// to the field's type and simplified) as the default of `field`, replacing an
// earlier one. A default that failed to resolve is left alone without a
// further message; one that is not constant is reported with its reason at
// `default_location`. Returns whether a default was stored.
bool store_field_default(Struct& record, std::string_view field, const Expression& resolved,
                         const SourceLocation& default_location, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler
