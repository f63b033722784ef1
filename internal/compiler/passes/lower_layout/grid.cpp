// Grid layouts, their rows and repeated rows.
#include "compiler/passes/lower_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <cmath>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/builtin_macros/builtin_macros.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/expression_builders.h"
#include "compiler/passes/lower_layout/parts.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// The element whose binding of `name` the cell uses: its own, else that of
// a repeated element's component root.
const Element* value_holder(const ElementRc& element, std::string_view name) {
  const BindingExpression* own = element->binding(name);
  // The element's own binding wins over the component root's. The result is not null, but it may
  // still lack a binding of that name, so callers look again.
  if (own && own->has_binding()) return element.get();
  if (element->repeated && element->base_type.is(ElementTypeKind::Component) && element->base_type.as_component())
    return element->base_type.as_component()->root_element.get();
  return element.get();
}

// How one cell property is numbered, judged twice: `all` counts a value wherever it is bound,
// while `own` treats one bound on a repeated component's root as Auto. The gap between the two
// separates a warning from an error in check_numbering.
struct ReadValue {
  Numbering all = Numbering::Auto;
  Numbering own = Numbering::Auto;
};

// Sorts a cell value into Auto, Literal or Runtime and reports literals out of range on the way. A
// bad literal still counts as Literal, so it does not set off the mixing check as well.
Numbering classify(const Expression* expression, BuildDiagnostics& diag, std::string_view name,
                   const BindingExpression& binding) {
  if (!expression) return Numbering::Auto;
  while (true) {
    if (const auto* cast = expression->as<Expression::Cast>()) {
      expression = &*cast->from;
    } else if (const auto* hook = expression->as<Expression::DebugHook>()) {
      expression = &*hook->expression;
    } else {
      break;
    }
  }
  auto not_positive = [&] { diag.push_error(fmt::format("'{}' must be a positive integer", name), binding); };
  // "-1" arrives as a minus applied to the literal 1, not as a negative literal, hence this case.
  if (const auto* unary = expression->as<Expression::UnaryOp>(); unary && unary->op == U'-') {
    const auto* operand = through_debug_hook(*unary->sub).as<Expression::NumberLiteral>();
    if (operand && operand->unit == Unit::None) not_positive();
    return Numbering::Literal;
  }
  if (const auto* literal = expression->as<Expression::NumberLiteral>(); literal && literal->unit == Unit::None) {
    // 2.5 fails because truncation leaves 0.5, and 70000 because it does not fit 16 bits.
    if (literal->value > 65535 || std::abs(literal->value - std::trunc(literal->value)) >= 1e-6) not_positive();
    return Numbering::Literal;
  }
  return Numbering::Runtime;
}

ReadValue read_value(const ElementRc& element, std::string_view name, BuildDiagnostics& diag) {
  const Element* holder = value_holder(element, name);
  const BindingExpression* binding = holder->binding(name);
  if (!binding || !binding->has_binding()) return {};
  const Numbering mode = classify(&binding->expression, diag, name, *binding);
  return {mode, holder == element.get() ? mode : Numbering::Auto};
}

// The conflict of one axis, if any, as the level to report it at.
std::optional<DiagnosticLevel> check_numbering(NumberingState& state, const ReadValue& value) {
  std::optional<DiagnosticLevel> conflict;
  // A literal goes with either style. The first other value fixes `state.all`, and a later one of
  // the other mode conflicts: an error if `own` differs too, else a warning. After an auto cell, a
  // runtime value on the element itself is an error, one from a repeated component's root a
  // warning.
  if (value.all != Numbering::Literal) {
    if (state.all && *state.all != value.all)
      conflict = state.own && *state.own != value.own ? DiagnosticLevel::Error : DiagnosticLevel::Warning;
    else if (!state.all)
      state.all = value.all;
  }
  if (value.own != Numbering::Literal && !state.own) state.own = value.own;
  return conflict;
}

void report_numbering(const ElementRc& element, std::string_view name, DiagnosticLevel level, BuildDiagnostics& diag) {
  std::string message =
      fmt::format("Cannot mix auto-numbering and runtime expressions for the '{}' property", name);
  if (level == DiagnosticLevel::Warning)
    message += ". This was accepted by previous versions of Tarno, but may become an error in the future";
  const Element* holder = value_holder(element, name);
  SourceLocation location = element->to_source_location();
  // Points at the binding if it has a span; an auto cell may have no binding to show, so the
  // element is the fallback.
  if (const BindingExpression* binding = holder->binding(name); binding && binding->span) location = *binding->span;
  diag.push_diagnostic({std::move(message), std::move(location), level});
}

