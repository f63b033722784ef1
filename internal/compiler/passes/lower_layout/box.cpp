// Box and flexbox layouts.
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

// A cross-axis constraint as a size: a percentage is of the available size.
Expression clamped_constraint(const Expression& available, const NamedReference& constraint) {
  // With 200 available, a maximum of 50% gives 200 * 50 / 100 = 100. A length is used as it is.
  if (constraint.ty().kind() != TypeKind::Percent) return reference(constraint);
  return binary(binary(available, reference(constraint), U'*'), number(100), U'/');
}

// The orientation is the layout's main axis, so a horizontal layout clamps heights. The minimum is
// applied last and wins over a smaller maximum: with 100 available, a maximum of 80 and a minimum
// of 90, the result is first 80, then 90. Percentages are taken of the whole available size, not
// of the value clamped so far.
Expression clamp_cross_stretch_size(Expression available, const LayoutItem& item, Orientation orientation) {
  const LayoutConstraints& c = item.constraints;
  const bool horizontal = orientation == Orientation::Horizontal;
  const std::optional<NamedReference>& max = horizontal ? c.max_height : c.max_width;
  const std::optional<NamedReference>& min = horizontal ? c.min_height : c.min_width;
  Expression value = available;
  if (max) value = min_max_expression(std::move(value), clamped_constraint(available, *max), MinMaxOp::Min);
  if (min) value = min_max_expression(std::move(value), clamped_constraint(available, *min), MinMaxOp::Max);
  return value;
}

}  // namespace

// In the order main position, main size, cross position, cross size.
AxisNames axis_names(Orientation orientation) {
  if (orientation == Orientation::Horizontal) return {"x", "width", "y", "height"};
  return {"y", "height", "x", "width"};
}

// The index is fixed at compile time. The number of instances of a repeated child is known only at
// run time, so its access also carries the instance's index and the number of entries each
// instance takes.
Expression cache_access(const NamedReference& cache, std::size_t index,
                        const std::optional<Expression>& repeater_index, std::size_t entries_per_item) {
  Expression::LayoutCacheAccess access{cache, index, std::nullopt, entries_per_item};
  if (repeater_index) access.repeater_index = Box<Expression>(*repeater_index);
  return access;
}

void check_cross_axis_alignment_not_auto(const ElementRc& element, BuildDiagnostics& diag) {
  const BindingExpression* binding = element->binding("cross-axis-alignment");
  if (!binding) return;
  // Only an enumeration value written directly can be recognised here; a computed one is passed
  // over.
  const auto* value = through_debug_hook(binding->expression).as<Expression::EnumerationValue>();
  if (value && value->value.to_string() == "auto")
    diag.push_error(
        "cross-axis-alignment cannot be set to 'auto', which is only valid for cross-axis-self-alignment; the "
        "default is 'stretch'",
        *binding);
}

// With a size of 300 and paddings of 10 and 20 this gives 300 - 10 - 20 = 270. An absent padding
// adds no term.
Expression size_minus_padding(const ElementRc& element, std::string_view size,
                              const std::optional<NamedReference>& start, const std::optional<NamedReference>& end) {
  Expression value = reference(element, size);
  if (start) value = binary(std::move(value), reference(*start), U'-');
  if (end) value = binary(std::move(value), reference(*end), U'-');
  return value;
}

