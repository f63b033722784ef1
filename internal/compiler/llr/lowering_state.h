// The state of one run of the lowering, and what each lowered component's
// elements and declarations became.
//
// Maps keyed by identity (components, elements, references) are only looked
// up, never iterated: the unit must not depend on addresses. The state lives
// for one call of `lower_to_item_tree` and is never shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "compiler/llr/item_tree.h"
#include "compiler/llr/native_class_selection.h"
#include "compiler/namedreference/namedreference.h"
#include "compiler/object_tree/element.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::llr {

// What one element of a component became in its sub-component.
struct LoweredElement {
  struct SubComponent {
    SubComponentInstanceIdx sub_component_index;
  };
  struct NativeItem {
    ItemInstanceIdx item_index;
  };
  // A `for`, an `if` or the placeholder of a component container.
  struct Repeated {
    RepeatedElementIdx repeated_index;
  };
  using Value = std::variant<SubComponent, NativeItem, Repeated>;
  Value value;
  // Where the element's declarations start in the mapping's
  // `declared_members`.
  std::uint32_t first_declared = 0;
  // Where the element's entries start in its component's member table, how
  // many it has, and where the entries of its bindings, by position in its
  // binding map, are listed.
  std::uint32_t first_member = 0;
  std::uint32_t member_count = 0;
  std::uint32_t first_bound = 0;
};

struct NamedReferenceHash {
  std::size_t operator()(const NamedReference& reference) const noexcept { return reference.hash(); }
};

class LoweringState;

// A property of a native class chain that can be constant, with what it is
// on an item that leaves it alone (declares, binds, sets nothing of it).
struct NativeConstantCandidate {
  std::string name;
  NativeMemberFacts member;
  bool constant_when_untouched = false;
};

// Knows one component only: it never produces a parent level.
struct LoweredSubComponentMapping {
  // Flat: an entry per element, looked up by most references lowered.
  boost::unordered_flat_map<const Element*, LoweredElement> element_mapping;
  // Flat: an entry per declared member, looked up per reference lowered.
  boost::unordered_flat_map<NamedReference, MemberReference, NamedReferenceHash> member_mapping;
  // The member of each declaration of each element, in the order of the
  // element's declaration map from its `first_declared` on; none for an
  // alias. Answers by position what `member_mapping` answers by reference,
  // for a caller that holds the element and the declaration but no reference.
  std::vector<std::optional<llr::LocalMemberIndex>> declared_members;

  // The member a reference of this component stands for: a declared member,
  // a member of a global, a native item's property or callback, or a member
  // of a nested instance (its index first in the path).
  MemberReference map_property_reference(const NamedReference& reference, const LoweringState& state) const;
  // The same for a caller that found the reference in neither this
  // mapping's members nor the globals.
  // `element`, if given, is the reference's element, which the caller holds
  // already: no second handle is taken.
  MemberReference map_unlisted_reference(const NamedReference& reference, const LoweringState& state,
                                         const ElementRc* element = nullptr) const;
  // The same for the member `name` of `element`, an element of this
  // component, read off the tables of the elements on the way, with no
  // reference made: `position` is that of the element's declaration of the
  // name in its map (none if it declares none). Not where an alias, a name
  // written under another key or a global is in the way: the full mapping
  // answers those. Sets `member` and returns true where it answers; where
  // the element itself is the native item that has the member, also sets
  // `native` (if given) to its facts.
  bool map_member(const Element& element, std::string_view name, std::optional<std::size_t> position,
                  const LoweringState& state, MemberReference& member,
                  const NativeMemberFacts** native = nullptr) const;
};

struct LoweredSubComponent {
  SubComponent sub_component;
  LoweredSubComponentMapping mapping;
};

class LoweringState {
 public:
  // Position in the list is the final `SubComponentIdx`.
  std::vector<LoweredSubComponent> sub_components;
  boost::unordered_flat_map<NamedReference, MemberReference, NamedReferenceHash> global_members;
  std::unordered_map<const Component*, SubComponentIdx> sub_component_indices;
  boost::unordered_flat_map<const Element*, std::shared_ptr<const NativeClass>> native_classes;
  // Per chosen class and builtin type, the properties of the class's chain
  // that can be constant.
  std::map<std::pair<const NativeClass*, const BuiltinElement*>, std::vector<NativeConstantCandidate>>
      native_constant_candidates;
  // What the choice of a native class needs of each builtin type met.
  // Also what `native_member` answers from, hence mutable.
  mutable llr::TypeTables native_type_tables;
  std::size_t struct_assignment_counter = 0;

  // Stops when the component was not lowered and registered yet.
  SubComponentIdx sub_component_idx(const Component& component) const;
  // The children of a repeated grid row the component's sub-component lays
  // out, as it recorded them.
  std::optional<std::vector<llr::RowChildTemplateInfo>> row_child_templates(const Component& component) const;
  // The member `name` of a native item of the builtin type `type` that does
  // not declare it: the same few names are asked for every item of a type,
  // so each is looked up on the type once per lowering, and later asked by
  // the name's hash. The answer lives as long as the state.
  const NativeMemberFacts& native_member(const ElementType& type, std::string_view name) const;
  // The same for a reference's key, whose hash is read off its words.
  const NativeMemberFacts& native_member_of_key(const ElementType& type, const NameKey& name) const;

 private:
  // A type and a name, with the name's hash as `NameKey` gives it.
  struct NativeMemberKey {
    const BuiltinElement* type;
    std::string_view name;
    std::size_t name_hash;
  };
  struct NativeMemberKeyHash {
    std::size_t operator()(const NativeMemberKey& key) const noexcept {
      return key.name_hash ^ std::hash<const void*>()(key.type);
    }
  };
  struct NativeMemberKeyEqual {
    bool operator()(const NativeMemberKey& a, const NativeMemberKey& b) const noexcept {
      return a.type == b.type && a.name == b.name;
    }
  };
  const NativeMemberFacts& native_member(const ElementType& type, std::string_view name, std::size_t name_hash) const;

  // Each answer given, keyed by views of the interned names of the facts.
  mutable boost::unordered_flat_map<NativeMemberKey, const NativeMemberFacts*, NativeMemberKeyHash,
                                    NativeMemberKeyEqual>
      native_answers_;
  // The facts of the names no type has a property of (reserved ones), which
  // the answers point at: a deque never moves them.
  mutable std::deque<NativeMemberFacts> other_native_members_;
};

// The facts of the member `name` of type `type` on a native item.
NativeMemberFacts native_member_facts(std::string_view name, Type type);

// Whether a builtin type itself writes a property of this visibility, so that
// a binding never makes it constant.
inline bool written_by_type(PropertyVisibility visibility) {
  return visibility == PropertyVisibility::Output || visibility == PropertyVisibility::InOut;
}

}  // namespace i_tarno_compiler::llr