// A reference to the cell property, on the element that holds the bindings.
CellInput cell_input(const ElementRc& element, std::string_view name) {
  std::optional<NamedReference> found = binding_reference(element, name);
  // An empty input leaves the position to the grid; set_grid_rowcol_from_cache then binds the
  // property to the organised result.
  if (!found) return {};
  ElementRc owner = found->element();
  if (owner->repeated && owner->base_type.is(ElementTypeKind::Component) && owner->base_type.as_component())
    return {NamedReference::make(owner->base_type.as_component()->root_element, name), std::nullopt};
  return {std::move(found), std::nullopt};
}

// Binds one property to one cache entry. Without a stride the index leads to the entry directly.
// With one, the entry depends on the repeater index, the stride and child_offset, which picks the
// value inside an instance; a stride therefore requires a repeater index.
void set_grid_prop_from_cache(const ElementRc& element, std::string_view name, const NamedReference& cache,
                              std::size_t index, const std::optional<Expression>& repeater_index,
                              std::size_t child_offset, const std::optional<Expression>& stride,
                              const std::optional<Expression>& inner_index, std::size_t entries_per_item,
                              BuildDiagnostics& diag) {
  if (!stride) {
    insert_cache_prop_binding(cache_access(cache, index, repeater_index, entries_per_item), element, name, cache,
                              diag);
    return;
  }
  if (!repeater_index) i_tarno_common::internal_error("a grid stride without repeater index");
  Expression::GridRepeaterCacheAccess access{cache,        index, *repeater_index, *stride, child_offset,
                                             std::nullopt, entries_per_item};
  if (inner_index) access.inner_repeater_index = Box<Expression>(*inner_index);
  insert_cache_prop_binding(std::move(access), element, name, cache, diag);
}

// A cell has two entries per axis, position then size: a plain cell 3 reads x from entry 6 and
// width from 7. With a stride the index stays at 2 * c and the offset makes the step, 0 for the
// position and 1 for the size. Entry 2 * c + 1 is no size then; lower_repeated_row may read its
// stride there.
void set_coord_prop_from_cache(const ElementRc& element, bool fixed_width, bool fixed_height,
                               const GridCaches& caches, const CellContext& context,
                               const std::optional<Expression>& horizontal_stride,
                               const std::optional<Expression>& vertical_stride, BuildDiagnostics& diag) {
  const std::size_t c = context.index;
  const std::size_t o = context.child_offset;
  auto axis = [&](const NamedReference& cache, std::string_view position, std::string_view size, bool fixed,
                  const std::optional<Expression>& stride) {
    set_grid_prop_from_cache(element, position, cache, 2 * c, context.repeater_index, o, stride, context.inner_index,
                             2, diag);
    // A fixed size is not bound to the cache; the position above still is.
    if (fixed) return;
    if (stride)
      set_grid_prop_from_cache(element, size, cache, 2 * c, context.repeater_index, o + 1, stride,
                               context.inner_index, 2, diag);
    else
      set_grid_prop_from_cache(element, size, cache, 2 * c + 1, context.repeater_index, o, stride,
                               context.inner_index, 2, diag);
  };
  axis(caches.horizontal, "x", "width", fixed_width, horizontal_stride);
  axis(caches.vertical, "y", "height", fixed_height, vertical_stride);
}

// Writes the organised positions back to `col` and `row` where the cell left them open. Binding
// one that was given by reference would make the grid's input depend on its own result. Four
// entries belong to a cell, col at 0 and row at 2, so a plain cell 3 reads 12 and 14; with a
// stride the offset makes that step instead of the index.
void set_grid_rowcol_from_cache(const ElementRc& element, const NamedReference& organized, const CellContext& context,
                                const std::optional<Expression>& stride, const CellInput& row, const CellInput& col,
                                BuildDiagnostics& diag) {
  const std::size_t c = context.index;
  const std::size_t o = context.child_offset;
  if (!col.reference && !col.literal)
    set_grid_prop_from_cache(element, "col", organized, 4 * c, context.repeater_index, 4 * o, stride,
                             context.inner_index, 4, diag);
  if (!row.reference && !row.literal) {
    if (stride)
      set_grid_prop_from_cache(element, "row", organized, 4 * c, context.repeater_index, 4 * o + 2, stride,
                               context.inner_index, 4, diag);
    else
      set_grid_prop_from_cache(element, "row", organized, 4 * c + 2, context.repeater_index, o, stride,
                               context.inner_index, 4, diag);
  }
}

