// The constraints and geometry of layout items, read from the bindings of an
// element and of its base components' roots.
#include <fmt/format.h>

#include <limits>
#include <set>

#include "compiler/layout.h"
#include "compiler/object_tree.h"

namespace i_tarno_compiler::layout {

namespace {

using object_tree::Element;
using object_tree::ElementRc;
using Orientation = expression_types::Orientation;

// Both pointers are borrowed from the element and its binding table, so a result holds only while
// that binding stays in place. `depth` counts the steps along the base chain: 0 is the element
// itself, 1 the root of its base component.
struct FoundBinding {
  const Element* element;
  const expression_tree::BindingExpression* binding;
  std::int32_t depth;
};

// An entry can exist without carrying a value. Such an entry does not count as set, so the search
// goes on to the base root instead of stopping at it.
bool is_set(const expression_tree::BindingExpression& binding) {
  return expression_tree::is_real_expression(binding.expression) || !binding.two_way_bindings.empty();
}

// The first set binding of `name` on the element or the root of one of its
// base components. A chain that comes back to an element (a component that
// inherits itself, reported by the loader) ends there.
std::optional<FoundBinding> first_set_binding(const Element& element, std::string_view name) {
  // The insertion in the loop condition fails for an element met before, which ends the walk.
  // Without the set, a chain that comes back to itself and lacks the binding would loop forever.
  std::set<const Element*> seen;
  std::int32_t depth = 0;
  for (const Element* current = &element; current && seen.insert(current).second;
       current = object_tree::base_root(*current), ++depth) {
    auto found = current->bindings.find(name);
    if (found != current->bindings.end() && is_set(found->second)) return FoundBinding{current, &found->second, depth};
  }
  return std::nullopt;
}

// The sum is taken in 64 bits, where two 32-bit values cannot overflow, and then clamped. The
// largest priority plus a depth of 1 thus stays the largest priority instead of wrapping to a
// negative one that would rank as the strongest.
std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = std::int64_t{a} + b;
  if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

bool is_percent(const NamedReference& reference) { return reference.ty().kind() == langtype::TypeKind::Percent; }

// A size found by `first_set_binding`, ready to replace minimum and maximum slots. It keeps
// references to the caller's element and diagnostics, so it must not outlive the `build` call that
// makes it. `component` encloses the element where the size was found, which may be a base root.
struct ExplicitSize {
  std::string_view property;
  const ElementRc& element;
  FoundBinding size;
  object_tree::ComponentRc component;
  diagnostics::BuildDiagnostics& diag;
  std::optional<diagnostics::DiagnosticLevel> level;

