/*
 * Resolves a member reference, seen from an evaluation context, to what the program declares and
 * sets for it: type, binding, animation, analysis, use count or function. A relative reference is
 * resolved by climbing the parent chain, then descending through nested instances, then indexing
 * the member. Results found outside the context's own scope come with a `ContextMap`, which either
 * rewrites the found expression for the caller's context or builds the context the expression was
 * written in. Results point into the compilation unit and hold only while it is unchanged. Broken
 * indices end in an internal error, while a parent chain that is too short is an empty result in
 * some lookups and an error in others.
 */
#include "compiler/llr/evaluation_context.h"

#include <algorithm>
#include <memory>
#include <string>

#include "common/internal_error.h"
#include "compiler/llr/expression_children.h"
#include "compiler/llr/scratch_stack.h"

namespace i_tarno_compiler::llr {

using i_tarno_common::internal_error;

namespace {

// The index is checked before use, and the code after the check relies on `internal_error` not
// returning.
const SubComponent& sub_component_at(const CompilationUnit& unit, SubComponentIdx index) {
  if (index.value >= unit.sub_components.size()) internal_error("sub-component index out of range");
  return unit.sub_components[index.value];
}

const GlobalComponent& global_at(const CompilationUnit& unit, GlobalIdx index) {
  if (index.value >= unit.globals.size()) internal_error("global index out of range");
  return unit.globals[index.value];
}

// Returns a reference into `list`, so the list must outlive the result.
template <class List>
const auto& entry_at(const List& list, std::size_t index) {
  if (index >= list.size()) internal_error("member index out of range");
  return list[index];
}

// The sub-component `path` leads to from `start` through nested instances.
SubComponentIdx follow_path(const CompilationUnit& unit, SubComponentIdx start,
                            std::span<const SubComponentInstanceIdx> path) {
  // Each step reads the instance list of the type reached so far. For the path {2, 0} it takes the
  // type of instance 2 of `start`, then the type of that one's instance 0. An empty path gives
  // `start` itself.
  SubComponentIdx current = start;
  for (auto instance : path) current = entry_at(sub_component_at(unit, current).sub_components, instance.value).ty;
  return current;
}

// The sub-component `levels` links up the chain, or none when it is shorter.
std::optional<std::pair<SubComponentIdx, const ParentScope*>> walk_up(SubComponentIdx start,
                                                                      const ParentScope* parent,
                                                                      std::size_t levels) {
  // The second value is the parent link of the sub-component reached, needed to build a context
  // for it. With the chain P, then G, two levels give G and G's own parent link; with P alone the
  // second step finds no link and the result is empty. Zero levels give `start` and its own
  // parent.
  SubComponentIdx current = start;
  const ParentScope* link = parent;
  for (std::size_t i = 0; i < levels; ++i) {
    if (link == nullptr) return std::nullopt;
    current = link->sub_component;
    link = link->parent;
  }
  return std::pair{current, link};
}

// A static object, because the callers hand out references to types.
const Type& path_data_type() {
  static const Type type = Type::simple(TypeKind::PathData);
  return type;
}

const Type& coordinate_array_type() {
  static const Type type = Type::simple(TypeKind::ArrayOfCoord);
  return type;
}

// Two names are answered before the item is looked at, so they give these types for an item of
// whatever class. Other names are searched from the item's class up through its parents, and the
// nearest class that declares the name decides.
const Type& native_property_type(const SubComponent& sub_component, const LocalMemberIndex::Native& native) {
  if (native.prop_name == "elements") return path_data_type();
  if (native.prop_name == "stroke-dash-array") return coordinate_array_type();
  const auto& item = entry_at(sub_component.items, native.item_index.value);
  for (const auto* cls = item.ty.get(); cls != nullptr; cls = cls->parent.get()) {
    auto found = cls->properties.find(native.prop_name.str());
    if (found != cls->properties.end()) return found->second.ty;
  }
  internal_error("Failed to lookup property '" + native.prop_name.str() + "' for '" + item.name + "'");
}

// The type of a declared member of a sub-component or global, by the rules
// shared by both.
template <class Owner>
const Type& declared_member_type(const Owner& owner, const LocalMemberIndex& member) {
  // A function answers with its return type only. Native items, timers and repeaters are not
  // declared in these lists, so a caller must deal with them first or end in the internal error
  // below.
  if (const auto* property = std::get_if<PropertyIdx>(&member.value)) {
    return entry_at(owner.properties, property->value).ty;
  }
  if (const auto* function = std::get_if<FunctionIdx>(&member.value)) {
    return entry_at(owner.functions, function->value).ret_ty;
  }
  if (const auto* callback = std::get_if<CallbackIdx>(&member.value)) {
    return entry_at(owner.callbacks, callback->value).ty;
  }
  internal_error("entered unreachable code");
}

// Type and use-count cell of a property or callback declaration.
template <class Owner>
void declaration_info(const Owner& owner, const LocalMemberIndex& member, PropertyInfoResult& result) {
  // Members other than properties and callbacks leave `result` as it was, so its type and count
  // keep their initial state.
  if (const auto* property = std::get_if<PropertyIdx>(&member.value)) {
    const auto& declaration = entry_at(owner.properties, property->value);
    result.ty = &declaration.ty;
    // This is the counter inside the unit, not a copy: a caller can change the count through it
    // although the unit is reached as const.
    result.use_count = &declaration.use_count;
    return;
  }
  if (const auto* callback = std::get_if<CallbackIdx>(&member.value)) {
    const auto& declaration = entry_at(owner.callbacks, callback->value);
    result.ty = &declaration.ty;
    result.use_count = &declaration.use_count;
  }
}

// The animation is left unset here, since only a binding, a declaration and an analysis are looked
// up for a global.
PropertyInfoResult global_property_info(const GlobalComponent& global, const LocalMemberIndex& member,
                                        const ContextMap& map) {
  PropertyInfoResult result;
  auto binding = global.init_values.find(member);
  if (binding != global.init_values.end()) result.binding.emplace(&binding->second, map);
  declaration_info(global, member, result);
  if (const auto* property = std::get_if<PropertyIdx>(&member.value)) {
    // The analysis list may be shorter than the property list. A property beyond its end has no
    // analysis, which is not an error.
    if (property->value < global.prop_analysis.size()) result.analysis = &global.prop_analysis[property->value];
  }
  return result;
}

// Searches `start` for (path, member): a binding set from an outer
// sub-component wins over the nested one's own, and the animation and
// analysis found nearest the start replace deeper ones.
PropertyInfoResult sub_component_property_info(const CompilationUnit& unit, SubComponentIdx start,
                                               std::span<const SubComponentInstanceIdx> path,
                                               const LocalMemberIndex& member, const ContextMap& map,
                                               bool with_animation) {
  PropertyInfoResult result;
  bool have_analysis = false;
  SubComponentIdx current = start;
  // For the path {1, 0} the search looks in `start` under {1, 0}, then in the type of its instance
  // 1 under {0}, and last in the declaring sub-component under an empty path. `consumed` counts
  // the path steps already taken.
  for (std::size_t consumed = 0;; ++consumed) {
    const SubComponent& sub_component = sub_component_at(unit, current);
    auto rest = path.subspan(consumed);
    // What is found after some steps is written in terms of the nested sub-component, so its map
    // gets the consumed part of the path: {1} after one step in the example. It is built only on a
    // hit, which spares copying paths on every step.
    auto map_here = [&] { return consumed == 0 ? map : map.deeper_in_sub_component(path.first(consumed)); };

    if (with_animation && !result.animation && !sub_component.animations.empty()) {
      auto animation = sub_component.animations.find(LocalMemberReferenceView{rest, member});
      if (animation != sub_component.animations.end()) result.animation.emplace(&animation->second, map_here());
    }
    const llr::PropAnalysis* entry = sub_component.prop_analysis.find(RelativeReferenceView{0, {rest, member}});
    // The first entry met supplies the analysis even if it has no binding; the search for a
    // binding then goes on deeper.
    if (entry != nullptr && !have_analysis) {
      result.analysis = &entry->analysis;
      have_analysis = true;
    }

    // The outermost binding ends the search, so animations deeper than it are not looked at. The
    // declaration still lies at the end of the path, hence the walk over what is left of it.
    if (entry != nullptr && entry->property_init) {
      const auto& init = entry_at(sub_component.property_init, *entry->property_init);
      result.binding.emplace(&init.second, map_here());
      declaration_info(sub_component_at(unit, follow_path(unit, current, rest)), member, result);
      return result;
    }
    // Nothing is left to descend into, so this is the declaring sub-component. No binding was
    // found on the way, and `result.binding` stays empty.
    if (rest.empty()) {
      declaration_info(sub_component, member, result);
      return result;
    }
    current = entry_at(sub_component.sub_components, rest.front().value).ty;
  }
}

// The animation of a member of `sub_component` itself, if it has one.
void own_animation(const SubComponent& sub_component, const LocalMemberIndex& member, PropertyInfoResult& result) {
  if (sub_component.animations.empty()) return;
  auto animation = sub_component.animations.find(LocalMemberReferenceView{{}, member});
  if (animation != sub_component.animations.end()) result.animation.emplace(&animation->second, ContextMap::identity());
}

// A member of the context's own sub-component without a path, the reference
// most expressions make: what the search of `sub_component_property_info`
// finds at its first step, without the walk down a path.
PropertyInfoResult own_member_info(const SubComponent& sub_component, const LocalMemberIndex& member,
                                   bool with_animation) {
  // Bindings and animations found here are already written in the caller's terms, so they get the
  // identity map.
  PropertyInfoResult result;
  if (with_animation) own_animation(sub_component, member, result);
  if (const llr::PropAnalysis* entry = sub_component.prop_analysis.find(RelativeReferenceView{0, {{}, member}})) {
    result.analysis = &entry->analysis;
    if (entry->property_init) {
      result.binding.emplace(&entry_at(sub_component.property_init, *entry->property_init).second,
                             ContextMap::identity());
    }
  }
  declaration_info(sub_component, member, result);
  return result;
}

// The same for a declared property, found by its number.
PropertyInfoResult own_property_info(const SubComponent& sub_component, const LocalMemberIndex& member,
                                     PropertyIdx property, bool with_animation) {
  PropertyInfoResult result;
  if (with_animation) own_animation(sub_component, member, result);
  const auto& own = sub_component.prop_analysis.own_properties;
  // The list may be shorter than the declared properties and may hold empty slots; both mean that
  // there is no analysis and no binding. The declaration below, in contrast, must exist.
  if (property.value < own.size() && own[property.value]) {
    const llr::PropAnalysis& entry = *own[property.value];
    result.analysis = &entry.analysis;
    if (entry.property_init) {
      result.binding.emplace(&entry_at(sub_component.property_init, *entry.property_init).second,
                             ContextMap::identity());
    }
  }
  const auto& declaration = entry_at(sub_component.properties, property.value);
  result.ty = &declaration.ty;
  result.use_count = &declaration.use_count;
  return result;
}

// The member of a level-0 reference without a path; none for any other.
const LocalMemberIndex* own_member(const MemberReference& reference) {
  // Looks only at the reference, not at the scope. In a global's scope the same reference names a
  // member of that global, so callers must also check that they are in a sub-component.
  const auto* relative = std::get_if<MemberReference::Relative>(&reference.value);
  if (relative == nullptr || relative->parent_level != 0 || !relative->local_reference.sub_component_path.empty()) {
    return nullptr;
  }
  return &relative->local_reference.reference;
}

}  // namespace

const Type& EvaluationContext::property_ty(const MemberReference& reference) const {
  const auto& unit = *compilation_unit;
  auto global_member_type = [&](GlobalIdx index, const LocalMemberIndex& member) -> const Type& {
    const auto& global = global_at(unit, index);
    return declared_member_type(global, member);
  };
  if (const auto* global = std::get_if<MemberReference::Global>(&reference.value)) {
    return global_member_type(global->global_index, global->member);
  }
  const auto& relative = std::get<MemberReference::Relative>(reference.value);
  const auto& member = relative.local_reference.reference;
  // Inside a global a relative reference names the global's own member; its level and path are not
  // consulted.
  if (const auto* scope = std::get_if<EvaluationScope::Global>(&current_scope.value)) {
    return global_member_type(scope->index, member);
  }
  const auto* scope = std::get_if<EvaluationScope::SubComponent>(&current_scope.value);
  if (scope == nullptr) internal_error("property reference in a constant expression");
  auto owner = walk_up(scope->index, parent, relative.parent_level);
  // A chain that is too short is fatal here because a type must be returned, whereas
  // `lookup_property` gives an empty result for it.
  if (!owner) internal_error("invalid parent reference");
  const SubComponent& sub_component =
      sub_component_at(unit, follow_path(unit, owner->first, relative.local_reference.sub_component_path));
  if (std::holds_alternative<TimerIdx>(member.value)) {
    internal_error("entered unreachable code: a timer reference has no type");
  }
  if (std::holds_alternative<RepeatedElementIdx>(member.value)) {
    internal_error("entered unreachable code: a repeater reference has no type");
  }
  // Native members are resolved through the item's class and must be taken out before
  // `declared_member_type`, which treats them as unreachable.
  if (const auto* native = std::get_if<LocalMemberIndex::Native>(&member.value)) {
    return native_property_type(sub_component, *native);
  }
  return declared_member_type(sub_component, member);
}

const Type& EvaluationContext::arg_type(std::size_t index) const {
  if (index >= argument_types.size()) internal_error("argument index out of range");
  return argument_types[index];
}

PropertyInfoResult EvaluationContext::lookup_property(const MemberReference& reference, bool with_animation) const {
  const auto& unit = *compilation_unit;
  // Most references name a member of the context's own sub-component:
  // tested first, before the general cases below.
  if (const auto* member = own_member(reference)) {
    // In a global's scope this test fails and the reference falls through to the general cases
    // below.
    if (const auto* scope = std::get_if<EvaluationScope::SubComponent>(&current_scope.value)) {
      const SubComponent& sub_component = sub_component_at(unit, scope->index);
      if (const auto* property = std::get_if<PropertyIdx>(&member->value)) {
        return own_property_info(sub_component, *member, *property, with_animation);
      }
      return own_member_info(sub_component, *member, with_animation);
    }
  }
  // The binding of another global speaks of that global's members relatively, so the map carries
  // the global's number to make them absolute.
  if (const auto* global = std::get_if<MemberReference::Global>(&reference.value)) {
    return global_property_info(global_at(unit, global->global_index), global->member,
                                {ContextMap::InGlobal{global->global_index}});
  }
  const auto& relative = std::get<MemberReference::Relative>(reference.value);
  const auto& local = relative.local_reference;
  if (const auto* scope = std::get_if<EvaluationScope::Global>(&current_scope.value)) {
    return global_property_info(global_at(unit, scope->index), local.reference, ContextMap::identity());
  }
  const auto* scope = std::get_if<EvaluationScope::SubComponent>(&current_scope.value);
  if (scope == nullptr) internal_error("property reference in a constant expression");
  // The map starts as identity and gains a path only if the search finds something in a nested
  // sub-component.
  if (relative.parent_level == 0) {
    return sub_component_property_info(unit, scope->index, local.sub_component_path, local.reference,
                                       ContextMap::identity(), with_animation);
  }
  auto owner = walk_up(scope->index, parent, relative.parent_level);
  if (!owner) return {};
  // The ancestor's expressions count levels from the ancestor, so the map adds the distance
  // climbed: with `parent_level` 2, a level-0 reference in the found binding becomes level 2 for
  // the caller.
  return sub_component_property_info(unit, owner->first, local.sub_component_path, local.reference,
                                     {ContextMap::InSubComponent{{}, relative.parent_level}}, with_animation);
}

// Finds the declaration's counter without searching for bindings or animations, which makes it
// cheaper than `lookup_property`. The result is null when the parent chain is too short, so
// callers must test it.
std::size_t* EvaluationContext::use_count(const MemberReference& reference) const {
  const auto& unit = *compilation_unit;
  // Only properties take this shortcut; a callback of the own sub-component goes through the
  // general path and ends at the same kind of counter.
  if (const auto* member = own_member(reference)) {
    if (const auto* property = std::get_if<PropertyIdx>(&member->value)) {
      if (const auto* scope = std::get_if<EvaluationScope::SubComponent>(&current_scope.value)) {
        return &entry_at(sub_component_at(unit, scope->index).properties, property->value).use_count;
      }
    }
  }
  PropertyInfoResult result;
  if (const auto* global = std::get_if<MemberReference::Global>(&reference.value)) {
    declaration_info(global_at(unit, global->global_index), global->member, result);
    return result.use_count;
  }
  const auto& relative = std::get<MemberReference::Relative>(reference.value);
  const auto& local = relative.local_reference;
  if (const auto* scope = std::get_if<EvaluationScope::Global>(&current_scope.value)) {
    declaration_info(global_at(unit, scope->index), local.reference, result);
    return result.use_count;
  }
  const auto* scope = std::get_if<EvaluationScope::SubComponent>(&current_scope.value);
  if (scope == nullptr) internal_error("property reference in a constant expression");
  auto owner = walk_up(scope->index, parent, relative.parent_level);
  if (!owner) return nullptr;
  declaration_info(sub_component_at(unit, follow_path(unit, owner->first, local.sub_component_path)), local.reference,
                   result);
  return result.use_count;
}

// Gives no result, rather than an internal error, when the reference is not to a function, the
// function's index is out of range, the parent chain is too short, or a relative reference is used
// outside a sub-component.
std::optional<FunctionInfo> EvaluationContext::function_info(const MemberReference& reference) const {
  const auto& unit = *compilation_unit;
  if (const auto* global = std::get_if<MemberReference::Global>(&reference.value)) {
    const auto* function = std::get_if<FunctionIdx>(&global->member.value);
    if (function == nullptr) return std::nullopt;
    const auto& functions = global_at(unit, global->global_index).functions;
    if (function->value >= functions.size()) return std::nullopt;
    return FunctionInfo{&functions[function->value], {ContextMap::InGlobal{global->global_index}}};
  }
  const auto& relative = std::get<MemberReference::Relative>(reference.value);
  const auto* function = std::get_if<FunctionIdx>(&relative.local_reference.reference.value);
  const auto* scope = std::get_if<EvaluationScope::SubComponent>(&current_scope.value);
  if (function == nullptr || scope == nullptr) return std::nullopt;
  auto owner = walk_up(scope->index, parent, relative.parent_level);
  if (!owner) return std::nullopt;
  const auto& path = relative.local_reference.sub_component_path;
  const auto& functions = sub_component_at(unit, follow_path(unit, owner->first, path)).functions;
  if (function->value >= functions.size()) return std::nullopt;
  // The function's body needs no mapping only when it belongs to the context's own sub-component.
  // Either a climb or a path makes its references differ from the caller's.
  ContextMap map = relative.parent_level == 0 && path.empty()
                       ? ContextMap::identity()
                       : ContextMap{ContextMap::InSubComponent{path, relative.parent_level}};
  return FunctionInfo{&functions[function->value], std::move(map)};
}

// Appends to the end because the new steps lie below those already in the map: {3} deepened by {1}
// becomes {3, 1}, with the parent level unchanged. A global has no nested instances, so a map into
// one cannot be deepened.
ContextMap ContextMap::deeper_in_sub_component(std::span<const SubComponentInstanceIdx> path) const {
  if (std::holds_alternative<InGlobal>(value)) internal_error("entered unreachable code");
  InSubComponent deeper;
  if (const auto* in_sub_component = std::get_if<InSubComponent>(&value)) deeper = *in_sub_component;
  deeper.path.insert(deeper.path.end(), path.begin(), path.end());
  return {std::move(deeper)};
}

// The counterpart of `map_expression`: the expression stays untouched and the returned context is
// the one it was written for. The climb starts from `destination`, so this must be the context the
// map was made from, or one with the same scope and parents.
EvaluationContext ContextMap::map_context(const EvaluationContext& destination) const {
  if (std::holds_alternative<Identity>(value)) return destination;
  if (const auto* global = std::get_if<InGlobal>(&value)) {
    return EvaluationContext::for_global(*destination.compilation_unit, global->global);
  }
  const auto& in_sub_component = std::get<InSubComponent>(value);
  const auto* scope = std::get_if<EvaluationScope::SubComponent>(&destination.current_scope.value);
  if (scope == nullptr) internal_error("invalid parent reference");
  auto owner = walk_up(scope->index, destination.parent, in_sub_component.parent);
  if (!owner) internal_error("invalid parent reference");
  const auto& unit = *destination.compilation_unit;
  return EvaluationContext::for_sub_component(unit, follow_path(unit, owner->first, in_sub_component.path),
                                              owner->second);
}

namespace {

void map_reference(const ContextMap& map, MemberReference& reference) {
  auto* relative = std::get_if<MemberReference::Relative>(&reference.value);
  // A reference to a global is absolute and means the same in every context, so it is left alone.
  if (relative == nullptr || std::holds_alternative<ContextMap::Identity>(map.value)) return;
  if (const auto* in_sub_component = std::get_if<ContextMap::InSubComponent>(&map.value)) {
    // The map's levels are added and its path goes in front, since the reference started below
    // that path. With parent 1 and path {4}, a level-0 reference with path {2} becomes level 1
    // with path {4, 2}.
    relative->parent_level += in_sub_component->parent;
    auto& path = relative->local_reference.sub_component_path;
    path.insert(path.begin(), in_sub_component->path.begin(), in_sub_component->path.end());
    return;
  }
  const auto& global = std::get<ContextMap::InGlobal>(map.value);
  // A global has neither nested instances nor a parent, so a reference with a path or a level
  // cannot have come from one.
  if (!relative->local_reference.sub_component_path.empty()) {
    internal_error("assertion failed: local_reference.sub_component_path.is_empty()");
  }
  if (relative->parent_level != 0) {
    internal_error("assertion failed: parent_level == 0 (it is " + std::to_string(relative->parent_level) + ")");
  }
  // The new reference is built in full before it is assigned, so moving the member out of the old
  // one is sound.
  reference = MemberReference::global(global.global, std::move(relative->local_reference.reference));
}

}  // namespace

// Rewrites in place. Applying the same map twice would add its levels and path twice, so pass a
// copy if the expression in the unit must stay as it is.
void ContextMap::map_expression(Expression& expression) const {
  if (std::holds_alternative<Identity>(value)) return;
  expression.visit_recursive_mut([this](Expression& node) { map_node(node); });
}

// Changes this node alone and leaves its children to the caller's walk. A node type that holds a
// member reference must have a branch here, or its reference would keep the meaning of the context
// it was found in.
void ContextMap::map_node(Expression& node) const {
  if (std::holds_alternative<Identity>(value)) return;
  visit_alternative(node, [this](auto& alternative) {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<T, Expression::PropertyReference>) {
          map_reference(*this, alternative.reference);
        } else if constexpr (std::is_same_v<T, Expression::PropertyAssignment>) {
          map_reference(*this, alternative.property);
        } else if constexpr (std::is_same_v<T, Expression::LayoutCacheAccess> ||
                             std::is_same_v<T, Expression::GridRepeaterCacheAccess>) {
          map_reference(*this, alternative.layout_cache_prop);
        } else if constexpr (std::is_same_v<T, Expression::CallBackCall>) {
          map_reference(*this, alternative.callback);
        } else if constexpr (std::is_same_v<T, Expression::FunctionCall>) {
          map_reference(*this, alternative.function);
        } else if constexpr (std::is_same_v<T, Expression::ModelDataAssignment>) {
          // This node refers to a repeater by a count of levels and has no place for a path or a
          // global. Only a climb can therefore be mapped: level 0 under a map with parent 2
          // becomes level 2.
          const auto* in_sub_component = std::get_if<InSubComponent>(&value);
          if (in_sub_component == nullptr) internal_error("entered unreachable code");
          if (!in_sub_component->path.empty()) internal_error("assertion failed: path.is_empty()");
          alternative.level += in_sub_component->parent;
        }
      });
}

