// Small builders of element trees for the object-model tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "compiler/object_tree/component.h"
#include "compiler/types/builtin_elements.h"

namespace i_tarno_compiler::testing {

inline element_type::ElementType builtin_type(std::string_view name) {
  return element_type::ElementType::builtin(builtin_elements::builtin_elements().elements.find(name)->second);
}

// A builtin element of a test's own, with its native class as the catalogue
// gives every element one; the test adds the members it needs.
inline std::shared_ptr<native_class::BuiltinElement> custom_builtin_element(std::string name) {
  auto native = std::make_shared<native_class::NativeClass>();
  native->class_name = name;
  auto element = std::make_shared<native_class::BuiltinElement>();
  element->name = std::move(name);
  element->native_class = std::move(native);
  return element;
}

inline object_tree::ElementRc make_element(element_type::ElementType base, std::string id = "") {
  object_tree::Element element;
  element.base_type = std::move(base);
  element.id = std::move(id);
  return object_tree::Element::make_rc(std::move(element));
}

// A component whose root element instantiates `base`.
inline object_tree::ComponentRc make_component(std::string id, element_type::ElementType base) {
  auto component = std::make_shared<object_tree::Component>();
  component->id = id;
  component->root_element = make_element(std::move(base), "root-of-" + id);
  component->root_element->enclosing_component = component;
  return component;
}

inline object_tree::PropertyDeclaration declared(
    langtype::Type type, element_type::PropertyVisibility visibility = element_type::PropertyVisibility::InOut) {
  object_tree::PropertyDeclaration declaration;
  declaration.property_type = std::move(type);
  declaration.visibility = visibility;
  return declaration;
}

inline expression_tree::Expression number(double value) {
  return expression_tree::Expression::NumberLiteral{value, Unit::None};
}

}  // namespace i_tarno_compiler::testing