  // The slot follows the explicit size from now on; a constraint bound at
  // least as strongly in the same component contradicts it.
  void apply_to(std::optional<NamedReference>& slot) const {
    // The conflict is looked up before the slot is overwritten, since the slot still names the
    // constraint to report. An empty slot or a missing level skips the report but not the
    // replacement.
    if (slot && level) {
      const ElementRc target = slot->element();
      auto other = first_set_binding(*target, slot->name());
      // A lower sum of priority and depth is the stronger binding. With a size at priority 1 and
      // depth 0, a minimum at priority 1 and depth 0 gives 1 <= 1 and is reported; at depth 1 it
      // gives 2 and is replaced silently.
      if (other && other->element->enclosing_component.lock() == component &&
          saturating_add(other->binding->priority, other->depth) <=
              saturating_add(size.binding->priority, size.depth)) {
        diag.push_diagnostic({fmt::format("Cannot specify both '{}' and '{}'", property, slot->name()),
                              size.binding->to_source_location(), *level});
      }
    }
    // The new reference names the property on the element being laid out, even when the size was
    // found on a base root. An empty slot is filled as well, so a lone "height" ends up as both
    // minimum and maximum.
    slot = NamedReference::make(element, property);
  }
};

}  // namespace

// The search only decides whether there is a reference; the result names the property on
// `element`, not on the base root that holds the binding.
std::optional<NamedReference> binding_reference(const ElementRc& element, std::string_view name) {
  if (!first_set_binding(*element, name)) return std::nullopt;
  return NamedReference::make(element, name);
}

bool is_local_binding(const ElementRc& element, std::string_view name) {
  auto found = first_set_binding(*element, name);
  return found && found->depth == 0;
}

LayoutConstraints LayoutConstraints::build(const ElementRc& element, diagnostics::BuildDiagnostics& diag,
                                           std::optional<diagnostics::DiagnosticLevel> level,
                                           bool ignore_explicit_size) {
  // A size bound on the element itself makes the minimum and maximum of that axis local, because
  // `to_apply` would otherwise drop the slots that the size has filled.
  const bool width_local = !ignore_explicit_size && is_local_binding(element, "width");
  const bool height_local = !ignore_explicit_size && is_local_binding(element, "height");
  LayoutConstraints c;
  c.min_width = binding_reference(element, "min-width");
  c.max_width = binding_reference(element, "max-width");
  c.min_height = binding_reference(element, "min-height");
  c.max_height = binding_reference(element, "max-height");
  c.preferred_width = binding_reference(element, "preferred-width");
  c.preferred_height = binding_reference(element, "preferred-height");
  c.horizontal_stretch = binding_reference(element, "horizontal-stretch");
  c.vertical_stretch = binding_reference(element, "vertical-stretch");
  c.local.min_width = is_local_binding(element, "min-width") || width_local;
  c.local.max_width = is_local_binding(element, "max-width") || width_local;
  c.local.min_height = is_local_binding(element, "min-height") || height_local;
  c.local.max_height = is_local_binding(element, "max-height") || height_local;
  c.local.preferred_width = is_local_binding(element, "preferred-width");
  c.local.preferred_height = is_local_binding(element, "preferred-height");
  c.local.horizontal_stretch = is_local_binding(element, "horizontal-stretch");
  c.local.vertical_stretch = is_local_binding(element, "vertical-stretch");

  // The search for the size is the same as for the constraints, so a size bound on a base root
  // counts too. The component is taken from where the binding was found, for the comparison in
  // `apply_to`.
  auto explicit_size = [&](std::string_view property) -> std::optional<ExplicitSize> {
    auto found = first_set_binding(*element, property);
    if (!found) return std::nullopt;
    return ExplicitSize{property, element, *found, found->element->enclosing_component.lock(), diag, level};
  };
  if (auto height = explicit_size("height")) {
    // The fixed flags record that a size is bound even when `ignore_explicit_size` keeps it out of
    // the slots.
    c.fixed_height = true;
    if (!ignore_explicit_size) {
      height->apply_to(c.min_height);
      height->apply_to(c.max_height);
    }
  }
  if (auto width = explicit_size("width")) {
    c.fixed_width = true;
    if (!ignore_explicit_size) {
      width->apply_to(c.min_width);
      // The test looks at the type of the bound expression, not of the property. A width of 50%
      // therefore replaces the minimum and leaves the maximum as it was bound.
      if (width->size.binding->expression.ty().kind() != langtype::TypeKind::Percent) width->apply_to(c.max_width);
    }
  }
  return c;
}

std::vector<std::pair<NamedReference, std::string_view>> LayoutConstraints::for_each_restrictions(
    Orientation orientation) const {
  const bool horizontal = orientation == Orientation::Horizontal;
  std::vector<std::pair<NamedReference, std::string_view>> out;
  // Unset slots add nothing, so the result has between 0 and 4 pairs. Preferred size and stretch
  // pass the same name twice because they have no separate field for percentages.
  auto add = [&](const std::optional<NamedReference>& reference, std::string_view field, std::string_view percent) {
    if (reference) out.emplace_back(*reference, is_percent(*reference) ? percent : field);
  };
  add(horizontal ? min_width : min_height, "min", "min_percent");
  add(horizontal ? max_width : max_height, "max", "max_percent");
  add(horizontal ? preferred_width : preferred_height, "preferred", "preferred");
  add(horizontal ? horizontal_stretch : vertical_stretch, "stretch", "stretch");
  return out;
}

LayoutConstraints LayoutConstraints::to_apply(const ElementRc& element, Orientation orientation) const {
  LayoutConstraints copy = *this;
  const bool horizontal = orientation == Orientation::Horizontal;
  // The constraint function counts only for the vertical axis, as it gives a height for a width;
  // the property counts for both axes.
  const bool computes_own_info =
      element->layout_info_prop || (!horizontal && element->has_inherited_layout_info_v_with_constraint());
  if (!computes_own_info) return copy;
  // Only slots of the asked orientation are cleared, and only in the copy. If "min-width" comes
  // from a base root and "max-width" from the element, a horizontal call keeps just the maximum.
  auto keep_local = [](std::optional<NamedReference>& reference, bool local) {
    if (!local) reference.reset();
  };
  if (horizontal) {
    keep_local(copy.min_width, local.min_width);
    keep_local(copy.max_width, local.max_width);
    keep_local(copy.preferred_width, local.preferred_width);
    keep_local(copy.horizontal_stretch, local.horizontal_stretch);
  } else {
    keep_local(copy.min_height, local.min_height);
    keep_local(copy.max_height, local.max_height);
    keep_local(copy.preferred_height, local.preferred_height);
    keep_local(copy.vertical_stretch, local.vertical_stretch);
  }
  return copy;
}

void init_fake_property(const ElementRc& element, std::string_view name,
                        FunctionRef<std::optional<NamedReference>()> fallback) {
  if (element->lookup_property(name, element_type::PropertyLookupMode::ByKey).property_type ==
      langtype::Type::invalid())
    return;
  // An entry on the element itself is enough to leave the property alone, and the fallback is then
  // not called.
  if (element->bindings.contains(name)) return;
  std::optional<NamedReference> target = fallback();
  // A property bound to a read of itself would depend on its own value, so that target is refused
  // along with an absent one.
  if (!target || (target->name() == name && target->try_element() == element)) return;
  element->bindings.emplace(
      std::string(name), expression_tree::BindingExpression(expression_tree::Expression::PropertyReference{*target}));
}

LayoutGeometry LayoutGeometry::make(const ElementRc& element) {
  auto either = [&](std::string_view side, std::string_view shared) {
    auto own = binding_reference(element, side);
    return own ? own : binding_reference(element, shared);
  };
  // The record is filled before the side properties are bound below. With only "padding" set, the
  // left side refers to "padding" directly; after `init_fake_property` the same lookup would find
  // the new binding and give "padding-left".
  LayoutGeometry g;
  g.alignment = binding_reference(element, "alignment");
  g.padding.left = either("padding-left", "padding");
  g.padding.right = either("padding-right", "padding");
  g.padding.top = either("padding-top", "padding");
  g.padding.bottom = either("padding-bottom", "padding");
  g.spacing.horizontal = either("spacing-horizontal", "spacing");
  g.spacing.vertical = either("spacing-vertical", "spacing");
  auto spacing = [&] { return binding_reference(element, "spacing"); };
  auto padding = [&] { return binding_reference(element, "padding"); };
  init_fake_property(element, "spacing-horizontal", spacing);
  init_fake_property(element, "spacing-vertical", spacing);
  for (std::string_view side : {"padding-left", "padding-right", "padding-top", "padding-bottom"})
    init_fake_property(element, side, padding);
  // The rect references are made without looking for a binding, so all four are present on a
  // geometry made here, unlike the paddings, spacings and alignment.
  g.rect.x_reference = NamedReference::make(element, "x");
  g.rect.y_reference = NamedReference::make(element, "y");
  g.rect.width_reference = NamedReference::make(element, "width");
  g.rect.height_reference = NamedReference::make(element, "height");
  return g;
}

}  // namespace i_tarno_compiler::layout
