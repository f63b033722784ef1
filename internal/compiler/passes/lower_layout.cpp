// Layout lowering: the walk, the placement checks, layout items and the
// bindings that read the caches. Each kind of layout is lowered in a file of
// lower_layout/.
// Grid cells and a flexbox's height are read as written: declared in
// resolving/literals_read_as_written.def.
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

// The layouts the pass lowers, by the name of their builtin. The walk hands
// each element its parent's kind.
enum class LayoutKind { None, Grid, Dialog, Horizontal, Vertical, Flexbox, Row };

// None has no entry; it is what layout_kind falls back to.
constexpr std::array<std::pair<std::string_view, LayoutKind>, 6> kLayoutNames = {{{"GridLayout", LayoutKind::Grid},
                                                                                 {"Dialog", LayoutKind::Dialog},
                                                                                 {"HorizontalLayout", LayoutKind::Horizontal},
                                                                                 {"VerticalLayout", LayoutKind::Vertical},
                                                                                 {"FlexboxLayout", LayoutKind::Flexbox},
                                                                                 {"Row", LayoutKind::Row}}};

// The kind of the element's base type when that base is a builtin layout.
LayoutKind layout_kind(const Element& element) {
  // Only the direct base counts. An element based on a component that inherits a layout gives None
  // here, because the layout is lowered at that component's root. An element that finish_layout
  // has been through also gives None, since its base is then the empty type.
  if (!element.base_type.is(ElementTypeKind::Builtin) || !element.base_type.as_builtin()) return LayoutKind::None;
  const std::string_view name = element.base_type.as_builtin()->name;
  for (const auto& [known, kind] : kLayoutNames)
    if (name == known) return kind;
  return LayoutKind::None;
}

// ---------------------------------------------------------------------------
// The walks before the lowering

// A preferred size in percent means "fill the parent"; only 100% says so.
bool check_preferred_size_100(const ElementRc& element, std::string_view name, BuildDiagnostics& diag) {
  // Gives whether the binding was a percentage, not whether it was valid. With 50% the error is
  // reported, the binding is still removed and true is returned, so the element fills its parent
  // and no percentage is left for the layout constraints to read. A length stays untouched and
  // gives false.
  const BindingExpression* binding = element->binding(name);
  if (!binding || binding->expression.ty().kind() != TypeKind::Percent) return false;
  const auto* literal = through_debug_hook(binding->expression).as<Expression::NumberLiteral>();
  if (!literal || literal->value != 100)
    diag.push_error(fmt::format("{} must either be a length, or the literal '100%'", name), *binding);
  element->take_binding_including_synthetic(name);
  return true;
}

// Both calls have to run, as each also removes its binding.
void mark_fill_parent(const ElementRc& element, BuildDiagnostics& diag) {
  if (check_preferred_size_100(element, "preferred-width", diag)) element->default_fill_parent.first = true;
  if (check_preferred_size_100(element, "preferred-height", diag)) element->default_fill_parent.second = true;
  if (element->repeated) return;
  // The marks of the base are added with "or", so a base can switch filling on but not off. They
  // are read as they stand now: a percentage still bound in the base has no effect here.
  if (const Element* root = base_root(*element)) {
    element->default_fill_parent.first |= root->default_fill_parent.first;
    element->default_fill_parent.second |= root->default_fill_parent.second;
  }
}

