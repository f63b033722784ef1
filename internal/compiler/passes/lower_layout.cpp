// Layout lowering: the walk, the placement checks, layout items and the
// bindings that read the caches, and each kind of layout.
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
#include "compiler/builtin_structs.h"
#include "compiler/native_class.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/expression_builders.h"

namespace i_tarno_compiler::passes::lower_layout {

namespace {

using expression_builders::binary;
using expression_builders::number;
using expression_builders::reference;
using diagnostics::BuildDiagnostics;
using expression_tree::BindingExpression;
using expression_tree::Expression;
using expression_tree::through_debug_hook;
using expression_types::Orientation;
using langtype::Type;
using langtype::TypeKind;
using namedreference::NamedReference;
using object_tree::ComponentRc;
using object_tree::Element;
using object_tree::ElementRc;
// The layouts the pass lowers, by the name of their builtin. The walk hands
// each element its parent's kind.
enum class LayoutKind { None, Grid, Dialog, Horizontal, Vertical, Flexbox, Row };

constexpr std::array<std::pair<std::string_view, LayoutKind>, 6> kLayoutNames = {{{"GridLayout", LayoutKind::Grid},
                                                                                 {"Dialog", LayoutKind::Dialog},
                                                                                 {"HorizontalLayout", LayoutKind::Horizontal},
                                                                                 {"VerticalLayout", LayoutKind::Vertical},
                                                                                 {"FlexboxLayout", LayoutKind::Flexbox},
                                                                                 {"Row", LayoutKind::Row}}};

// The kind of the element's base type when that base is a builtin layout.
LayoutKind layout_kind(const Element& element) {
  if (!element.base_type.is(element_type::ElementTypeKind::Builtin) || !element.base_type.as_builtin())
    return LayoutKind::None;
  const std::string_view name = element.base_type.as_builtin()->name;
  for (const auto& [known, kind] : kLayoutNames)
    if (name == known) return kind;
  return LayoutKind::None;
}

Type layout_info_type() { return Type::structure(builtin_structs::get(langtype::BuiltinStruct::LayoutInfo)); }

// A binding the pass makes from the structure of the layout.
BindingExpression structural_binding(Expression expression, std::optional<diagnostics::SourceLocation> span) {
  BindingExpression binding(std::move(expression));
  binding.span = std::move(span);
  binding.priority = 0;
  return binding;
}

const ComponentRc& repeater_component_of(const Element& element) {
  if (!element.base_type.is(element_type::ElementTypeKind::Component) || !element.base_type.as_component())
    i_tarno_common::internal_error("a repeated element should be a component because of the repeater_component pass");
  return element.base_type.as_component();
}

// ---------------------------------------------------------------------------
// The walks before the lowering

// A preferred size in percent means "fill the parent"; only 100% says so.
bool check_preferred_size_100(const ElementRc& element, std::string_view name, BuildDiagnostics& diag) {
  const BindingExpression* binding = element->binding(name);
  if (!binding || binding->expression.ty().kind() != TypeKind::Percent) return false;
  const auto* literal = through_debug_hook(binding->expression).as<Expression::NumberLiteral>();
  if (!literal || literal->value != 100)
    diag.push_error(fmt::format("{} must either be a length, or the literal '100%'", name), *binding);
  element->take_binding_including_synthetic(name);
  return true;
}

void mark_fill_parent(const ElementRc& element, BuildDiagnostics& diag) {
  if (check_preferred_size_100(element, "preferred-width", diag)) element->default_fill_parent.first = true;
  if (check_preferred_size_100(element, "preferred-height", diag)) element->default_fill_parent.second = true;
  if (element->repeated) return;
  if (const Element* root = object_tree::base_root(*element)) {
    element->default_fill_parent.first |= root->default_fill_parent.first;
    element->default_fill_parent.second |= root->default_fill_parent.second;
  }
}

// Whether the element's height is a literal length, which the horizontal
// layout info of a flexbox may then be computed at.
bool uses_own_height(const ElementRc& element) {
  if (ComponentRc component = element->enclosing_component.lock();
      component && component->root_element == element && component->used && !component->parent_element())
    return false;
  bool result = false;
  object_tree::walk_inheritance_chain(*element, false, [&](const Element& link) {
    const BindingExpression* height = link.binding("height");
    if (!height || !height->has_binding()) return false;
    const auto* literal = through_debug_hook(height->expression).as<Expression::NumberLiteral>();
    result = literal && literal->unit != Unit::Percent;
    return true;
  });
  return result;
}

// ---------------------------------------------------------------------------
// Placement checks

// The bindings that only a layout parent, or a layout itself, gives a meaning.
enum class PlacedProperty { GridCell, BoxItem, DialogChild, Padding };

constexpr std::array<std::pair<std::string_view, PlacedProperty>, 12> kPlacedProperties = {{
    {"col", PlacedProperty::GridCell},
    {"row", PlacedProperty::GridCell},
    {"colspan", PlacedProperty::GridCell},
    {"rowspan", PlacedProperty::GridCell},
    {"layout-order", PlacedProperty::BoxItem},
    {"cross-axis-self-alignment", PlacedProperty::BoxItem},
    {"dialog-button-role", PlacedProperty::DialogChild},
    {"padding", PlacedProperty::Padding},
    {"padding-top", PlacedProperty::Padding},
    {"padding-left", PlacedProperty::Padding},
    {"padding-right", PlacedProperty::Padding},
    {"padding-bottom", PlacedProperty::Padding},
}};

std::optional<PlacedProperty> placed_property(std::string_view name) {
  for (const auto& [known, kind] : kPlacedProperties)
    if (name == known) return kind;
  return std::nullopt;
}

void check_placement(const ElementRc& element, LayoutKind parent, LayoutKind own, BuildDiagnostics& diag) {
  const bool in_grid = parent == LayoutKind::Row || parent == LayoutKind::Grid;
  const bool in_box =
      parent == LayoutKind::Horizontal || parent == LayoutKind::Vertical || parent == LayoutKind::Flexbox;
  const bool in_dialog = parent == LayoutKind::Dialog;
  std::optional<bool> inherits_layout;
  for (const auto& [name, binding] : element->bindings) {
    if (const auto* hook = binding.expression.as<Expression::DebugHook>(); hook && hook->synthetic) continue;
    const std::optional<PlacedProperty> placed = placed_property(name);
    if (!placed) continue;
    switch (*placed) {
      case PlacedProperty::GridCell:
        if (!in_grid) diag.push_error(fmt::format("{} used outside of a GridLayout's cell", name), binding);
        break;
      case PlacedProperty::BoxItem:
        if (!in_box)
          diag.push_error(
              fmt::format("{} used outside of a FlexboxLayout, HorizontalLayout, or VerticalLayout", name), binding);
        break;
      case PlacedProperty::DialogChild:
        if (!in_dialog) diag.push_error(fmt::format("{} used outside of a Dialog's direct child", name), binding);
        break;
      case PlacedProperty::Padding:
        if (own != LayoutKind::None) break;
        if (!inherits_layout) inherits_layout = check_inherits_layout(*element);
        if (!*inherits_layout) diag.push_warning(fmt::format("{} only has effect on layout elements", name), binding);
        break;
    }
  }
}

// The lowered layout becomes an empty item that keeps its former properties
// declared, so that bindings and references to them stay valid.
void finish_layout(const ElementRc& element, const typeregister::TypeRegister& tr) {
  element_type::ElementType former = element->base_type;
  element->base_type = tr.get_empty_type();
  element->default_fill_parent = {true, true};
  for (auto& [name, type] : former.property_list()) {
    if (element->base_type.lookup_property(name, element_type::PropertyLookupMode::ByKey).is_valid()) continue;
    if (element->property_declarations.contains(name)) continue;
    object_tree::PropertyDeclaration declaration;
    declaration.property_type = std::move(type);
    element->property_declarations.emplace(name, std::move(declaration));
  }
}

void store_layout_in_debug_info(const ElementRc& element, const layout::Layout& described) {
  for (object_tree::ElementDebugInfo& info : element->debug) info.layout = described;
}

// ---------------------------------------------------------------------------
// Box layouts

struct AxisNames {
  std::string_view main_position;
  std::string_view main_size;
  std::string_view cross_position;
  std::string_view cross_size;
};

AxisNames axis_names(Orientation orientation) {
  if (orientation == Orientation::Horizontal) return {"x", "width", "y", "height"};
  return {"y", "height", "x", "width"};
}

Expression cache_access(const NamedReference& cache, std::size_t index,
                        const std::optional<Expression>& repeater_index, std::size_t entries_per_item) {
  Expression::LayoutCacheAccess access{cache, index, std::nullopt, entries_per_item};
  if (repeater_index) access.repeater_index = Box<Expression>(*repeater_index);
  return access;
}

// A cross-axis constraint as a size: a percentage is of the available size.
Expression clamped_constraint(const Expression& available, const NamedReference& constraint) {
  if (constraint.ty().kind() != TypeKind::Percent) return reference(constraint);
  return binary(binary(available, reference(constraint), U'*'), number(100), U'/');
}

Expression clamp_cross_stretch_size(Expression available, const layout::LayoutItem& item, Orientation orientation) {
  const layout::LayoutConstraints& c = item.constraints;
  const bool horizontal = orientation == Orientation::Horizontal;
  const std::optional<NamedReference>& max = horizontal ? c.max_height : c.max_width;
  const std::optional<NamedReference>& min = horizontal ? c.min_height : c.min_width;
  Expression value = available;
  if (max)
    value = builtin_macros::min_max_expression(std::move(value), clamped_constraint(available, *max),
                                               expression_tree::MinMaxOp::Min);
  if (min)
    value = builtin_macros::min_max_expression(std::move(value), clamped_constraint(available, *min),
                                               expression_tree::MinMaxOp::Max);
  return value;
}

// ---------------------------------------------------------------------------
// Grid layouts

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
  std::optional<Expression> repeater_index;
  std::optional<Expression> inner_index;
  std::size_t index = 0;
  std::size_t child_offset = 0;
};

struct GridBuilder {
  layout::GridLayout& grid;
  const GridCaches& caches;
  NumberingState numbering;
  std::size_t counter = 0;
  BuildDiagnostics& diag;
};

// The element whose binding of `name` the cell uses: its own, else that of
// a repeated element's component root.
const Element* value_holder(const ElementRc& element, std::string_view name) {
  const BindingExpression* own = element->binding(name);
  if (own && own->has_binding()) return element.get();
  if (element->repeated && element->base_type.is(element_type::ElementTypeKind::Component) &&
      element->base_type.as_component())
    return element->base_type.as_component()->root_element.get();
  return element.get();
}

struct ReadValue {
  Numbering all = Numbering::Auto;
  Numbering own = Numbering::Auto;
};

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
  if (const auto* unary = expression->as<Expression::UnaryOp>(); unary && unary->op == U'-') {
    const auto* operand = through_debug_hook(*unary->sub).as<Expression::NumberLiteral>();
    if (operand && operand->unit == Unit::None) not_positive();
    return Numbering::Literal;
  }
  if (const auto* literal = expression->as<Expression::NumberLiteral>(); literal && literal->unit == Unit::None) {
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
std::optional<diagnostics::DiagnosticLevel> check_numbering(NumberingState& state, const ReadValue& value) {
  std::optional<diagnostics::DiagnosticLevel> conflict;
  if (value.all != Numbering::Literal) {
    if (state.all && *state.all != value.all)
      conflict = state.own && *state.own != value.own ? diagnostics::DiagnosticLevel::Error
                                                       : diagnostics::DiagnosticLevel::Warning;
    else if (!state.all)
      state.all = value.all;
  }
  if (value.own != Numbering::Literal && !state.own) state.own = value.own;
  return conflict;
}

void report_numbering(const ElementRc& element, std::string_view name, diagnostics::DiagnosticLevel level,
                      BuildDiagnostics& diag) {
  std::string message =
      fmt::format("Cannot mix auto-numbering and runtime expressions for the '{}' property", name);
  if (level == diagnostics::DiagnosticLevel::Warning)
    message += ". This was accepted by previous versions of Tarno, but may become an error in the future";
  const Element* holder = value_holder(element, name);
  diagnostics::SourceLocation location = element->to_source_location();
  if (const BindingExpression* binding = holder->binding(name); binding && binding->span) location = *binding->span;
  diag.push_diagnostic({std::move(message), std::move(location), level});
}

// A reference to the cell property, on the element that holds the bindings.
CellInput cell_input(const ElementRc& element, std::string_view name) {
  std::optional<NamedReference> found = layout::binding_reference(element, name);
  if (!found) return {};
  ElementRc owner = found->element();
  if (owner->repeated && owner->base_type.is(element_type::ElementTypeKind::Component) &&
      owner->base_type.as_component())
    return {NamedReference::make(owner->base_type.as_component()->root_element, name), std::nullopt};
  return {std::move(found), std::nullopt};
}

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

void add_element_with_coord_as_expr(GridBuilder& builder, const ElementRc& element, bool new_row,
                                    const CellInput& row, const CellInput& col, const CellInput& rowspan,
                                    const CellInput& colspan) {
  CreateLayoutItemResult item = create_layout_item(element, builder.diag);
  CellContext context{item.repeater_index, std::nullopt, builder.counter, 0};
  std::optional<Expression> stride, organized_stride;
  if (item.repeater_index) {
    stride = number(2);
    organized_stride = number(4);
  }
  const ElementRc& target = item.geometry_element;
  set_coord_prop_from_cache(target, item.item.constraints.fixed_width, item.item.constraints.fixed_height,
                            builder.caches, context, stride, stride, builder.diag);
  set_grid_rowcol_from_cache(target, builder.caches.organized, context, organized_stride, row, col, builder.diag);
  auto cell = std::make_shared<layout::GridLayoutCell>();
  cell->new_row = new_row;
  cell->col_expr = col.position();
  cell->row_expr = row.position();
  cell->colspan_expr = colspan.span();
  cell->rowspan_expr = rowspan.span();
  target->grid_layout_cell = cell;
  builder.grid.elems.push_back({std::move(cell), std::move(item.item)});
  ++builder.counter;
}

void add_element(GridBuilder& builder, const ElementRc& element, bool new_row) {
  const ReadValue row = read_value(element, "row", builder.diag);
  const ReadValue col = read_value(element, "col", builder.diag);
  read_value(element, "rowspan", builder.diag);
  read_value(element, "colspan", builder.diag);
  const auto row_conflict = check_numbering(builder.numbering, row);
  const auto col_conflict = check_numbering(builder.numbering, col);
  using diagnostics::DiagnosticLevel;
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
void lower_row(GridBuilder& builder, const ElementRc& grid_element, const ElementRc& row,
               std::vector<ElementRc>& new_children, const typeregister::TypeRegister& tr) {
  std::vector<ElementRc> cells = std::move(row->children);
  row->children.clear();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const ElementRc& cell = cells[i];
    if (const BindingExpression* bound = cell->binding("row"))
      builder.diag.push_warning(
          "The 'row' property cannot be used for elements inside a Row. This was accepted by previous versions of "
          "Tarno, but may become an error in the future",
          *bound);
    add_element(builder, cell, i == 0);
    new_children.push_back(cell);
  }
  if (row->lowering_flags.has_popup_child) {
    row->base_type = tr.get_empty_type();
    new_children.push_back(row);
    return;
  }
  if (ComponentRc component = grid_element->enclosing_component.lock())
    component->optimized_elements.push_back({row, object_tree::ElementWeak(grid_element)});
}

// A repeated row is one cell of the grid whose instances each hold the
// row's children; the strides say how many entries one instance takes.
void lower_repeated_row(GridBuilder& builder, const ElementRc& repeated) {
  const std::size_t c = builder.counter;
  CreateLayoutItemResult row_item = create_layout_item(repeated, builder.diag);
  const ElementRc& row_root = repeater_component_of(*repeated)->root_element;
  const std::vector<ElementRc>& children = row_root->children;
  const std::size_t n = children.size();
  std::optional<Expression> horizontal_stride, vertical_stride, organized_stride;
  const bool has_repeated_child =
      std::any_of(children.begin(), children.end(), [](const ElementRc& child) { return child->repeated.has_value(); });
  if (!has_repeated_child) {
    horizontal_stride = number(static_cast<double>(2 * n));
    vertical_stride = number(static_cast<double>(2 * n));
    organized_stride = number(static_cast<double>(4 * n));
  } else {
    horizontal_stride = cache_access(builder.caches.horizontal, 2 * c + 1, std::nullopt, 1);
    vertical_stride = cache_access(builder.caches.vertical, 2 * c + 1, std::nullopt, 1);
    organized_stride = cache_access(builder.caches.organized, 4 * c + 1, std::nullopt, 1);
  }
  std::vector<layout::RowChildTemplate> templates;
  std::optional<Expression> running;
  for (const ElementRc& child : children) {
    CreateLayoutItemResult item = create_layout_item(child, builder.diag);
    auto cell = std::make_shared<layout::GridLayoutCell>();
    cell->colspan_expr = cell_input(child, "colspan").span();
    cell->rowspan_expr = cell_input(child, "rowspan").span();
    child->grid_layout_cell = cell;
    CellContext context{row_item.repeater_index, running, c, 0};
    set_coord_prop_from_cache(item.geometry_element, item.item.constraints.fixed_width,
                              item.item.constraints.fixed_height, builder.caches, context, horizontal_stride,
                              vertical_stride, builder.diag);
    set_grid_rowcol_from_cache(item.geometry_element, builder.caches.organized, context, organized_stride, {}, {},
                               builder.diag);
    Expression count = number(1);
    if (!child->repeated) {
      // Filled in place: GCC's optimiser reports the destruction of a whole
      // temporary record as a read of uninitialised memory.
      std::get<layout::RowChildTemplate::Static>(templates.emplace_back().value).item = std::move(item.item);
    } else {
      const Expression& model = child->repeated->model;
      if (child->repeated->is_conditional_element) {
        count = Expression::Condition{model, number(1), number(0), std::nullopt};
      } else {
        Expression::FunctionCall length{
            {expression_tree::Callable::Builtin{expression_tree::BuiltinFunctionKind::ArrayLength}}, {}, std::nullopt};
        length.arguments.push_back(model);
        count = std::move(length);
      }
      templates.push_back(layout::RowChildTemplate{layout::RowChildTemplate::Repeated{std::move(item.item), child}});
    }
    running = running ? binary(std::move(*running), std::move(count), U'+') : std::move(count);
  }
  builder.counter = c + 1;
  auto cell = std::make_shared<layout::GridLayoutCell>();
  cell->new_row = true;
  cell->child_items = std::move(templates);
  row_root->grid_layout_cell = cell;
  builder.grid.elems.push_back({std::move(cell), std::move(row_item.item)});
}

// The organised data, both caches and both layout infos, in this order.
std::pair<GridCaches, std::pair<NamedReference, NamedReference>> create_grid_props(const ElementRc& element) {
  NamedReference organized =
      layout::create_new_prop(element, "layout-organized-data", Type::simple(TypeKind::ArrayOfU16));
  NamedReference horizontal = layout::create_new_prop(element, "layout-cache-h", Type::simple(TypeKind::ArrayOfCoord));
  NamedReference vertical = layout::create_new_prop(element, "layout-cache-v", Type::simple(TypeKind::ArrayOfCoord));
  NamedReference info_h = layout::create_new_prop(element, "layoutinfo-h", layout_info_type());
  NamedReference info_v = layout::create_new_prop(element, "layoutinfo-v", layout_info_type());
  return {GridCaches{std::move(horizontal), std::move(vertical), std::move(organized)},
          {std::move(info_h), std::move(info_v)}};
}

void bind_grid(const ElementRc& element, layout::GridLayout grid, const GridCaches& caches,
               const NamedReference& info_h, const NamedReference& info_v) {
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
  store_layout_in_debug_info(element, layout::Layout{std::move(grid)});
}

void lower_grid_layout(const ElementRc& grid_element, const typeregister::TypeRegister& tr, BuildDiagnostics& diag) {
  layout::GridLayout grid;
  grid.geometry = layout::LayoutGeometry::make(grid_element);
  const auto [caches, infos] = create_grid_props(grid_element);
  const auto& [info_h, info_v] = infos;
  GridBuilder builder{grid, caches, {}, 0, diag};
  std::vector<ElementRc> children = std::move(grid_element->children);
  grid_element->children.clear();
  std::vector<ElementRc> new_children;
  bool pending_new_row = false;
  for (const ElementRc& child : children) {
    if (child->repeated && child->base_type.is(element_type::ElementTypeKind::Component) &&
        child->base_type.as_component() && is_row(*child->base_type.as_component()->root_element)) {
      lower_repeated_row(builder, child);
      new_children.push_back(child);
      pending_new_row = true;
    } else if (!child->repeated && is_row(*child)) {
      lower_row(builder, grid_element, child, new_children, tr);
      pending_new_row = true;
    } else {
      add_element(builder, child, pending_new_row);
      new_children.push_back(child);
      pending_new_row = false;
    }
  }
  grid_element->children = std::move(new_children);
  grid.uses_auto = builder.numbering.all == Numbering::Auto;
  bind_grid(grid_element, std::move(grid), caches, info_h, info_v);
}

// ---------------------------------------------------------------------------
// Dialogs

std::string_view role_of_kind(std::string_view kind) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kRoles = {{{"ok", "accept"},
                                                                                          {"cancel", "reject"},
                                                                                          {"apply", "apply"},
                                                                                          {"close", "reject"},
                                                                                          {"reset", "reset"},
                                                                                          {"help", "help"},
                                                                                          {"yes", "accept"},
                                                                                          {"no", "reject"},
                                                                                          {"abort", "reject"},
                                                                                          {"retry", "accept"},
                                                                                          {"ignore", "accept"}}};
  for (const auto& [known, role] : kRoles)
    if (known == kind) return role;
  i_tarno_common::internal_error(fmt::format("a standard button of unknown kind '{}'", kind));
}

CellInput literal_input(std::size_t value) {
  return {std::nullopt, static_cast<std::uint16_t>(std::min<std::size_t>(value, 65535))};
}

// The button's "clicked" becomes "{kind}-clicked" of the Dialog, for the
// code that uses the dialog as a component.
void reexport_clicked(const ElementRc& dialog, const ElementRc& button, std::string_view kind) {
  const element_type::PropertyLookupResult clicked =
      button->lookup_property("clicked", element_type::PropertyLookupMode::ByKey);
  if (!clicked.property_type.is(TypeKind::Callback)) return;
  if (auto found = button->bindings.find("clicked");
      found != button->bindings.end() && !through_debug_hook(found->second.expression).is<Expression::Invalid>())
    return;
  const std::string name = fmt::format("{}-clicked", kind);
  if (dialog->property_declarations.contains(name)) return;
  object_tree::PropertyDeclaration declaration;
  declaration.property_type = clicked.property_type;
  declaration.alias = NamedReference::make(button, "clicked");
  declaration.exposed_in_api = true;
  declaration.visibility = element_type::PropertyVisibility::InOut;
  dialog->property_declarations.emplace(name, std::move(declaration));
}

void lower_dialog_layout(const ElementRc& dialog, const ComponentRc& style_metrics, BuildDiagnostics& diag) {
  layout::GridLayout grid;
  grid.uses_auto = true;
  grid.geometry = layout::LayoutGeometry::make(dialog);
  if (style_metrics && style_metrics->root_element) {
    const ElementRc& metrics = style_metrics->root_element;
    layout::Padding& padding = grid.geometry.padding;
    for (auto* side : {&padding.left, &padding.right, &padding.top, &padding.bottom})
      if (!*side) *side = NamedReference::make(metrics, "layout-padding");
    layout::Spacing& spacing = grid.geometry.spacing;
    for (auto* axis : {&spacing.horizontal, &spacing.vertical})
      if (!*axis) *axis = NamedReference::make(metrics, "layout-spacing");
  }
  const auto [caches, infos] = create_grid_props(dialog);
  const auto& [info_h, info_v] = infos;
  GridBuilder builder{grid, caches, {}, 0, diag};
  std::vector<ElementRc> children = std::move(dialog->children);
  dialog->children.clear();
  std::vector<std::string> roles;
  std::vector<std::size_t> seen_kinds;
  ElementRc content;
  const ComponentRc component = dialog->enclosing_component.lock();
  const bool is_root = component && component->root_element == dialog;
  auto place_button = [&](const ElementRc& button) {
    add_element_with_coord_as_expr(builder, button, false, literal_input(1), literal_input(roles.size()),
                                   literal_input(1), literal_input(1));
  };
  for (const ElementRc& child : children) {
    const bool standard = is_standard_button(*child);
    std::optional<BindingExpression> role = child->take_binding_including_synthetic("dialog-button-role");
    if (role && !(role->expression.is<Expression::DebugHook>() &&
                  role->expression.as<Expression::DebugHook>()->synthetic)) {
      if (const auto* value = through_debug_hook(role->expression).as<Expression::EnumerationValue>()) {
        roles.emplace_back(value->value.to_string());
        if (value->value.value == 0)
          diag.push_error("The `dialog-button-role` cannot be set explicitly to none", *role);
      } else {
        diag.push_error("The `dialog-button-role` property must be known at compile-time", *role);
      }
      if (standard)
        diag.push_warning(
            "'dialog-button-role' overrides the role that a 'StandardButton' gets from its 'kind': remove it, or use "
            "a 'Button' for a custom role",
            *role);
      place_button(child);
      continue;
    }
    if (standard) {
      const BindingExpression* kind = child->binding("kind");
      if (!kind) {
        diag.push_error("The `kind` property of the StandardButton in a Dialog must be set", *child);
      } else if (const auto* value = through_debug_hook(kind->expression).as<Expression::EnumerationValue>()) {
        const std::string_view name = value->value.to_string();
        roles.emplace_back(role_of_kind(name));
        if (std::find(seen_kinds.begin(), seen_kinds.end(), value->value.value) != seen_kinds.end()) {
          diag.push_error("Duplicated `kind`: There are two StandardButton in this Dialog with the same kind", *kind);
        } else {
          seen_kinds.push_back(value->value.value);
          if (is_root) reexport_clicked(dialog, child, name);
        }
      } else {
        diag.push_error("The `kind` property of the StandardButton in a Dialog must be known at compile-time", *kind);
      }
      place_button(child);
      continue;
    }
    if (content)
      diag.push_error("A Dialog can have only one child element that is not a StandardButton", *child);
    else
      content = child;
  }
  dialog->children = std::move(children);
  if (content)
    add_element_with_coord_as_expr(builder, content, false, literal_input(0), literal_input(0), literal_input(1),
                                   literal_input(roles.size() + 1));
  else
    diag.push_error("A Dialog must have a single child element that is not StandardButton", *dialog);
  grid.dialog_button_roles = std::move(roles);
  bind_grid(dialog, std::move(grid), caches, info_h, info_v);
}

// The surface's own size stays free: its fixed value moves into a new
// property that everything reading the size reads instead.
void adjust_window_layout(const ComponentRc& component, std::string_view size) {
  const ElementRc& root = component->root_element;
  const NamedReference fixed = layout::create_new_prop(root, fmt::format("fixed-{}", size),
                                                       Type::simple(TypeKind::LogicalLength));
  if (std::optional<BindingExpression> taken = root->take_binding_including_synthetic(size)) {
    const auto* hook = taken->expression.as<Expression::DebugHook>();
    if (!(hook && hook->synthetic)) root->bindings.insert_or_assign(fixed.name(), std::move(*taken));
  }
  if (auto analysis = root->property_analysis.find(size); analysis != root->property_analysis.end()) {
    object_tree::PropertyAnalysis record = analysis->second;
    root->property_analysis.erase(analysis);
    root->property_analysis.insert_or_assign(fixed.name(), record);
  }
  root->bindings.insert_or_assign(std::string(size), BindingExpression(reference(fixed)));
  const NamedReference old = NamedReference::make(root, size);
  object_tree::visit_all_named_references_dyn(component, [&](NamedReference& found) {
    if (found == old) found = fixed;
  });
}

void check_fixed_size(const ComponentRc& component) {
  if (!component || !component->root_element) return;
  if (component->root_constraints.fixed_height) adjust_window_layout(component, "height");
  if (component->root_constraints.fixed_width) adjust_window_layout(component, "width");
}

}  // namespace

