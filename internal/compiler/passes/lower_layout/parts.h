// What the files of the layout lowering share: the bindings and caches every
// kind of layout makes, and the grid builder that dialogs use too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/layout/layout.h"
#include "compiler/namedreference/namedreference.h"
#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/expression_types.h"
#include "compiler/types/langtype.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

Type layout_info_type();

// A binding the pass makes from the structure of the layout.
BindingExpression structural_binding(Expression expression, std::optional<SourceLocation> span);

const ComponentRc& repeater_component_of(const Element& element);

void store_layout_in_debug_info(const ElementRc& element, const Layout& described);

struct AxisNames {
  std::string_view main_position;
  std::string_view main_size;
  std::string_view cross_position;
  std::string_view cross_size;
};

// How a row or column number was given.
enum class Numbering : std::uint8_t { Auto, Literal, Runtime };

// The modes seen over all cells, and over the values written on the cells
// themselves.
struct NumberingState {
  std::optional<Numbering> all;
  std::optional<Numbering> own;
};

struct GridCaches {
  NamedReference horizontal;
  NamedReference vertical;
  NamedReference organized;
};

// A row, column or span as given to a cell.
struct CellInput {
  std::optional<NamedReference> reference;
  std::optional<std::uint16_t> literal;

  RowColExpr position() const {
    if (reference) return {RowColExpr::Named{*reference}};
    if (literal) return {RowColExpr::Literal{*literal}};
    return {RowColExpr::Auto{}};
  }
  RowColExpr span() const {
    if (!reference && !literal) return {RowColExpr::Literal{1}};
    return position();
  }
};

// Where a cell reads its cache entries: the cell number, and for cells of
// repeated rows the instance and the index within the row.
struct CellContext {
  std::optional<Expression> repeater_index;
  std::optional<Expression> inner_index;
  std::size_t index = 0;
  std::size_t child_offset = 0;
};

struct GridBuilder {
  GridLayout& grid;
  const GridCaches& caches;
  NumberingState numbering;
  std::size_t counter = 0;
  BuildDiagnostics& diag;
};

AxisNames axis_names(Orientation orientation);

Expression cache_access(const NamedReference& cache, std::size_t index, const std::optional<Expression>& repeater_index,
                        std::size_t entries_per_item);

void add_element_with_coord_as_expr(GridBuilder& builder, const ElementRc& element, bool new_row, const CellInput& row,
                                    const CellInput& col, const CellInput& rowspan, const CellInput& colspan);

// The organised data, both caches and both layout infos, in this order.
std::pair<GridCaches, std::pair<NamedReference, NamedReference>> create_grid_props(const ElementRc& element);

void bind_grid(const ElementRc& element, GridLayout grid, const GridCaches& caches, const NamedReference& info_h,
               const NamedReference& info_v);

void lower_grid_layout(const ElementRc& grid_element, const i_tarno_compiler::TypeRegister& tr, BuildDiagnostics& diag);

// `style_metrics` holds the style's "layout-padding" and "layout-spacing".
void lower_dialog_layout(const ElementRc& dialog, const ComponentRc& style_metrics, BuildDiagnostics& diag);

void check_fixed_size(const ComponentRc& component);

}  // namespace i_tarno_compiler::passes
