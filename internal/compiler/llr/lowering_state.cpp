#include "compiler/llr/lowering_state.h"

#include <string>

#include <boost/container/small_vector.hpp>

#include "common/internal_error.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/object_tree/component.h"
#include "compiler/types/element_type.h"

namespace i_tarno_compiler::llr {

using i_tarno_common::internal_error;

SubComponentIdx LoweringState::sub_component_idx(const Component& component) const {
  auto found = sub_component_indices.find(&component);
  if (found == sub_component_indices.end()) {
    internal_error("entered unreachable code: component must be registered before querying sub_component_idx: '" +
                   component.id + "'");
  }
  return found->second;
}

std::optional<std::vector<llr::RowChildTemplateInfo>> LoweringState::row_child_templates(
    const Component& component) const {
  auto index = sub_component_idx(component).value;
  if (index >= sub_components.size()) {
    internal_error("index out of bounds: the len is " + std::to_string(sub_components.size()) + " but the index is " +
                   std::to_string(index));
  }
  return sub_components[index].sub_component.row_child_templates;
}

NativeMemberFacts native_member_facts(std::string_view name, Type type) {
  NativeMemberFacts facts;
  facts.name = llr::NativeName(name);
  facts.is_function = type.is(TypeKind::Function);
  if (type.is(TypeKind::Callback)) facts.kind = NativeMemberKind::Callback;
  facts.type = std::move(type);
  return facts;
}

const NativeMemberFacts& LoweringState::native_member(const ElementType& type, std::string_view name) const {
  return native_member(type, name, NameKey::hash_of(name));
}

const NativeMemberFacts& LoweringState::native_member_of_key(const ElementType& type, const NameKey& name) const {
  return native_member(type, name.view(), name.hash());
}

const NativeMemberFacts& LoweringState::native_member(const ElementType& type, std::string_view name,
                                                      std::size_t name_hash) const {
  const BuiltinElement& builtin = *type.as_builtin();
  if (auto found = native_answers_.find(NativeMemberKey{&builtin, name, name_hash}); found != native_answers_.end())
    return *found->second;
  // The type's own properties keep their facts in its table; the few other
  // names (reserved ones) in a list of their own. A builtin type answers by
  // itself: the item's own declarations are not asked, and the caller has
  // checked it has none for the name.
  const NativeMemberFacts* facts = nullptr;
  if (auto* property = native_type_tables.of(builtin).find(name)) {
    facts = &llr::member_facts(*property, type);
  } else {
    facts = &other_native_members_.emplace_back(
        native_member_facts(name, type.lookup_property_type(name, PropertyLookupMode::Local)));
  }
  native_answers_.emplace(NativeMemberKey{&builtin, facts->name.str(), name_hash}, facts);
  return *facts;
}

bool LoweredSubComponentMapping::map_member(const Element& element, std::string_view name,
                                            std::optional<std::size_t> position, const LoweringState& state,
                                            MemberReference& member, const NativeMemberFacts** native) const {
  const LoweredSubComponentMapping* mapping = this;
  const Element* current = &element;
  boost::container::small_vector<SubComponentInstanceIdx, 4> path;
  auto answer = [&](LocalMemberIndex index) {
    member = MemberReference::local(std::move(index));
    if (!path.empty()) {
      std::get<MemberReference::Relative>(member.value).local_reference.sub_component_path.assign(path.begin(),
                                                                                                  path.end());
    }
    return true;
  };
  for (;;) {
    auto lowered = mapping->element_mapping.find(current);
    if (lowered == mapping->element_mapping.end()) return false;
    if (position) {
      const auto& declared = mapping->declared_members[lowered->second.first_declared + *position];
      return declared && answer(*declared);
    }
    if (current->written_name_keys.contains(name)) return false;
    if (const auto* item = std::get_if<LoweredElement::NativeItem>(&lowered->second.value)) {
      const NativeMemberFacts& facts = state.native_member(current->base_type, name);
      if (facts.is_function) internal_error("a builtin function implements " + std::string(name) + ", not a reference");
      if (native != nullptr && current == &element) *native = &facts;
      return answer(LocalMemberIndex{LocalMemberIndex::Native{item->item_index, facts.name, facts.kind}});
    }
    const auto* instance = std::get_if<LoweredElement::SubComponent>(&lowered->second.value);
    if (instance == nullptr || !current->base_type.is(ElementTypeKind::Component)) return false;
    const Element& root = *current->base_type.as_component()->root_element;
    auto owner = root.enclosing_component.lock();
    if (!owner) return false;
    // A global's members are in the state's table, by reference.
    const auto& owner_base = owner->root_element->base_type;
    if (owner_base.is(ElementTypeKind::Global) ||
        (owner_base.is(ElementTypeKind::Builtin) && owner_base.as_builtin()->is_global)) {
      return false;
    }
    path.push_back(instance->sub_component_index);
    mapping = &state.sub_components[state.sub_component_idx(*owner).value].mapping;
    current = &root;
    const auto declaration = root.property_declarations.find(name);
    position = declaration != root.property_declarations.end()
                   ? std::optional<std::size_t>(static_cast<std::size_t>(declaration - root.property_declarations.begin()))
                   : std::nullopt;
  }
}

MemberReference LoweredSubComponentMapping::map_property_reference(const NamedReference& reference,
                                                                  const LoweringState& state) const {
  // Most references name a member declared here or in a global: those are
  // answered before the walk takes a copy of the reference.
  if (auto found = member_mapping.find(reference); found != member_mapping.end()) return found->second;
  if (auto found = state.global_members.find(reference); found != state.global_members.end()) return found->second;
  return map_unlisted_reference(reference, state);
}

MemberReference LoweredSubComponentMapping::map_unlisted_reference(const NamedReference& reference,
                                                                  const LoweringState& state,
                                                                  const ElementRc* known_element) const {
  // Aliases are followed one link per turn, instances one level per turn;
  // every other case ends the loop.
  const LoweredSubComponentMapping* mapping = this;
  // The reference asked for, or the target of the last alias followed:
  // viewed where it lives (a declaration's alias is not changed by the
  // lowering), so that no step copies a handle. `made` holds the one
  // reference made on the way, to a global's member.
  const NamedReference* current = &reference;
  std::optional<NamedReference> made;
  // The element whose member of `current`'s name is wanted: `current`'s own,
  // or, past an instance, the root of the instance's component. A root's
  // member is found by its declaration's position, as the tables list it,
  // with no reference to it registered (that cost more than the rest of
  // the step).
  ElementRc held;
  const ElementRc* element = nullptr;
  bool at_reference = true;
  // The instances entered so far; a few levels at most, kept in place.
  boost::container::small_vector<SubComponentInstanceIdx, 4> path;
  auto finish = [&](MemberReference result) {
    if (path.empty()) return result;
    if (auto* relative = std::get_if<MemberReference::Relative>(&result.value)) {
      if (relative->parent_level != 0) internal_error("the sub-component had no parents");
      auto& inner = relative->local_reference.sub_component_path;
      inner.insert(inner.begin(), path.begin(), path.end());
    }
    return result;
  };
  for (bool looked_up = true;; looked_up = false) {
    if (at_reference) {
      if (!looked_up) {
        if (auto found = mapping->member_mapping.find(*current); found != mapping->member_mapping.end()) {
          return finish(found->second);
        }
        if (auto found = state.global_members.find(*current); found != state.global_members.end()) {
          return finish(found->second);
        }
      }
      if (looked_up && known_element != nullptr) {
        element = known_element;
      } else {
        held = current->element();
        element = &held;
      }
    }
    const std::string_view name = current->name();
    const auto& declarations = (*element)->property_declarations;
    auto declaration = declarations.find(name);
    if (declaration != declarations.end() && declaration->second.alias) {
      current = &*declaration->second.alias;
      at_reference = true;
      continue;
    }
    auto lowered = mapping->element_mapping.find(element->get());
    if (lowered == mapping->element_mapping.end()) internal_error("called `Option::unwrap()` on a `None` value");
    if (!at_reference && declaration != declarations.end()) {
      // What the mapping's members hold under the reference not made.
      const auto position = static_cast<std::size_t>(declaration - declarations.begin());
      const auto& declared = mapping->declared_members[lowered->second.first_declared + position];
      if (!declared) internal_error("a declaration that is no alias has no member");
      return finish(MemberReference::local(*declared));
    }
    if (const auto* instance = std::get_if<LoweredElement::SubComponent>(&lowered->second.value)) {
      const auto& base = (*element)->base_type;
      if (!base.is(ElementTypeKind::Component)) internal_error("entered unreachable code");
      const ElementRc& root = base.as_component()->root_element;
      auto owner = root->enclosing_component.lock();
      if (!owner) internal_error("called `Option::unwrap()` on a `None` value");
      // A global's members are in the state's table, by reference.
      if (owner->is_global()) {
        NamedReference inner = NamedReference::make(root, name);
        if (auto global = state.global_members.find(inner); global != state.global_members.end()) {
          return finish(global->second);
        }
        current = &made.emplace(std::move(inner));
        at_reference = true;
      } else {
        element = &root;
        at_reference = false;
      }
      path.push_back(instance->sub_component_index);
      mapping = &state.sub_components[state.sub_component_idx(*owner).value].mapping;
      continue;
    }
    if (const auto* native = std::get_if<LoweredElement::NativeItem>(&lowered->second.value)) {
      auto native_reference = [&](const NativeMemberFacts& facts) {
        if (facts.is_function) internal_error("a builtin function implements " + name + ", not a reference");
        return finish(MemberReference::local(
            LocalMemberIndex{LocalMemberIndex::Native{native->item_index, facts.name, facts.kind}}));
      };
      // Without a declaration of its own the item's type alone decides.
      if (declaration == declarations.end() && !(*element)->written_name_keys.contains(name))
        return native_reference(state.native_member_of_key((*element)->base_type, current->inner().name));
      return native_reference(
          native_member_facts(name, (*element)->lookup_property_type(name, PropertyLookupMode::Local)));
    }
    const std::string described =
        at_reference ? current->debug_string() : NamedReference::make(*element, name).debug_string();
    internal_error("Trying to map property " + described + " on a repeated element " + (*element)->id +
                   " of type " + (*element)->base_type.to_string());
  }
}

}  // namespace i_tarno_compiler::llr