bool check_inherits_layout(const Element& element) {
  if (!element.base_type.is(element_type::ElementTypeKind::Component)) return false;
  return object_tree::walk_inheritance_chain(element, false, [&](const Element& link) {
    if (&link == &element) return false;
    for (const object_tree::ElementDebugInfo& info : link.debug)
      if (info.layout) return true;
    return false;
  });
}

CreateLayoutItemResult create_layout_item(const ElementRc& element, BuildDiagnostics& diag) {
  // The percentage is kept as the minimum, which the maximum follows.
  auto fix_percent_size = [](const ElementRc& target, std::string_view size) {
    const BindingExpression* bound = target->binding(size);
    if (!bound || bound->expression.ty().kind() != TypeKind::Percent) return;
    const std::string min_name = fmt::format("min-{}", size);
    const std::string max_name = fmt::format("max-{}", size);
    std::optional<BindingExpression> taken = target->take_binding_including_synthetic(size);
    if (!taken) i_tarno_common::internal_error("the percentage size binding vanished");
    BindingExpression max_binding(reference(target, min_name));
    max_binding.span = taken->span;
    max_binding.priority = taken->priority;
    target->set_binding(max_name, std::move(max_binding));
    target->set_binding(min_name, std::move(*taken));
    for (const std::string& name : {min_name, max_name}) {
      if (target->property_declarations.contains(name)) continue;
      object_tree::PropertyDeclaration declaration;
      declaration.property_type = Type::simple(TypeKind::Percent);
      target->property_declarations.emplace(name, std::move(declaration));
    }
  };
  fix_percent_size(element, "width");
  fix_percent_size(element, "height");
  element->child_of_layout = true;
  CreateLayoutItemResult result;
  result.geometry_element = element;
  if (element->repeated) {
    const ComponentRc& component = repeater_component_of(*element);
    const ElementRc& root = component->root_element;
    fix_percent_size(root, "width");
    fix_percent_size(root, "height");
    component->root_constraints =
        layout::LayoutConstraints::build(root, diag, diagnostics::DiagnosticLevel::Error, false);
    root->child_of_layout = true;
    if (element->repeated->is_conditional_element)
      result.repeater_index = number(0);
    else
      result.repeater_index = Expression::RepeaterIndexReference{object_tree::ElementWeak(element)};
    result.geometry_element = root;
  }
  const ElementRc& geometry = result.geometry_element;
  result.item.constraints = layout::LayoutConstraints::build(geometry, diag, diagnostics::DiagnosticLevel::Error, false);
  result.item.cross_axis_self_alignment = layout::binding_reference(geometry, "cross-axis-self-alignment");
  result.item.layout_order = layout::binding_reference(geometry, "layout-order");
  result.item.element = element;
  return result;
}

