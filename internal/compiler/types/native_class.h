// The records that describe builtin elements: the run-time item class behind
// each (`NativeClass`), the element itself with its members, child rules and
// documentation, and the description of one member.
//
// Filled once per process by the catalogue builder and immutable afterwards;
// shared with atomic counts so that compilations on any thread read them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "compiler/expression_tree/builtin_function.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/types/element_type.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {

// How a member gets its value when nothing is bound to it.
struct BuiltinPropertyDefault {
  struct None {};
  // No constant: the run-time item computes the value.
  struct Computed {};
  struct Expr {
    ConstantExpression value;
  };
  // The builtin called with the element itself.
  struct ElementFunction {
    i_tarno_compiler::BuiltinFunction function;
  };
  // The builtin called without arguments.
  struct RuntimeValue {
    i_tarno_compiler::BuiltinFunction function;
  };
  // The member is a function implemented by the builtin.
  struct BuiltinFunction {
    i_tarno_compiler::BuiltinFunction function;
  };
  using Value = std::variant<None, Computed, Expr, ElementFunction, RuntimeValue, BuiltinFunction>;
  Value value;

  // "None", "Computed", "Expr(...)", "ElementFunction(ItemFontMetrics)" ...
  std::string debug_string() const;
};

struct BuiltinPropertyInfo {
  i_tarno_compiler::Type ty;
  BuiltinPropertyDefault default_value;
  PropertyVisibility property_visibility = PropertyVisibility::Input;
  // Absent and empty are different: an empty text documents the member as such.
  std::optional<std::string> docs;
  bool tarno_quill = false;
  bool shadowable = false;
  bool pure = false;
};

enum class DefaultSizeBinding : std::uint8_t { None, ExpandsToParentGeometry, ImplicitSize };

// One entry of an element's documentation, in display order: a paragraph, or
// the name of a member whose own documentation stands here.
struct ElementDocEntry {
  enum class Kind : std::uint8_t { Text, Member };
  Kind kind = Kind::Text;
  std::string text;
  bool operator==(const ElementDocEntry&) const = default;
};

// Members by name. Lookups take the name as written (`std::less<>`), so
// asking needs no string of its own.
using BuiltinPropertyMap = std::map<std::string, BuiltinPropertyInfo, std::less<>>;

struct NativeClass {
  std::shared_ptr<const NativeClass> parent;
  std::string class_name;
  std::string cpp_vtable_getter;
  // Only the members this class declares itself.
  BuiltinPropertyMap properties;
  // Old member name to the member that replaces it.
  std::map<std::string, std::string, std::less<>> deprecated_aliases;
  std::optional<BuiltinStruct> builtin_struct;

  // The target of the deprecated alias `name`, nearest class first; a real
  // member of a nearer class hides an alias of a farther one. The text is the
  // catalogue's own, which lives as long as the process.
  std::optional<std::string_view> lookup_alias(std::string_view name) const;
};

struct BuiltinElement {
  std::string name;
  std::shared_ptr<const NativeClass> native_class;
  // Every member: the whole class chain's and the element-level ones.
  BuiltinPropertyMap properties;
  // Set once the element is complete; an element without it is looked up
  // member by member.
  BuiltinMemberIndexSlot member_index;
  std::map<std::string, std::shared_ptr<const BuiltinElement>, std::less<>> additional_accepted_child_types;
  bool additional_accept_self = false;
  bool disallow_global_types_as_child_elements = false;
  bool is_non_item_type = false;
  bool accepts_focus = false;
  bool is_global = false;
  DefaultSizeBinding default_size_binding = DefaultSizeBinding::None;
  std::optional<double> constant_layout_info_stretch;
  bool is_internal = false;
  std::vector<ElementDocEntry> docs;
  bool can_be_declared_without_children_slot = false;
  bool tarno_quill = false;
  std::optional<ExperimentalFeature> experimental_feature;
};

}  // namespace i_tarno_compiler
