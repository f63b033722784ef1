// The layout information of one cell or root as a low-level expression: what
// an element reports, overridden by the constraints set on it.
//
// The names of the builtin layout structures' fields are shared with the
// run-time layout code by name; they are spelled as the structures declare
// them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/expression_types.h"
#include "compiler/layout.h"
#include "compiler/llr/expression.h"
#include "compiler/llr/lower_expression.h"

namespace i_tarno_compiler::llr::lowering {

using expression_types::Orientation;

// A structure literal of a builtin structure, its values in field order.
expression::Expression make_struct(langtype::BuiltinStruct structure,
                                   std::vector<std::pair<std::string, expression::Expression>> values);

// What the element reports for `orientation`, at the cross size when one is
// given, with the constraints of `constraints` for that orientation applied.
expression::Expression get_layout_info(const ElementRc& element, ExpressionLoweringCtx& ctx,
                                       const layout::LayoutConstraints& constraints, Orientation orientation,
                                       std::optional<expression_tree::Expression> cross_size);

// For a root whose size in `orientation` is fixed by one property as its
// minimum and maximum: its information with that size as preferred.
std::optional<expression::Expression> get_fixed_size_root_layout_info(const ElementRc& element,
                                                                      ExpressionLoweringCtx& ctx,
                                                                      const layout::LayoutConstraints& constraints,
                                                                      Orientation orientation);

}  // namespace i_tarno_compiler::llr::lowering
