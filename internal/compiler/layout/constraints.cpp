// The constraints and geometry of layout items, read from the bindings of an
// element and of its base components' roots.
#include <fmt/format.h>

#include <limits>

#include "compiler/layout/layout.h"
#include "compiler/object_tree/component.h"

namespace i_tarno_compiler {

namespace {

using Orientation = Orientation;

struct FoundBinding {
  const Element* element;
  const BindingExpression* binding;
  std::int32_t depth;
};

bool is_set(const BindingExpression& binding) {
  return is_real_expression(binding.expression) || !binding.two_way_bindings.empty();
}

// The first set binding of `name` on the element or the root of one of its
// base components. A chain that comes back to an element (a component that
// inherits itself, reported by the loader) ends once the walk has met every
// element of it, without a set of those met: an anchor moved to the current
// element after 1, 2, 4, ... steps is met again only after a whole turn of
// the loop, and elements met again hold nothing not already looked at.
std::optional<FoundBinding> first_set_binding(const Element& element, std::string_view name) {
  const Element* anchor = nullptr;
  std::size_t steps_since_anchor = 0;
  std::size_t leg = 1;
  std::int32_t depth = 0;
  for (const Element* current = &element; current && current != anchor; current = base_root(*current), ++depth) {
    auto found = current->bindings.find(name);
    if (found != current->bindings.end() && is_set(found->second)) return FoundBinding{current, &found->second, depth};
    if (++steps_since_anchor == leg) {
      anchor = current;
      steps_since_anchor = 0;
      leg *= 2;
    }
  }
  return std::nullopt;
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = std::int64_t{a} + b;
  if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

bool is_percent(const NamedReference& reference) { return reference.ty().kind() == TypeKind::Percent; }

struct ExplicitSize {
  std::string_view property;
  const ElementRc& element;
  FoundBinding size;
  ComponentRc component;
  BuildDiagnostics& diag;
  std::optional<DiagnosticLevel> level;

  // The slot follows the explicit size from now on; a constraint bound at
  // least as strongly in the same component contradicts it. A size without a
  // place in the source is one the compiler gave (a layout stretching its
  // child across): nothing the user wrote contradicts anything.
  void apply_to(std::optional<NamedReference>& slot) const {
    if (slot && level && size.binding->to_source_location().source_file) {
      const ElementRc target = slot->element();
      auto other = first_set_binding(*target, slot->name());
      if (other && other->element->enclosing_component.lock() == component &&
          saturating_add(other->binding->priority, other->depth) <=
              saturating_add(size.binding->priority, size.depth)) {
        diag.push_diagnostic({fmt::format("Cannot specify both '{}' and '{}'", property, slot->name()),
                              size.binding->to_source_location(), *level});
      }
    }
    slot = NamedReference::make(element, property);
  }
};

}  // namespace

std::optional<NamedReference> binding_reference(const ElementRc& element, std::string_view name) {
  if (!first_set_binding(*element, name)) return std::nullopt;
  return NamedReference::make(element, name);
}

bool is_local_binding(const ElementRc& element, std::string_view name) {
  auto found = first_set_binding(*element, name);
  return found && found->depth == 0;
}

LayoutConstraints LayoutConstraints::build(const ElementRc& element, BuildDiagnostics& diag,
                                           std::optional<DiagnosticLevel> level, bool ignore_explicit_size) {
  // Each name is looked up once: the reference and whether it is bound on
  // the element itself come from the same binding.
  auto constraint = [&](std::string_view name, std::optional<NamedReference>& slot, bool& local) {
    const std::optional<FoundBinding> found = first_set_binding(*element, name);
    if (found) slot = NamedReference::make(element, name);
    local = found && found->depth == 0;
  };
  LayoutConstraints c;
  constraint("min-width", c.min_width, c.local.min_width);
  constraint("max-width", c.max_width, c.local.max_width);
  constraint("min-height", c.min_height, c.local.min_height);
  constraint("max-height", c.max_height, c.local.max_height);
  constraint("preferred-width", c.preferred_width, c.local.preferred_width);
  constraint("preferred-height", c.preferred_height, c.local.preferred_height);
  constraint("horizontal-stretch", c.horizontal_stretch, c.local.horizontal_stretch);
  constraint("vertical-stretch", c.vertical_stretch, c.local.vertical_stretch);

  const std::optional<FoundBinding> width = first_set_binding(*element, "width");
  const std::optional<FoundBinding> height = first_set_binding(*element, "height");
  if (!ignore_explicit_size && width && width->depth == 0) c.local.min_width = c.local.max_width = true;
  if (!ignore_explicit_size && height && height->depth == 0) c.local.min_height = c.local.max_height = true;

  auto explicit_size = [&](std::string_view property, const FoundBinding& found) {
    return ExplicitSize{property, element, found, found.element->enclosing_component.lock(), diag, level};
  };
  if (height) {
    c.fixed_height = true;
    if (!ignore_explicit_size) {
      const ExplicitSize size = explicit_size("height", *height);
      size.apply_to(c.min_height);
      size.apply_to(c.max_height);
    }
  }
  if (width) {
    c.fixed_width = true;
    if (!ignore_explicit_size) {
      const ExplicitSize size = explicit_size("width", *width);
      size.apply_to(c.min_width);
      if (width->binding->expression.ty().kind() != TypeKind::Percent) size.apply_to(c.max_width);
    }
  }
  return c;
}

std::vector<std::pair<NamedReference, std::string_view>> LayoutConstraints::for_each_restrictions(
    Orientation orientation) const {
  const bool horizontal = orientation == Orientation::Horizontal;
  const std::optional<NamedReference>& min = horizontal ? min_width : min_height;
  const std::optional<NamedReference>& max = horizontal ? max_width : max_height;
  const std::optional<NamedReference>& preferred = horizontal ? preferred_width : preferred_height;
  const std::optional<NamedReference>& stretch = horizontal ? horizontal_stretch : vertical_stretch;
  std::vector<std::pair<NamedReference, std::string_view>> out;
  out.reserve(min.has_value() + max.has_value() + preferred.has_value() + stretch.has_value());
  // Looking up a property's type is the costly part, and only the bounds have a
  // field of their own for percentages.
  auto bound = [&](const std::optional<NamedReference>& reference, std::string_view field, std::string_view percent) {
    if (reference) out.emplace_back(*reference, is_percent(*reference) ? percent : field);
  };
  bound(min, "min", "min_percent");
  bound(max, "max", "max_percent");
  if (preferred) out.emplace_back(*preferred, "preferred");
  if (stretch) out.emplace_back(*stretch, "stretch");
  return out;
}

LayoutConstraints LayoutConstraints::to_apply(const ElementRc& element, Orientation orientation) const {
  LayoutConstraints copy = *this;
  const bool horizontal = orientation == Orientation::Horizontal;
  const bool computes_own_info =
      element->layout_info_prop || (!horizontal && element->has_inherited_layout_info_v_with_constraint());
  if (!computes_own_info) return copy;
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
                        i_tarno_common::FunctionRef<std::optional<NamedReference>()> fallback) {
  if (element->lookup_property_type(name, PropertyLookupMode::ByKey) == Type::invalid()) return;
  if (element->bindings.contains(name)) return;
  std::optional<NamedReference> target = fallback();
  if (!target || (target->name() == name && target->try_element() == element)) return;
  element->bindings.emplace(std::string(name), BindingExpression(Expression::PropertyReference{*target}));
}

LayoutGeometry LayoutGeometry::make(const ElementRc& element) {
  auto either = [&](std::string_view side, std::string_view shared) {
    auto own = binding_reference(element, side);
    return own ? own : binding_reference(element, shared);
  };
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
  g.rect.x_reference = NamedReference::make(element, "x");
  g.rect.y_reference = NamedReference::make(element, "y");
  g.rect.width_reference = NamedReference::make(element, "width");
  g.rect.height_reference = NamedReference::make(element, "height");
  return g;
}

}  // namespace i_tarno_compiler
