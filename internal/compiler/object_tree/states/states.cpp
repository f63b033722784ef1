// States and transitions read from an element's syntax, with their checks.
#include "compiler/object_tree/states/states.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/animations.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/element_body.h"
#include "compiler/syntax/lexer.h"
#include "compiler/syntax/names.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

// The direction word that opens a `Transition` node.
TransitionDirection transition_direction(const SyntaxNode& node) {
  for (const auto& child : node.children_with_tokens()) {
    const SyntaxToken* token = child.as_token();
    // A child node ahead of the word ends the search; only trivia may come before it.
    if (!token) break;
    if (is_trivia(token->kind())) continue;
    const std::string_view word = token->text();
    if (word == "in") return TransitionDirection::In;
    if (word == "out") return TransitionDirection::Out;
    if (word == "in-out" || word == "in_out") return TransitionDirection::InOut;
    // The first word that is not trivia decides, so an unknown one goes to the internal error
    // below and no later token is tried.
    break;
  }
  i_tarno_common::internal_error("a transition does not start with 'in', 'out' or 'in-out'");
}

// The normalised name of a `DeclaredIdentifier` child; empty when the node
// lacks one or its identifier (after a syntax error).
std::string state_name_of(const SyntaxNode& node) {
  auto declared = node.child_node(SyntaxKind::DeclaredIdentifier);
  if (!declared) return {};
  return identifier_text(*declared).value_or(std::string());
}

// Reports what forbids a state to set the member found as `found`; `name`
// is the name as written.
void check_state_assignment(const PropertyLookupResult& found, const std::string& name, const SyntaxNode& at,
                            BuildDiagnostics& diag) {
  // Returning here keeps it to one error per name: the visibility test below makes sense only for
  // a property.
  if (!found.property_type.is_property_type()) {
    diag.push_error(fmt::format("'{}' is not a valid property", name), at);
    return;
  }
  if (!found.is_valid_for_assignment())
    diag.push_error(fmt::format("'{}' cannot be set in a state because it is '{}'", name,
                                visibility_text(found.property_visibility)),
                    at);
}

// The reference uses the key that bindings are stored under, taken from the lookup and not from
// the written name. The type travels along because an animation is chosen by it.
StateProperty state_property(const ElementRc& element, const PropertyLookupResult& found) {
  return {NamedReference::make(element, binding_key(found)), found.property_type};
}

PropertyChange property_change(NamedReference property, const SyntaxNode& change) {
  auto value = change.child_node(SyntaxKind::BindingExpression);
  if (!value) i_tarno_common::internal_error("a state property change without value");
  // The value is kept as unresolved syntax, and the change keeps its own node beside it.
  return {std::move(property), Expression::Uncompiled{*value}, change};
}

// Besides returning the state, this appends the transitions written inside it to the element, so
// they end up in the same list as those from a `transitions` block.
State read_state(const SyntaxNode& node, const ElementRc& element, const TypeRegister& tr, BuildDiagnostics& diag) {
  State state;
  state.id = state_name_of(node);
  if (auto condition = node.child_node(SyntaxKind::Expression)) state.condition = Expression::Uncompiled{*condition};
  // The state's name sits in a node of its own, so a direct identifier token can be the `when`
  // keyword. The selection is recorded only when both are there, as it needs both locations.
  auto keyword = node.child_token(SyntaxKind::Identifier);
  auto declared = node.child_node(SyntaxKind::DeclaredIdentifier);
  if (keyword && keyword->text() == "when" && declared)
    state.selection = ConditionLocation{
        ConditionLocation::StateSelection{declared->to_source_location(), keyword->to_source_location()}};
  for (const auto& child : node.children()) {
    if (child.kind() == SyntaxKind::StatePropertyChange) {
      auto name = child.child_node(SyntaxKind::QualifiedName);
      if (!name) i_tarno_common::internal_error("a state property change without name");
      auto found = lookup_property_from_qualified_name_for_state(*name, element, diag);
      // A change is dropped only if the lookup found no element to refer to. One that was reported
      // as not assignable is still kept.
      if (found) state.property_changes.push_back(property_change(std::move(found->property), child));
    } else if (child.kind() == SyntaxKind::Transition) {
      Transition transition = Transition::from_node(child, element, tr, diag);
      // Replaces the id that `from_node` read from the transition's own node with that of the
      // enclosing state.
      transition.state_id = state.id;
      element->transitions.push_back(std::move(transition));
    }
  }
  return state;
}

