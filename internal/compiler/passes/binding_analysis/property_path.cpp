#include "compiler/passes/binding_analysis/property_path.h"

#include <functional>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"

namespace i_tarno_compiler::passes {

namespace {

ComponentRc enclosing_component(const ElementRc& element) {
  ComponentRc component = element->enclosing_component.lock();
  if (!component) i_tarno_common::internal_error("an analysed element has no component");
  return component;
}

const ComponentRc& instantiated_component_root(const ElementRc& element) {
  if (!element->base_type.is(ElementTypeKind::Component) || !element->base_type.as_component())
    i_tarno_common::internal_error("should be a component because of the repeater_component pass");
  return element->base_type.as_component();
}

}  // namespace

std::size_t PropertyPathHash::operator()(const PropertyPath& path) const {
  std::size_t hash = path.elements.size();
  auto mix = [&](const void* pointer) {
    hash ^= std::hash<const void*>()(pointer) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  };
  for (const ElementRc& element : path.elements) mix(element.get());
  mix(&path.prop.inner());
  return hash;
}

bool check_that_element_is_in_the_component(const ElementRc& element, const ComponentRc& component) {
  // Climbs from repeated sub-trees to the elements that repeat them; the
  // nesting is the source's, so the loop is bounded by it.
  ComponentRc enclosing = element->enclosing_component.lock();
  for (;;) {
    if (!enclosing) return false;
    if (enclosing == component) return true;
    const ElementRc parent = enclosing->parent_element();
    if (!parent) return false;
    enclosing = parent->enclosing_component.lock();
  }
}

Rerooting reroot(std::span<const ElementRc> context, PathView other) {
  if (context.empty()) return {};
  if (!other.elements.empty()) return reroot(context, other.elements.front(), true);
  return reroot(context, other.prop->element(), false);
}

Rerooting reroot(std::span<const ElementRc> context, const ElementRc& first, bool through_instances) {
  // From a component's own context nothing is kept and nothing climbs: the
  // path stays as it is.
  if (context.empty()) return {};
  // Points at `first` or into the context, both alive for the call.
  const ElementRc* e = &first;
  ComponentRc component = enclosing_component(*e);
  if (component->is_global()) return {};

  // The kept entries are a prefix of the context's.
  std::size_t kept = context.size();
  while (kept > 0 && !check_that_element_is_in_the_component(*e, instantiated_component_root(context[kept - 1])))
    --kept;

  // The root of an instantiated component and the element instantiating it
  // stand for the same object.
  for (;;) {
    if (component->root_element != *e || kept == 0 || component->parent_element()) break;
    e = &context[--kept];
    component = enclosing_component(*e);
  }
  // The reference of an element's own name is the registered one already.
  const bool moved = *e != first;
  if (kept == 0 && !moved && !through_instances) return {};
  return {false, moved, kept, *e};
}

PropertyPath PropertyPath::relative(PathView other) const {
  Rerooting rerooted = reroot(elements, other);
  if (rerooted.unchanged) return PropertyPath(other);
  const auto prefix_end = elements.begin() + static_cast<std::ptrdiff_t>(rerooted.kept);
  if (other.elements.empty()) {
    return PropertyPath(std::vector<ElementRc>(elements.begin(), prefix_end),
                        rerooted.moved ? NamedReference::make(rerooted.element, other.prop->name()) : *other.prop);
  }
  std::vector<ElementRc> result;
  result.reserve(rerooted.kept + other.elements.size());
  result.insert(result.end(), elements.begin(), prefix_end);
  result.push_back(std::move(rerooted.element));
  result.insert(result.end(), other.elements.begin() + 1, other.elements.end());
  return PropertyPath(std::move(result), *other.prop);
}

}  // namespace i_tarno_compiler::passes
