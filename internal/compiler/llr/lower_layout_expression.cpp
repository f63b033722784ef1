/*
 * Turns box, grid and flexbox layouts of the element tree into low-level expressions that call
 * runtime layout functions, either to report a layout's size limits or to solve it. Each kind
 * follows one path: gather a record per cell, add padding, spacing and alignment, build the call
 * and wrap it. Without repeated cells the records form a literal array. With one, the call reads
 * locals by name and a surrounding `With...` node is given the same names, so the gathering and
 * wrapping helpers must agree on them. Cells whose height follows their width also need a width
 * for their vertical record.
 */
#include "compiler/llr/lower_layout_expression.h"

#include <algorithm>
#include <map>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/element_type.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::llr {

using i_tarno_common::internal_error;
using L = llr::Expression;
using T = i_tarno_compiler::Expression;

namespace {

// The largest finite 32-bit float: an unbounded size.
constexpr double kUnbounded = 3.4028234663852886e38;

Type struct_type(BuiltinStruct structure) { return Type::structure(get(structure)); }
Type array_of(BuiltinStruct structure) { return Type::array(struct_type(structure)); }
Type int_type() { return Type::simple(TypeKind::Int32); }
Type length_type() { return Type::simple(TypeKind::LogicalLength); }

L local(std::string name, Type type) { return L::ReadLocalVariable{std::move(name), std::move(type)}; }
L number(double value) { return L::NumberLiteral{value}; }
L layout_property(const NamedReference& reference, const ExpressionLoweringCtx& ctx) {
  return L::PropertyReference{ctx.map_property_reference(reference)};
}
// An unset property becomes the literal 0, so a layout without, say, a left padding still fills
// that field and the record stays complete.
L property_or_zero(const std::optional<NamedReference>& reference, const ExpressionLoweringCtx& ctx) {
  return reference ? layout_property(*reference, ctx) : number(0);
}
// The value is held as its index in the enumeration, so callers that pass a bare 0 or 1 depend on
// the order in which the enumeration lists its values.
L enum_value(BuiltinEnum which, std::size_t index) {
  return L::EnumerationValue{{index, builtin_types().enumeration(which)}};
}
L enum_default(BuiltinEnum which) { return enum_value(which, builtin_types().enumeration(which)->default_value); }
// The fallback is the enumeration's own `default_value` from the type register, so an unset
// alignment follows the register and not a constant repeated here.
L property_or_default(const std::optional<NamedReference>& reference, BuiltinEnum which,
                      const ExpressionLoweringCtx& ctx) {
  return reference ? layout_property(*reference, ctx) : enum_default(which);
}
L slice(Type element, std::vector<L> values) {
  return L::Array{std::move(element), std::move(values), llr::ArrayOutput::Slice};
}
// The node keeps the function's name, the stated return type and the arguments in the order given.
// Changing that order at a call site changes what the function receives.
L extra_call(ExtraBuiltinFunction function, Type return_type, std::vector<L> arguments) {
  return L::ExtraBuiltinFunctionCall{std::move(return_type), std::string(llr::extra_builtin_function_name(function)),
                                     std::move(arguments)};
}
// With repeated cells this reads a local that the wrapper around the call must bind under the same
// name. Without them no wrapper is made, so an empty array literal takes the place and the call
// keeps the same number of arguments.
L int_array_variable(const char* name, bool repeated) {
  return repeated ? local(name, Type::array(int_type())) : slice(int_type(), {});
}
// Horizontal is passed as index 0 and vertical as index 1, which ties this to the order of the
// values in `BuiltinEnum::Orientation`.
L orientation_value(Orientation orientation) {
  return enum_value(BuiltinEnum::Orientation, orientation == Orientation::Horizontal ? 0 : 1);
}
// The `=` operator here compares; writing a local is a separate `StoreLocalVariable` node.
L equals(L lhs, L rhs) { return L::BinaryExpression{std::move(lhs), std::move(rhs), U'='}; }

// These three build nodes of the source tree (`T`), not lowered ones (`L`). They serve where a
// width must still pass through tree helpers such as `subtract_padding`; the result goes through
// `lower_expression` later.
T tree_property(const NamedReference& reference) { return T::PropertyReference{reference}; }
T tree_field(T base, std::string name) { return T::StructFieldAccess{std::move(base), std::move(name)}; }
T tree_local(std::string name, Type type) { return T::ReadLocalVariable{std::move(name), std::move(type)}; }

Orientation other(Orientation orientation) {
  return orientation == Orientation::Horizontal ? Orientation::Vertical : Orientation::Horizontal;
}

// Hands back a reference into `geometry`, so the result is valid only as long as the layout it
// came from.
const std::optional<NamedReference>& size_property(const LayoutGeometry& geometry, Orientation orientation) {
  return orientation == Orientation::Horizontal ? geometry.rect.width_reference : geometry.rect.height_reference;
}

const std::optional<NamedReference>& preferred_property(const LayoutConstraints& constraints, Orientation orientation) {
  return orientation == Orientation::Horizontal ? constraints.preferred_width : constraints.preferred_height;
}

// The root of the component a repeater instantiates.
const ElementRc& repeated_root(const ElementRc& element) {
  // The layout info of a repeated cell is declared on the root of its component, not on the
  // element in the layout. A repeated element with any other base type has no such root, so
  // lowering stops.
  if (!element->base_type.is(ElementTypeKind::Component)) {
    internal_error("should be a component because of the repeater_component pass");
  }
  return element->base_type.as_component()->root_element;
}

// The repeater a repeated cell became; `not_repeated` words the stop when
// the mapping holds something else (a bare stop without it).
llr::RepeatedElementIdx repeater_index_of(const ElementRc& element, const ExpressionLoweringCtx& ctx,
                                          const char* not_repeated = nullptr) {
  // The lookup goes by the element's address in the mapping of the component being lowered, so
  // `element` must belong to that component. An element without an entry stops lowering.
  const auto& mapping = ctx.scope.mapping->element_mapping;
  auto found = mapping.find(element.get());
  if (found == mapping.end()) absent_value();
  // An entry alone is not enough: the element must have been lowered as a repeater, since the
  // wrappers address its instances by this index.
  const auto* repeated = std::get_if<LoweredElement::Repeated>(&found->second.value);
  if (repeated == nullptr) internal_error(not_repeated != nullptr ? not_repeated : "explicit panic");
  return repeated->repeated_index;
}

// Unwraps an expression that the caller cannot go on without; an empty one stops lowering instead
// of yielding a node with nothing in it.
T required(std::optional<T> expression) {
  if (!expression) absent_value();
  return std::move(*expression);
}

using Restrictions = std::vector<std::pair<NamedReference, std::string_view>>;

// `base`'s fields, but for those the restrictions (the last of a name) and
// then `fixed_size` replace. Each field is made once, as it is kept: most
// are read from `base`, and a replaced read would be built only to go.
L override_layout_info(L base, const ExpressionLoweringCtx& ctx, const Restrictions& restrictions,
                       const std::optional<NamedReference>& fixed_size) {
  // The result is a block of two steps: store `base` in the local `layout_info`, then build a new
  // structure from it. Storing first means `base` is evaluated once, although several fields read
  // it.
  auto layout_info = get(BuiltinStruct::LayoutInfo);
  auto layout_info_type = Type::structure(layout_info);
  // One read of the local, copied for each field: a copy is cheaper than
  // making its name again.
  const L read_local = local("layout_info", layout_info_type);
  llr::StructFields values;
  values.reserve(layout_info->fields.size());
  std::size_t matched = 0;
  // Each field picks its source in turn. With a restriction on `min` and no fixed size, `min`
  // reads the restricting property, while `max`, `preferred` and the others read the local. The
  // walk follows the structure's own field order, which `append_in_order` relies on.
  for (const auto& [field, type] : layout_info->fields) {
    const NamedReference* replacement = nullptr;
    // There is no early exit: a later restriction on the same field replaces an earlier one, and
    // both must be counted in `matched` for the check below to hold.
    for (const auto& [reference, name] : restrictions) {
      if (name != field) continue;
      replacement = &reference;
      ++matched;
    }
    // Tested after the restrictions so that the fixed size wins for `preferred` even if a
    // restriction names that field too.
    if (fixed_size && field == "preferred") replacement = &*fixed_size;
    if (replacement != nullptr) {
      values.append_in_order(field, layout_property(*replacement, ctx));
    } else {
      values.append_in_order(field, L::StructFieldAccess{read_local, field});
    }
  }
  // Each restriction matches one field, so the two counts are equal unless a name is no field of
  // the structure. Such a restriction would otherwise vanish from the result without notice.
  if (matched != restrictions.size()) internal_error("a layout restriction names no field of LayoutInfo");
  std::vector<L> block;
  // The store has to come first in the block, because the structure after it reads the local by
  // name.
  block.emplace_back(L::StoreLocalVariable{"layout_info", std::move(base)});
  block.emplace_back(L::Struct{layout_info, std::move(values)});
  return L::CodeBlock{std::move(block)};
}

// A `LayoutInfo` whose fields are read from the local `name`, except those
// `replaced` gives.
L layout_info_from(const std::string& name, std::map<std::string, L> replaced) {
  // The caller must already have stored a `LayoutInfo` under `name`. Unlike
  // `override_layout_info`, a key in `replaced` that names no field is dropped silently, so
  // callers must spell field names exactly.
  auto layout_info = get(BuiltinStruct::LayoutInfo);
  auto layout_info_type = Type::structure(layout_info);
  llr::StructFields values;
  values.reserve(layout_info->fields.size());
  for (const auto& [field, type] : layout_info->fields) {
    auto own = replaced.find(field);
    values.emplace(field, own != replaced.end() ? std::move(own->second)
                                                : L(L::StructFieldAccess{local(name, layout_info_type), field}));
  }
  return L::Struct{layout_info, std::move(values)};
}

// Moves an optional expression into the boxed form the nodes hold, keeping an empty one empty.
std::optional<Box<L>> boxed(std::optional<L> expression) {
  if (!expression) return std::nullopt;
  return Box<L>(std::move(*expression));
}

using LayoutElements = std::vector<std::variant<L, LayoutRepeatedElement>>;

// `core` must read its records from the local `cells` when `elements` is set, as arranged by
// `box_layout_data` and `grid_layout_cell_constraints`. The `indices` and `steps` names must
// likewise match the locals the core reads.
L with_layout_item_info(std::optional<LayoutElements> elements, std::optional<std::string> indices,
                        std::optional<std::string> steps, Orientation orientation, std::optional<L> cross_size,
                        L core) {
  // No repeated cell means the records are already literals inside `core`. It is returned
  // unwrapped, and the index names and cross size are dropped, so callers can pass them without
  // testing first.
  if (!elements) return core;
  return L::WithLayoutItemInfo{"cells",          std::move(indices), std::move(steps), std::move(*elements),
                               orientation,      boxed(std::move(cross_size)), std::move(core)};
}

// ---------------------------------------------------------------------------
// Flexbox

struct LoweredFlexboxData {
  // Set only if at least one cell is repeated. In that case the two cell members and `flex_props`
  // are reads of locals and have no meaning outside `with_flexbox_item_info`.
  std::optional<std::vector<std::variant<L::FlexboxItemInfoTriple, LayoutRepeatedElement>>> elements;
  L alignment;
  L direction;
  L cross_axis_line_alignment;
  L cross_axis_alignment;
  L flex_wrap;
  L cells_h;
  L cells_v;
  L flex_props;
};

// Gathers the records for both orientations at once, as the cross-axis and solving calls need
// both. `available_width` is the width, with padding already taken off, at which cells that are
// not repeated report their height; without it another width is chosen for each such cell below.
LoweredFlexboxData flexbox_layout_data(const FlexboxLayout& layout, ExpressionLoweringCtx& ctx,
                                       const std::optional<T>& available_width) {
  LoweredFlexboxData data;
  data.alignment = property_or_default(layout.geometry.alignment, BuiltinEnum::LayoutAlignment, ctx);
  data.direction = property_or_default(layout.direction, BuiltinEnum::FlexboxLayoutDirection, ctx);
  data.cross_axis_line_alignment =
      property_or_default(layout.cross_axis_line_alignment, BuiltinEnum::LayoutAlignment, ctx);
  data.cross_axis_alignment = property_or_default(layout.cross_axis_alignment, BuiltinEnum::CrossAxisAlignment, ctx);
  data.flex_wrap = property_or_default(layout.flex_wrap, BuiltinEnum::FlexboxLayoutWrap, ctx);
  std::vector<std::variant<L::FlexboxItemInfoTriple, LayoutRepeatedElement>> elements;
  bool any_repeated = false;
  for (const auto& item : layout.elems) {
    const ElementRc& element = item.element;
    if (element->repeated) {
      any_repeated = true;
      // Only the repeater's index is recorded here. The number of its instances is a run-time
      // matter, so their records cannot be written out as literals.
      elements.emplace_back(LayoutRepeatedElement{repeater_index_of(element, ctx), std::nullopt, std::nullopt});
      continue;
    }
    // The horizontal record is asked for without a cross size: here height follows width and not
    // the other way round.
    L horizontal = make_layout_cell_data_struct(
        get_layout_info(element, ctx, item.constraints.to_apply(element, Orientation::Horizontal),
                        Orientation::Horizontal, std::nullopt),
        std::nullopt, std::nullopt);
    std::optional<T> cross_size;
    // A cell that inherits a width-taking info function is called with the available width, or
    // with an effectively unlimited one when none is known.
    if (element->inherited_layout_info_v_with_constraint()) {
      cross_size = available_width ? *available_width : T(T::NumberLiteral{kUnbounded, Unit::Px});
    } else if (is_height_for_width_cell(element)) {
      // Other height-for-width cells fall back to their own preferred width instead of an
      // unlimited one. If they report no horizontal info, `cross_size` stays empty and the
      // vertical info is asked for without a width.
      if (available_width) {
        cross_size = *available_width;
      } else if (auto info = own_layout_info_h(element)) {
        cross_size = tree_field(std::move(*info), "preferred");
      }
    }
    L vertical = make_layout_cell_data_struct(
        get_layout_info(element, ctx, item.constraints.to_apply(element, Orientation::Vertical), Orientation::Vertical,
                        std::move(cross_size)),
        std::nullopt, std::nullopt);
    // Alignment and order travel in a structure of their own, beside the two size records. An
    // unset order becomes 0 and an unset self-alignment the enumeration's default, so both fields
    // are present for each cell that is not repeated.
    std::vector<std::pair<std::string, L>> props;
    props.emplace_back("cross-axis-self-alignment",
                       property_or_default(item.cross_axis_self_alignment, BuiltinEnum::CrossAxisAlignment, ctx));
    props.emplace_back("layout-order", property_or_zero(item.layout_order, ctx));
    elements.emplace_back(L::FlexboxItemInfoTriple{std::move(horizontal), std::move(vertical),
                                                   make_struct(BuiltinStruct::FlexItemProps, std::move(props))});
  }
  // Without a repeated cell each entry is a triple, so `std::get` cannot throw. The triples are
  // split into three arrays in one pass, which keeps index i of all three on the same cell.
  if (!any_repeated) {
    std::vector<L> horizontal;
    std::vector<L> vertical;
    std::vector<L> props;
    for (auto& element : elements) {
      auto& triple = std::get<L::FlexboxItemInfoTriple>(element);
      horizontal.push_back(std::move(*triple.h_info));
      vertical.push_back(std::move(*triple.v_info));
      props.push_back(std::move(*triple.flex_props));
    }
    data.cells_h = slice(struct_type(BuiltinStruct::LayoutItemInfo), std::move(horizontal));
    data.cells_v = slice(struct_type(BuiltinStruct::LayoutItemInfo), std::move(vertical));
    data.flex_props = slice(struct_type(BuiltinStruct::FlexItemProps), std::move(props));
    return data;
  }
  // The entries are handed on as they are, and the three reads below use the names that
  // `with_flexbox_item_info` gives its node. Renaming one side alone would leave a read of an
  // unbound local.
  data.elements = std::move(elements);
  data.cells_h = local("cells_h", array_of(BuiltinStruct::LayoutItemInfo));
  data.cells_v = local("cells_v", array_of(BuiltinStruct::LayoutItemInfo));
  data.flex_props = local("flex_props", array_of(BuiltinStruct::FlexItemProps));
  return data;
}

// Yields one entry per layout item in the same order, even for cells that need no measuring, so
// that an entry's position identifies its cell.
std::vector<llr::FlexboxMeasureCell> measure_cells_for(const std::vector<LayoutItem>& items,
                                                       ExpressionLoweringCtx& ctx) {
  std::vector<llr::FlexboxMeasureCell> cells;
  cells.reserve(items.size());
  for (const auto& item : items) {
    const ElementRc& element = item.element;
    if (element->repeated) {
      cells.push_back({LayoutRepeatedElement{
          repeater_index_of(element, ctx, "repeated flexbox element not lowered as Repeated"), std::nullopt,
          std::nullopt}});
    } else if (cell_is_height_for_width(element)) {
      // The height is lowered with its width left as a read of `measure_known_w`. The expression
      // can therefore be evaluated only where that local is bound, and it gives the height for
      // whatever width the local then holds.
      cells.push_back({llr::FlexboxMeasureCell::Static{
          get_layout_info(element, ctx, item.constraints.to_apply(element, Orientation::Vertical),
                          Orientation::Vertical, tree_local("measure_known_w", length_type()))}});
    } else {
      // A height that does not depend on the width needs no second look, so the entry is only a
      // placeholder that keeps the positions aligned.
      cells.push_back({llr::FlexboxMeasureCell::Fixed{}});
    }
  }
  return cells;
}

// Repeated items count as well, judged by the root of their component. One such cell is enough to
// switch the whole layout to the measuring form of a call.
bool any_height_for_width(const std::vector<LayoutItem>& items) {
  return std::any_of(items.begin(), items.end(),
                     [](const LayoutItem& item) { return cell_is_height_for_width(item.element); });
}

L with_flexbox_item_info(std::optional<std::vector<std::variant<L::FlexboxItemInfoTriple, LayoutRepeatedElement>>>
                             elements,
                         bool flex_props, bool indices, std::optional<L> cross_width, L core) {
  // Both cell names are passed in each case, even if the core reads one of them. The flags cover
  // the other two locals: with `flex_props` or `indices` false that local gets no name, so the
  // core must not read it.
  if (!elements) return core;
  return L::WithFlexboxLayoutItemInfo{"cells_h",
                                      "cells_v",
                                      flex_props ? std::optional<std::string>("flex_props") : std::nullopt,
                                      indices ? std::optional<std::string>("repeated_indices") : std::nullopt,
                                      std::move(*elements),
                                      boxed(std::move(cross_width)),
                                      std::move(core)};
}

// `cross` says whether `orientation` runs across the assumed flex direction; the caller decides
// it, as the direction may be known only at run time. `data` comes by value because its members
// are moved into the arguments, and a caller may need it for a second direction.
L compute_flexbox_layout_info_for_direction(const FlexboxLayout& layout, Orientation orientation, bool cross,
                                            LoweredFlexboxData data, ExpressionLoweringCtx& ctx,
                                            const std::optional<T>& cross_size) {
  auto [padding_h, spacing_h] = generate_layout_padding_and_spacing(layout.geometry, Orientation::Horizontal, ctx);
  auto [padding_v, spacing_v] = generate_layout_padding_and_spacing(layout.geometry, Orientation::Vertical, ctx);
  const bool horizontal = orientation == Orientation::Horizontal;
  // Along the main axis the cells of the one orientation, its spacing and padding, and the wrap
  // mode are enough. The other orientation's records and `cross_size` play no part.
  if (!cross) {
    std::vector<L> arguments;
    arguments.push_back(horizontal ? std::move(data.cells_h) : std::move(data.cells_v));
    arguments.push_back(horizontal ? std::move(spacing_h) : std::move(spacing_v));
    arguments.push_back(horizontal ? std::move(padding_h) : std::move(padding_v));
    arguments.push_back(std::move(data.flex_wrap));
    L core = extra_call(ExtraBuiltinFunction::FlexboxLayoutInfoMainAxis, struct_type(BuiltinStruct::LayoutInfo),
                        std::move(arguments));
    return with_flexbox_item_info(std::move(data.elements), false, false, std::nullopt, std::move(core));
  }
  // The limit across the flow is the given size if there is one. Otherwise a horizontal query is
  // unbounded, and a vertical one uses the layout's own width, or 0 when it has none. The size is
  // passed with padding still included, since the padding goes in separately.
  L constraint = cross_size       ? lower_expression(*cross_size, ctx)
                 : horizontal     ? number(kUnbounded)
                                  : property_or_zero(layout.geometry.rect.width_reference, ctx);
  std::vector<L> arguments;
  arguments.push_back(std::move(data.cells_h));
  arguments.push_back(std::move(data.cells_v));
  arguments.push_back(std::move(data.flex_props));
  arguments.push_back(std::move(spacing_h));
  arguments.push_back(std::move(spacing_v));
  arguments.push_back(std::move(padding_h));
  arguments.push_back(std::move(padding_v));
  arguments.push_back(std::move(data.direction));
  arguments.push_back(std::move(data.alignment));
  arguments.push_back(std::move(data.flex_wrap));
  arguments.push_back(std::move(constraint));
  // Both forms take the same eleven arguments. The measuring form adds the per-cell entries, so
  // that heights can be asked for again at the widths the lines give the cells.
  L core = any_height_for_width(layout.elems)
               ? L(L::FlexboxLayoutInfoCrossAxisWithMeasure{std::move(arguments), measure_cells_for(layout.elems, ctx)})
               : extra_call(ExtraBuiltinFunction::FlexboxLayoutInfoCrossAxis, struct_type(BuiltinStruct::LayoutInfo),
                            std::move(arguments));
  // The cross-axis call reads `flex_props`, so that name is bound here, unlike in the main-axis
  // case. It has no use for the repeater indices.
  return with_flexbox_item_info(std::move(data.elements), true, false, std::nullopt, std::move(core));
}

// ---------------------------------------------------------------------------
// Box

struct LoweredBoxData {
  // Set only if a cell is repeated; `cells` is then a read of the local `cells`, which needs the
  // wrapper around the call.
  std::optional<LayoutElements> elements;
  L alignment;
  L cells;
};

// Gathers the records for one orientation, which may run along the box or across it. `cross_size`
// is the width for cells whose height depends on it, and `available_size` is the room offered to
// nested flexboxes. `extras` adds the alignment and order fields, which callers request when
// solving but not when reporting info.
LoweredBoxData box_layout_data(const BoxLayout& layout, Orientation orientation, ExpressionLoweringCtx& ctx,
                               const std::optional<T>& cross_size, const std::optional<T>& available_size, bool extras,
                               bool measure_at_preferred_width) {
  LoweredBoxData data;
  data.alignment = property_or_default(layout.geometry.alignment, BuiltinEnum::LayoutAlignment, ctx);
  const bool main_axis = orientation == layout.orientation;
  LayoutElements elements;
  bool any_repeated = false;
  for (const auto& item : layout.elems) {
    const ElementRc& element = item.element;
    if (element->repeated) {
      any_repeated = true;
      elements.emplace_back(LayoutRepeatedElement{repeater_index_of(element, ctx), std::nullopt, std::nullopt});
      continue;
    }
    std::optional<L> self_alignment;
    // Self-alignment matters only across the box and order only along it, so a record carries at
    // most one of the two. Either is left out when unset, and no default is written.
    if (extras && !main_axis && item.cross_axis_self_alignment) {
      self_alignment = layout_property(*item.cross_axis_self_alignment, ctx);
    }
    std::optional<L> order;
    if (extras && main_axis && item.layout_order) order = layout_property(*item.layout_order, ctx);
    elements.emplace_back(make_layout_cell_data_struct(
        cell_layout_info(element, item, ctx, orientation, cross_size, available_size, measure_at_preferred_width),
        std::move(self_alignment), std::move(order)));
  }
  // No entry is a repeater here, so each variant holds a finished record and can be moved out in
  // cell order.
  if (!any_repeated) {
    std::vector<L> records;
    records.reserve(elements.size());
    for (auto& element : elements) records.push_back(std::move(std::get<L>(element)));
    data.cells = slice(struct_type(BuiltinStruct::LayoutItemInfo), std::move(records));
    return data;
  }
  data.elements = std::move(elements);
  data.cells = local("cells", array_of(BuiltinStruct::LayoutItemInfo));
  return data;
}

bool box_layout_has_height_for_width_repeated_cell(const std::vector<LayoutItem>& items) {
  for (const auto& item : items) {
    // Other cells already have their width built into their records by `cell_layout_info`; this
    // question concerns only the instances of repeaters, which get theirs through the wrapper.
    if (!item.element->repeated) continue;
    const ElementRc& root = repeated_root(item.element);
    // Being a height-for-width cell does not suffice. The root must also inherit an info function
    // that takes a width, or be a builtin whose height depends on its width.
    if (is_height_for_width_cell(root) &&
        (root->has_inherited_layout_info_v_with_constraint() || builtin_height_depends_on_width(root))) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Grid

L position_value(const RowColExpr& expression, const ExpressionLoweringCtx& ctx) {
  // A literal row, column or span goes through as its number, and a bound one as a read of its
  // property, so changes at run time reach the grid.
  if (const auto* literal = std::get_if<RowColExpr::Literal>(&expression.value)) return number(literal->value);
  if (const auto* named = std::get_if<RowColExpr::Named>(&expression.value)) {
    return layout_property(named->reference, ctx);
  }
  // One more than the largest literal: the grid numbers the cell itself.
  return number(65536);
}

// `new_row` comes from the caller instead of from `cell`, because after a repeater its value is a
// local read and not the constant stored in the cell.
L grid_input_record(const GridLayoutCell& cell, L new_row, const ExpressionLoweringCtx& ctx) {
  std::vector<std::pair<std::string, L>> values;
  values.emplace_back("new_row", std::move(new_row));
  values.emplace_back("row", position_value(cell.row_expr, ctx));
  values.emplace_back("col", position_value(cell.col_expr, ctx));
  values.emplace_back("rowspan", position_value(cell.rowspan_expr, ctx));
  values.emplace_back("colspan", position_value(cell.colspan_expr, ctx));
  return make_struct(BuiltinStruct::GridLayoutInputData, std::move(values));
}

std::optional<std::vector<llr::RowChildTemplateInfo>> row_child_templates_of(const ElementRc& element,
                                                                             const ExpressionLoweringCtx& ctx) {
  // Whether a repeated row has child templates is recorded per component in the lowering state, so
  // the element must be backed by a component before the state can be asked.
  if (!element->base_type.is(ElementTypeKind::Component)) {
    internal_error("should be a component because of the repeater_component pass");
  }
  return ctx.state.row_child_templates(*element->base_type.as_component());
}

using GridInputElements = std::vector<std::variant<L, llr::GridLayoutRepeatedElement>>;

// Returns the entries for the wrapper, or nothing without repeated cells, together with the
// expression the call uses as its input array.
std::pair<std::optional<GridInputElements>, L> grid_layout_input_data(const GridLayout& layout,
                                                                      const ExpressionLoweringCtx& ctx) {
  const bool any_repeated = std::any_of(layout.elems.begin(), layout.elems.end(),
                                        [](const auto& cell) { return cell.item.element->repeated.has_value(); });
  const Type record_type = struct_type(BuiltinStruct::GridLayoutInputData);
  if (!any_repeated) {
    std::vector<L> records;
    records.reserve(layout.elems.size());
    for (const auto& cell : layout.elems) {
      records.push_back(grid_input_record(*cell.cell, L::BoolLiteral{cell.cell->new_row}, ctx));
    }
    return {std::nullopt, slice(record_type, std::move(records))};
  }
  GridInputElements elements;
  // Tells whether a repeater came since the last cell that starts a row for certain. For the cells
  // A (new row), a repeater, B, C (new row), D: A gets true, B reads the local `new_row`, C gets
  // true and clears the flag, and D gets false.
  bool after_repeated = false;
  for (const auto& cell : layout.elems) {
    const ElementRc& element = cell.item.element;
    if (element->repeated) {
      // The repeater's own `new_row` goes in its entry, together with its row children if it has
      // them, since one instance may then supply several cells.
      elements.emplace_back(llr::GridLayoutRepeatedElement{cell.cell->new_row, repeater_index_of(element, ctx),
                                                           row_child_templates_of(element, ctx)});
      after_repeated = true;
    } else if (cell.cell->new_row) {
      elements.emplace_back(grid_input_record(*cell.cell, L::BoolLiteral{true}, ctx));
      after_repeated = false;
    } else {
      // After a repeater, whether this cell starts a row is known only when
      // the repeater's rows are.
      L new_row = after_repeated ? local("new_row", Type::simple(TypeKind::Bool)) : L(L::BoolLiteral{false});
      elements.emplace_back(grid_input_record(*cell.cell, std::move(new_row), ctx));
    }
  }
  return {std::move(elements), local("cells", Type::array(record_type))};
}

std::pair<std::optional<LayoutElements>, L> grid_layout_cell_constraints(const GridLayout& layout,
                                                                         Orientation orientation,
                                                                         ExpressionLoweringCtx& ctx,
                                                                         const std::optional<T>& cross_size) {
  LayoutElements elements;
  bool any_repeated = false;
  for (const auto& cell : layout.elems) {
    const ElementRc& element = cell.item.element;
    if (element->repeated) {
      any_repeated = true;
      LayoutRepeatedElement repeated{repeater_index_of(element, ctx), row_child_templates_of(element, ctx),
                                     std::nullopt};
      // A width of its own is needed only for vertical info, only if the caller gave none, and
      // only for repeaters without row children. If the width cannot be derived, `cross_width`
      // stays empty.
      if (!cross_size && orientation == Orientation::Vertical && !repeated.row_child_templates) {
        if (auto width = grid_measure_cross_width(ctx, element, false)) repeated.cross_width = std::move(*width);
      }
      elements.emplace_back(std::move(repeated));
      continue;
    }
    elements.emplace_back(make_layout_cell_data_struct(
        cell_layout_info(element, cell.item, ctx, orientation, cross_size, std::nullopt, false), std::nullopt,
        std::nullopt));
  }
  if (!any_repeated) {
    std::vector<L> records;
    records.reserve(elements.size());
    for (auto& element : elements) records.push_back(std::move(std::get<L>(element)));
    return {std::nullopt, slice(struct_type(BuiltinStruct::LayoutItemInfo), std::move(records))};
  }
  return {std::move(elements), local("cells", array_of(BuiltinStruct::LayoutItemInfo))};
}

}  // namespace

// Fields may be listed in any order, and a name listed twice keeps its last value. This differs
// from `append_in_order`, which needs the names in order.
llr::Expression make_struct(BuiltinStruct structure, std::vector<std::pair<std::string, L>> values) {
  llr::StructFields fields;
  fields.reserve(values.size());
  for (auto& [name, value] : values) fields.insert_or_assign(std::move(name), std::move(value));
  return L::Struct{get(structure), std::move(fields)};
}

// The first result is the padding structure and the second the spacing. `begin` and `end` mean
// left and right for a horizontal query, top and bottom for a vertical one, so the runtime
// functions need no orientation to read them.
std::pair<llr::Expression, llr::Expression> generate_layout_padding_and_spacing(const LayoutGeometry& geometry,
                                                                                Orientation orientation,
                                                                                const ExpressionLoweringCtx& ctx) {
  const bool horizontal = orientation == Orientation::Horizontal;
  std::vector<std::pair<std::string, L>> padding;
  padding.emplace_back("begin", property_or_zero(horizontal ? geometry.padding.left : geometry.padding.top, ctx));
  padding.emplace_back("end", property_or_zero(horizontal ? geometry.padding.right : geometry.padding.bottom, ctx));
  L spacing = property_or_zero(horizontal ? geometry.spacing.horizontal : geometry.spacing.vertical, ctx);
  return {make_struct(BuiltinStruct::Padding, std::move(padding)), std::move(spacing)};
}

// Takes off the sides that are set and adds no node for the others. With a size of 200, left 10
// and right 20, the tree reads (200 - 10) - 20, which is 170. With neither side set the size comes
// back unchanged.
i_tarno_compiler::Expression subtract_padding(T size, const LayoutGeometry& geometry, Orientation orientation) {
  const bool horizontal = orientation == Orientation::Horizontal;
  for (const auto* side : {horizontal ? &geometry.padding.left : &geometry.padding.top,
                           horizontal ? &geometry.padding.right : &geometry.padding.bottom}) {
    if (*side) size = T::BinaryExpression{std::move(size), tree_property(**side), U'-', std::nullopt};
  }
  return size;
}

// Sources are tried from the most specific to the most general: the element's own info property,
// the implicit property of its type, then a call that computes the info. The result may be empty,
// so callers have to check it.
std::optional<i_tarno_compiler::Expression> own_layout_info_h(const ElementRc& element) {
  if (element->layout_info_prop) {
    // When the horizontal info depends on the element's own height, the variant made for that case
    // is preferred. `reported_layout_info` makes the same choice, and the two must stay in step or
    // a cell's width would differ between them.
    if (element->layout_info_h_at_own_height && element->layout_info_h_uses_own_height) {
      return tree_property(*element->layout_info_h_at_own_height);
    }
    return tree_property(element->layout_info_prop->first);
  }
  if (auto layout_property = implicit_layout_info_prop(element, Orientation::Horizontal)) {
    return tree_property(*layout_property);
  }
  return implicit_layout_info_call(element, Orientation::Horizontal, false, std::nullopt);
}

namespace {

// What the element reports for `orientation` before the constraints set on it.
L reported_layout_info(const ElementRc& element, ExpressionLoweringCtx& ctx, Orientation orientation,
                       std::optional<T> cross_size) {
  // A cross size can be honoured directly only by an info function that takes a width, so this
  // comes before the plain properties. If the element has just the property pair, the size is
  // ignored and the property is read.
  if (orientation == Orientation::Vertical && cross_size && element->layout_info_v_with_constraint) {
    std::vector<T> arguments;
    arguments.push_back(std::move(*cross_size));
    return lower_expression(T::FunctionCall{Callable{Callable::Function{*element->layout_info_v_with_constraint}},
                                            std::move(arguments), std::nullopt},
                            ctx);
  }
  if (element->layout_info_prop) {
    const auto& [horizontal, vertical] = *element->layout_info_prop;
    const NamedReference* reference = &vertical;
    if (orientation == Orientation::Horizontal) {
      reference = element->layout_info_h_at_own_height && element->layout_info_h_uses_own_height
                      ? &*element->layout_info_h_at_own_height
                      : &horizontal;
    }
    return layout_property(*reference, ctx);
  }
  std::optional<T> info;
  // A property read cannot take a width along, so the implicit property is tried only without a
  // cross size. With one, the call form is used, which accepts it.
  if (!cross_size) {
    if (auto layout_property = implicit_layout_info_prop(element, orientation)) info = tree_property(*layout_property);
  }
  if (!info) info = implicit_layout_info_call(element, orientation, false, std::move(cross_size));
  return lower_expression(required(std::move(info)), ctx);
}

}  // namespace

// Combines what the element reports with the constraints set on it, the latter taking the place of
// the reported fields. Without constraints the report is returned as it is, which saves the local
// and the rebuilt structure.
llr::Expression get_layout_info(const ElementRc& element, ExpressionLoweringCtx& ctx,
                                const LayoutConstraints& constraints, Orientation orientation,
                                std::optional<i_tarno_compiler::Expression> cross_size) {
  L base = reported_layout_info(element, ctx, orientation, std::move(cross_size));
  const Restrictions restrictions = constraints.for_each_restrictions(orientation);
  if (restrictions.empty()) return base;
  return override_layout_info(std::move(base), ctx, restrictions, std::nullopt);
}

llr::Expression make_layout_cell_data_struct(L layout_info, std::optional<L> cross_axis_self_alignment,
                                             std::optional<L> layout_order) {
  // The names in order, so that each field goes at the end.
  llr::StructFields fields;
  fields.reserve(1 + (cross_axis_self_alignment ? 1 : 0) + (layout_order ? 1 : 0));
  fields.append_in_order("constraint", std::move(layout_info));
  // A missing alignment or order is left out of the structure altogether; callers that want a
  // default must pass one.
  if (cross_axis_self_alignment)
    fields.append_in_order("cross-axis-self-alignment", std::move(*cross_axis_self_alignment));
  if (layout_order) fields.append_in_order("layout-order", std::move(*layout_order));
  return L::Struct{get(BuiltinStruct::LayoutItemInfo), std::move(fields)};
}

bool cell_is_height_for_width(const ElementRc& element) {
  if (element->repeated) return is_height_for_width_cell(repeated_root(element));
  return is_height_for_width_cell(element);
}

// Serves a root whose size is fixed: minimum and maximum must be the same property. That property
// then also replaces `preferred`, so a width fixed at 100 prefers 100 whatever the content
// reports. The base is the implicit info, not the element's own info property.
std::optional<llr::Expression> get_fixed_size_root_layout_info(const ElementRc& element, ExpressionLoweringCtx& ctx,
                                                               const LayoutConstraints& constraints,
                                                               Orientation orientation) {
  const bool horizontal = orientation == Orientation::Horizontal;
  const auto& minimum = horizontal ? constraints.min_width : constraints.min_height;
  const auto& maximum = horizontal ? constraints.max_width : constraints.max_height;
  const bool fixed = horizontal ? constraints.fixed_width : constraints.fixed_height;
  if (!minimum || !fixed || !maximum || !(*minimum == *maximum)) return std::nullopt;
  // The property takes the place of a length field, so one of another type cannot be used, and the
  // caller gets nothing back.
  if (!minimum->ty().is(TypeKind::LogicalLength)) return std::nullopt;
  std::optional<T> info;
  if (auto layout_property = implicit_layout_info_prop(element, orientation)) info = tree_property(*layout_property);
  if (!info) info = implicit_layout_info_call(element, orientation, false, std::nullopt);
  L base = lower_expression(required(std::move(info)), ctx);
  return override_layout_info(std::move(base), ctx, constraints.for_each_restrictions(orientation), minimum);
}

// Builds max(min(preferred, max), min), each part taken from the constraint if set and from the
// root's own info if not. With preferred 300, max 200 and min 50 the result is 200. The minimum is
// applied last and so wins a conflict: preferred 100, max 80 and min 120 give 120.
std::optional<i_tarno_compiler::Expression> bounded_preferred_width(const ElementRc& root,
                                                                    const LayoutConstraints& constraints) {
  auto info = own_layout_info_h(root);
  if (!info) return std::nullopt;
  // Taken before `info` is moved into the store below, because the reads of the local need its
  // type.
  const Type info_type = info->ty();
  auto bound = [&](const std::optional<NamedReference>& reference, const char* field) {
    // Only a constraint in logical pixels can be compared with the other lengths. One of another
    // type is passed over in favour of the reported field.
    if (reference && reference->ty().is(TypeKind::LogicalLength)) return tree_property(*reference);
    return tree_field(tree_local("layout_info_h", info_type), field);
  };
  T inner = T::MinMax{length_type(), MinMaxOp::Min, bound(constraints.preferred_width, "preferred"),
                      bound(constraints.max_width, "max")};
  T outer = T::MinMax{length_type(), MinMaxOp::Max, std::move(inner), bound(constraints.min_width, "min")};
  std::vector<T> block;
  // Storing the info in a local lets up to three reads share one evaluation of it.
  block.emplace_back(T::StoreLocalVariable{"layout_info_h", std::move(*info)});
  block.push_back(std::move(outer));
  return T::CodeBlock{std::move(block)};
}

llr::Expression cell_layout_info(const ElementRc& element, const LayoutItem& item, ExpressionLoweringCtx& ctx,
                                 Orientation orientation, const std::optional<T>& cross_size,
                                 const std::optional<T>& available_size, bool measure_at_preferred_width) {
  std::optional<T> measured_at;
  if (orientation == Orientation::Vertical) {
    const bool height_for_width = is_height_for_width_cell(element);
    // A fixed width beats the offered one: a cell fixed at 80 in a box offering 200 is 80 wide, so
    // its height has to be asked for at 80.
    if (cross_size && height_for_width) {
      auto fixed = fixed_cell_width(element, item.constraints);
      measured_at = fixed ? tree_property(*fixed) : *cross_size;
    } else if (measure_at_preferred_width && height_for_width) {
      if (auto info = own_layout_info_h(element)) measured_at = tree_field(std::move(*info), "preferred");
    }
  }
  // A width chosen above reaches the vertical query here; for a horizontal query `measured_at` is
  // empty.
  L info = get_layout_info(element, ctx, item.constraints, orientation, std::move(measured_at));

  // A cell that is itself a flexbox along this orientation prefers the
  // smaller of what it is offered and its length on one line.
  if (!available_size || preferred_property(item.constraints, orientation) || !element->layout_info_prop) return info;
  // The vertical info is examined for either orientation, as it serves only to find out whether
  // the cell is a flexbox and which layout it has.
  const NamedReference& vertical_info = element->layout_info_prop->second;
  const auto* binding = vertical_info.element()->binding(vertical_info.name());
  if (binding == nullptr) return info;
  const T* bound = &binding->expression;
  // A debug hook may wrap the binding, so it is looked through first; otherwise the flexbox below
  // it would not be recognised.
  if (const auto* hook = bound->as<T::DebugHook>()) bound = hook->expression.get();
  const auto* flexbox_info = bound->as<T::ComputeFlexboxLayoutInfo>();
  if (flexbox_info == nullptr) return info;
  const FlexboxLayout& flexbox = *flexbox_info->layout;
  const auto relation = flexbox.axis_relation(orientation);
  // Across its flow a flexbox has no one-line length to prefer. An unknown relation goes on and is
  // settled by a run-time test further down.
  if (relation == AxisRelation::CrossAxis) return info;

  auto [padding, spacing] = generate_layout_padding_and_spacing(flexbox.geometry, orientation, ctx);
  // The nested flexbox is gathered in full, but only the cells along `orientation` are used. No
  // width is passed, so its cells report heights at their fallback widths.
  LoweredFlexboxData nested = flexbox_layout_data(flexbox, ctx, std::nullopt);
  L cells = orientation == Orientation::Horizontal ? std::move(nested.cells_h) : std::move(nested.cells_v);
  std::vector<L> arguments;
  arguments.push_back(std::move(cells));
  arguments.push_back(std::move(spacing));
  arguments.push_back(std::move(padding));
  L unwrapped = with_flexbox_item_info(
      std::move(nested.elements), false, false, std::nullopt,
      extra_call(ExtraBuiltinFunction::FlexboxLayoutUnwrappedMain, Type::simple(TypeKind::Float32), std::move(arguments)));
  // With 300 on offer, cells that need 450 on one line prefer 300, while cells that need 200
  // prefer 200.
  L bounded = L::MinMax{Type::simple(TypeKind::Float32), MinMaxOp::Min, lower_expression(*available_size, ctx),
                        std::move(unwrapped)};
  L preferred = std::move(bounded);
  // The wrap mode may change at run time, so the test is part of the result: at index 1 of the
  // enumeration the reported preferred size is kept, otherwise the bounded one applies. An unset
  // mode needs no test.
  if (flexbox.flex_wrap) {
    preferred =
        L::Condition{equals(layout_property(*flexbox.flex_wrap, ctx), enum_value(BuiltinEnum::FlexboxLayoutWrap, 1)),
                     L::StructFieldAccess{local("layout_info", struct_type(BuiltinStruct::LayoutInfo)), "preferred"},
                     std::move(preferred)};
  }
  std::map<std::string, L> replaced;
  replaced.emplace("preferred", std::move(preferred));
  L adjusted = layout_info_from("layout_info", std::move(replaced));
  std::vector<L> block;
  // `adjusted` refers to `layout_info` by name only, so the store must come before it in the
  // block.
  block.emplace_back(L::StoreLocalVariable{"layout_info", std::move(info)});
  if (relation == AxisRelation::MainAxis) {
    block.push_back(std::move(adjusted));
  } else {
    // An unknown axis relation has to be settled by the direction property, so the property must
    // exist here.
    if (!flexbox.direction) absent_value();
    // Directions 0 and 1 run horizontally, 2 and 3 vertically. A vertical query therefore tests
    // for 2 or 3, applies the adjusted info if one matches, and otherwise returns the stored info
    // untouched.
    const std::size_t first = orientation == Orientation::Horizontal ? 0 : 2;
    L direction = layout_property(*flexbox.direction, ctx);
    L condition = L::BinaryExpression{equals(direction, enum_value(BuiltinEnum::FlexboxLayoutDirection, first)),
                                      equals(direction, enum_value(BuiltinEnum::FlexboxLayoutDirection, first + 1)),
                                      U'|'};
    block.emplace_back(L::Condition{std::move(condition), std::move(adjusted),
                                    local("layout_info", struct_type(BuiltinStruct::LayoutInfo))});
  }
  return L::CodeBlock{std::move(block)};
}

llr::Expression compute_box_layout_info(const BoxLayout& layout, Orientation orientation, ExpressionLoweringCtx& ctx,
                                        const std::optional<T>& cross_axis_size) {
  const auto& geometry = layout.geometry;
  auto [padding, spacing] = generate_layout_padding_and_spacing(geometry, orientation, ctx);
  // The height of a horizontal box at a given width depends on how that width is shared out among
  // its cells. If a cell's height follows its width, the widths must be solved before the heights
  // can be known.
  const bool measuring = orientation == Orientation::Vertical && cross_axis_size &&
                         layout.orientation == Orientation::Horizontal && any_height_for_width(layout.elems);
  if (measuring) {
    auto [padding_h, spacing_h] = generate_layout_padding_and_spacing(geometry, Orientation::Horizontal, ctx);
    LoweredBoxData data = box_layout_data(layout, Orientation::Horizontal, ctx, std::nullopt, std::nullopt, false, true);
    std::vector<std::pair<std::string, L>> solve;
    // The full width goes in with the padding beside it in the same structure, so it must not be
    // passed through `subtract_padding` first, or the padding would count twice.
    solve.emplace_back("size", lower_expression(*cross_axis_size, ctx));
    solve.emplace_back("spacing", std::move(spacing_h));
    solve.emplace_back("padding", std::move(padding_h));
    solve.emplace_back("alignment", std::move(data.alignment));
    solve.emplace_back("cells", std::move(data.cells));
    std::vector<llr::BoxMeasureCell> cells;
    for (const auto& item : layout.elems) {
      const ElementRc& element = item.element;
      if (element->repeated) {
        cells.push_back({LayoutRepeatedElement{
            repeater_index_of(element, ctx, "repeated box layout element not lowered as Repeated"), std::nullopt,
            std::nullopt}});
        continue;
      }
      std::optional<T> width;
      if (is_height_for_width_cell(element)) {
        auto fixed = fixed_cell_width(element, item.constraints);
        // A fixed cell is measured at its own width. Others read `measure_known_w`, which must
        // hold the width solved for that cell when the expression is evaluated.
        width = fixed ? tree_property(*fixed) : tree_local("measure_known_w", length_type());
      }
      cells.push_back({llr::BoxMeasureCell::Static{
          get_layout_info(element, ctx, item.constraints, Orientation::Vertical, std::move(width))}});
    }
    // The node combines horizontal data for solving the widths with the vertical padding that is
    // added around the resulting height.
    L core = L::BoxLayoutInfoOrthoWithMeasure{make_struct(BuiltinStruct::BoxLayoutData, std::move(solve)),
                                              std::move(padding), std::move(cells)};
    // The wrapper collects horizontal records although the query is vertical, because the `cells`
    // in the solving step describe widths.
    return with_layout_item_info(std::move(data.elements), std::nullopt, std::nullopt, Orientation::Horizontal,
                                 std::nullopt, std::move(core));
  }
  std::optional<T> cross;
  // Cells get the room inside the padding. For the height of a vertical box 200 wide with 10 on
  // the left and right, they are measured at 180.
  if (cross_axis_size) cross = subtract_padding(*cross_axis_size, geometry, other(orientation));
  LoweredBoxData data = box_layout_data(layout, orientation, ctx, cross, std::nullopt, false, false);
  const bool main_axis = orientation == layout.orientation;
  std::vector<L> arguments;
  arguments.push_back(std::move(data.cells));
  // The two functions differ in their arguments: along the box spacing and alignment count, while
  // across it the cells lie side by side and only the padding is added.
  if (main_axis) {
    arguments.push_back(std::move(spacing));
    arguments.push_back(std::move(padding));
    arguments.push_back(std::move(data.alignment));
  } else {
    arguments.push_back(std::move(padding));
  }
  L core = extra_call(main_axis ? ExtraBuiltinFunction::BoxLayoutInfo : ExtraBuiltinFunction::BoxLayoutInfoOrtho,
                      struct_type(BuiltinStruct::LayoutInfo), std::move(arguments));
  std::optional<L> repeated_cross_size;
  // Static cells already have the width in their records. Instances of a repeater can get it only
  // through the wrapper, so it is lowered again here, and only when such a cell needs it.
  if (cross && orientation == Orientation::Vertical && main_axis &&
      box_layout_has_height_for_width_repeated_cell(layout.elems)) {
    repeated_cross_size = lower_expression(*cross, ctx);
  }
  return with_layout_item_info(std::move(data.elements), std::nullopt, std::nullopt, orientation,
                               std::move(repeated_cross_size), std::move(core));
}

llr::Expression solve_box_layout(const BoxLayout& layout, Orientation orientation, ExpressionLoweringCtx& ctx) {
  const auto& geometry = layout.geometry;
  auto [padding, spacing] = generate_layout_padding_and_spacing(geometry, orientation, ctx);
  const bool main_axis = orientation == layout.orientation;
  const auto& size_reference = size_property(geometry, orientation);
  std::optional<L> repeated_cross_size;
  LoweredBoxData data;
  if (main_axis) {
    // Extras are on, so that records carry the layout order along the box, or self-alignment in
    // the branch below.
    data = box_layout_data(layout, orientation, ctx, std::nullopt, std::nullopt, true, false);
    // Without a width property there is no width to hand on, and repeated cells are then wrapped
    // without one.
    if (orientation == Orientation::Vertical && geometry.rect.width_reference &&
        box_layout_has_height_for_width_repeated_cell(layout.elems)) {
      repeated_cross_size = lower_expression(
          subtract_padding(tree_property(*geometry.rect.width_reference), geometry, Orientation::Horizontal), ctx);
    }
  } else {
    std::optional<T> available;
    // Across the box a cell can have at most the inner size, which `cell_layout_info` uses to
    // bound the preferred size of a nested flexbox.
    if (size_reference) available = subtract_padding(tree_property(*size_reference), geometry, orientation);
    data = box_layout_data(layout, orientation, ctx, std::nullopt, available, true, false);
  }
  // Read before `data.elements` is moved out at the end; testing it afterwards would not tell
  // whether the array of indices is needed.
  const bool repeated = data.elements.has_value();
  std::vector<std::pair<std::string, L>> fields;
  fields.emplace_back("size", property_or_zero(size_reference, ctx));
  fields.emplace_back("padding", std::move(padding));
  fields.emplace_back("cells", std::move(data.cells));
  std::vector<L> arguments;
  // The two solving functions take different structures: the main-axis one has spacing and the
  // alignment of all cells, the other the cross-axis alignment, which falls back to its default if
  // unset.
  if (main_axis) {
    fields.emplace_back("spacing", std::move(spacing));
    fields.emplace_back("alignment", std::move(data.alignment));
    arguments.push_back(make_struct(BuiltinStruct::BoxLayoutData, std::move(fields)));
  } else {
    fields.emplace_back("cross_axis_alignment",
                        property_or_default(layout.cross_alignment, BuiltinEnum::CrossAxisAlignment, ctx));
    arguments.push_back(make_struct(BuiltinStruct::BoxLayoutOrthoData, std::move(fields)));
  }
  arguments.push_back(int_array_variable("repeated_indices", repeated));
  L core = extra_call(main_axis ? ExtraBuiltinFunction::SolveBoxLayout : ExtraBuiltinFunction::SolveBoxLayoutOrtho,
                      Type::simple(TypeKind::ArrayOfCoord), std::move(arguments));
  return with_layout_item_info(std::move(data.elements), "repeated_indices", std::nullopt, orientation,
                               std::move(repeated_cross_size), std::move(core));
}

// Builds the call that assigns rows and columns to the cells. Its result is an integer array that
// `solve_grid_layout` and `lower_compute_grid_layout_info` later read through their
// `organized_data` property.
llr::Expression lower_organize_grid_layout(const GridLayout& layout, ExpressionLoweringCtx& ctx) {
  auto [elements, input] = grid_layout_input_data(layout, ctx);
  const bool repeated = elements.has_value();
  std::vector<L> arguments;
  arguments.push_back(std::move(input));
  ExtraBuiltinFunction function = ExtraBuiltinFunction::OrganizeGridLayout;
  // With button roles a different function arranges the cells, and it takes the roles in place of
  // the two repeater arrays.
  if (const auto& roles = layout.dialog_button_roles) {
    function = ExtraBuiltinFunction::OrganizeDialogButtonLayout;
    const auto& role_enumeration = builtin_types().enumeration(BuiltinEnum::DialogButtonRole);
    std::vector<L> values;
    for (const auto& role : *roles) {
      const auto& names = role_enumeration->values;
      // A role is given by name and turned into its position in the enumeration, so the third name
      // listed becomes index 2. An unknown name stops lowering.
      auto found = std::find(names.begin(), names.end(), role);
      if (found == names.end()) absent_value();
      values.emplace_back(L::EnumerationValue{{static_cast<std::size_t>(found - names.begin()), role_enumeration}});
    }
    arguments.push_back(slice(Type::enumeration(role_enumeration), std::move(values)));
  } else {
    arguments.push_back(int_array_variable("repeated_indices", repeated));
    arguments.push_back(int_array_variable("repeater_steps", repeated));
  }
  L core = extra_call(function, Type::array(int_type()), std::move(arguments));
  if (!elements) return core;
  return L::WithGridInputData{"cells", "repeated_indices", "repeater_steps", std::move(*elements), std::move(core)};
}

namespace {

// Shared by solving and info, which use the same cells, padding and spacing. Solving also needs
// the grid's size and packs most of its input into a structure, while info takes flat arguments in
// another order, so the two lists have to be kept apart.
L grid_call(const NamedReference& organized_data, const GridLayout& layout, Orientation orientation,
            ExpressionLoweringCtx& ctx, const std::optional<T>& cross_axis_size, bool solve) {
  const auto& geometry = layout.geometry;
  auto [padding, spacing] = generate_layout_padding_and_spacing(geometry, orientation, ctx);
  auto [elements, cells] = grid_layout_cell_constraints(layout, orientation, ctx, cross_axis_size);
  // Taken while `elements` is still whole, as it is moved into the wrapper at the end.
  const bool repeated = elements.has_value();
  std::vector<L> arguments;
  if (solve) {
    std::vector<std::pair<std::string, L>> data;
    data.emplace_back("size", property_or_zero(size_property(geometry, orientation), ctx));
    data.emplace_back("spacing", std::move(spacing));
    data.emplace_back("padding", std::move(padding));
    data.emplace_back("organized_data", layout_property(organized_data, ctx));
    arguments.push_back(make_struct(BuiltinStruct::GridLayoutData, std::move(data)));
    arguments.push_back(std::move(cells));
    arguments.push_back(orientation_value(orientation));
    arguments.push_back(int_array_variable("repeated_indices", repeated));
    arguments.push_back(int_array_variable("repeater_steps", repeated));
  } else {
    arguments.push_back(layout_property(organized_data, ctx));
    arguments.push_back(std::move(cells));
    arguments.push_back(int_array_variable("repeated_indices", repeated));
    arguments.push_back(int_array_variable("repeater_steps", repeated));
    arguments.push_back(std::move(spacing));
    arguments.push_back(std::move(padding));
    arguments.push_back(orientation_value(orientation));
  }
  L core = solve ? extra_call(ExtraBuiltinFunction::SolveGridLayout, Type::simple(TypeKind::ArrayOfCoord),
                              std::move(arguments))
                 : extra_call(ExtraBuiltinFunction::GridLayoutInfo, struct_type(BuiltinStruct::LayoutInfo),
                              std::move(arguments));
  return with_layout_item_info(std::move(elements), "repeated_indices", "repeater_steps", orientation, std::nullopt,
                               std::move(core));
}

}  // namespace

llr::Expression solve_grid_layout(const NamedReference& organized_data, const GridLayout& layout,
                                  Orientation orientation, ExpressionLoweringCtx& ctx) {
  // No cross size is passed, so for a vertical solve repeated cells may get a width derived from
  // the grid's solved columns.
  return grid_call(organized_data, layout, orientation, ctx, std::nullopt, true);
}

llr::Expression lower_compute_grid_layout_info(const NamedReference& organized_data, const GridLayout& layout,
                                               Orientation orientation, const std::optional<T>& cross_axis_size,
                                               ExpressionLoweringCtx& ctx) {
  return grid_call(organized_data, layout, orientation, ctx, cross_axis_size, false);
}

// Finds the width of one instance of a repeated cell. If the width of the component's root is
// bound to a read of the grid's cache, that read is lowered again with the instance index replaced
// by a local, so a measuring loop can step through the instances. Any other binding gives nothing.
std::optional<llr::Expression> grid_measure_cross_width(ExpressionLoweringCtx& ctx, const ElementRc& repeated_element,
                                                        bool child) {
  const ElementRc& root = repeated_root(repeated_element);
  if (!root->has_inherited_layout_info_v_with_constraint() || !root->geometry_props) return std::nullopt;
  const NamedReference& width = root->geometry_props->width;
  const auto* binding = width.element()->binding(width.name());
  if (binding == nullptr) return std::nullopt;
  // The index is replaced in a copy, because the binding belongs to the tree, which lowering only
  // reads.
  T copy = binding->expression;
  T* target = &copy;
  if (auto* hook = copy.as<T::DebugHook>()) target = hook->expression.get();
  auto* access = target->as<T::GridRepeaterCacheAccess>();
  if (access == nullptr) return std::nullopt;
  // For a child inside a repeated row it is the inner index that varies; otherwise it is the index
  // of the repeater itself.
  if (child) {
    access->inner_repeater_index = tree_local("grid_measure_child_index", int_type());
  } else {
    access->repeater_index = tree_local("grid_measure_repeater_index", int_type());
  }
  return lower_expression(copy, ctx);
}

void get_grid_layout_input_for_repeated(ExpressionLoweringCtx& ctx, std::vector<llr::Expression>& statements,
                                        std::size_t index, const llr::Expression& new_row, const GridLayoutCell& cell) {
  // Appends one assignment per call, writing the record at `index` of the local `result`. The
  // caller chooses the indices and must have `result` in scope with room for them.
  statements.emplace_back(L::SliceIndexAssignment{"result", index, grid_input_record(cell, new_row, ctx)});
}

llr::Expression solve_flexbox_layout(const FlexboxLayout& layout, ExpressionLoweringCtx& ctx) {
  const auto& geometry = layout.geometry;
  auto [padding_h, spacing_h] = generate_layout_padding_and_spacing(geometry, Orientation::Horizontal, ctx);
  auto [padding_v, spacing_v] = generate_layout_padding_and_spacing(geometry, Orientation::Vertical, ctx);
  std::optional<T> width;
  // Only if the cells are stacked vertically is their width known before solving, namely the
  // layout's inner width. In a row, or with a direction not yet known, the widths come out of the
  // solving itself, so no width is passed.
  if (layout.axis_relation(Orientation::Vertical) == AxisRelation::MainAxis && geometry.rect.width_reference) {
    width = subtract_padding(tree_property(*geometry.rect.width_reference), geometry, Orientation::Horizontal);
  }
  LoweredFlexboxData data = flexbox_layout_data(layout, ctx, width);
  // Settled before `data.elements` is moved into the wrapper below.
  const bool repeated = data.elements.has_value();
  std::vector<std::pair<std::string, L>> fields;
  // Room for all fourteen up front: also keeps GCC from warning about the
  // growth of an empty vector.
  fields.reserve(14);
  fields.emplace_back("width", property_or_zero(geometry.rect.width_reference, ctx));
  fields.emplace_back("height", property_or_zero(geometry.rect.height_reference, ctx));
  fields.emplace_back("spacing_h", std::move(spacing_h));
  fields.emplace_back("spacing_v", std::move(spacing_v));
  fields.emplace_back("padding_h", std::move(padding_h));
  fields.emplace_back("padding_v", std::move(padding_v));
  fields.emplace_back("alignment", std::move(data.alignment));
  fields.emplace_back("direction", std::move(data.direction));
  fields.emplace_back("cross_axis_line_alignment", std::move(data.cross_axis_line_alignment));
  fields.emplace_back("cross_axis_alignment", std::move(data.cross_axis_alignment));
  fields.emplace_back("flex_wrap", std::move(data.flex_wrap));
  fields.emplace_back("cells_h", std::move(data.cells_h));
  fields.emplace_back("cells_v", std::move(data.cells_v));
  fields.emplace_back("flex_props", std::move(data.flex_props));
  L solve_data = make_struct(BuiltinStruct::FlexboxLayoutData, std::move(fields));
  std::optional<L> cross_width;
  // The same inner width that static cells were measured at goes to the wrapper, so that repeated
  // cells are measured alike.
  if (width) cross_width = lower_expression(*width, ctx);
  // Both forms receive the same solve data and indices. The measuring one adds an entry per cell,
  // which lets it ask for heights at the widths it arrives at.
  L core = any_height_for_width(layout.elems)
               ? L(L::SolveFlexboxLayoutWithMeasure{std::move(solve_data), int_array_variable("repeated_indices", repeated),
                                                    measure_cells_for(layout.elems, ctx)})
               : extra_call(ExtraBuiltinFunction::SolveFlexboxLayout, Type::simple(TypeKind::ArrayOfCoord),
                            {std::move(solve_data), int_array_variable("repeated_indices", repeated)});
  return with_flexbox_item_info(std::move(data.elements), true, true, std::move(cross_width), std::move(core));
}

llr::Expression compute_flexbox_layout_info(const FlexboxLayout& layout, Orientation orientation,
                                            ExpressionLoweringCtx& ctx, const std::optional<T>& cross_axis_size) {
  std::optional<T> width;
  // A cross size is a width only in a vertical query, so it is ignored for measuring in a
  // horizontal one.
  if (orientation == Orientation::Vertical && cross_axis_size) {
    width = subtract_padding(*cross_axis_size, layout.geometry, Orientation::Horizontal);
  }
  LoweredFlexboxData data = flexbox_layout_data(layout, ctx, width);
  // A direction known now yields a single call. Otherwise both a row and a column version are
  // built and the choice is left to run time.
  switch (layout.axis_relation(orientation)) {
    case AxisRelation::MainAxis:
      return compute_flexbox_layout_info_for_direction(layout, orientation, false, std::move(data), ctx, std::nullopt);
    case AxisRelation::CrossAxis:
      return compute_flexbox_layout_info_for_direction(layout, orientation, true, std::move(data), ctx,
                                                       cross_axis_size);
    case AxisRelation::Unknown: break;
  }
  // The relation is unknown only because the direction is a property, so the run-time test below
  // needs that property.
  if (!layout.direction) absent_value();
  // In a row the vertical query runs across the flow, in a column the horizontal one does. `data`
  // is copied for the first call and moved into the second, so the two calls must keep this order.
  L row = compute_flexbox_layout_info_for_direction(layout, orientation, orientation == Orientation::Vertical, data,
                                                    ctx, cross_axis_size);
  L column = compute_flexbox_layout_info_for_direction(layout, orientation, orientation == Orientation::Horizontal,
                                                       std::move(data), ctx, cross_axis_size);
  L direction = layout_property(*layout.direction, ctx);
  // Directions 0 and 1 are the row ones; any other value selects the column result.
  L is_row = L::BinaryExpression{equals(direction, enum_value(BuiltinEnum::FlexboxLayoutDirection, 0)),
                                 equals(direction, enum_value(BuiltinEnum::FlexboxLayoutDirection, 1)), U'|'};
  return L::Condition{std::move(is_row), std::move(row), std::move(column)};
}

}  // namespace i_tarno_compiler::llr