void insert_cache_prop_binding(Expression expression, const ElementRc& element, std::string_view name,
                               const NamedReference& cache, BuildDiagnostics& diag) {
  ElementRc owner = cache.try_element();
  if (!owner) i_tarno_common::internal_error(fmt::format("{}: NamedReference to a dead element", cache.name()));
  std::optional<BindingExpression> replaced =
      element->set_binding(std::string(name), structural_binding(std::move(expression), owner->to_source_location()));
  // An entry without value or link held nothing the layout overrides.
  if (replaced && replaced->has_binding()) {
    std::string message = fmt::format(
        "The property '{}' cannot be set for elements placed in this layout, because the layout is already setting it",
        name);
    if (replaced->span)
      diag.push_error(std::move(message), *replaced->span);
    else
      diag.push_diagnostic({std::move(message), {}, diagnostics::DiagnosticLevel::Error});
  }
}

void check_cross_axis_alignment_not_auto(const ElementRc& element, BuildDiagnostics& diag) {
  const BindingExpression* binding = element->binding("cross-axis-alignment");
  if (!binding) return;
  const auto* value = through_debug_hook(binding->expression).as<Expression::EnumerationValue>();
  if (value && value->value.to_string() == "auto")
    diag.push_error(
        "cross-axis-alignment cannot be set to 'auto', which is only valid for cross-axis-self-alignment; the "
        "default is 'stretch'",
        *binding);
}

