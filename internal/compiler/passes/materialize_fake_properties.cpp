// Initial values of undeclared properties.
#include "compiler/passes/materialize_fake_properties.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/expression_builders.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

namespace {

// The builtin at the end of the component bases, as the element's own
// default lookup sees it.
std::optional<Expression> default_through_base_chain(const ElementRc& element, std::string_view name) {
  const Element* link = element.get();
  while (link->base_type.is(ElementTypeKind::Component)) {
    const Element* next = base_root(*link);
    if (!next) return std::nullopt;
    link = next;
  }
  const auto& builtin = link->base_type.as_builtin();
  if (!builtin) return std::nullopt;
  auto it = builtin->properties.find(name);
  if (it == builtin->properties.end()) return std::nullopt;
  return Expression::from_builtin_default(it->second.default_value, ElementWeak(element));
}

bool native_class_has(const NativeClass* native, std::string_view name) {
  for (; native; native = native->parent.get())
    if (native->properties.find(name) != native->properties.end()) return true;
  return false;
}

// Whether the base type declares `name` (a component's root chain, or a
// builtin's native classes).
bool base_declares(const ElementType& base, std::string_view name) {
  if (base.is(ElementTypeKind::Component))
    return base.as_component() && base.as_component()->root_element &&
           has_declared_property(*base.as_component()->root_element, name);
  if (base.is(ElementTypeKind::Builtin) && base.as_builtin())
    return native_class_has(base.as_builtin()->native_class.get(), name);
  return false;
}

void materialize(const NamedReference& reference, const Type& type) {
  const ElementRc element = reference.element();
  const std::string_view name = reference.name();
  PropertyDeclaration declaration;
  declaration.property_type = type;
  element->property_declarations.insert_or_assign(name, std::move(declaration));
  // One search of the bindings answers both whether a value is bound (a
  // synthetic hook counts as none) and where a new value goes.
  auto entry = element->bindings.find(name);
  const bool has_entry = entry != element->bindings.end();
  if (has_entry && !is_synthetic_debug_hook(entry->second.expression) &&
      !through_debug_hook(entry->second.expression).is<Expression::Invalid>())
    return;
  std::optional<Expression> value = initialize(element, name);
  if (!value) return;
  if (has_entry) {
    // `initialize` may add bindings to the element, which moves the entries.
    entry = element->bindings.find(name);
    if (auto* hook = entry->second.expression.as<Expression::DebugHook>(); hook && hook->synthetic) {
      *hook->expression = std::move(*value);
      hook->synthetic = false;
    } else {
      entry->second.expression = std::move(*value);
    }
    return;
  }
  BindingExpression binding(std::move(*value));
  binding.span = element->to_source_location();
  element->set_binding(name, std::move(binding));
}

// What `should_materialize` decides once the declarations are known not to
// hold the name.
std::optional<Type> undeclared_type(const ElementType& base_type, std::string_view name) {
  if (base_declares(base_type, name)) return std::nullopt;
  if (Type reserved = reserved_property_type(name); !reserved.is(TypeKind::Invalid)) return reserved;
  if (name == "close-policy") return Type::enumeration(builtin_types().enumeration(BuiltinEnum::PopupClosePolicy));
  if (name == "close-on-click") return Type::simple(TypeKind::Bool);
  Type own = base_type.lookup_property_type(name, PropertyLookupMode::ByKey);
  if (own.is(TypeKind::Invalid)) return std::nullopt;
  return own;
}

}  // namespace

bool has_declared_property(const Element& element, std::string_view name) {
  // A chain of components inheriting each other was reported by the loader.
  const Element* current = &element;
  for (std::size_t depth = 0; current && depth < 1024; ++depth) {
    if (current->property_declarations.contains(name)) return true;
    if (current->base_type.is(ElementTypeKind::Component)) {
      current = base_root(*current);
      continue;
    }
    return base_declares(current->base_type, name);
  }
  return false;
}

std::optional<Type> should_materialize(const NameMap<PropertyDeclaration>& declarations, const ElementType& base_type,
                                       std::string_view name) {
  if (declarations.contains(name)) return std::nullopt;
  return undeclared_type(base_type, name);
}