namespace {

// What the walk of `visit_property_references` has left to do.
struct PendingReference {
  // Neither pointer owns anything: the expression and the context must stay in place until the
  // entry is taken off the stack.
  const Expression* expression;
  const EvaluationContext* context;
};

}  // namespace

void visit_property_references(
    const Expression& expression, const EvaluationContext& context,
    i_tarno_common::FunctionRef<void(const MemberReference&, const EvaluationContext&)> visitor) {
  // Animations are walked in contexts made on the way, each kept alive and
  // in place while the expressions below it are reported. Most walks meet
  // none, and then allocate nothing for them.
  std::vector<std::unique_ptr<EvaluationContext>> contexts;
  ScratchStack<PendingReference> scratch;
  auto& stack = *scratch;
  stack.push_back({&expression, &context});
  while (!stack.empty()) {
    // Copied before the pop, because the visit below pushes onto the same stack and could
    // overwrite or move the entry.
    const PendingReference current = stack.back();
    stack.pop_back();
    const Expression& node = *current.expression;
    const EvaluationContext& here = *current.context;
    // An assignment may start the property's animation, so the references in that animation are
    // reported as well. The animation may have been found in another sub-component, hence the
    // mapped context instead of `here`.
    if (const auto* assignment = node.get_if<Expression::PropertyAssignment>()) {
      auto info = here.property_info(assignment->property);
      if (info.animation) {
        contexts.push_back(std::make_unique<EvaluationContext>(info.animation->second.map_context(here)));
        stack.push_back({info.animation->first, contexts.back().get()});
      }
      visitor(assignment->property, here);
    } else if (const MemberReference* reference = member_reference_of(node)) {
      visitor(*reference, here);
    }
    // The stack reverses the order: the last child is reported first, and an animation pushed
    // above comes after all the children. Visitors must not count on source order.
    for_each_child(node, [&](const Expression& child) {
      // A child skipped here is never reported, so `is_inert_leaf` must be false for every node
      // that holds a member reference.
      if (!is_inert_leaf(child)) stack.push_back({&child, &here});
    });
  }
}

}  // namespace i_tarno_compiler::llr