Expression size_minus_padding(const ElementRc& element, std::string_view size,
                              const std::optional<NamedReference>& start, const std::optional<NamedReference>& end) {
  Expression value = reference(element, size);
  if (start) value = binary(std::move(value), reference(*start), U'-');
  if (end) value = binary(std::move(value), reference(*end), U'-');
  return value;
}

void lower_box_layout(const ElementRc& layout_element, BuildDiagnostics& diag, Orientation orientation) {
  check_cross_axis_alignment_not_auto(layout_element, diag);
  layout::BoxLayout box;
  box.orientation = orientation;
  box.geometry = layout::LayoutGeometry::make(layout_element);
  box.cross_alignment = layout::binding_reference(layout_element, "cross-axis-alignment");
  const NamedReference info_v = layout::create_new_prop(layout_element, "layoutinfo-v", layout_info_type());
  const NamedReference info_h = layout::create_new_prop(layout_element, "layoutinfo-h", layout_info_type());

  std::vector<ElementRc> children = std::move(layout_element->children);
  layout_element->children.clear();
  std::vector<CreateLayoutItemResult> items;
  items.reserve(children.size());
  bool needs_ortho = box.cross_alignment.has_value();
  for (const ElementRc& child : children) {
    CreateLayoutItemResult item = create_layout_item(child, diag);
    if (item.repeater_index) item.geometry_element->lowering_flags.repeated_box_orientation = orientation;
    needs_ortho |= item.item.cross_axis_self_alignment.has_value();
    items.push_back(std::move(item));
  }
  std::optional<NamedReference> ortho;
  if (needs_ortho) ortho = layout::create_new_prop(layout_element, "layout-cache-ortho", Type::simple(TypeKind::ArrayOfCoord));
  const NamedReference cache = layout::create_new_prop(layout_element, "layout-cache", Type::simple(TypeKind::ArrayOfCoord));

  const AxisNames names = axis_names(orientation);
  const bool horizontal = orientation == Orientation::Horizontal;
  const std::optional<NamedReference>& cross_start =
      horizontal ? box.geometry.padding.top : box.geometry.padding.left;
  const std::optional<NamedReference>& cross_end =
      horizontal ? box.geometry.padding.bottom : box.geometry.padding.right;
  std::optional<Expression> cross_position;
  std::optional<Expression> available_cross;
  if (!ortho) {
    if (cross_start) cross_position = reference(*cross_start);
    available_cross = size_minus_padding(layout_element, names.cross_size, cross_start, cross_end);
  }

  for (std::size_t i = 0; i < items.size(); ++i) {
    CreateLayoutItemResult& item = items[i];
    const ElementRc& target = item.geometry_element;
    const layout::LayoutConstraints& c = item.item.constraints;
    const bool main_fixed = horizontal ? c.fixed_width : c.fixed_height;
    const bool cross_fixed = horizontal ? c.fixed_height : c.fixed_width;
    insert_cache_prop_binding(cache_access(cache, 2 * i, item.repeater_index, 2), target, names.main_position, cache,
                              diag);
    if (!main_fixed)
      insert_cache_prop_binding(cache_access(cache, 2 * i + 1, item.repeater_index, 2), target, names.main_size,
                                cache, diag);
    if (ortho) {
      insert_cache_prop_binding(cache_access(*ortho, 2 * i, item.repeater_index, 2), target, names.cross_position,
                                *ortho, diag);
      if (!cross_fixed)
        insert_cache_prop_binding(cache_access(*ortho, 2 * i + 1, item.repeater_index, 2), target, names.cross_size,
                                  *ortho, diag);
    } else {
      bool stretch = true;
      if (const BindingExpression* position = target->binding(names.cross_position);
          position && position->has_binding()) {
        if (cross_fixed) {
          stretch = false;
        } else {
          diag.push_warning(
              fmt::format("The layout stretches the '{0}' of this element, so '{1}' can move it past the edge, "
                          "consider setting its '{0}' too, or using the layout's 'padding' or 'cross-axis-alignment'",
                          names.cross_size, names.cross_position),
              *position);
        }
      } else {
        if (cross_position) target->set_binding(std::string(names.cross_position), BindingExpression(*cross_position));
        stretch = !cross_fixed;
      }
      if (stretch)
        target->set_binding(std::string(names.cross_size),
                            BindingExpression(clamp_cross_stretch_size(*available_cross, item.item, orientation)));
    }
    box.elems.push_back(std::move(item.item));
  }
  layout_element->children = std::move(children);

  const auto location = layout_element->to_source_location();
  const Orientation other = horizontal ? Orientation::Vertical : Orientation::Horizontal;
  layout_element->set_binding(cache.name(), structural_binding(Expression::SolveBoxLayout{box, orientation}, location));
  if (ortho)
    layout_element->set_binding(ortho->name(), structural_binding(Expression::SolveBoxLayout{box, other}, location));
  layout_element->set_binding(
      info_h.name(),
      structural_binding(Expression::ComputeBoxLayoutInfo{box, Orientation::Horizontal, std::nullopt}, location));
  layout_element->set_binding(
      info_v.name(),
      structural_binding(Expression::ComputeBoxLayoutInfo{box, Orientation::Vertical, std::nullopt}, location));
  layout_element->layout_info_prop = std::pair{info_h, info_v};
  store_layout_in_debug_info(layout_element, layout::Layout{std::move(box)});
}

