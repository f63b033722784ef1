// Type registers: scopes that map type names to types and element names to
// element types, with a parent scope. The root of a compilation holds the
// builtin types and elements; each document gets child scopes, so that its
// declarations shadow imported and builtin ones and stay invisible elsewhere.
//
// Also home of the process-wide builtin vocabulary: the builtin enumerations,
// the structures built with them, the callback types of reserved properties
// and the reserved properties themselves. Those are built once per process on
// first use (thread-safe) and never change; registers are single-threaded.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/loader/experimental_features.h"
#include "compiler/types/element_type.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {
class Snapshotter;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// The 40 builtin enumerations; the position is the builtin index the binary
// form writes.
enum class BuiltinEnum : std::uint8_t {
  TextHorizontalAlignment,
  TextVerticalAlignment,
  TextWrap,
  TextOverflow,
  TextStrokeStyle,
  CapitalizationMode,
  EventResult,
  FillRule,
  StandardButtonKind,
  DialogButtonRole,
  FocusReason,
  PointerEventKind,
  PointerEventButton,
  BuiltInMouseCursor,
  ImageFit,
  ImageHorizontalAlignment,
  ImageVerticalAlignment,
  ImageRendering,
  ImageTiling,
  InputType,
  LayoutAlignment,
  FlexboxLayoutDirection,
  CrossAxisAlignment,
  FlexboxLayoutWrap,
  PathEvent,
  AccessibleRole,
  AccessibleLiveness,
  SortOrder,
  Orientation,
  ColorScheme,
  AnimationDirection,
  AngleInterpolation,
  ScrollBarPolicy,
  PopupClosePolicy,
  LineCap,
  LineJoin,
  DragAction,
  OperatingSystemType,
  MenuItemRole,
  ScrollBehavior,
};

inline constexpr std::size_t kBuiltinEnumCount = 40;

// A new enumeration; authored CamelCase values become kebab-case ("NoWrap"
// gives "no-wrap"), leading "r#" dropped.
std::shared_ptr<const i_tarno_compiler::Enumeration> enumeration(std::string name,
                                                                 const std::vector<std::string_view>& authored_values,
                                                                 bool is_public);

struct BuiltinTypes {
  i_tarno_compiler::Type callback_without_arguments;
  i_tarno_compiler::Type callback_with_text;
  i_tarno_compiler::Type callback_with_anchor_and_focus;
  std::array<std::shared_ptr<const i_tarno_compiler::Enumeration>, kBuiltinEnumCount> enums;
  std::map<BuiltinStruct, std::shared_ptr<const i_tarno_compiler::Struct>> builtin_struct_types;

  const std::shared_ptr<const i_tarno_compiler::Enumeration>& enumeration(BuiltinEnum which) const {
    return enums[static_cast<std::size_t>(which)];
  }
  // The builtin index of `record` when it is the very record of the table.
  std::optional<std::size_t> builtin_index(const i_tarno_compiler::Enumeration* record) const;

  static BuiltinTypes make();
};

// The process-wide builtin types.
const BuiltinTypes& builtin_types();

struct ReservedProperty {
  std::string_view name;
  i_tarno_compiler::Type ty;
  PropertyVisibility visibility;
};

// The 81 reserved properties of every item, in their fixed order.
std::span<const ReservedProperty> reserved_properties();
// The accessibility part of that list (25 entries).
std::span<const ReservedProperty> reserved_accessibility_properties();
// The answer for one name: a reserved property, one of the four long forms of
// the size limits ("minimum-width"), or the not-found result.
PropertyLookupResult reserved_property(std::string_view name);
// The type `reserved_property` gives, without building the rest of the
// answer; invalid for other names.
i_tarno_compiler::Type reserved_property_type(std::string_view name);

// FNV-1a: names are short identifiers, for which it is several times cheaper
// than the library's byte hash and spreads them as well.
constexpr std::size_t name_hash(std::string_view text) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return static_cast<std::size_t>(hash);
}

// A name with its hash, so that a lookup through several scopes hashes once.
struct HashedName {
  std::string_view text;
  std::size_t hash;
  explicit HashedName(std::string_view t) : text(t), hash(name_hash(t)) {}
  friend bool operator==(const std::string& a, const HashedName& b) { return a == b.text; }
};

struct StringHash {
  using is_transparent = void;
  // Deliberately not noexcept: libstdc++ then keeps each node's hash, so that a
  // probe compares hashes before texts and never rehashes the next node of a
  // bucket to find the bucket's end.
  std::size_t operator()(std::string_view text) const { return name_hash(text); }
  std::size_t operator()(const HashedName& name) const { return name.hash; }
};
template <class Value>
using StringMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

class TypeRegister;
using TypeRegisterRc = std::shared_ptr<TypeRegister>;

class TypeRegister {
 public:
  // A root holding the builtin types, nothing else.
  static TypeRegisterRc with_builtin_types();
  // An empty child scope of `parent`, with its flags.
  static TypeRegisterRc child_of(TypeRegisterRc parent);

  i_tarno_compiler::Type lookup_including_disabled(std::string_view name) const;
  // As above, but hides component-factory unless component-container is enabled.
  i_tarno_compiler::Type lookup(std::string_view name) const;
  i_tarno_compiler::Type lookup_qualified(std::span<const std::string> parts) const;
  tl::expected<i_tarno_compiler::ElementType, std::string> lookup_element(std::string_view name) const;
  // The element type, or the root's table of context-restricted elements.
  tl::expected<i_tarno_compiler::ElementType, StringMap<std::set<std::string>>> lookup_element_as_result(
      std::string_view name) const;
  // The root's entry, ignoring child scopes and feature gates.
  std::optional<i_tarno_compiler::ElementType> lookup_builtin_element(std::string_view name) const;

  StringMap<i_tarno_compiler::Type> all_types_including_disabled() const;
  StringMap<i_tarno_compiler::Type> all_types() const;
  StringMap<i_tarno_compiler::ElementType> all_elements_including_disabled() const;
  StringMap<i_tarno_compiler::ElementType> all_elements() const;

  i_tarno_compiler::ElementType get_empty_type() const;
  i_tarno_compiler::ElementType property_animation_type_for_property(const i_tarno_compiler::Type& type) const;

  // Stores under the type's display text; true when the name was new.
  bool insert_type(const i_tarno_compiler::Type& type);
  bool insert_type_with_name(const i_tarno_compiler::Type& type, std::string name);
  // Stores the component as an element type; true when the name was new.
  bool add_with_name(std::string name, std::shared_ptr<Component> component);

  // A copy of `source` for a snapshot: components replaced by the snapshotter's
  // copies (each must exist), the parent by its snapshot.
  static TypeRegister snapshot(const TypeRegister& source, Snapshotter& snapshotter);

  bool feature_enabled(ExperimentalFeature feature) const {
    return (experimental_features & feature_bit(feature)) != 0;
  }

  // Set directly by the type loader and the document model.
  StringMap<i_tarno_compiler::Type> types;
  StringMap<i_tarno_compiler::ElementType> elements;
  std::unordered_set<std::string> supported_property_animation_types;
  i_tarno_compiler::ElementType property_animation_type;
  i_tarno_compiler::ElementType empty_type;
  StringMap<std::set<std::string>> context_restricted_types;
  TypeRegisterRc parent_registry;
  bool expose_internal_types = false;
  std::uint32_t experimental_features = 0;  // bit i: feature i enabled

 private:
  const TypeRegister& root() const;
  const i_tarno_compiler::Type* find_type(std::string_view name) const;
  const i_tarno_compiler::ElementType* find_element(std::string_view name) const;
};

}  // namespace i_tarno_compiler
