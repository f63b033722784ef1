// The wrapper is linked, not bound: the element keeps its own binding, so
// reads of the element's property elsewhere still see one value.
#include "compiler/passes/lower_property_to_element.h"

#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/injected_parent.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/expression_builders.h"
#include "compiler/passes/member_names.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Finds elements that set one of a request's trigger properties and puts each under a new element
// of a builtin type whose properties are linked to its own. The walk hands over each element as a
// parent, and wrap_children inspects that parent's children, since a wrapper has to be put into
// the parent's list; a repeated child is handled at the root of its component instead. Opacity,
// layer and transform share this one path and differ in triggers, extras, defaults and type name,
// which travel together in Request. Bindings on the component's root are reported before the walk
// starts.
constexpr std::array<std::string_view, 4> kTransformTriggers = {"transform-rotation", "transform-scale-x",
                                                                "transform-scale-y", "transform-scale"};
constexpr std::array<std::string_view, 1> kTransformExtras = {"transform-origin"};

// The walk wraps children, and the component's root is nobody's child here, so a trigger bound on
// it would have no wrapper to act through. The binding stays in place after the warning; one
// without a span is reported at a default location.
void warn_on_root_triggers(const ComponentRc& component, std::span<const std::string_view> triggers,
                           BuildDiagnostics& diag) {
  for (std::string_view property : triggers) {
    const BindingExpression* binding = component->root_element->binding(property);
    if (!binding) continue;
    diag.push_diagnostic(
        {fmt::format("The {} property cannot be used on the root element, it will not be applied", property),
         binding->span.value_or(SourceLocation{}), DiagnosticLevel::Warning});
  }
}

// The start that all the triggers share, when there are several: one search
// of each map for it passes over an element that has none of them.
std::string_view shared_prefix(std::span<const std::string_view> triggers) {
  // With a single trigger the exact lookup in sets_any is enough; the empty prefix turns its early
  // check off.
  if (triggers.size() < 2) return {};
  std::string_view prefix = triggers.front();
  // Each further trigger can only shorten the prefix: "transform-rotation" against
  // "transform-scale-x" leaves "transform-", which the two remaining scales keep.
  for (std::string_view trigger : triggers.subspan(1)) {
    std::size_t length = 0;
    while (length < prefix.size() && length < trigger.size() && prefix[length] == trigger[length]) ++length;
    prefix = prefix.substr(0, length);
  }
  return prefix;
}

// Whether the element sets a trigger its type has. The element's own maps
// are asked first: most elements set none, and the type's lookup costs more.
bool sets_any(const Element& element, std::span<const std::string_view> triggers, std::string_view prefix) {
  // Both maps must miss before the element is dismissed, since a property can be in the analysis
  // without having a binding. A hit proves nothing yet: "transform-origin" matches the prefix
  // "transform-" and then fails the exact checks below.
  if (!prefix.empty() && !has_key_with_prefix(element.bindings, prefix) &&
      !has_key_with_prefix(element.property_analysis, prefix))
    return false;
  for (std::string_view property : triggers) {
    // A property without a binding still counts when the analysis marks it as set or linked,
    // because its value can then come from elsewhere at run time.
    auto analysis = element.property_analysis.find(property);
    const bool set = element.binding(property) || (analysis != element.property_analysis.end() &&
                                                    (analysis->second.is_set || analysis->second.is_linked));
    if (set && !element.base_type.lookup_property_type(property, PropertyLookupMode::ByKey).is(TypeKind::Invalid))
      return true;
  }
  return false;
}

// The spans, views and the type register are borrowed and must outlive the request, which exists
// for one lower_property_to_element call. `properties` owns its list, but the names in it are
// views too.
struct Request {
  std::span<const std::string_view> triggers;
  std::string_view triggers_prefix;
  std::vector<std::string_view> properties;  // triggers, then extras
  DefaultValue default_value;
  std::string_view type_name;
  const i_tarno_compiler::TypeRegister& type_register;
};

// Whether the type is the builtin or component of that name, as its printed
// name tells, without building the name.
bool is_named(const ElementType& type, std::string_view name) {
  if (type.is(ElementTypeKind::Builtin)) return type.as_builtin()->name == name;
  if (type.is(ElementTypeKind::Component)) return type.as_component()->id == name;
  return type.to_string() == name;
}

// A wrapper takes its child's place: the other children stay where they are,
// and a parent none of whose children is wrapped keeps its list untouched.
void wrap_children(const ElementRc& parent, const Request& request) {
  // A new wrapper is itself visited as a parent, and its child still sets the trigger. Without
  // this stop the child would be wrapped again at each level, without end.
  if (is_named(parent->base_type, request.type_name)) return;
  // Taken by reference because the slot itself is overwritten below; the list keeps its length and
  // order.
  for (ElementRc& child : parent->children) {
    if (!child->repeated) {
      if (!sets_any(*child, request.triggers, request.triggers_prefix)) continue;
      ElementRc wrapper = create_property_element(child, request.properties, request.default_value, request.type_name,
                                                  request.type_register);
      // Has to run while `child` still holds the element: the move below empties the slot, which
      // then receives the wrapper.
      adjust_geometry_for_injected_parent(wrapper, child);
      wrapper->children.push_back(std::move(child));
      child = std::move(wrapper);
      continue;
    }
    if (!child->base_type.is(ElementTypeKind::Component) || !child->base_type.as_component())
      i_tarno_common::internal_error("should be a component because of the repeater_component pass");
    // The properties to look for sit on the root of the component that is repeated, not on the
    // repeated element, so the wrapper is injected there and exists once per instance.
    const ElementRc root = child->base_type.as_component()->root_element;
    if (sets_any(*root, request.triggers, request.triggers_prefix)) {
      inject_element_as_repeated_element(child, create_property_element(root, request.properties, request.default_value,
                                                                        request.type_name, request.type_register));
    }
  }
}