void lower_flexbox_layout(const ElementRc& layout_element, BuildDiagnostics& diag) {
  check_cross_axis_alignment_not_auto(layout_element, diag);
  layout::FlexboxLayout flexbox;
  flexbox.direction = layout::binding_reference(layout_element, "flex-direction");
  flexbox.cross_axis_line_alignment = layout::binding_reference(layout_element, "cross-axis-line-alignment");
  flexbox.cross_axis_alignment = layout::binding_reference(layout_element, "cross-axis-alignment");
  flexbox.flex_wrap = layout::binding_reference(layout_element, "flex-wrap");
  flexbox.geometry = layout::LayoutGeometry::make(layout_element);
  const NamedReference cache =
      layout::create_new_prop(layout_element, "layout-cache", Type::simple(TypeKind::ArrayOfCoord));
  const NamedReference info_v = layout::create_new_prop(layout_element, "layoutinfo-v", layout_info_type());
  const NamedReference info_h = layout::create_new_prop(layout_element, "layoutinfo-h", layout_info_type());

  std::vector<ElementRc> children = std::move(layout_element->children);
  layout_element->children.clear();
  for (std::size_t i = 0; i < children.size(); ++i) {
    CreateLayoutItemResult item = create_layout_item(children[i], diag);
    const ElementRc& target = item.geometry_element;
    target->lowering_flags.is_flexbox_item = true;
    auto bind = [&](std::string_view name, std::size_t entry) {
      insert_cache_prop_binding(cache_access(cache, 4 * i + entry, item.repeater_index, 4), target, name, cache,
                                diag);
    };
    bind("x", 0);
    bind("y", 1);
    if (!item.item.constraints.fixed_width) bind("width", 2);
    if (!item.item.constraints.fixed_height) bind("height", 3);
    flexbox.elems.push_back(std::move(item.item));
  }
  layout_element->children = std::move(children);

  const auto location = layout_element->to_source_location();
  layout_element->set_binding(cache.name(), structural_binding(Expression::SolveFlexboxLayout{flexbox}, location));
  layout_element->set_binding(
      info_h.name(),
      structural_binding(Expression::ComputeFlexboxLayoutInfo{flexbox, Orientation::Horizontal, std::nullopt}, location));
  layout_element->set_binding(
      info_v.name(),
      structural_binding(Expression::ComputeFlexboxLayoutInfo{flexbox, Orientation::Vertical, std::nullopt}, location));
  const ComponentRc component = layout_element->enclosing_component.lock();
  const bool is_root = component && component->root_element == layout_element;
  if (flexbox.axis_relation(Orientation::Horizontal) != layout::AxisRelation::MainAxis &&
      (is_root || layout_element->layout_info_h_uses_own_height) && flexbox.geometry.rect.height_reference) {
    const NamedReference own_height =
        layout::create_new_prop(layout_element, "layoutinfo-h-at-own-height", layout_info_type());
    Expression::ComputeFlexboxLayoutInfo info{flexbox, Orientation::Horizontal,
                                              Box<Expression>(reference(*flexbox.geometry.rect.height_reference))};
    layout_element->set_binding(own_height.name(), structural_binding(std::move(info), location));
    layout_element->layout_info_h_at_own_height = own_height;
  }
  layout_element->layout_info_prop = std::pair{info_h, info_v};
  store_layout_in_debug_info(layout_element, layout::Layout{std::move(flexbox)});
}

