// Bindings that repeat a property's default. The default is looked for along
// the element's base types: a builtin's catalogue, a component root's own
// binding or declaration. Components of the embedded widget library are never
// second-guessed: their defaults are style decisions users override on purpose.
#include "compiler/passes/redundant_property_bindings.h"

#include <array>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "compiler/expression_tree/queries.h"
#include "compiler/layout/layout.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/default_geometry.h"
#include "compiler/passes/lower_layout.h"
#include "compiler/passes/materialize_fake_properties.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Finds bindings that could be deleted without changing the property's value and reports them as
// hints. `check_component` first collects what states change in the whole tree, because a state of
// one element may change a property of another, and only then examines bindings. For each binding
// `is_redundant` rules out the cases where it does more than give a value, then compares that
// value with the inherited default or with the size the parent would give. The bindings found are
// gathered per element before reporting, as width and height are judged together.
std::shared_ptr<const BuiltinElement> own_builtin(const Element& element) {
  if (!element.base_type.is(ElementTypeKind::Builtin)) return nullptr;
  return element.base_type.as_builtin();
}

bool builtin_type_named(const Element& element, std::string_view name) {
  auto builtin = element.builtin_type();
  return builtin && builtin->name == name;
}

bool is_flickable(const Element& element) {
  auto builtin = own_builtin(element);
  // Only an element based directly on the builtin counts; `own_builtin` gives null for one based
  // on a component.
  return builtin && builtin->name == "Flickable";
}

bool is_from_widget_library(const Element& root) {
  // An element without debug information has no known source file and is treated as user code.
  if (root.debug.empty()) return false;
  const SourceFile& file = root.debug.front().node.source_file();
  return file && file->path().kind() == SourcePath::Kind::Builtin;
}

constexpr std::array<std::string_view, 5> kDropShadowProperties = {
    "drop-shadow-offset-x", "drop-shadow-offset-y", "drop-shadow-blur", "drop-shadow-spread", "drop-shadow-color"};

// The whole inheritance chain is asked, since a shadow set in a base component affects this
// element's background and border too.
bool has_drop_shadow(const Element& element) {
  return element.any_in_inheritance_chain([](const Element& link) {
    for (std::string_view name : kDropShadowProperties)
      if (link.is_binding_set(name, true)) return true;
    return false;
  });
}

std::optional<Expression> builtin_property_default(const ElementRc& element, const BuiltinElement& builtin,
                                                   std::string_view name) {
  if (auto property = builtin.properties.find(name); property != builtin.properties.end()) {
    const BuiltinPropertyInfo& info = property->second;
    // The catalogue's explicit default comes first; the type's general default is used further
    // down only when there is none.
    if (auto value = Expression::from_builtin_default(info.default_value, ElementWeak(element))) return value;
    // A layout stretches its children across unless told otherwise; the
    // type's first value, auto, is an error there and no default.
    if (name == "cross-axis-alignment" && info.ty.is(TypeKind::Enumeration)) {
      std::optional<EnumerationValue> stretch = try_value_from_string(info.ty.shared_enumeration(), "stretch");
      if (!stretch) return std::nullopt;
      return Expression::EnumerationValue{std::move(*stretch)};
    }
    // Only properties that can be set from outside fall back to their type's default. For the
    // others nothing is known, and no default means no report.
    if (info.property_visibility == PropertyVisibility::Input || info.property_visibility == PropertyVisibility::InOut)
      return Expression::default_value_for_type(info.ty);
    return std::nullopt;
  }
  // From here on the name is not in the builtin's own table: these are properties handled apart
  // from it, with defaults of their own.
  if (name == "cache-rendering-hint") return Expression::BoolLiteral{false};
  if (name == "opacity" || name == "visible") return passes::initialize(element, name);
  if (name == "clip" && builtin.name == "Rectangle") return Expression::BoolLiteral{false};
  return std::nullopt;
}

// Whether `value` repeats what the element's bases give `name`.
bool repeats_base_default(const ElementRc& element, std::string_view name, const Expression& value) {
  std::optional<Expression> fallback;
  const ElementType* base = &element->base_type.get();
  // A cycle of components inheriting each other has been reported; the bound
  // ends the search there.
  for (std::size_t depth = 0; depth < 1000 && !fallback; ++depth) {
    // A builtin ends the chain, with or without a default for the name.
    if (base->is(ElementTypeKind::Builtin)) {
      fallback = builtin_property_default(element, *base->as_builtin(), name);
      break;
    }
    if (!base->is(ElementTypeKind::Component) || !base->as_component()) return false;
    const Component& component = *base->as_component();
    const ElementRc& root = component.root_element;
    if (!root || is_from_widget_library(*root)) return false;
    // The nearest base that binds the property decides, and deeper defaults no longer matter. If
    // the base says `visible: false`, then `visible: true` on the element is needed, although it
    // equals the builtin's default. An animation, a link or a state change in the base means that
    // its literal is not the whole story, so nothing is reported.
    if (const BindingExpression* bound = root->binding(name))
      return same_literal(value, through_debug_hook(bound->expression)) && !bound->animation &&
             bound->two_way_bindings.empty() && !component.state_changes_root_property(name);
    if (auto declared = root->property_declarations.find(name); declared != root->property_declarations.end()) {
      // An alias takes its value from another property, so the type's default says nothing about
      // it.
      if (declared->second.alias) return false;
      fallback = Expression::default_value_for_type(declared->second.property_type);
      break;
    }
    base = &root->base_type.get();
  }
  return fallback && same_literal(value, *fallback);
}