void materialize_fake_properties(const ComponentRc& component) {
  // Collected whole before anything changes, in the order met. Nothing the
  // decision reads changes meanwhile, so each property is decided once.
  std::vector<std::pair<NamedReference, Type>> work;
  // By element and name, so that a binding is decided without a reference
  // made for it; the names are the references' own and the binding keys,
  // which stay where they are until the work is done.
  using Member = std::pair<const Element*, std::string_view>;
  struct MemberHash {
    std::size_t operator()(const Member& member) const noexcept {
      return name_hash(member.second) ^ boost::hash<const void*>{}(member.first);
    }
  };
  // The gallery's components meet a few hundred to a thousand members and
  // references each: room for as many up front spares the rehashes, which
  // hash every name again, at little cost to a small component.
  constexpr std::size_t kExpectedMembers = 1024;
  boost::unordered_flat_set<Member, MemberHash> decided;
  decided.reserve(kExpectedMembers);
  // The decision reads only the base type and the name, and elements of one
  // type meet the same names over and over (every rectangle its layout
  // constraints): each pair is decided once, not once per element, since a
  // decision searches the type's declarations and builtin tables.
  using TypedName = std::tuple<ElementTypeKind, const void*, const void*, std::string_view>;
  struct TypedNameHash {
    std::size_t operator()(const TypedName& key) const noexcept {
      std::size_t seed = name_hash(std::get<3>(key));
      boost::hash_combine(seed, std::get<1>(key));
      boost::hash_combine(seed, std::get<2>(key));
      boost::hash_combine(seed, static_cast<int>(std::get<0>(key)));
      return seed;
    }
  };
  boost::unordered_flat_map<TypedName, std::optional<Type>, TypedNameHash> by_type;
  // `make` gives the reference, called only for a property to materialise.
  // The caller has found that the element does not declare `name` itself:
  // what it declares is settled without the set.
  auto consider_undeclared = [&](const ElementRc& element, std::string_view name, auto make) {
    if (!decided.insert({element.get(), name}).second) return;
    const ElementType& base = element->base_type;
    auto [entry, made] = by_type.try_emplace({base.kind(), base.as_component().get(), base.as_builtin().get(), name});
    if (made) entry->second = undeclared_type(base, name);
    const std::optional<Type>& type = entry->second;
    if (!type) return;
    if (element->repeated)
      i_tarno_common::internal_error(
          fmt::format("Cannot materialize fake property {} on repeated element {}", name, element->id));
    work.emplace_back(make(), *type);
  };
  // Reads of one property often come in runs, and a property is read from
  // many places: the first read decided them all, and a repeat is told by
  // its reference alone, without a look at the element.
  const NamedReferenceInner* last = nullptr;
  boost::unordered_flat_set<const NamedReferenceInner*> met;
  met.reserve(kExpectedMembers);
  visit_all_named_references_dyn(component, [&](NamedReference& reference) {
    if (&reference.inner() == last) return;
    last = &reference.inner();
    if (!met.insert(last).second) return;
    const ElementRc element = reference.try_element();
    if (!element) i_tarno_common::internal_error(fmt::format("{}: NamedReference to a dead element", reference.name()));
    if (element->property_declarations.contains(reference.name())) return;
    consider_undeclared(element, reference.name(), [&] { return reference; });
  });
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    // Both maps ascend by name: one pass over the declarations beside the
    // bindings tells which are declared.
    const auto& declarations = element->property_declarations;
    auto declared = declarations.begin();
    for (const auto& entry : element->bindings) {
      const auto& name = entry.first;
      while (declared != declarations.end() && declared->first < name) ++declared;
      if (declared != declarations.end() && declared->first == name) continue;
      if (!is_synthetic_debug_hook(entry.second.expression))
        consider_undeclared(element, name, [&] { return NamedReference::make(element, name); });
    }
    return 0;
  });
  for (const auto& [reference, type] : work) materialize(reference, type);
}

Expression layout_constraint_prop(const ElementRc& element, std::string_view field, Orientation orientation) {
  std::optional<Expression> base;
  if (element->layout_info_prop) {
    if (orientation == Orientation::Vertical) {
      base = Expression::PropertyReference{element->layout_info_prop->second};
    } else if (element->layout_info_h_at_own_height && element->layout_info_h_uses_own_height) {
      base = Expression::PropertyReference{*element->layout_info_h_at_own_height};
    } else {
      base = Expression::PropertyReference{element->layout_info_prop->first};
    }
  } else {
    base = implicit_layout_info(element, orientation, false);
    if (!base) i_tarno_common::internal_error("an element without implicit layout information");
  }
  return Expression::StructFieldAccess{std::move(*base), std::string(field)};
}

std::optional<Expression> initialize(const ElementRc& element, std::string_view name) {
  if (std::optional<Expression> value = default_through_base_chain(element, name)) return value;
  const auto builtin = element->builtin_type();
  const bool bare_image = builtin && builtin->name == "Image" && !element->layout_info_prop;
  constexpr double kLargestFloat = 3.4028234663852886e38;
  auto constraint = [&](std::string_view field, Orientation orientation) {
    return layout_constraint_prop(element, field, orientation);
  };
  if (name == "min-width") return bare_image ? number(0, Unit::Px) : constraint("min", Orientation::Horizontal);
  if (name == "max-width")
    return bare_image ? number(kLargestFloat, Unit::Px) : constraint("max", Orientation::Horizontal);
  if (name == "min-height") return bare_image ? number(0, Unit::Px) : constraint("min", Orientation::Vertical);
  if (name == "max-height")
    return bare_image ? number(kLargestFloat, Unit::Px) : constraint("max", Orientation::Vertical);
  if (name == "preferred-width") return constraint("preferred", Orientation::Horizontal);
  if (name == "preferred-height") return constraint("preferred", Orientation::Vertical);
  if (name == "horizontal-stretch") return bare_image ? number(0) : constraint("stretch", Orientation::Horizontal);
  if (name == "vertical-stretch") return bare_image ? number(0) : constraint("stretch", Orientation::Vertical);
  if (name == "opacity" || name == "rowspan" || name == "colspan") return number(1);
  if (name == "visible") return Expression::BoolLiteral{true};
  if (name == "rotation-origin-x") return half_of(element, "width");
  if (name == "rotation-origin-y") return half_of(element, "height");
  return std::nullopt;
}

}  // namespace i_tarno_compiler::passes