namespace {

// Lowers `element` when it is a layout; gives the kind its children are
// placed by.
LayoutKind lower_element_layout(const ElementRc& element, const typeregister::TypeRegister& tr,
                                const ComponentRc& style_metrics, LayoutKind parent_layout, BuildDiagnostics& diag) {
  const LayoutKind own = layout_kind(*element);
  check_placement(element, parent_layout, own, diag);
  switch (own) {
    case LayoutKind::None:
    case LayoutKind::Row:
      return own;
    case LayoutKind::Horizontal:
    case LayoutKind::Vertical:
      lower_box_layout(element, diag, own == LayoutKind::Horizontal ? Orientation::Horizontal : Orientation::Vertical);
      finish_layout(element, tr);
      return own;
    case LayoutKind::Dialog:
      lower_dialog_layout(element, style_metrics, diag);
      return own;
    case LayoutKind::Grid:
      lower_grid_layout(element, tr, diag);
      finish_layout(element, tr);
      return own;
    case LayoutKind::Flexbox:
      lower_flexbox_layout(element, diag);
      finish_layout(element, tr);
      return own;
  }
  i_tarno_common::internal_error("an unknown layout kind");
}

}  // namespace

void lower_layouts(const ComponentRc& component, const typeregister::TypeRegister& tr,
                   const ComponentRc& style_metrics, BuildDiagnostics& diag) {
  // One walk does both: the fill marks take only the preferred sizes, and
  // the height an element's own-height rule reads is never one of them.
  object_tree::recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    mark_fill_parent(element, diag);
    element->layout_info_h_uses_own_height = uses_own_height(element);
    return 0;
  });
  component->root_constraints =
      layout::LayoutConstraints::build(component->root_element, diag, diagnostics::DiagnosticLevel::Error, false);
  object_tree::recurse_elem_including_sub_components<LayoutKind>(
      component, LayoutKind::None, [&](const ElementRc& element, const LayoutKind& parent_layout) {
        ComponentRc enclosing = element->enclosing_component.lock();
        if (enclosing && enclosing->root_element == element)
          for (const object_tree::PopupWindow& popup : enclosing->popup_windows)
            popup.component->root_constraints = layout::LayoutConstraints::build(
                popup.component->root_element, diag, diagnostics::DiagnosticLevel::Warning, false);
        return lower_element_layout(element, tr, style_metrics, parent_layout, diag);
      });
}

}  // namespace i_tarno_compiler::passes::lower_layout

namespace i_tarno_compiler::passes::lower_layout {

bool is_standard_button(const Element& element) {
  const Type kind = element.lookup_property_type("kind", element_type::PropertyLookupMode::ByKey);
  return kind.is(TypeKind::Enumeration) && kind.enumeration_record().name == "StandardButtonKind";
}

void check_window_layout(const ComponentRc& component) { check_fixed_size(component); }

void check_popup_layout(const ComponentRc& component) {
  for (const object_tree::PopupWindow& popup : component->popup_windows) check_fixed_size(popup.component);
}

}  // namespace i_tarno_compiler::passes::lower_layout

