// Helpers of the implicit conversions and default values that are not
// members of `Expression`: the conversion of a value whose type is known, the
// locale-free text of a number for constant folding, and the hint that names
// a value a property hides.
//
// The conversions themselves (`Expression::maybe_convert_to`) and the default
// values (`Expression::default_value_for_type` and its siblings) are declared
// with `Expression`.
#pragma once

#include <optional>
#include <string>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/expression_tree/typing.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {

// The most fields the conversions of a document's structure values may make together,
// those a literal leaves to their defaults and those a conversion between structures
// rebuilds field by field: a literal of a large structure repeated in an array of
// thousands, or a large structure converted in thousands of bindings, would otherwise make
// each anew, gigabytes from a few kilobytes of text.
inline constexpr std::size_t kConvertedFieldBudget = 25'000;

// `Expression::maybe_convert_to` for an expression of type `source`, which is
// not asked again: typing a chain of thousands of operators walks its whole
// spine.
Expression maybe_convert_from(Expression expression, const Type& source, const Type& target,
                              const std::optional<SyntaxNode>& node, BuildDiagnostics& diag, SymbolCounters& counters);

// `maybe_convert_from` for an expression whose typing pass is done: the unit
// power out of range that an invalid value reports where it is used is taken
// from `typed`, not sought again.
Expression maybe_convert_typed(Expression expression, const TypingResult& typed, const Type& target,
                               const std::optional<SyntaxNode>& node, BuildDiagnostics& diag, SymbolCounters& counters);

// The text a number-to-string conversion gives at run time, when that text
// does not depend on the locale: none for numbers written with a decimal
// point, whose separator the run-time library localises.
std::optional<std::string> locale_independent_number_to_string(double value);

// When the source expression at `node` is one bare identifier that names a
// value implied by `target` (a colour, an easing curve, a cursor, a value of
// the target enumeration), that value's qualified name: the author most
// likely meant it, but a property of the same name hid it. None otherwise.
// Reports nothing itself; `diag` only serves the lookup context.
std::optional<std::string> shadowed_value(const Type& target, const std::optional<SyntaxNode>& node,
                                          BuildDiagnostics& diag);

}  // namespace i_tarno_compiler