void add_element(GridBuilder& builder, const ElementRc& element, bool new_row) {
  const ReadValue row = read_value(element, "row", builder.diag);
  const ReadValue col = read_value(element, "col", builder.diag);
  // Spans play no part in the numbering, so the results are dropped; the calls matter for the
  // range errors they report.
  read_value(element, "rowspan", builder.diag);
  read_value(element, "colspan", builder.diag);
  // Row and column feed one shared state, so a first cell with an auto `row` and a runtime `col`
  // already conflicts with itself.
  const auto row_conflict = check_numbering(builder.numbering, row);
  const auto col_conflict = check_numbering(builder.numbering, col);
  // Reports at most one conflict per cell: an error goes before a warning, and `row` before `col`
  // at the same level.
  if (row_conflict == DiagnosticLevel::Error) {
    report_numbering(element, "row", DiagnosticLevel::Error, builder.diag);
  } else if (row_conflict == DiagnosticLevel::Warning) {
    if (col_conflict == DiagnosticLevel::Error)
      report_numbering(element, "col", DiagnosticLevel::Error, builder.diag);
    else
      report_numbering(element, "row", DiagnosticLevel::Warning, builder.diag);
  } else if (col_conflict) {
    report_numbering(element, "col", *col_conflict, builder.diag);
  }
  add_element_with_coord_as_expr(builder, element, new_row, cell_input(element, "row"), cell_input(element, "col"),
                                 cell_input(element, "rowspan"), cell_input(element, "colspan"));
}

bool is_row(const Element& element) {
  auto builtin = element.builtin_type();
  return builtin && builtin->name == "Row";
}

// The children of a Row become the grid's; the Row itself leaves the tree
// unless a popup was lowered out of it.
void lower_grid_row(GridBuilder& builder, const ElementRc& grid_element, const ElementRc& row,
                    std::vector<ElementRc>& new_children, const i_tarno_compiler::TypeRegister& tr) {
  std::vector<ElementRc> cells = std::move(row->children);
  row->children.clear();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const ElementRc& cell = cells[i];
    if (const BindingExpression* bound = cell->binding("row"))
      builder.diag.push_warning(
          "The 'row' property cannot be used for elements inside a Row. This was accepted by previous versions of "
          "Tarno, but may become an error in the future",
          *bound);
    // The first cell opens the grid row and the others follow in it. A Row without children adds
    // no cell, so the break is left to the caller's pending_new_row.
    add_element(builder, cell, i == 0);
    new_children.push_back(cell);
  }
  if (row->lowering_flags.has_popup_child) {
    // Its children already belong to the grid, so what stays is an empty element that takes no
    // cell.
    row->base_type = tr.get_empty_type();
    new_children.push_back(row);
    return;
  }
  if (ComponentRc component = grid_element->enclosing_component.lock())
    component->optimized_elements.push_back({row, ElementWeak(grid_element)});
}