namespace i_tarno_compiler::passes::lower_layout {

namespace {

Expression width_parameter() {
  return Expression::FunctionParameterReference{0, Type::simple(TypeKind::LogicalLength)};
}

// The element's own width-dependent vertical layout info, else its base's.
std::optional<NamedReference> width_dependent_info(const ElementRc& element) {
  if (element->layout_info_v_with_constraint) return element->layout_info_v_with_constraint;
  if (auto inherited = element->inherited_layout_info_v_with_constraint())
    return NamedReference::make(element, inherited->name());
  return std::nullopt;
}

Expression call_with_width(const NamedReference& function) {
  Expression::FunctionCall call{{expression_tree::Callable::Function{function}}, {}, std::nullopt};
  call.arguments.push_back(width_parameter());
  return call;
}

std::string_view constraint_field(std::string_view name) {
  if (name == "min-height") return "min";
  if (name == "max-height") return "max";
  if (name == "preferred-height") return "preferred";
  if (name == "vertical-stretch") return "stretch";
  return {};
}

// The vertical layout info of a body, computed for the width parameter.
// A constraint bound to an expression is inlined once per body: a reference
// met again stays a reference, so bindings that read each other end.
void rewrite_layoutinfo_v_for_constraint(Expression& body) {
  std::set<std::pair<const Element*, std::string>> inlined;
  expression_tree::visit_recursive_mut(body, [&](Expression& expression) {
    if (auto* info = expression.as<Expression::ComputeBoxLayoutInfo>()) {
      if (info->orientation == Orientation::Vertical) info->cross_axis_size = Box<Expression>(width_parameter());
      return;
    }
    if (auto* info = expression.as<Expression::ComputeGridLayoutInfo>()) {
      if (info->orientation == Orientation::Vertical) info->cross_axis_size = Box<Expression>(width_parameter());
      return;
    }
    if (auto* info = expression.as<Expression::ComputeFlexboxLayoutInfo>()) {
      if (info->orientation == Orientation::Vertical) info->cross_axis_size = Box<Expression>(width_parameter());
      return;
    }
    if (auto* call = expression.as<Expression::FunctionCall>()) {
      const auto* builtin = std::get_if<expression_tree::Callable::Builtin>(&call->function.value);
      if (!builtin || builtin->function.kind != expression_tree::BuiltinFunctionKind::ImplicitLayoutInfo ||
          builtin->function.orientation != Orientation::Vertical || call->arguments.empty())
        return;
      const auto* target = call->arguments.front().as<Expression::ElementReference>();
      ElementRc element = target ? target->element.lock() : nullptr;
      if (!element) return;
      if (auto function = width_dependent_info(element)) {
        expression = call_with_width(*function);
      } else if (element->is_builtin_height_for_width() && call->arguments.size() > 1) {
        call->arguments[1] = width_parameter();
      }
      return;
    }
    auto* read = expression.as<Expression::PropertyReference>();
    if (!read) return;
    ElementRc element = read->reference.try_element();
    if (!element) return;
    const std::string_view name = read->reference.name();
    if (std::string_view field = constraint_field(name); !field.empty()) {
      if (auto function = width_dependent_info(element)) {
        expression = Expression::StructFieldAccess{call_with_width(*function), std::string(field)};
        return;
      }
      const BindingExpression* bound = element->binding(name);
      if (bound && !bound->expression.is<Expression::PropertyReference>() &&
          inlined.emplace(element.get(), name).second)
        expression = Expression(bound->expression);
      return;
    }
    if (element->layout_info_prop && name == element->layout_info_prop->second.name())
      if (auto function = width_dependent_info(element)) expression = call_with_width(*function);
  });
}

bool declares_flexbox_with_vertical_cross_axis(const Element& element) {
  if (element.debug.empty() || !element.debug.front().layout) return false;
  const auto* flexbox = std::get_if<layout::FlexboxLayout>(&element.debug.front().layout->value);
  return flexbox && flexbox->axis_relation(Orientation::Vertical) != layout::AxisRelation::MainAxis;
}

// Gives the element its width-dependent vertical layout info when it needs
// one; `depends` says whether its children or repeated component do.
bool finish_height_for_width(const ElementRc& element, bool depends) {
  depends = depends || element->is_builtin_height_for_width() || declares_flexbox_with_vertical_cross_axis(*element);
  if (const Element* root = object_tree::base_root(*element); root && root->layout_info_v_with_constraint)
    depends = true;
  if (element->layout_info_v_with_constraint || !depends || !element->layout_info_prop) return depends;
  const BindingExpression* vertical = element->binding(element->layout_info_prop->second.name());
  if (!vertical) return depends;
  Expression body = vertical->expression;
  diagnostics::SourceLocation location = vertical->span ? *vertical->span : element->to_source_location();
  rewrite_layoutinfo_v_for_constraint(body);
  layout::synthesize_layoutinfo_v_with_constraint_on(element, std::move(body), location);
  return depends;
}

}  // namespace

bool synthesize_layoutinfo_v_with_constraint(const ElementRc& root) {
  // Children first, then a repeated element's component; trees are as deep as
  // the source nests them, hence the stack. The children are read in place:
  // finishing an element adds to its members only.
  struct Frame {
    ElementRc element;
    std::size_t next = 0;
    bool depends = false;
    bool entered_component = false;
  };
  std::vector<Frame> stack;
  stack.push_back({root});
  bool result = false;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.element->children.size()) {
      ElementRc child = top.element->children[top.next++];
      stack.push_back({std::move(child)});
      continue;
    }
    if (!top.entered_component) {
      top.entered_component = true;
      if (top.element->repeated && top.element->base_type.is(element_type::ElementTypeKind::Component) &&
          top.element->base_type.as_component()) {
        ElementRc component_root = top.element->base_type.as_component()->root_element;
        stack.push_back({std::move(component_root)});
        continue;
      }
    }
    const bool depends = finish_height_for_width(top.element, top.depends);
    stack.pop_back();
    if (stack.empty())
      result = depends;
    else
      stack.back().depends = stack.back().depends || depends;
  }
  return result;
}

}  // namespace i_tarno_compiler::passes::lower_layout

