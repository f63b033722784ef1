// The element and component records of a document, as far as element types
// and type registers read them.
//
// Elements and components are single-threaded: shared by `std::shared_ptr`,
// mutated in place while their document is built, read by the lookups below.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/element_type.h"
#include "compiler/langtype.h"
#include "compiler/parser/parser.h"

namespace i_tarno_compiler::object_tree {

struct PropertyDeclaration {
  langtype::Type property_type;
  element_type::PropertyVisibility visibility = element_type::PropertyVisibility::Private;
  // A declaration with an exposed name is reached only through the element's
  // alias names and is listed under the exposed name.
  std::optional<std::string> exposed_name;
  std::optional<parser::SyntaxNode> node;
  bool pure = false;
  // The message of a deprecation mark, possibly empty.
  std::optional<std::string> deprecated;
};

struct Element {
  element_type::ElementType base_type;
  std::map<std::string, PropertyDeclaration> property_declarations;  // by name
  // Alias name to the name of one of this element's own declarations.
  std::map<std::string, std::string> aliases;

  // The element's own declaration of `name`, else the base type's answer.
  element_type::PropertyLookupResult lookup_property(std::string_view name,
                                                     element_type::PropertyLookupMode mode) const;
};

using ElementRc = std::shared_ptr<Element>;
using ElementWeak = std::weak_ptr<Element>;

// Where the children of a component's user go.
struct ChildrenInsertionPoint {
  ElementRc parent;  // the element holding the placeholder
};

struct Component {
  std::string id;
  ElementRc root_element;
  // "@children" is the default slot.
  std::map<std::string, ChildrenInsertionPoint> child_insertion_points;
};

}  // namespace i_tarno_compiler::object_tree
