// Property lookup on an element: its own declarations, then its base type.
#include "compiler/object_tree.h"

namespace i_tarno_compiler::object_tree {

using element_type::PropertyLookupResult;
using langtype::TypeKind;

PropertyLookupResult Element::lookup_property(std::string_view name, element_type::PropertyLookupMode mode) const {
  const std::string key(name);
  const PropertyDeclaration* declaration = nullptr;
  std::optional<std::string> declaration_name;
  // An alias is tried before a declaration stored under the same key. With an alias "text" to
  // "label", looking up "text" returns the declaration of "label", keeps "text" as the resolved
  // name and gives "label" as the declaration name.
  if (auto alias = aliases.find(key); alias != aliases.end()) {
    if (auto found = property_declarations.find(alias->second); found != property_declarations.end()) {
      declaration = &found->second;
      if (alias->second != key) declaration_name = alias->second;
    }
  }
  if (!declaration) {
    // A declaration that has an exposed name is passed over under its own key, so such a name goes
    // on to the base type.
    if (auto found = property_declarations.find(key); found != property_declarations.end() && !found->second.exposed_name)
      declaration = &found->second;
  }
  if (declaration) {
    PropertyLookupResult result;
    result.resolved_name = key;
    result.property_type = declaration->property_type;
    result.property_visibility = declaration->visibility;
    if (declaration->property_type.is(TypeKind::Callback) || declaration->property_type.is(TypeKind::Function))
      result.declared_pure = declaration->pure;
    result.is_local_to_component = true;
    result.tarno_quill = true;
    result.declaration_name = std::move(declaration_name);
    result.deprecation_message = declaration->deprecated;
    return result;
  }
  PropertyLookupResult result = base_type.lookup_property(name, mode);
  // Copied before it is cleared: what is local to the base is in the direct base here, and one
  // element further down both flags are false.
  result.is_in_direct_base = result.is_local_to_component;
  result.is_local_to_component = false;
  return result;
}

}  // namespace i_tarno_compiler::object_tree
