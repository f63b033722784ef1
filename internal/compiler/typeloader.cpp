// Root register of a compilation and snapshots of registers.
#include "compiler/typeloader.h"

#include "common/internal_error.h"
#include "compiler/builtin_elements.h"

namespace i_tarno_compiler::typeloader {

using element_type::ElementType;
using element_type::ElementTypeKind;
using typeregister::TypeRegister;
using typeregister::TypeRegisterRc;

namespace {

// A global is used through a component whose root element is the builtin, so
// that lookups of its members go through the same path as user globals.
std::shared_ptr<object_tree::Component> global_component(
    const std::string& name, const std::shared_ptr<const native_class::BuiltinElement>& element) {
  auto root = std::make_shared<object_tree::Element>();
  root->base_type = ElementType::builtin(element);
  auto component = std::make_shared<object_tree::Component>();
  component->id = name;
  component->root_element = std::move(root);
  return component;
}

}  // namespace

TypeRegisterRc root_register(std::uint32_t experimental_features) {
  TypeRegisterRc tr = TypeRegister::with_builtin_types();
  const auto& catalogue = builtin_elements::builtin_elements();
  for (const auto& [child, parents] : catalogue.child_uses) {
    auto& accepting = tr->context_restricted_types[child];
    accepting.insert(parents.begin(), parents.end());
  }
  for (const auto& [name, element] : catalogue.elements) {
    if (name == "PropertyAnimation") {
      tr->property_animation_type = ElementType::builtin(element);
    } else if (name == "Empty") {
      tr->empty_type = ElementType::builtin(element);
    } else if (element->is_global) {
      tr->add_with_name(name, global_component(name, element));
    } else if (!catalogue.accepted_child_names.contains(name)) {
      tr->elements.insert_or_assign(name, ElementType::builtin(element));
    }
  }
  tr->experimental_features = experimental_features;
  return tr;
}

std::shared_ptr<object_tree::Component> Snapshotter::create_component(
    const std::shared_ptr<object_tree::Component>& source) {
  auto copy = std::make_shared<object_tree::Component>();
  copy->id = source->id;
  copy->root_element = std::make_shared<object_tree::Element>();
  copied_components_.insert_or_assign(source.get(), copy);
  component_pairs_.emplace_back(source, copy);
  return copy;
}

std::shared_ptr<object_tree::Component> Snapshotter::use_component(
    const std::shared_ptr<object_tree::Component>& source) const {
  auto found = copied_components_.find(source.get());
  if (found == copied_components_.end()) return nullptr;
  return found->second.lock();
}

ElementType Snapshotter::snapshot_element_type(const ElementType& type) const {
  switch (type.kind()) {
    case ElementTypeKind::Component:
    case ElementTypeKind::Interface: {
      if (!type.as_component()) return type;
      auto copy = use_component(type.as_component());
      if (!copy) i_tarno_common::internal_error("I can unwrap at this point");
      if (type.is(ElementTypeKind::Component)) return ElementType::component(std::move(copy));
      return ElementType::interface(std::move(copy));
    }
    case ElementTypeKind::Builtin:
    case ElementTypeKind::Error:
    case ElementTypeKind::Global:
      return type;
  }
  return type;
}

TypeRegisterRc Snapshotter::snapshot_type_register(const TypeRegisterRc& source) {
  if (auto found = copied_type_registers_.find(source.get()); found != copied_type_registers_.end())
    return found->second;
  auto copy = std::make_shared<TypeRegister>();
  copied_type_registers_.emplace(source.get(), copy);
  *copy = TypeRegister::snapshot(*source, *this);
  return copy;
}

}  // namespace i_tarno_compiler::typeloader