namespace i_tarno_compiler::passes::lower_layout {

namespace {

struct SingleCell {
  NameKey name;
  layout::BoxLayout layout;
};

// Replaces what a binding computes, keeping a debug hook around it.
void replace_expression(BindingExpression& binding, Expression value) {
  if (auto* hook = binding.expression.as<Expression::DebugHook>())
    *hook->expression = std::move(value);
  else
    binding.expression = std::move(value);
}

BindingExpression& own_binding(const ElementRc& element, std::string_view name) {
  BindingExpression* binding = element->binding_mut(name);
  if (!binding)
    i_tarno_common::internal_error(fmt::format("the layout set no '{}' on its only child", name));
  return *binding;
}

std::optional<Expression> child_layout_info(const ElementRc& child, Orientation orientation) {
  if (const auto& info = child->layout_info_prop) {
    if (orientation == Orientation::Vertical) return reference(info->second);
    if (child->layout_info_h_at_own_height && child->layout_info_h_uses_own_height)
      return reference(*child->layout_info_h_at_own_height);
    return reference(info->first);
  }
  return layout::implicit_layout_info_call(child, orientation, false, std::nullopt);
}

// One field of the cell's layout info: its constraint, else the field of the
// child's information where that can be read at compile time.
std::optional<Expression> single_cell_box_layout(const std::optional<Expression>& info,
                                                 const std::optional<NamedReference>& constraint,
                                                 std::string_view field) {
  if (constraint) return reference(*constraint);
  if (!info) return std::nullopt;
  if (info->is<Expression::PropertyReference>()) return Expression::StructFieldAccess{*info, std::string(field)};
  if (const auto* literal = info->as<Expression::Struct>()) {
    auto found = literal->values.find(std::string(field));
    if (found != literal->values.end()) return found->second;
  }
  return std::nullopt;
}

struct InfoSource {
  bool is_reference = false;
  std::optional<std::map<std::string, Expression>> fields;
};

std::optional<Expression> single_cell_layout_info_binding(const InfoSource& source, bool& local_used,
                                                          const Type& info_type, std::string_view field) {
  if (source.is_reference) {
    local_used = true;
    return Expression::StructFieldAccess{Expression::ReadLocalVariable{"cell_layout_info", info_type},
                                         std::string(field)};
  }
  if (source.fields) {
    auto found = source.fields->find(std::string(field));
    if (found != source.fields->end()) return found->second;
  }
  return std::nullopt;
}

struct AxisConstraints {
  const std::optional<NamedReference>* min;
  const std::optional<NamedReference>* max;
  const std::optional<NamedReference>* preferred;
  const std::optional<NamedReference>* stretch;
  bool fixed;
};

AxisConstraints axis_constraints(const layout::LayoutConstraints& c, Orientation orientation) {
  if (orientation == Orientation::Horizontal)
    return {&c.min_width, &c.max_width, &c.preferred_width, &c.horizontal_stretch, c.fixed_width};
  return {&c.min_height, &c.max_height, &c.preferred_height, &c.vertical_stretch, c.fixed_height};
}

bool is_percent(const std::optional<NamedReference>& reference) {
  return reference && reference->ty().kind() == TypeKind::Percent;
}

// (stretch, factor) of the alignment, or none when it is not a constant the
// cell can be placed by.
std::optional<std::pair<bool, double>> alignment_factor(const std::optional<NamedReference>& alignment) {
  if (!alignment) return std::pair{true, 0.0};
  const ElementRc owner = alignment->element();
  if (auto analysis = owner->property_analysis.find(alignment->name());
      analysis != owner->property_analysis.end() && (analysis->second.is_set || analysis->second.is_set_in_derived))
    return std::nullopt;
  const BindingExpression* binding = owner->binding(alignment->name());
  if (!binding || !binding->two_way_bindings.empty()) return std::nullopt;
  const auto* value = through_debug_hook(binding->expression).as<Expression::EnumerationValue>();
  if (!value) return std::nullopt;
  const std::string_view name = value->value.to_string();
  if (name == "stretch") return std::pair{true, 0.0};
  if (name == "start" || name == "space-between") return std::pair{false, 0.0};
  if (name == "center" || name == "space-around" || name == "space-evenly") return std::pair{false, 0.5};
  if (name == "end") return std::pair{false, 1.0};
  return std::nullopt;
}

Expression min_of(Expression a, Expression b) {
  return builtin_macros::min_max_expression(std::move(a), std::move(b), expression_tree::MinMaxOp::Min);
}
Expression max_of(Expression a, Expression b) {
  return builtin_macros::min_max_expression(std::move(a), std::move(b), expression_tree::MinMaxOp::Max);
}

void rewrite_cell_layout_info(const ElementRc& layout_element, const SingleCell& cell, const ElementRc& child,
                              Orientation orientation, bool stretch) {
  const layout::LayoutItem& item = cell.layout.elems.front();
  const NamedReference& target =
      orientation == Orientation::Horizontal ? layout_element->layout_info_prop->first
                                             : layout_element->layout_info_prop->second;
  const AxisConstraints c = axis_constraints(item.constraints, orientation);
  const std::optional<Expression> info = child_layout_info(child, orientation);
  InfoSource source;
  if (info && info->is<Expression::PropertyReference>()) source.is_reference = true;
  if (info && info->is<Expression::Struct>()) source.fields = info->as<Expression::Struct>()->values;
  const Type info_type = layout_info_type();
  bool local_used = false;
  auto field = [&](const std::optional<NamedReference>& constraint, std::string_view name) -> std::optional<Expression> {
    if (c.fixed) return Expression::ReadLocalVariable{"cell_size", Type::simple(TypeKind::LogicalLength)};
    if (constraint && !is_percent(constraint)) return reference(*constraint);
    return single_cell_layout_info_binding(source, local_used, info_type, name);
  };
  std::optional<Expression> m = field(*c.min, "min");
  std::optional<Expression> big_m = field(*c.max, "max");
  std::optional<Expression> p = field(*c.preferred, "preferred");
  if (!m || !big_m || !p) return;
  std::optional<Expression> s;
  if (*c.stretch)
    s = reference(**c.stretch);
  else
    s = single_cell_layout_info_binding(source, local_used, info_type, "stretch");
  if (!s) {
    auto builtin = child->builtin_type();
    const std::string_view name = builtin ? std::string_view(builtin->name) : std::string_view();
    if (name != "Text" && name != "Image" && name != "TextInput" && name != "StyledText") return;
    s = number(0);
  }
  const bool horizontal = orientation == Orientation::Horizontal;
  const std::optional<NamedReference>& start =
      horizontal ? cell.layout.geometry.padding.left : cell.layout.geometry.padding.top;
  const std::optional<NamedReference>& end =
      horizontal ? cell.layout.geometry.padding.right : cell.layout.geometry.padding.bottom;
  std::optional<Expression> padding;
  if (start && end)
    padding = binary(reference(*start), reference(*end), U'+');
  else if (start)
    padding = reference(*start);
  else if (end)
    padding = reference(*end);
  auto plus_padding = [&](Expression value) {
    if (!padding) return value;
    return binary(std::move(value), Expression::ReadLocalVariable{"layout_padding", Type::simple(TypeKind::LogicalLength)},
                  U'+');
  };
  Expression::Struct result{builtin_structs::get(langtype::BuiltinStruct::LayoutInfo), {}};
  result.values.emplace("min", plus_padding(*m));
  if (orientation == cell.layout.orientation) {
    result.values.emplace("max", stretch ? max_of(plus_padding(*big_m), plus_padding(*m))
                                         : number(3.4028234663852886e38, Unit::Px));
    result.values.emplace("preferred", plus_padding(max_of(min_of(*p, *big_m), *m)));
  } else {
    result.values.emplace("max", plus_padding(max_of(*big_m, *m)));
    result.values.emplace("preferred", plus_padding(max_of(min_of(*p, max_of(*big_m, *m)), *m)));
  }
  result.values.emplace("min_percent", number(0));
  result.values.emplace("max_percent", number(100));
  result.values.emplace("stretch", std::move(*s));
  Expression::CodeBlock block;
  if (source.is_reference && local_used)
    block.statements.emplace_back(Expression::StoreLocalVariable{"cell_layout_info", *info});
  if (c.fixed)
    block.statements.emplace_back(
        Expression::StoreLocalVariable{"cell_size", reference(child, horizontal ? "width" : "height")});
  if (padding) block.statements.emplace_back(Expression::StoreLocalVariable{"layout_padding", std::move(*padding)});
  Expression value = std::move(result);
  if (!block.statements.empty()) {
    block.statements.push_back(std::move(value));
    value = std::move(block);
  }
  const ElementRc owner = target.element();
  if (BindingExpression* binding = owner->binding_mut(target.name())) replace_expression(*binding, std::move(value));
}

void optimize_single_cell(const ElementRc& layout_element, const SingleCell& cell) {
  const layout::LayoutItem& item = cell.layout.elems.front();
  const ElementRc& child = item.element;
  if (!child || child->repeated) return;
  const std::optional<std::pair<bool, double>> alignment = alignment_factor(cell.layout.geometry.alignment);
  if (!alignment) return;
  const auto [stretch, factor] = *alignment;
  const Orientation o = cell.layout.orientation;
  const AxisConstraints c = axis_constraints(item.constraints, o);
  if (is_percent(*c.min) || is_percent(*c.max) || is_percent(*c.preferred)) return;
  std::optional<Expression> preferred, min, max;
  if (!c.fixed) {
    const std::optional<Expression> info = child_layout_info(child, o);
    if (!stretch) {
      preferred = single_cell_box_layout(info, *c.preferred, "preferred");
      if (!preferred) return;
    }
    min = single_cell_box_layout(info, *c.min, "min");
    max = single_cell_box_layout(info, *c.max, "max");
    if (!min || !max) return;
  }
  const AxisNames names = axis_names(o);
  const bool horizontal = o == Orientation::Horizontal;
  const std::optional<NamedReference>& start =
      horizontal ? cell.layout.geometry.padding.left : cell.layout.geometry.padding.top;
  const std::optional<NamedReference>& end =
      horizontal ? cell.layout.geometry.padding.right : cell.layout.geometry.padding.bottom;
  Expression position = start ? reference(*start) : number(0, Unit::Px);
  if (factor != 0) {
    Expression free_space = max_of(number(0, Unit::Px),
                                   binary(size_minus_padding(layout_element, names.main_size, start, end),
                                          reference(child, names.main_size), U'-'));
    position = binary(std::move(position), binary(std::move(free_space), number(factor), U'*'), U'+');
  }
  replace_expression(own_binding(child, names.main_position), std::move(position));
  if (!c.fixed) {
    Expression size = size_minus_padding(layout_element, names.main_size, start, end);
    if (preferred) size = min_of(std::move(size), std::move(*preferred));
    size = min_of(std::move(size), std::move(*max));
    size = max_of(std::move(size), std::move(*min));
    replace_expression(own_binding(child, names.main_size), std::move(size));
  }
  layout_element->take_binding_including_synthetic(cell.name);
  layout_element->property_declarations.erase(cell.name);
  if (!layout_element->layout_info_prop) return;
  for (Orientation orientation : {Orientation::Horizontal, Orientation::Vertical})
    rewrite_cell_layout_info(layout_element, cell, child, orientation, stretch);
}

}  // namespace

void mark_repeated_cells_child_of_layout(const ComponentRc& component) {
  // A layout places elements of the tree it is in, so a tree without a
  // repeated element has nothing to mark and its expressions are not walked.
  bool any_repeated = false;
  object_tree::recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    any_repeated = any_repeated || element->repeated;
    return 0;
  });
  if (!any_repeated) return;
  object_tree::visit_all_expressions_dyn(component, [](Expression& expression, object_tree::TypeCallable) {
    layout::mark_repeated_cells_child_of_layout(expression);
  });
}

void optimize_single_cell_layouts(const ComponentRc& component) {
  object_tree::recurse_elem_including_sub_components<int>(component, 0, [](const ElementRc& element, const int&) {
    std::vector<SingleCell> cells;
    for (const auto& [name, binding] : element->bindings) {
      if (const auto* hook = binding.expression.as<Expression::DebugHook>(); hook && hook->synthetic) continue;
      const auto* solve = through_debug_hook(binding.expression).as<Expression::SolveBoxLayout>();
      if (!solve || solve->orientation != solve->layout->orientation || solve->layout->elems.size() != 1) continue;
      cells.push_back({name, *solve->layout});
    }
    for (const SingleCell& cell : cells) optimize_single_cell(element, cell);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes::lower_layout
