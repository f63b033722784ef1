// Layouts as low-level expressions: the layout information of one cell or
// root (what an element reports, overridden by the constraints set on it),
// and the box, grid and flexbox computations the layout pass leaves, as calls
// of the run-time layout functions by name.
//
// The function names, their argument order, the names of the builtin layout
// structures' fields and the local variables through which the run time
// hands cells and widths back are shared with the evaluator by name; they are
// spelled as the structures declare them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "compiler/layout/layout.h"
#include "compiler/llr/expression.h"
#include "compiler/llr/lower_expression.h"
#include "compiler/types/expression_types.h"

namespace i_tarno_compiler::llr {

// A structure literal of a builtin structure, its values in field order.
llr::Expression make_struct(BuiltinStruct structure, std::vector<std::pair<std::string, llr::Expression>> values);

// (padding, spacing) of the layout along `orientation`: a `Padding` literal
// and the spacing, 0 where a property is not set.
std::pair<llr::Expression, llr::Expression> generate_layout_padding_and_spacing(const LayoutGeometry& geometry,
                                                                                Orientation orientation,
                                                                                const ExpressionLoweringCtx& ctx);

// ((size - begin) - end), each side only when set.
i_tarno_compiler::Expression subtract_padding(i_tarno_compiler::Expression size, const LayoutGeometry& geometry,
                                              Orientation orientation);

// What the element reports horizontally of itself, when it can be said.
std::optional<i_tarno_compiler::Expression> own_layout_info_h(const ElementRc& element);

// What the element reports for `orientation`, at the cross size when one is
// given, with the constraints of `constraints` for that orientation applied.
llr::Expression get_layout_info(const ElementRc& element, ExpressionLoweringCtx& ctx,
                                const LayoutConstraints& constraints, Orientation orientation,
                                std::optional<i_tarno_compiler::Expression> cross_size);

// The cell record the run-time layout functions read.
llr::Expression make_layout_cell_data_struct(llr::Expression layout_info,
                                             std::optional<llr::Expression> cross_axis_self_alignment,
                                             std::optional<llr::Expression> layout_order);

// Whether the cell (or, for a repeater, the root of what it repeats) gets
// its height from its width.
bool cell_is_height_for_width(const ElementRc& element);

// For a root whose size in `orientation` is fixed by one property as its
// minimum and maximum: its information with that size as preferred.
std::optional<llr::Expression> get_fixed_size_root_layout_info(const ElementRc& element, ExpressionLoweringCtx& ctx,
                                                               const LayoutConstraints& constraints,
                                                               Orientation orientation);

// max(min(preferred, max), min) of the root's own horizontal information,
// the constraints set on it taking the place of its fields.
std::optional<i_tarno_compiler::Expression> bounded_preferred_width(const ElementRc& root,
                                                                    const LayoutConstraints& constraints);

// The layout information of one box or grid cell; `available_size` is what
// the layout offers along `orientation` (used for cells that are flexboxes).
llr::Expression cell_layout_info(const ElementRc& element, const LayoutItem& item, ExpressionLoweringCtx& ctx,
                                 Orientation orientation, const std::optional<i_tarno_compiler::Expression>& cross_size,
                                 const std::optional<i_tarno_compiler::Expression>& available_size,
                                 bool measure_at_preferred_width);

llr::Expression compute_box_layout_info(const BoxLayout& layout, Orientation orientation, ExpressionLoweringCtx& ctx,
                                        const std::optional<i_tarno_compiler::Expression>& cross_axis_size);
llr::Expression solve_box_layout(const BoxLayout& layout, Orientation orientation, ExpressionLoweringCtx& ctx);

llr::Expression lower_organize_grid_layout(const GridLayout& layout, ExpressionLoweringCtx& ctx);
llr::Expression solve_grid_layout(const NamedReference& organized_data, const GridLayout& layout,
                                  Orientation orientation, ExpressionLoweringCtx& ctx);
llr::Expression lower_compute_grid_layout_info(const NamedReference& organized_data, const GridLayout& layout,
                                               Orientation orientation,
                                               const std::optional<i_tarno_compiler::Expression>& cross_axis_size,
                                               ExpressionLoweringCtx& ctx);
// The width at which the instances of a repeated grid cell are measured: a
// read of the grid's cache for the instance the run time names in
// "grid_measure_repeater_index" (or, for a child of a repeated row,
// "grid_measure_child_index").
std::optional<llr::Expression> grid_measure_cross_width(ExpressionLoweringCtx& ctx, const ElementRc& repeated_element,
                                                        bool child);
// Appends the write of one `GridLayoutInputData` into the local slice
// "result" at `index`.
void get_grid_layout_input_for_repeated(ExpressionLoweringCtx& ctx, std::vector<llr::Expression>& statements,
                                        std::size_t index, const llr::Expression& new_row, const GridLayoutCell& cell);

llr::Expression solve_flexbox_layout(const FlexboxLayout& layout, ExpressionLoweringCtx& ctx);
llr::Expression compute_flexbox_layout_info(const FlexboxLayout& layout, Orientation orientation,
                                            ExpressionLoweringCtx& ctx,
                                            const std::optional<i_tarno_compiler::Expression>& cross_axis_size);

}  // namespace i_tarno_compiler::llr