// The first `animate *` seen per state, for entering and for leaving.
struct CatchAllSlots {
  std::optional<SourceLocation> in;
  std::optional<SourceLocation> out;
};

void check_catch_all_animations(const std::vector<Transition>& transitions, BuildDiagnostics& diag) {
  // The keys are views into the `state_id` strings of `transitions`, which must not change while
  // the map is in use. Transitions whose state name is empty share one entry.
  std::unordered_map<std::string_view, CatchAllSlots> seen;
  for (const Transition& transition : transitions) {
    if (!transition.catch_all_property_animation) continue;
    const SourceLocation& star = transition.catch_all_property_animation->location;
    CatchAllSlots& slots = seen[transition.state_id];
    // Points at the slots this direction needs: one for `in` or `out`, both for `in-out`. `count`
    // tells how many of the two are set.
    std::array<std::optional<SourceLocation>*, 2> claimed{};
    std::size_t count = 0;
    switch (transition.direction) {
      case TransitionDirection::In: claimed[count++] = &slots.in; break;
      case TransitionDirection::Out: claimed[count++] = &slots.out; break;
      case TransitionDirection::InOut:
        claimed[count++] = &slots.in;
        claimed[count++] = &slots.out;
        break;
    }
    bool duplicate = false;
    // Stops at the first taken slot, so an `in-out` that follows both an `in` and an `out` gives
    // one error, pointing at the `in`.
    for (std::size_t i = 0; i < count && !duplicate; ++i) {
      if (!*claimed[i]) continue;
      push_duplicate_catch_all_error(star, **claimed[i], diag);
      duplicate = true;
    }
    // A rejected animation claims nothing. After `in` and then `in-out`, the slot for leaving is
    // still free, and a later `out` passes without an error.
    if (duplicate) continue;
    for (std::size_t i = 0; i < count; ++i) *claimed[i] = star;
  }
}

void read_animation_block(Transition& transition, const SyntaxNode& block, const ElementRc& element,
                          const TypeRegister& tr, BuildDiagnostics& diag) {
  if (auto star = block.child_token(SyntaxKind::Star)) {
    const SourceLocation location = star->to_source_location();
    // Catches a second star within one transition. Stars in separate transitions of the same state
    // are compared in `check_catch_all_animations`, which sees just the one kept here.
    if (transition.catch_all_property_animation) {
      // The later block is not built at all, so its settings report nothing.
      push_duplicate_catch_all_error(location, transition.catch_all_property_animation->location, diag);
      return;
    }
    // A star names no property whose type could be used, so the animation type is looked up for
    // `Int32`.
    const ElementType animation_type = tr.property_animation_type_for_property(Type::simple(TypeKind::Int32));
    transition.catch_all_property_animation =
        CatchAllAnimation{location, build_animation_element(block, animation_type, diag)};
    // A block with a star ends here, and the loop over property names below is not reached.
    return;
  }
  for (const auto& name : block.children()) {
    if (name.kind() != SyntaxKind::QualifiedName) continue;
    auto found = lookup_property_from_qualified_name_for_state(name, element, diag);
    if (!found) continue;
    // Each name gets an animation element of its own from the same block, chosen by that
    // property's type: `animate x, y` adds two entries. A name that yields none is skipped and the
    // others go on.
    auto animation = animation_element_from_node(block, name, found->type, diag, tr);
    if (!animation) continue;
    transition.property_animations.push_back(
        {std::move(found->property), name.to_source_location(), std::move(*animation)});
  }
}

}  // namespace