void run(const ComponentRc& component, const Request& request) {
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    wrap_children(element, request);
    return 0;
  });
}

std::vector<std::string_view> joined(std::span<const std::string_view> triggers,
                                     std::span<const std::string_view> extras) {
  std::vector<std::string_view> properties(triggers.begin(), triggers.end());
  properties.insert(properties.end(), extras.begin(), extras.end());
  return properties;
}

}  // namespace

// The spans are read only during the call, so a caller may pass arrays from its own scope, as
// lower_opacity does.
void lower_property_to_element(const ComponentRc& component, std::span<const std::string_view> triggers,
                               std::span<const std::string_view> extras, DefaultValue default_value,
                               std::string_view type_name, const i_tarno_compiler::TypeRegister& type_register,
                               BuildDiagnostics& diag) {
  warn_on_root_triggers(component, triggers, diag);
  run(component,
      Request{triggers, shared_prefix(triggers), joined(triggers, extras), default_value, type_name, type_register});
}

// Leaves `element` unchanged and does not place the wrapper; the caller has to adjust geometry and
// insert it. Should a name occur twice in `properties`, emplace keeps the first binding.
ElementRc create_property_element(const ElementRc& element, std::span<const std::string_view> properties,
                                  DefaultValue default_value, std::string_view type_name,
                                  const i_tarno_compiler::TypeRegister& type_register) {
  Element wrapper;
  for (std::string_view property : properties) {
    // Starts without a value: unless a default follows, the link is all that the wrapper's
    // property has.
    BindingExpression binding(Expression::Invalid{});
    binding.priority = 0;
    binding.two_way_bindings.push_back(
        TwoWayBinding{TwoWayBinding::Property{NamedReference::make(element, property), {}}});
    // A default next to a bound property would compete with the element's own value across the
    // link, so it is given to unbound ones. With just "transform-rotation" bound, the rotation is
    // merely linked, while both axis scales get 1 and the origin gets the centre.
    if (default_value && !element->binding(property)) {
      if (std::optional<Expression> value = default_value(element, property)) binding.expression = std::move(*value);
    }
    wrapper.bindings.emplace(std::string(property), std::move(binding));
  }
  // An element "box" wrapped for its opacity gives "box-Opacity".
  wrapper.id = fmt::format("{}-{}", element->id, type_name);
  auto base = type_register.lookup_element(type_name);
  if (!base) i_tarno_common::internal_error(fmt::format("no builtin element {}", type_name));
  wrapper.base_type = *base;
  wrapper.enclosing_component = element->enclosing_component;
  return Element::make_rc(std::move(wrapper));
}

// There is no default function, so an element found through its analysis alone gets a wrapper with
// a link and no value.
void lower_opacity(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                   BuildDiagnostics& diag) {
  constexpr std::array<std::string_view, 1> kTriggers = {"opacity"};
  lower_property_to_element(component, kTriggers, {}, nullptr, "Opacity", type_register, diag);
}

// When this runs after lower_opacity on an element that sets both, the result is `Opacity` around
// `Layer` around the element: the earlier wrapper already holds the place in the parent's list, so
// the later one goes beneath it.
void lower_layer(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                 BuildDiagnostics& diag) {
  constexpr std::array<std::string_view, 1> kTriggers = {"cache-rendering-hint"};
  lower_property_to_element(component, kTriggers, {}, nullptr, "Layer", type_register, diag);
}

// One trigger is enough to link all five properties, so a rotation alone still brings the scales
// and the origin with it.
void lower_transform_properties(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                                BuildDiagnostics& diag) {
  lower_property_to_element(component, kTransformTriggers, kTransformExtras, &transform_property_default_value,
                            "Transform", type_register, diag);
}

// An element that binds "transform-scale" to 2 and "transform-scale-x" to 3 keeps 3 for x, as
// create_property_element asks for no default there, and gets a reference to the uniform 2 for y.
std::optional<Expression> transform_property_default_value(const ElementRc& element, std::string_view name) {
  if (name == "transform-rotation") return Expression(Expression::NumberLiteral{0, Unit::None});
  if (name == "transform-scale-x" || name == "transform-scale-y") {
    if (element->is_binding_set("transform-scale", true))
      return Expression(Expression::PropertyReference{NamedReference::make(element, "transform-scale")});
    return Expression(Expression::NumberLiteral{1, Unit::None});
  }
  // The uniform scale reaches the wrapper through the two axis defaults above, so the property
  // itself needs no value when unbound.
  if (name == "transform-scale") return std::nullopt;
  if (name == "transform-origin") {
    // Built from the element's size rather than fixed: at 100 by 40 the origin is (50, 20), and it
    // moves when the size changes.
    Expression::Struct origin{i_tarno_compiler::get(BuiltinStruct::LogicalPosition), {}};
    origin.values.emplace("x", half_of(element, "width"));
    origin.values.emplace("y", half_of(element, "height"));
    return Expression(std::move(origin));
  }
  i_tarno_common::internal_error("entered unreachable code");
}

}  // namespace i_tarno_compiler::passes
