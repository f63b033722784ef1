// Element types: what an element of a component instantiates (a component, a
// builtin element of the catalogue, a global, an interface, or the error
// marker), and the answer of every property lookup.
//
// Element types answer which property a name denotes, which properties they
// have and which child elements they accept. They hold the component or the
// builtin element by shared pointer; builtin elements are immutable and shared
// across threads, components belong to the thread that builds their document.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "common/function_ref.h"
#include "compiler/expression_tree/builtin_function.h"
#include "compiler/object_tree/forward.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {
struct BuiltinElement;
struct BuiltinPropertyInfo;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {
class TypeRegister;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// Who may read or write a property.
enum class PropertyVisibility : std::uint8_t { Private, Input, Output, InOut, Constexpr, Fake, Public, Protected };

// "private", "in", "out", "in-out", "constexpr", "fake", "public", "protected".
std::string_view visibility_text(PropertyVisibility visibility);

// How a name is looked up on an element: as written inside it, as seen from
// a derived component, or as an exact storage key.
enum class PropertyLookupMode : std::uint8_t { Local, FromDerived, ByKey };

// The result borrows `resolved_name`: it is the name that was looked up or a
// text of the builtin catalogue, so keep that name alive while it is used.
struct PropertyLookupResult {
  // The name looked up; for a deprecated alias of a builtin class, the
  // alias's target.
  std::string_view resolved_name;
  i_tarno_compiler::Type property_type;
  PropertyVisibility property_visibility = PropertyVisibility::Private;
  // The member's pure flag, for callbacks and functions only.
  std::optional<bool> declared_pure;
  bool is_local_to_component = false;
  bool is_in_direct_base = false;
  bool shadowable = false;
  bool tarno_quill = false;
  std::optional<i_tarno_compiler::BuiltinFunction> builtin_function;
  // Set when an element-level lookup reached the declaration through an alias.
  std::optional<std::string> declaration_name;
  std::optional<std::string> deprecation_message;

  static PropertyLookupResult not_found(std::string_view name) {
    PropertyLookupResult result;
    result.resolved_name = name;
    return result;
  }
  bool is_valid() const { return !property_type.is(TypeKind::Invalid); }
  // Whether the member may be bound where it was looked up: not a private or
  // output member of another component, nor an input of the element's own.
  bool is_valid_for_assignment() const {
    switch (property_visibility) {
      case PropertyVisibility::Private:
      case PropertyVisibility::Output: return is_local_to_component;
      case PropertyVisibility::Input: return !is_local_to_component;
      case PropertyVisibility::InOut:
      case PropertyVisibility::Constexpr:
      case PropertyVisibility::Fake:
      case PropertyVisibility::Public:
      case PropertyVisibility::Protected: return true;
    }
    return true;
  }
};

// The answers of the property lookups on one builtin element, by name, for
// every name it has a member, an alias or a reserved property of: made on
// the element's first lookup, then one probe each.
class BuiltinMemberIndex;

// Where a builtin element keeps its index. A copy of the element starts
// without one: it may yet be changed, and is then looked up member by member.
class BuiltinMemberIndexSlot {
 public:
  BuiltinMemberIndexSlot() = default;
  explicit BuiltinMemberIndexSlot(std::shared_ptr<BuiltinMemberIndex> index) : index_(std::move(index)) {}
  BuiltinMemberIndexSlot(const BuiltinMemberIndexSlot&) {}
  BuiltinMemberIndexSlot& operator=(const BuiltinMemberIndexSlot&) {
    index_.reset();
    return *this;
  }
  BuiltinMemberIndexSlot(BuiltinMemberIndexSlot&&) = default;
  BuiltinMemberIndexSlot& operator=(BuiltinMemberIndexSlot&&) = default;

  BuiltinMemberIndex* get() const { return index_.get(); }

 private:
  std::shared_ptr<BuiltinMemberIndex> index_;
};

// A new, empty index, for an element that is complete and will not change.
BuiltinMemberIndexSlot new_builtin_member_index();

// Calls `visit` with each member of `element` whose default is a value
// known without the element (an expression or a runtime value), in the
// order of its member map. Through the member index, only those are read.
void for_each_value_default(
    const i_tarno_compiler::BuiltinElement& element,
    i_tarno_common::FunctionRef<void(const std::string&, const i_tarno_compiler::BuiltinPropertyInfo&)> visit);

enum class ElementTypeKind : std::uint8_t { Component, Builtin, Error, Global, Interface };

class ElementType {
 public:
  // `Error`.
  ElementType() = default;
  static ElementType component(std::shared_ptr<Component> component);
  static ElementType builtin(std::shared_ptr<const i_tarno_compiler::BuiltinElement> element);
  static ElementType error() { return {}; }
  static ElementType global();
  // `component` may be null: an interface without component.
  static ElementType interface(std::shared_ptr<Component> component);

  ElementTypeKind kind() const { return kind_; }
  bool is(ElementTypeKind kind) const { return kind_ == kind; }
  // The component of `Component` and `Interface`; null otherwise.
  const std::shared_ptr<Component>& as_component() const { return component_; }
  // The element of `Builtin`; null otherwise.
  const std::shared_ptr<const i_tarno_compiler::BuiltinElement>& as_builtin() const { return builtin_; }

  // Same variant and, where one is held, the very same record.
  bool operator==(const ElementType& other) const = default;

  // The component's id or the builtin element's name; "<error>"; empty for
  // globals and interfaces.
  std::string to_string() const { return std::string(name_view()); }
  // The same, as a view of the type's own storage.
  std::string_view name_view() const;

  PropertyLookupResult lookup_property(std::string_view name, PropertyLookupMode mode) const;
  // The type `lookup_property` gives, without building the rest of the answer.
  i_tarno_compiler::Type lookup_property_type(std::string_view name, PropertyLookupMode mode) const;
  // (name, type) of every property; reserved properties are not listed.
  std::vector<std::pair<std::string, i_tarno_compiler::Type>> property_list() const;
  // The type a child element named `name` gets inside an element of this type,
  // or the message why it may not stand there.
  tl::expected<ElementType, std::string> lookup_type_for_child_element(std::string_view name,
                                                                       const i_tarno_compiler::TypeRegister& tr) const;
  // The syntax node that declares the property in a component, if any.
  std::optional<SyntaxNode> property_declaration_node(std::string_view name) const;

 private:
  ElementTypeKind kind_ = ElementTypeKind::Error;
  std::shared_ptr<Component> component_;
  std::shared_ptr<const i_tarno_compiler::BuiltinElement> builtin_;
};

}  // namespace i_tarno_compiler
