// How many items one instance of a component makes, and how many fields a value of a
// property's type holds, with the budgets they stay within: components that use another
// twice, and structures that hold another twice, double at every level, so a short text
// can ask for millions of items or a default value of billions of fields.
#pragma once

#include <cstddef>

#include "compiler/object_tree/component.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// The most items an interpreted document may have alive at once, its repeated rows
// included.
inline constexpr std::size_t kDocumentItemBudget = 30'000;

// Reports each component of `document` one instance of which would make more items than
// `budget`, counting the items of the components it uses but not its repeated elements,
// whose rows are made (and counted) one by one: at the element that brings the count
// past the budget, for the components whose parts all stay within it.
void check_item_budget(const Document& document, BuildDiagnostics& diag, std::size_t budget = kDocumentItemBudget);

// The most fields (counted down to the values that are no structure) a property's value
// may hold.
inline constexpr std::size_t kValueFieldBudget = 10'000;

// Reports each property declared in `document` whose type's values hold more fields than
// `budget` (for a callback or function, those of an argument or of its result), at the
// declaration, and the first structures declared in it past the budget, at theirs; each
// structure is counted once. Whether anything was past it: then resolving the document's
// expressions would make such values (a literal's missing fields get their defaults).
bool check_value_sizes(const Document& document, BuildDiagnostics& diag, std::size_t budget = kValueFieldBudget);

// Whether either check above reports anything for `document`: then the full pipeline, which
// would do the doubled work, does not run.
bool past_budget(const Document& document);

}  // namespace i_tarno_compiler::passes
