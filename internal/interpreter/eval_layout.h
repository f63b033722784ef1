// Layout evaluation: the layout operations a low-level program calls by name (the
// layout information of box, grid and flexbox layouts, their solving into layout caches,
// the organisation of grid cells and the order of dialog buttons), the reads of a layout
// cache, the gathering of repeated children's layout data into local variables, and the
// layouts whose children are measured at the width they get.
//
// Values of the wrong kind never fail: they take the defaults of the run-time layout
// records (no cells, 0, empty arrays, stretch, auto, row, wrap, horizontal, the default
// layout information), and solving data that is no struct gives an empty cache. An unknown
// operation name or too few arguments is an internal error of the lowering.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "compiler/llr/expression.h"
#include "core/layout/flexbox_layout.h"
#include "core/layout/grid_layout.h"
#include "core/layout/layout_info.h"
#include "interpreter/eval.h"

namespace tarno_interpreter::eval_layout {

namespace layout = i_tarno_core::layout;

// The call of the operation `name` on the arguments, evaluated in order first.
Value call_extra_builtin(tarno_interpreter::eval::EvalContext& context, std::string_view name,
                         std::span<const i_tarno_compiler::llr::Expression> arguments);

// Conversions from values; rows of another kind are skipped.
std::vector<layout::LayoutItemInfo> to_cells(const Value& value);
std::vector<layout::FlexItemProps> to_flex_props(const Value& value);
std::vector<layout::GridLayoutInputData> to_grid_input_data(const Value& value);
std::vector<std::uint32_t> to_u32_vec(const Value& value);
layout::CrossAxisAlignment to_cross_axis_alignment(const Value& value);
layout::FlexboxLayoutDirection to_flexbox_direction(const Value& value);
// The six number fields, else the default layout information.
layout::LayoutInfo layout_info_or_default(const Value& value);
// The preferred size kept between min and max (a NaN bound is passed over).
float bounded_preferred(const layout::LayoutInfo& info);

// The layouts whose children are measured; an expression of another kind gives void.
Value solve_flexbox_layout_with_measure(tarno_interpreter::eval::EvalContext& context,
                                        const i_tarno_compiler::llr::Expression& expression);
Value flexbox_layout_info_cross_axis_with_measure(tarno_interpreter::eval::EvalContext& context,
                                                  const i_tarno_compiler::llr::Expression& expression);
Value box_layout_info_ortho_with_measure(tarno_interpreter::eval::EvalContext& context,
                                         const i_tarno_compiler::llr::Expression& expression);

}  // namespace tarno_interpreter::eval_layout

namespace tarno_interpreter::eval {

// One entry of a layout cache: at `index`, or, with a repeater index r, at the entry that
// `index` points to plus r × `entries_per_item`; 0 past the end or for a cache of another
// kind.
Value layout_cache_access(const Value& cache, std::size_t index, std::optional<double> repeater_index,
                          std::size_t entries_per_item);
// One entry of a grid cache for a child of a repeated row: 0 past the end.
Value grid_repeater_cache_access(const Value& cache, std::size_t index, std::uint64_t repeater_index,
                                 std::uint64_t stride, std::size_t child_offset, std::uint64_t inner_offset);

// The layout expressions that gather the children's layout data into local variables
// and evaluate their sub-expression; the variables have their earlier values again after.
Value with_layout_item_info(EvalContext& context,
                            const i_tarno_compiler::llr::Expression::WithLayoutItemInfo& expression);
Value with_flexbox_layout_item_info(EvalContext& context,
                                    const i_tarno_compiler::llr::Expression::WithFlexboxLayoutItemInfo& expression);
Value with_grid_input_data(EvalContext& context,
                           const i_tarno_compiler::llr::Expression::WithGridInputData& expression);

// The grid input of a cell placed automatically.
Value auto_grid_input_data();

}  // namespace tarno_interpreter::eval
