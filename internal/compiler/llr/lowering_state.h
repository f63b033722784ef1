// The state of one run of the lowering, and what each lowered component's
// elements and declarations became.
//
// Maps keyed by identity (components, elements, references) are only looked
// up, never iterated: the unit must not depend on addresses. The state lives
// for one call of `lower_to_item_tree` and is never shared.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "compiler/llr/item_tree.h"
#include "compiler/namedreference/namedreference.h"
#include "compiler/native_class.h"
#include "compiler/object_tree.h"

namespace i_tarno_compiler::llr::lowering {

using item_tree::ItemInstanceIdx;
using item_tree::MemberReference;
using item_tree::RepeatedElementIdx;
using item_tree::SubComponent;
using item_tree::SubComponentIdx;
using item_tree::SubComponentInstanceIdx;
using namedreference::NamedReference;
using object_tree::Component;
using object_tree::ComponentRc;
using object_tree::Element;
using object_tree::ElementRc;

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
};

struct NamedReferenceHash {
  std::size_t operator()(const NamedReference& reference) const noexcept { return reference.hash(); }
};

class LoweringState;

// Knows one component only: it never produces a parent level.
struct LoweredSubComponentMapping {
  std::unordered_map<const Element*, LoweredElement> element_mapping;
  std::unordered_map<NamedReference, MemberReference, NamedReferenceHash> member_mapping;

  // The member a reference of this component stands for: a declared member,
  // a member of a global, a native item's property or callback, or a member
  // of a nested instance (its index first in the path).
  MemberReference map_property_reference(const NamedReference& reference, const LoweringState& state) const;
};

struct LoweredSubComponent {
  SubComponent sub_component;
  LoweredSubComponentMapping mapping;
};

class LoweringState {
 public:
  // Position in the list is the final `SubComponentIdx`.
  std::vector<LoweredSubComponent> sub_components;
  std::unordered_map<NamedReference, MemberReference, NamedReferenceHash> global_members;
  std::unordered_map<const Component*, SubComponentIdx> sub_component_indices;
  std::unordered_map<const Element*, std::shared_ptr<const native_class::NativeClass>> native_classes;
  // Per chosen class, the properties of its chain that can be constant.
  std::unordered_map<const native_class::NativeClass*, std::vector<std::string>> native_constant_candidates;
  std::size_t struct_assignment_counter = 0;

  // Stops when the component was not lowered and registered yet.
  SubComponentIdx sub_component_idx(const Component& component) const;
  // The children of a repeated grid row the component's sub-component lays
  // out, as it recorded them.
  std::optional<std::vector<expression::RowChildTemplateInfo>> row_child_templates(const Component& component) const;
};

}  // namespace i_tarno_compiler::llr::lowering