// A repeated row is one cell of the grid whose instances each hold the
// row's children; the strides say how many entries one instance takes.
void lower_repeated_row(GridBuilder& builder, const ElementRc& repeated) {
  // All children of the row share this one cell index, and the counter goes up by one at the end,
  // however many children there are.
  const std::size_t c = builder.counter;
  CreateLayoutItemResult row_item = create_layout_item(repeated, builder.diag);
  const ElementRc& row_root = repeater_component_of(*repeated)->root_element;
  const std::vector<ElementRc>& children = row_root->children;
  const std::size_t n = children.size();
  std::optional<Expression> horizontal_stride, vertical_stride, organized_stride;
  const bool has_repeated_child =
      std::any_of(children.begin(), children.end(), [](const ElementRc& child) { return child->repeated.has_value(); });
  // With a fixed number of children the strides are constants: three children take 2 * 3 = 6
  // coordinates per axis and 4 * 3 = 12 organised entries per instance. A repeater or conditional
  // among them makes the count known at run time alone, so the strides are read from the second
  // entry of the cell in each cache.
  if (!has_repeated_child) {
    horizontal_stride = number(static_cast<double>(2 * n));
    vertical_stride = number(static_cast<double>(2 * n));
    organized_stride = number(static_cast<double>(4 * n));
  } else {
    horizontal_stride = cache_access(builder.caches.horizontal, 2 * c + 1, std::nullopt, 1);
    vertical_stride = cache_access(builder.caches.vertical, 2 * c + 1, std::nullopt, 1);
    organized_stride = cache_access(builder.caches.organized, 4 * c + 1, std::nullopt, 1);
  }
  std::vector<RowChildTemplate> templates;
  // The number of cells before the current child, as an expression; empty for the first child.
  // With A, a repeater of three and B, the repeater's last instance gets 1 + 2 = 3 and B gets 1 +
  // 3 = 4.
  std::optional<Expression> running;
  for (const ElementRc& child : children) {
    CreateLayoutItemResult item = create_layout_item(child, builder.diag);
    auto cell = std::make_shared<GridLayoutCell>();
    cell->colspan_expr = cell_input(child, "colspan").span();
    cell->rowspan_expr = cell_input(child, "rowspan").span();
    child->grid_layout_cell = cell;
    // An instance of an inner repeater or conditional comes after the cells before its
    // repeater and after the instances before it.
    std::optional<Expression> inner = running;
    if (child->repeated && item.repeater_index)
      inner = inner ? binary(*inner, *item.repeater_index, U'+') : *item.repeater_index;
    // The child's place travels as the inner index. child_offset stays 0, leaving the helpers to
    // add the step from position to size or from col to row.
    CellContext context{row_item.repeater_index, std::move(inner), c, 0};
    set_coord_prop_from_cache(item.geometry_element, item.item.constraints.fixed_width,
                              item.item.constraints.fixed_height, builder.caches, context, horizontal_stride,
                              vertical_stride, builder.diag);
    // Empty inputs mean open positions, so both `col` and `row` of each child are bound to the
    // organised data.
    set_grid_rowcol_from_cache(item.geometry_element, builder.caches.organized, context, organized_stride, {}, {},
                               builder.diag);
    // What this child adds for those after it: 1 if plain, 1 or 0 by its condition if conditional,
    // the length of the model if repeated. It joins `running` last, as the child's own bindings
    // must not count it.
    Expression count = number(1);
    if (!child->repeated) {
      // Filled in place: GCC's optimiser reports the destruction of a whole
      // temporary record as a read of uninitialised memory.
      std::get<RowChildTemplate::Static>(templates.emplace_back().value).item = std::move(item.item);
    } else {
      const Expression& model = child->repeated->model;
      if (child->repeated->is_conditional_element) {
        count = Expression::Condition{model, number(1), number(0), std::nullopt};
      } else {
        Expression::FunctionCall length{{Callable::Builtin{BuiltinFunctionKind::ArrayLength}}, {}, std::nullopt};
        length.arguments.push_back(model);
        count = std::move(length);
      }
      templates.push_back(RowChildTemplate{RowChildTemplate::Repeated{std::move(item.item), child}});
    }
    running = running ? binary(std::move(*running), std::move(count), U'+') : std::move(count);
  }
  builder.counter = c + 1;
  auto cell = std::make_shared<GridLayoutCell>();
  // The row's own cell has no position or span expressions: it opens a new row and leaves the rest
  // to the child templates.
  cell->new_row = true;
  cell->child_items = std::move(templates);
  row_root->grid_layout_cell = cell;
  builder.grid.elems.push_back({std::move(cell), std::move(row_item.item)});
}

}  // namespace

// The common end for ordinary grid cells and dialog cells: creates the item, binds its geometry
// and open positions to the caches and appends the cell. The bound entries get their values from
// the expressions that bind_grid sets later.
void add_element_with_coord_as_expr(GridBuilder& builder, const ElementRc& element, bool new_row,
                                    const CellInput& row, const CellInput& col, const CellInput& rowspan,
                                    const CellInput& colspan) {
  CreateLayoutItemResult item = create_layout_item(element, builder.diag);
  CellContext context{item.repeater_index, std::nullopt, builder.counter, 0};
  std::optional<Expression> stride, organized_stride;
  // Each instance of a repeated element is one cell, so a step is two coordinates or four
  // organised entries, as for a repeated row with one child.
  if (item.repeater_index) {
    stride = number(2);
    organized_stride = number(4);
  }
  const ElementRc& target = item.geometry_element;
  set_coord_prop_from_cache(target, item.item.constraints.fixed_width, item.item.constraints.fixed_height,
                            builder.caches, context, stride, stride, builder.diag);
  set_grid_rowcol_from_cache(target, builder.caches.organized, context, organized_stride, row, col, builder.diag);
  auto cell = std::make_shared<GridLayoutCell>();
  cell->new_row = new_row;
  cell->col_expr = col.position();
  cell->row_expr = row.position();
  cell->colspan_expr = colspan.span();
  cell->rowspan_expr = rowspan.span();
  target->grid_layout_cell = cell;
  builder.grid.elems.push_back({std::move(cell), std::move(item.item)});
  // Must go up once per entry added to elems: the next cell computes its cache entries from it,
  // and a skipped or doubled step would make later cells read values of others.
  ++builder.counter;
}