// Works in two passes over the children. The first makes all layout items and finds out whether
// the cross axis needs a cache; the second binds the children's geometry. The solver bindings come
// last, when the description holds every item.
void lower_box_layout(const ElementRc& layout_element, BuildDiagnostics& diag, Orientation orientation) {
  check_cross_axis_alignment_not_auto(layout_element, diag);
  BoxLayout box;
  box.orientation = orientation;
  box.geometry = LayoutGeometry::make(layout_element);
  box.cross_alignment = binding_reference(layout_element, "cross-axis-alignment");
  const NamedReference info_v = create_new_prop(layout_element, "layoutinfo-v", layout_info_type());
  const NamedReference info_h = create_new_prop(layout_element, "layoutinfo-h", layout_info_type());

  // The children are taken out while they are processed and put back in the same order below. The
  // clear() is there because a moved-from vector has no specified content.
  std::vector<ElementRc> children = std::move(layout_element->children);
  layout_element->children.clear();
  std::vector<CreateLayoutItemResult> items;
  items.reserve(children.size());
  // One alignment, on the layout or on a single child, is enough to send the cross axis of all
  // children through a second cache. Without any, every child is simply stretched and plain
  // expressions do.
  bool needs_ortho = box.cross_alignment.has_value();
  for (const ElementRc& child : children) {
    CreateLayoutItemResult item = create_layout_item(child, diag);
    if (item.repeater_index) item.geometry_element->lowering_flags.repeated_box_orientation = orientation;
    needs_ortho |= item.item.cross_axis_self_alignment.has_value();
    items.push_back(std::move(item));
  }
  std::optional<NamedReference> ortho;
  if (needs_ortho) ortho = create_new_prop(layout_element, "layout-cache-ortho", Type::simple(TypeKind::ArrayOfCoord));
  const NamedReference cache = create_new_prop(layout_element, "layout-cache", Type::simple(TypeKind::ArrayOfCoord));

  const AxisNames names = axis_names(orientation);
  const bool horizontal = orientation == Orientation::Horizontal;
  const std::optional<NamedReference>& cross_start =
      horizontal ? box.geometry.padding.top : box.geometry.padding.left;
  const std::optional<NamedReference>& cross_end =
      horizontal ? box.geometry.padding.bottom : box.geometry.padding.right;
  std::optional<Expression> cross_position;
  std::optional<Expression> available_cross;
  // For a horizontal layout the shared position is the top padding, and the available size is the
  // height less the top and bottom paddings.
  if (!ortho) {
    if (cross_start) cross_position = reference(*cross_start);
    available_cross = size_minus_padding(layout_element, names.cross_size, cross_start, cross_end);
  }

  for (std::size_t i = 0; i < items.size(); ++i) {
    CreateLayoutItemResult& item = items[i];
    const ElementRc& target = item.geometry_element;
    const LayoutConstraints& c = item.item.constraints;
    const bool main_fixed = horizontal ? c.fixed_width : c.fixed_height;
    const bool cross_fixed = horizontal ? c.fixed_height : c.fixed_width;
    // Each child has two entries, position and then size, so the third child (i = 2) reads entries
    // 4 and 5. The order of box.elems has to match this numbering.
    insert_cache_prop_binding(cache_access(cache, 2 * i, item.repeater_index, 2), target, names.main_position, cache,
                              diag);
    // A fixed size keeps its own binding; the solver gets it through the constraints.
    if (!main_fixed)
      insert_cache_prop_binding(cache_access(cache, 2 * i + 1, item.repeater_index, 2), target, names.main_size,
                                cache, diag);
    if (ortho) {
      // With a cross cache the layout owns this position as well, so a child that sets it itself
      // gets an error here, not the warning below.
      insert_cache_prop_binding(cache_access(*ortho, 2 * i, item.repeater_index, 2), target, names.cross_position,
                                *ortho, diag);
      if (!cross_fixed)
        insert_cache_prop_binding(cache_access(*ortho, 2 * i + 1, item.repeater_index, 2), target, names.cross_size,
                                  *ortho, diag);
    } else {
      // Without a cross cache a child may set its own cross position. With a fixed cross size both
      // values are kept; without one the child is still stretched, with a warning. A child that
      // sets no position starts at the padding, if there is one, and is stretched unless its size
      // is fixed.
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
    // Moved only now, because the constraints used above are a reference into this item.
    box.elems.push_back(std::move(item.item));
  }
  layout_element->children = std::move(children);

  const auto location = layout_element->to_source_location();
  const Orientation other = horizontal ? Orientation::Vertical : Orientation::Horizontal;
  layout_element->set_binding(cache.name(), structural_binding(Expression::SolveBoxLayout{box, orientation}, location));
  // The same description solved along the other axis fills the cross cache.
  if (ortho)
    layout_element->set_binding(ortho->name(), structural_binding(Expression::SolveBoxLayout{box, other}, location));
  layout_element->set_binding(
      info_h.name(),
      structural_binding(Expression::ComputeBoxLayoutInfo{box, Orientation::Horizontal, std::nullopt}, location));
  layout_element->set_binding(
      info_v.name(),
      structural_binding(Expression::ComputeBoxLayoutInfo{box, Orientation::Vertical, std::nullopt}, location));
  // Horizontal first, then vertical.
  layout_element->layout_info_prop = std::pair{info_h, info_v};
  // The description can be moved here because the expressions above hold copies of it.
  store_layout_in_debug_info(layout_element, Layout{std::move(box)});
}

// Unlike a box layout, a flexbox has one cache for both axes. The direction is a property that may
// change at run time, so children are bound by x, y, width and height, not by main and cross axis.
void lower_flexbox_layout(const ElementRc& layout_element, BuildDiagnostics& diag) {
  check_cross_axis_alignment_not_auto(layout_element, diag);
  FlexboxLayout flexbox;
  flexbox.direction = binding_reference(layout_element, "flex-direction");
  flexbox.cross_axis_line_alignment = binding_reference(layout_element, "cross-axis-line-alignment");
  flexbox.cross_axis_alignment = binding_reference(layout_element, "cross-axis-alignment");
  flexbox.flex_wrap = binding_reference(layout_element, "flex-wrap");
  flexbox.geometry = LayoutGeometry::make(layout_element);
  const NamedReference cache = create_new_prop(layout_element, "layout-cache", Type::simple(TypeKind::ArrayOfCoord));
  const NamedReference info_v = create_new_prop(layout_element, "layoutinfo-v", layout_info_type());
  const NamedReference info_h = create_new_prop(layout_element, "layoutinfo-h", layout_info_type());

  std::vector<ElementRc> children = std::move(layout_element->children);
  layout_element->children.clear();
  for (std::size_t i = 0; i < children.size(); ++i) {
    CreateLayoutItemResult item = create_layout_item(children[i], diag);
    const ElementRc& target = item.geometry_element;
    target->lowering_flags.is_flexbox_item = true;
    auto bind = [&](std::string_view name, std::size_t entry) {
      // Four entries per child: the third child (i = 2) reads x, y, width and height from entries
      // 8 to 11.
      insert_cache_prop_binding(cache_access(cache, 4 * i + entry, item.repeater_index, 4), target, name, cache,
                                diag);
    };
    bind("x", 0);
    bind("y", 1);
    // A fixed size stays the child's own, but x and y are always bound, so setting either on a
    // child is an error.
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
  // Unless the horizontal axis is surely the main one, the width a flexbox needs can depend on the
  // height at which its items wrap. A second horizontal info, computed at the element's own
  // height, is added for a component's root or an element with a literal height. The plain
  // "layoutinfo-h" stays free of the height.
  if (flexbox.axis_relation(Orientation::Horizontal) != AxisRelation::MainAxis &&
      (is_root || layout_element->layout_info_h_uses_own_height) && flexbox.geometry.rect.height_reference) {
    const NamedReference own_height = create_new_prop(layout_element, "layoutinfo-h-at-own-height", layout_info_type());
    Expression::ComputeFlexboxLayoutInfo info{flexbox, Orientation::Horizontal,
                                              Box<Expression>(reference(*flexbox.geometry.rect.height_reference))};
    layout_element->set_binding(own_height.name(), structural_binding(std::move(info), location));
    layout_element->layout_info_h_at_own_height = own_height;
  }
  layout_element->layout_info_prop = std::pair{info_h, info_v};
  store_layout_in_debug_info(layout_element, Layout{std::move(flexbox)});
}

}  // namespace i_tarno_compiler::passes