// Whether the element's height is a literal length, which the horizontal
// layout info of a flexbox may then be computed at.
bool uses_own_height(const ElementRc& element) {
  // The root of a used component without a parent element gives false whatever its height is.
  // lower_flexbox_layout tests for a component's root separately, so such a root does not depend
  // on this flag there.
  if (ComponentRc component = element->enclosing_component.lock();
      component && component->root_element == element && component->used && !component->parent_element())
    return false;
  bool result = false;
  // The nearest link with a real height binding decides, and returning true ends the walk. A
  // height of 50px gives true; 50% or a reference to another property gives false, even if a base
  // further down has a literal length.
  walk_inheritance_chain(*element, false, [&](const Element& link) {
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

// A name in this table is checked by check_placement wherever it is bound; a name that is missing
// here is accepted on every element.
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

// Looks at the bindings as they were before this element's own layout is lowered. Cell, box and
// dialog properties depend on the kind of the parent, padding on the element itself. A misplaced
// padding is only a warning, the others are errors.
void check_placement(const ElementRc& element, LayoutKind parent, LayoutKind own, BuildDiagnostics& diag) {
  // The children of a Row are cells too, and so is the Row itself, whose parent is the grid.
  const bool in_grid = parent == LayoutKind::Row || parent == LayoutKind::Grid;
  const bool in_box =
      parent == LayoutKind::Horizontal || parent == LayoutKind::Vertical || parent == LayoutKind::Flexbox;
  const bool in_dialog = parent == LayoutKind::Dialog;
  // Filled at the first padding binding that needs it, so that the inheritance chain is walked at
  // most once for an element with several paddings.
  std::optional<bool> inherits_layout;
  for (const auto& [name, binding] : element->bindings) {
    // A synthetic hook is not a binding to report on.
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
        // A layout of any kind takes padding. For other elements a lowered layout among the base
        // components is enough, as with a component that inherits HorizontalLayout.
        if (own != LayoutKind::None) break;
        if (!inherits_layout) inherits_layout = check_inherits_layout(*element);
        if (!*inherits_layout) diag.push_warning(fmt::format("{} only has effect on layout elements", name), binding);
        break;
    }
  }
}

// The lowered layout becomes an empty item that keeps its former properties
// declared, so that bindings and references to them stay valid.
void finish_layout(const ElementRc& element, const i_tarno_compiler::TypeRegister& tr) {
  // Kept before the base type is replaced, because the property list below comes from the old
  // type.
  ElementType former = element->base_type;
  element->base_type = tr.get_empty_type();
  element->default_fill_parent = {true, true};
  for (auto& [name, type] : former.property_list()) {
    // Properties the empty type already has need no declaration, and one the element declares
    // itself is kept as it is. Only the rest, which would otherwise be unknown after the change of
    // type, are added.
    if (element->base_type.lookup_property(name, PropertyLookupMode::ByKey).is_valid()) continue;
    if (element->property_declarations.contains(name)) continue;
    PropertyDeclaration declaration;
    declaration.property_type = std::move(type);
    element->property_declarations.emplace(name, std::move(declaration));
  }
}

// Lowers `element` when it is a layout; gives the kind its children are
// placed by.
LayoutKind lower_element_layout(const ElementRc& element, const i_tarno_compiler::TypeRegister& tr,
                                const ComponentRc& style_metrics, LayoutKind parent_layout, BuildDiagnostics& diag) {
  // The kind is taken first because finish_layout replaces the base type it is read from. The walk
  // passes the returned kind to the children as their parent's kind. A plain element returns None,
  // so "col" on a Text inside a Rectangle inside a grid is an error, even though a grid is further
  // up.
  const LayoutKind own = layout_kind(*element);
  check_placement(element, parent_layout, own, diag);
  switch (own) {
    case LayoutKind::None:
    // A Row is not lowered by itself; its kind is only passed on, so that its children are checked
    // as grid cells.
    case LayoutKind::Row:
      return own;
    case LayoutKind::Horizontal:
    case LayoutKind::Vertical:
      lower_box_layout(element, diag, own == LayoutKind::Horizontal ? Orientation::Horizontal : Orientation::Vertical);
      finish_layout(element, tr);
      return own;
    // Unlike the other lowered kinds, a dialog is not passed to finish_layout; it keeps the type
    // and declarations that its own lowering leaves.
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

Type layout_info_type() { return Type::structure(i_tarno_compiler::get(BuiltinStruct::LayoutInfo)); }

// A binding the pass makes from the structure of the layout.
BindingExpression structural_binding(Expression expression, std::optional<SourceLocation> span) {
  BindingExpression binding(std::move(expression));
  binding.span = std::move(span);
  binding.priority = 0;
  return binding;
}

const ComponentRc& repeater_component_of(const Element& element) {
  if (!element.base_type.is(ElementTypeKind::Component) || !element.base_type.as_component())
    i_tarno_common::internal_error("a repeated element should be a component because of the repeater_component pass");
  return element.base_type.as_component();
}

// Once finish_layout has replaced the builtin base, this record is what check_inherits_layout
// recognises a layout by. It is written to every debug entry; an element without entries records
// nothing.
void store_layout_in_debug_info(const ElementRc& element, const Layout& described) {
  for (ElementDebugInfo& info : element->debug) info.layout = described;
}

bool check_inherits_layout(const Element& element) {
  if (!element.base_type.is(ElementTypeKind::Component)) return false;
  return walk_inheritance_chain(element, false, [&](const Element& link) {
    // The chain starts with the element itself, which must not count as its own base.
    if (&link == &element) return false;
    for (const ElementDebugInfo& info : link.debug)
      if (info.layout) return true;
    return false;
  });
}

// Percentages are rewritten first, because the constraints are built from the minimum and maximum.
// For example, "width: 50%" becomes "min-width: 50%" with "max-width" reading "min-width", and
// "width" is left unbound. That also keeps insert_cache_prop_binding from reporting the width as a
// conflict when the layout binds it later.
CreateLayoutItemResult create_layout_item(const ElementRc& element, BuildDiagnostics& diag) {
  // The percentage is kept as the minimum, which the maximum follows.
  auto fix_percent_size = [](const ElementRc& target, std::string_view size) {
    const BindingExpression* bound = target->binding(size);
    if (!bound || bound->expression.ty().kind() != TypeKind::Percent) return;
    const std::string min_name = fmt::format("min-{}", size);
    const std::string max_name = fmt::format("max-{}", size);
    std::optional<BindingExpression> taken = target->take_binding_including_synthetic(size);
    if (!taken) i_tarno_common::internal_error("the percentage size binding vanished");
    // The maximum copies the span and priority, so it has to be made before the taken binding is
    // moved into the minimum.
    BindingExpression max_binding(reference(target, min_name));
    max_binding.span = taken->span;
    max_binding.priority = taken->priority;
    target->set_binding(max_name, std::move(max_binding));
    target->set_binding(min_name, std::move(*taken));
    // Declared as percentages, so that a reference to either one has the percent type that
    // clamped_constraint tests for. An existing declaration is left alone.
    for (const std::string& name : {min_name, max_name}) {
      if (target->property_declarations.contains(name)) continue;
      PropertyDeclaration declaration;
      declaration.property_type = Type::simple(TypeKind::Percent);
      target->property_declarations.emplace(name, std::move(declaration));
    }
  };
  fix_percent_size(element, "width");
  fix_percent_size(element, "height");
  element->child_of_layout = true;
  CreateLayoutItemResult result;
  result.geometry_element = element;
  // For a repeated child the layout sets the geometry of the component's root, not of the element
  // in the parent. Both may carry percentage sizes, so both are rewritten, and the root's
  // constraints are built only after that.
  if (element->repeated) {
    const ComponentRc& component = repeater_component_of(*element);
    const ElementRc& root = component->root_element;
    fix_percent_size(root, "width");
    fix_percent_size(root, "height");
    component->root_constraints = LayoutConstraints::build(root, diag, DiagnosticLevel::Error, false);
    root->child_of_layout = true;
    // A conditional element has at most one instance, so its index is always 0. Other repeated
    // elements read the index of the instance at run time.
    if (element->repeated->is_conditional_element)
      result.repeater_index = number(0);
    else
      result.repeater_index = Expression::RepeaterIndexReference{ElementWeak(element)};
    result.geometry_element = root;
  }
  const ElementRc& geometry = result.geometry_element;
  // Constraints, alignment and order come from the geometry element, but the item itself refers to
  // the child in the layout, which for a repeated child is a different element.
  result.item.constraints = LayoutConstraints::build(geometry, diag, DiagnosticLevel::Error, false);
  result.item.cross_axis_self_alignment = binding_reference(geometry, "cross-axis-self-alignment");
  result.item.layout_order = binding_reference(geometry, "layout-order");
  result.item.element = element;
  return result;
}

void insert_cache_prop_binding(Expression expression, const ElementRc& element, std::string_view name,
                               const NamedReference& cache, BuildDiagnostics& diag) {
  // The new binding gets the source location of the layout that owns the cache, so the cache's
  // element must still be alive.
  ElementRc owner = cache.try_element();
  if (!owner) i_tarno_common::internal_error(fmt::format("{}: NamedReference to a dead element", cache.name()));
  std::optional<BindingExpression> replaced =
      element->set_binding(std::string(name), structural_binding(std::move(expression), owner->to_source_location()));
  // An entry without value or link held nothing the layout overrides.
  if (replaced && replaced->has_binding()) {
    // The layout's binding is already in place at this point, so the tree stays consistent after
    // the error. It is reported where the replaced binding was written, or without a location if
    // that had none.
    std::string message = fmt::format(
        "The property '{}' cannot be set for elements placed in this layout, because the layout is already setting it",
        name);
    if (replaced->span)
      diag.push_error(std::move(message), *replaced->span);
    else
      diag.push_diagnostic({std::move(message), {}, DiagnosticLevel::Error});
  }
}

void lower_layouts(const ComponentRc& component, const i_tarno_compiler::TypeRegister& tr,
                   const ComponentRc& style_metrics, BuildDiagnostics& diag) {
  // One walk does both: the fill marks take only the preferred sizes, and
  // the height an element's own-height rule reads is never one of them.
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    mark_fill_parent(element, diag);
    // Read before the second walk, since a layout further up replaces the height of its children
    // with a read of its cache, which is no longer a literal.
    element->layout_info_h_uses_own_height = uses_own_height(element);
    return 0;
  });
  // Built after the first walk has removed percentage preferred sizes, and before the lowering
  // changes the root's type and bindings.
  component->root_constraints = LayoutConstraints::build(component->root_element, diag, DiagnosticLevel::Error, false);
  recurse_elem_including_sub_components<LayoutKind>(
      component, LayoutKind::None, [&](const ElementRc& element, const LayoutKind& parent_layout) {
        // Popups hang on the component, not on an element, so they are handled once, when the walk
        // reaches the component's root. Problems in their constraints are only warnings.
        ComponentRc enclosing = element->enclosing_component.lock();
        if (enclosing && enclosing->root_element == element)
          for (const PopupWindow& popup : enclosing->popup_windows)
            popup.component->root_constraints =
                LayoutConstraints::build(popup.component->root_element, diag, DiagnosticLevel::Warning, false);
        return lower_element_layout(element, tr, style_metrics, parent_layout, diag);
      });
}

}  // namespace i_tarno_compiler::passes
