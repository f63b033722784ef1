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

namespace i_tarno_compiler::passes::lower_layout {

langtype::Type layout_info_type();

// A binding the pass makes from the structure of the layout.
expression_tree::BindingExpression structural_binding(expression_tree::Expression expression,
                                                      std::optional<diagnostics::SourceLocation> span);

const object_tree::ComponentRc& repeater_component_of(const object_tree::Element& element);

void store_layout_in_debug_info(const object_tree::ElementRc& element, const layout::Layout& described);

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
  namedreference::NamedReference horizontal;
  namedreference::NamedReference vertical;
  namedreference::NamedReference organized;
};

// A row, column or span as given to a cell.
struct CellInput {
  std::optional<namedreference::NamedReference> reference;
  std::optional<std::uint16_t> literal;

  layout::RowColExpr position() const {
    if (reference) return {layout::RowColExpr::Named{*reference}};
    if (literal) return {layout::RowColExpr::Literal{*literal}};
    return {layout::RowColExpr::Auto{}};
  }
  layout::RowColExpr span() const {
    if (!reference && !literal) return {layout::RowColExpr::Literal{1}};
    return position();
  }
};

// Where a cell reads its cache entries: the cell number, and for cells of
// repeated rows the instance and the index within the row.
struct CellContext {
  std::optional<expression_tree::Expression> repeater_index;
  std::optional<expression_tree::Expression> inner_index;
  std::size_t index = 0;
  std::size_t child_offset = 0;
};

struct GridBuilder {
  layout::GridLayout& grid;
  const GridCaches& caches;
  NumberingState numbering;
  std::size_t counter = 0;
  diagnostics::BuildDiagnostics& diag;
};

AxisNames axis_names(expression_types::Orientation orientation);

expression_tree::Expression cache_access(const namedreference::NamedReference& cache, std::size_t index,
                                         const std::optional<expression_tree::Expression>& repeater_index,
                                         std::size_t entries_per_item);

void add_element_with_coord_as_expr(GridBuilder& builder, const object_tree::ElementRc& element, bool new_row,
                                    const CellInput& row, const CellInput& col, const CellInput& rowspan,
                                    const CellInput& colspan);

// The organised data, both caches and both layout infos, in this order.
std::pair<GridCaches, std::pair<namedreference::NamedReference, namedreference::NamedReference>> create_grid_props(
    const object_tree::ElementRc& element);

void bind_grid(const object_tree::ElementRc& element, layout::GridLayout grid, const GridCaches& caches,
               const namedreference::NamedReference& info_h, const namedreference::NamedReference& info_v);

void lower_grid_layout(const object_tree::ElementRc& grid_element, const typeregister::TypeRegister& tr,
                       diagnostics::BuildDiagnostics& diag);

// `style_metrics` holds the style's "layout-padding" and "layout-spacing".
void lower_dialog_layout(const object_tree::ElementRc& dialog, const object_tree::ComponentRc& style_metrics,
                         diagnostics::BuildDiagnostics& diag);

void check_fixed_size(const object_tree::ComponentRc& component);

}  // namespace i_tarno_compiler::passes::lower_layout