// States are read before `transitions` blocks, so the transitions written inside states come first
// in the element's list. That order decides which `animate *` counts as the first.
void read_states_and_transitions(const SyntaxNode& node, const ElementRc& element, bool is_legacy_syntax,
                                 const TypeRegister& tr, BuildDiagnostics& diag) {
  for (const auto& block : node.children()) {
    if (block.kind() != SyntaxKind::States) continue;
    for (const auto& state : block.children())
      if (state.kind() == SyntaxKind::State) element->states.push_back(read_state(state, element, tr, diag));
  }
  for (const auto& block : node.children()) {
    if (block.kind() != SyntaxKind::Transitions) continue;
    // The error does not stop the reading: the block's transitions are still added below, so
    // mistakes inside them are reported too.
    if (!is_legacy_syntax)
      diag.push_error(
          "'transitions' block are no longer supported. Use 'in {...}' and 'out {...}' directly in the state "
          "definition",
          block);
    for (const auto& transition : block.children())
      if (transition.kind() == SyntaxKind::Transition)
        element->transitions.push_back(Transition::from_node(transition, element, tr, diag));
  }
  // Has to come last, because a state's catch-all may sit inside the state or in a `transitions`
  // block, and the check needs both in the list.
  check_catch_all_animations(element->transitions, diag);
}

// Accepts `width` for a member of `element` and `button.width` for a member of the element with
// that id. The result is empty only when the id is unknown or the name has some other number of
// parts; a member that fails the checks is reported and still returned.
std::optional<StateProperty> lookup_property_from_qualified_name_for_state(const SyntaxNode& name,
                                                                           const ElementRc& element,
                                                                           BuildDiagnostics& diag) {
  const QualifiedTypeName parts = QualifiedTypeName::from_node(name);
  switch (parts.members.size()) {
    case 1: {
      const PropertyLookupResult found = element->lookup_property(parts.members[0], PropertyLookupMode::Local);
      check_state_assignment(found, parts.members[0], name, diag);
      return state_property(element, found);
    }
    case 2: {
      const std::string& id = parts.members[0];
      const std::string& member = parts.members[1];
      ElementRc target = find_element_by_id(element, id);
      if (!target) {
        diag.push_error(fmt::format("'{}' is not a valid element id", id), name);
        return std::nullopt;
      }
      const PropertyLookupResult found = target->lookup_property(member, PropertyLookupMode::Local);
      // A member that was not found gets its own message and skips the assignment check, which
      // would otherwise report the same name again.
      if (!found.is_valid())
        diag.push_error(fmt::format("'{}' not found in '{}'", member, id), name);
      else
        check_state_assignment(found, parts.to_string(), name, diag);
      // The reference belongs to the element found by id, not to the one that declares the state.
      return state_property(target, found);
    }
    default: diag.push_error(fmt::format("'{}' is not a valid property", parts.to_string()), name); return std::nullopt;
  }
}

void push_duplicate_catch_all_error(const SourceLocation& later, const SourceLocation& first, BuildDiagnostics& diag) {
  // The error goes to the later animation and the note to the earlier one, so swapping the two
  // arguments would blame the wrong place.
  diag.push_error("Only one 'animate *' is allowed per state and direction", later);
  diag.push_note("The first 'animate *' is here", first);
}

Transition Transition::from_node(const SyntaxNode& node, const ElementRc& element, const TypeRegister& tr,
                                 BuildDiagnostics& diag) {
  Transition transition{.direction = transition_direction(node),
                        .state_id = state_name_of(node),
                        .property_animations = {},
                        .catch_all_property_animation = std::nullopt,
                        .node = node};
  // Blocks are read in source order into the same transition, so the first `animate *` is kept and
  // a later one is reported.
  for (const auto& block : node.children())
    if (block.kind() == SyntaxKind::PropertyAnimation) read_animation_block(transition, block, element, tr, diag);
  return transition;
}

}  // namespace i_tarno_compiler