bool sets_size_constraints(const ElementRc& element, std::string_view name) {
  // Building the constraints may push diagnostics; they are dropped here because this is only a
  // query.
  BuildDiagnostics unused;
  LayoutConstraints constraints = LayoutConstraints::build(element, unused, std::nullopt, true);
  if (name == "width")
    return constraints.min_width || constraints.max_width || constraints.preferred_width ||
           constraints.horizontal_stretch;
  return constraints.min_height || constraints.max_height || constraints.preferred_height ||
         constraints.vertical_stretch;
}

// A parent-size binding the geometry would give the element anyway.
bool fills_parent_by_default(const ElementRc& element, const ElementRc& parent, std::string_view name) {
  if (name != "width" && name != "height") return false;
  auto own = own_builtin(*element);
  auto parents = own_builtin(*parent);
  if (!own || !parents) return false;
  // The parent must be of a kind that has a size of its own to fill; for other builtins the
  // binding is kept.
  bool parent_sizes = parents->default_size_binding != DefaultSizeBinding::None || parents->name == "Window" ||
                      parents->name == "Empty" || parents->name == "PopupWindow";
  if (!parent_sizes) return false;
  if (own->default_size_binding != DefaultSizeBinding::ExpandsToParentGeometry || !own->constant_layout_info_stretch)
    return false;
  if (is_flickable(*element) || is_flickable(*parent)) return false;
  // With a minimum, maximum, preferred size or stretch along the same axis, the explicit parent
  // size may be overriding that constraint, so it is not called redundant.
  return !sets_size_constraints(element, name);
}

bool is_redundant(const ElementRc& element, const ElementRc& parent, std::string_view name,
                  const BindingExpression& binding, const StateChanged& changed) {
  // A debug hook wraps the expression, and the comparisons need the value inside it.
  const Expression& value = through_debug_hook(binding.expression);
  const bool parent_size = parent && passes::is_parent_size(value, parent, name);
  // Comparing the value with itself tells whether it is a literal at all: a constant passes, a
  // computed expression does not. Only literals and parent sizes can be judged.
  if (!parent_size && !same_literal(value, value)) return false;
  // A state that changes the property needs the binding as the value outside that state.
  if (changed.contains({element.get(), std::string(name)})) return false;
  if (binding.animation || !binding.two_way_bindings.empty()) return false;
  // Another property is linked to this one, so the binding may supply the value of both.
  if (element->is_property_target_of_two_way_binding(name)) return false;
  // On a property declared by this very element the binding is its initial value, not an override
  // of a base.
  if (element->property_declarations.contains(name)) return false;
  if (element->lookup_property_type(name, PropertyLookupMode::ByKey).is(TypeKind::Invalid)) return false;
  if ((name == "background" || name == "border-color" || name == "border-width") && has_drop_shadow(*element))
    return false;
  if (name == "kind" && parent && builtin_type_named(*parent, "Dialog") && passes::is_standard_button(*element))
    return false;
  if (repeats_base_default(element, name, value)) return true;
  return parent_size && fills_parent_by_default(element, parent, name);
}

}  // namespace

void changed_by_states(const Element& element, StateChanged& changed) {
  for (const State& state : element.states)
    for (const PropertyChange& change : state.property_changes)
      if (ElementRc target = change.property.try_element())
        changed.emplace(target.get(), std::string(change.property.name()));
}

void check_redundant_property_bindings(const ElementRc& element, const ElementRc& parent, const StateChanged& changed,
                                       BuildDiagnostics& diag) {
  if (parent && builtin_type_named(*parent, "Path") && i_tarno_compiler::path_element_type(*element)) return;
  // The entries point into `element->bindings`, which must not change until the reports below are
  // done.
  std::vector<std::pair<const NameKey*, const BindingExpression*>> redundant;
  for (const auto& [name, binding] : element->bindings) {
    if (is_synthetic_debug_hook(binding.expression)) continue;
    // A binding without a place (a builtin's default) is never reported; a
    // size is still needed to tell whether its other size goes with it.
    if (!binding.span && name != "width" && name != "height") continue;
    if (is_redundant(element, parent, name, binding, changed)) redundant.emplace_back(&name, &binding);
  }
  auto is_listed = [&](std::string_view name) {
    for (const auto& [listed, binding] : redundant)
      if (*listed == name) return true;
    return false;
  };
  for (const auto& [name, binding] : redundant) {
    // A size that goes with a differently set other size stays: they read as a pair.
    std::string_view other = *name == "width" ? "height" : *name == "height" ? "width" : "";
    // This needs the complete list, hence the second loop. With `width: parent.width; height:
    // 20px` only the width is listed, and it is not reported; with both at the parent's size, both
    // are.
    if (!other.empty() && element->binding(other) && !is_listed(other)) continue;
    if (!binding->span) continue;
    diag.push_diagnostic({fmt::format("Property '{}' is set to its default value, its binding can be removed", *name),
                          *binding->span, DiagnosticLevel::Info});
  }
}

void check_component(const ComponentRc& component, BuildDiagnostics& diag) {
  StateChanged changed;
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    changed_by_states(*element, changed);
    return 0;
  });
  recurse_elem_including_sub_components<ElementRc>(component, nullptr,
                                                   [&](const ElementRc& element, const ElementRc& parent) {
                                                     check_redundant_property_bindings(element, parent, changed, diag);
                                                     // The returned element is what the walk passes as
                                                     // `parent` to the elements below it; the walk starts
                                                     // with null for the root.
                                                     return element;
                                                   });
}

}  // namespace i_tarno_compiler::passes
