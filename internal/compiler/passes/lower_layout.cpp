// Layout lowering: the walk, the placement checks, layout items and the
// bindings that read the caches, and each kind of layout.
#include "compiler/passes/lower_layout.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/builtin_macros/builtin_macros.h"
#include "compiler/builtin_structs.h"
#include "compiler/native_class.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes::lower_layout {

namespace {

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
using Layout = std::optional<std::string>;

constexpr std::array<std::string_view, 6> kLayoutNames = {"GridLayout",     "Dialog",        "HorizontalLayout",
                                                          "VerticalLayout", "FlexboxLayout", "Row"};

bool is_layout_name(const Layout& name) {
  if (!name) return false;
  for (std::string_view known : kLayoutNames)
    if (*name == known) return true;
  return false;
}

bool is_one_of(const Layout& name, std::initializer_list<std::string_view> names) {
  if (!name) return false;
  for (std::string_view known : names)
    if (*name == known) return true;
  return false;
}

// The name of the element's base type when that base is a builtin.
Layout layout_type_name(const Element& element) {
  if (!element.base_type.is(element_type::ElementTypeKind::Builtin) || !element.base_type.as_builtin())
    return std::nullopt;
  return element.base_type.as_builtin()->name;
}

Expression reference(const ElementRc& element, std::string_view name) {
  return Expression::PropertyReference{NamedReference::make(element, name)};
}

Expression reference(const NamedReference& property) { return Expression::PropertyReference{property}; }

Expression number(double value, Unit unit = Unit::None) { return Expression::NumberLiteral{value, unit}; }

Expression binary(Expression lhs, Expression rhs, char32_t op) {
  return Expression::BinaryExpression{std::move(lhs), std::move(rhs), op, std::nullopt};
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

void check_placement(const ElementRc& element, const Layout& parent, const Layout& own, BuildDiagnostics& diag) {
  const bool in_grid = is_one_of(parent, {"Row", "GridLayout"});
  const bool in_box = is_one_of(parent, {"HorizontalLayout", "VerticalLayout", "FlexboxLayout"});
  const bool in_dialog = is_one_of(parent, {"Dialog"});
  std::optional<bool> inherits_layout;
  for (const auto& [name, binding] : element->bindings) {
    if (const auto* hook = binding.expression.as<Expression::DebugHook>(); hook && hook->synthetic) continue;
    if (!in_grid && (name == "col" || name == "row" || name == "colspan" || name == "rowspan"))
      diag.push_error(fmt::format("{} used outside of a GridLayout's cell", name), binding);
    if ((name == "layout-order" || name == "cross-axis-self-alignment") && !in_box)
      diag.push_error(
          fmt::format("{} used outside of a FlexboxLayout, HorizontalLayout, or VerticalLayout", name), binding);
    if (!in_dialog && name == "dialog-button-role")
      diag.push_error(fmt::format("{} used outside of a Dialog's direct child", name), binding);
    const bool padding = name == "padding" || name == "padding-top" || name == "padding-left" ||
                         name == "padding-right" || name == "padding-bottom";
    if (padding && !is_layout_name(own)) {
      if (!inherits_layout) inherits_layout = check_inherits_layout(*element);
      if (!*inherits_layout) diag.push_warning(fmt::format("{} only has effect on layout elements", name), binding);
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
    if (!taken) i_tarno_common::internal_error("internal error: the percentage size binding vanished");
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

Layout lower_element_layout(const ComponentRc& component, const ElementRc& element,
                            const typeregister::TypeRegister& tr, const ComponentRc& style_metrics,
                            const Layout& parent_layout, BuildDiagnostics& diag) {
  (void)component;
  (void)style_metrics;
  const Layout own = layout_type_name(*element);
  check_placement(element, parent_layout, own, diag);
  if (!own) return std::nullopt;
  if (*own == "Row") return own;
  if (*own == "HorizontalLayout" || *own == "VerticalLayout") {
    lower_box_layout(element, diag, *own == "HorizontalLayout" ? Orientation::Horizontal : Orientation::Vertical);
    finish_layout(element, tr);
    return own;
  }
  return is_layout_name(own) ? own : std::nullopt;
}

void lower_layouts(const ComponentRc& component, const typeregister::TypeRegister& tr,
                   const ComponentRc& style_metrics, BuildDiagnostics& diag) {
  object_tree::recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    mark_fill_parent(element, diag);
    return 0;
  });
  object_tree::recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    element->layout_info_h_uses_own_height = uses_own_height(element);
    return 0;
  });
  component->root_constraints =
      layout::LayoutConstraints::build(component->root_element, diag, diagnostics::DiagnosticLevel::Error, false);
  object_tree::recurse_elem_including_sub_components<Layout>(
      component, std::nullopt, [&](const ElementRc& element, const Layout& parent_layout) {
        ComponentRc enclosing = element->enclosing_component.lock();
        if (enclosing && enclosing->root_element == element)
          for (const object_tree::PopupWindow& popup : enclosing->popup_windows)
            popup.component->root_constraints = layout::LayoutConstraints::build(
                popup.component->root_element, diag, diagnostics::DiagnosticLevel::Warning, false);
        return lower_element_layout(enclosing ? enclosing : component, element, tr, style_metrics, parent_layout,
                                    diag);
      });
}

}  // namespace i_tarno_compiler::passes::lower_layout
