// Default accessibility bindings and the recording of set accessibility
// properties.
#include "compiler/passes/lower_accessibility.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

namespace {

Expression role(std::string_view name) {
  const auto& roles = builtin_types().enumeration(BuiltinEnum::AccessibleRole);
  auto it = std::find(roles->values.begin(), roles->values.end(), name);
  if (it == roles->values.end()) i_tarno_common::internal_error(fmt::format("no accessible role '{}'", name));
  return Expression::EnumerationValue{EnumerationValue{static_cast<std::size_t>(it - roles->values.begin()), roles}};
}

Expression own(const ElementRc& element, std::string_view name) {
  return Expression::PropertyReference{NamedReference::make(element, name)};
}

Expression parameter(std::size_t index, TypeKind kind) {
  return Expression::FunctionParameterReference{index, Type::simple(kind)};
}

void set_default(const ElementRc& element, std::string name, Expression value) {
  element->set_binding_if_not_set(std::move(name), [&] { return std::move(value); });
}

// The reserved accessibility properties, then the three others, in the
// order the elements' records are filled.
std::vector<std::string_view> accessibility_names() {
  std::vector<std::string_view> names;
  for (const ReservedProperty& property : reserved_accessibility_properties()) names.push_back(property.name);
  for (std::string_view name : {"accessible-role", "accessible-orientation", "accessible-live-region"})
    names.push_back(name);
  return names;
}

// The names of `accessibility_names`, sorted, to tell whether an element
// binds any of them.
struct AccessibilityNames {
  std::vector<std::string_view> in_order = accessibility_names();
  std::vector<std::string_view> sorted = [this] {
    std::vector<std::string_view> names = in_order;
    std::sort(names.begin(), names.end());
    return names;
  }();

  // The place in `sorted` of each name of `in_order`.
  std::vector<std::size_t> sorted_index = [this] {
    std::vector<std::size_t> index;
    for (std::string_view name : in_order)
      index.push_back(static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), name) - sorted.begin()));
    return index;
  }();

  // Calls `found(place in sorted, binding)` for each binding of the element
  // named by one of the names: the bindings are sorted as the names are, so
  // one walk beside them finds all, where a search per name or per binding
  // compares many more names.
  template <class Found>
  void match(const Element& element, Found found) const {
    auto name = sorted.begin();
    for (const auto& [key, binding] : element.bindings) {
      const std::string_view bound(key);
      while (name != sorted.end() && *name < bound) ++name;
      if (name == sorted.end()) return;
      if (*name == bound) found(static_cast<std::size_t>(name - sorted.begin()), binding);
    }
  }

  bool bound_on(const Element& element) const {
    bool bound = false;
    match(element, [&](std::size_t, const BindingExpression&) { bound = true; });
    return bound;
  }

  // By place in `sorted`, whether the element or a base binds the name with
  // a value, as `Element::is_binding_set` tells.
  std::vector<bool> set_on(const Element& element) const {
    std::vector<bool> set(sorted.size(), false);
    element.any_in_inheritance_chain([&](const Element& link) {
      match(link, [&](std::size_t place, const BindingExpression& binding) {
        if (!is_synthetic_debug_hook(binding.expression) && binding.has_binding()) set[place] = true;
      });
      return false;
    });
    return set;
  }
};

bool is_role_none(const BindingExpression& binding) {
  const auto* value = through_debug_hook(binding.expression).as<Expression::EnumerationValue>();
  return value && value->value.value == 0;
}

// Whether the nearest base that binds the role binds it to `none`. A use of a
// component that hides itself so is not accessible either, as it would be once
// the component is inlined into it: otherwise it would stand as an empty node
// around the component's own accessible parts.
bool base_role_is_none(const Element& element) {
  bool none = false;
  element.any_in_inheritance_chain([&](const Element& link) {
    const BindingExpression* binding = link.binding("accessible-role");
    if (!binding || !binding->has_binding()) return false;
    none = is_role_none(*binding);
    return true;
  });
  return none;
}

void lower_element(const ElementRc& element, const AccessibilityNames& accessibility, BuildDiagnostics& diag) {
  if (element->repeated) return;
  apply_builtin(element);
  bool has_role = false;
  if (const BindingExpression* binding = element->binding("accessible-role")) {
    if (is_role_none(*binding)) return;
    if (!through_debug_hook(binding->expression).as<Expression::EnumerationValue>())
      diag.push_error("The `accessible-role` property must be a constant expression", binding->to_source_location());
    has_role = true;
  } else {
    has_role = element->is_binding_set("accessible-role", false);
    if (has_role && base_role_is_none(*element)) return;
  }
  // Without a role only the element's own bindings of these are errors:
  // most elements have none, and their bindings are fewer than the names.
  if (!has_role && !accessibility.bound_on(*element)) return;
  const std::vector<bool> set = has_role ? accessibility.set_on(*element) : std::vector<bool>{};
  for (std::size_t i = 0; i < accessibility.in_order.size(); ++i) {
    const std::string_view name = accessibility.in_order[i];
    if (has_role) {
      if (set[accessibility.sorted_index[i]])
        element->accessibility_props.properties.insert_or_assign(std::string(name), NamedReference::make(element, name));
      continue;
    }
    if (const BindingExpression* binding = element->binding(name))
      diag.push_error(fmt::format("The `{}` property can only be set in combination to `accessible-role`", name),
                      binding->to_source_location());
  }
}

}  // namespace

void apply_builtin(const ElementRc& element) {
  const auto builtin = element->builtin_type();
  if (!builtin) return;
  if (builtin->name == "Text") {
    set_default(element, "accessible-role", role("text"));
    set_default(element, "accessible-label", own(element, "text"));
  } else if (builtin->name == "TextInput") {
    set_default(element, "accessible-role", role("text-input"));
    set_default(element, "accessible-value", own(element, "text"));
    set_default(element, "accessible-enabled", own(element, "enabled"));
    set_default(element, "accessible-read-only", own(element, "read-only"));
    std::vector<Expression> set_value;
    set_value.emplace_back(
        Expression::SelfAssignment{own(element, "text"), parameter(0, TypeKind::String), U'=', std::nullopt});
    set_value.emplace_back(Expression::FunctionCall{
        Callable{Callable::Callback{NamedReference::make(element, "edited")}}, {}, std::nullopt});
    set_default(element, "accessible-action-set-value", Expression::CodeBlock{std::move(set_value)});
    std::vector<Expression> offsets;
    offsets.emplace_back(Expression::ElementReference{element});
    offsets.emplace_back(parameter(0, TypeKind::Int32));
    offsets.emplace_back(parameter(1, TypeKind::Int32));
    set_default(element, "accessible-action-set-selection-offsets",
                Expression::FunctionCall{Callable{Callable::Builtin{BuiltinFunctionKind::SetSelectionOffsets}},
                                         std::move(offsets), std::nullopt});
  } else if (builtin->name == "Image") {
    set_default(element, "accessible-role", role("image"));
  }
}

void lower_accessibility_properties(const ComponentRc& component, BuildDiagnostics& diag) {
  // The names are the same for every component.
  static const AccessibilityNames names;
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    lower_element(element, names, diag);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