// The organised data, both caches and both layout infos, in this order.
std::pair<GridCaches, std::pair<NamedReference, NamedReference>> create_grid_props(const ElementRc& element) {
  // Created without bindings, because cells need the references while they are lowered; the
  // expressions wait for the finished grid in bind_grid.
  NamedReference organized = create_new_prop(element, "layout-organized-data", Type::simple(TypeKind::ArrayOfU16));
  NamedReference horizontal = create_new_prop(element, "layout-cache-h", Type::simple(TypeKind::ArrayOfCoord));
  NamedReference vertical = create_new_prop(element, "layout-cache-v", Type::simple(TypeKind::ArrayOfCoord));
  NamedReference info_h = create_new_prop(element, "layoutinfo-h", layout_info_type());
  NamedReference info_v = create_new_prop(element, "layoutinfo-v", layout_info_type());
  return {GridCaches{std::move(horizontal), std::move(vertical), std::move(organized)},
          {std::move(info_h), std::move(info_v)}};
}

// Puts a copy of the grid into each of five expressions, so cells, geometry and roles must be
// complete at the call. The organised data is computed from the grid alone; the solved caches and
// the layout infos, one per axis, also read the organised data.
void bind_grid(const ElementRc& element, GridLayout grid, const GridCaches& caches, const NamedReference& info_h,
               const NamedReference& info_v) {
  const auto location = element->to_source_location();
  element->set_binding(caches.organized.name(), structural_binding(Expression::OrganizeGridLayout{grid}, location));
  for (Orientation orientation : {Orientation::Horizontal, Orientation::Vertical}) {
    const NamedReference& cache = orientation == Orientation::Horizontal ? caches.horizontal : caches.vertical;
    element->set_binding(cache.name(),
                         structural_binding(Expression::SolveGridLayout{caches.organized, grid, orientation}, location));
  }
  for (Orientation orientation : {Orientation::Horizontal, Orientation::Vertical}) {
    const NamedReference& info = orientation == Orientation::Horizontal ? info_h : info_v;
    element->set_binding(
        info.name(),
        structural_binding(Expression::ComputeGridLayoutInfo{caches.organized, grid, orientation, std::nullopt},
                           location));
  }
  element->layout_info_prop = std::pair{info_h, info_v};
  store_layout_in_debug_info(element, Layout{std::move(grid)});
}

// Rebuilds the children in one pass: the cells of a Row take its place, while a repeated row or an
// ordinary child stays and takes one cell. The caches are created before the loop and bound after
// it, once all cells are known.
void lower_grid_layout(const ElementRc& grid_element, const i_tarno_compiler::TypeRegister& tr,
                       BuildDiagnostics& diag) {
  GridLayout grid;
  grid.geometry = LayoutGeometry::make(grid_element);
  const auto [caches, infos] = create_grid_props(grid_element);
  const auto& [info_h, info_v] = infos;
  GridBuilder builder{grid, caches, {}, 0, diag};
  std::vector<ElementRc> children = std::move(grid_element->children);
  grid_element->children.clear();
  std::vector<ElementRc> new_children;
  // Set when a Row has ended, so that the next direct child opens a new row: after a Row with A
  // and B, the children C and D get a break before C and none before D.
  bool pending_new_row = false;
  for (const ElementRc& child : children) {
    // A repeated Row sits behind its component, so the test looks at the component's root instead
    // of the child.
    if (child->repeated && child->base_type.is(ElementTypeKind::Component) && child->base_type.as_component() &&
        is_row(*child->base_type.as_component()->root_element)) {
      lower_repeated_row(builder, child);
      new_children.push_back(child);
      pending_new_row = true;
    } else if (!child->repeated && is_row(*child)) {
      lower_grid_row(builder, grid_element, child, new_children, tr);
      pending_new_row = true;
    } else {
      add_element(builder, child, pending_new_row);
      new_children.push_back(child);
      pending_new_row = false;
    }
  }
  grid_element->children = std::move(new_children);
  // Valid once the loop has seen all cells. A grid with literals throughout leaves `all` empty,
  // which gives false, as runtime values do.
  grid.uses_auto = builder.numbering.all == Numbering::Auto;
  bind_grid(grid_element, std::move(grid), caches, info_h, info_v);
}

}  // namespace i_tarno_compiler::passes
