// Small builders of element trees for the object-model tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "compiler/object_tree/component.h"
#include "compiler/types/builtin_elements.h"

namespace i_tarno_compiler::testing {

inline ElementType builtin_type(std::string_view name) {
  return ElementType::builtin(builtin_elements().elements.find(name)->second);
}

// A builtin element of a test's own, with its native class as the catalogue
// gives every element one; the test adds the members it needs.
inline std::shared_ptr<BuiltinElement> custom_builtin_element(std::string name) {
  auto native = std::make_shared<NativeClass>();
  native->class_name = name;
  auto element = std::make_shared<BuiltinElement>();
  element->name = std::move(name);
  element->native_class = std::move(native);
  return element;
}

inline ElementRc make_element(ElementType base, std::string id = "") {
  Element element;
  element.base_type = std::move(base);
  element.id = std::move(id);
  return Element::make_rc(std::move(element));
}

// A component whose root element instantiates `base`.
inline ComponentRc make_component(std::string id, ElementType base) {
  auto component = std::make_shared<Component>();
  component->id = id;
  component->root_element = make_element(std::move(base), "root-of-" + id);
  component->root_element->enclosing_component = component;
  return component;
}

inline PropertyDeclaration declared(Type type, PropertyVisibility visibility = PropertyVisibility::InOut) {
  PropertyDeclaration declaration;
  declaration.property_type = std::move(type);
  declaration.visibility = visibility;
  return declaration;
}

inline Expression number(double value) { return Expression::NumberLiteral{value, Unit::None}; }

// A read of the element's property `name`.
inline Expression property_read(const ElementRc& element, std::string_view name) {
  return Expression::PropertyReference{NamedReference::make(element, name)};
}

// The element's id, or its type's name when it has none.
inline std::string id_or_type(const Element& element) {
  return element.id.empty() ? element.base_type.to_string() : element.id;
}

}  // namespace i_tarno_compiler::testing
