// State properties, state-dependent bindings and transition animations.
#include "compiler/passes/lower_states.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/layout/layout.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/expression_builders.h"
#include "compiler/passes/materialize_fake_properties.h"
#include "compiler/types/builtin_structs.h"

namespace i_tarno_compiler::passes {

namespace {

// Lowers a component's states element by element, walking the tree from its root. An element's
// states are visited from last to first, extending the state number's condition chain and wrapping
// each assigned property's value in one more condition. StateData gathers state numbers and
// changed properties on the way, so transitions come after all states. The default-state value
// that ends a chain is found by two functions that call each other: one tries the value sources in
// turn, the other follows two-way links. A component without an edition leaves `from_state` false.
bool edition_sets_from_state(const ComponentRc& component) {
  std::optional<TarnoEdition> edition = component->root_element->edition();
  return edition && *edition >= TarnoEdition{1, 19};
}

// Follows the two-way links from `name` on `link_element` to the property that holds the value,
// then asks expression_for_property for it. Only the first link of each binding counts, and the
// walk stops at a property that has an expression of its own or no links. When the walk starts at
// another element than `element`, the value is rebased to `element`.
std::optional<Expression> linked_expression(const ElementRc& element, const ElementRc& link_element,
                                            std::string_view name, ForwardingState forwarding) {
  NamedReference reference = NamedReference::make(link_element, name);
  std::unordered_set<NamedReference> visited;
  while (true) {
    // Links can form a ring, such as a to b and back to a; the second visit to a ends the walk
    // with no value instead of looping forever.
    if (!visited.insert(reference).second) return std::nullopt;
    ElementRc holder = reference.element();
    const BindingExpression* binding = holder->binding(reference.name());
    if (!binding || !binding->expression.is<Expression::Invalid>() || binding->two_way_bindings.empty()) break;
    const auto* link = std::get_if<TwoWayBinding::Property>(&binding->two_way_bindings.front().value);
    if (!link || !link->field_access.empty()) return std::nullopt;
    if (link->property.element()->enclosing_component.lock() != holder->enclosing_component.lock())
      return std::nullopt;
    reference = link->property;
  }
  std::optional<Expression> value = expression_for_property(reference.element(), reference.name(), forwarding);
  if (!value) return std::nullopt;
  if (link_element != element)
    rebase_expression_to_instance(*value, link_element, element, forwarding.counters, forwarding.cache);
  return value;
}

// What one element's states hand on to its transitions.
struct StateData {
  NamedReference state_property;
  // Numbers start at 1 in declaration order; 0 stands for no active state.
  std::map<std::string, int, std::less<>> state_numbers;
  std::unordered_set<NamedReference> changed;
  // State number to the properties it changes, in the order assigned.
  std::map<int, std::vector<NamedReference>> changed_by_state;
};

// Stores the condition for a property that had no expression of its own. With no binding it makes
// one, a synthetic debug hook stays in place and takes the value inside, and any other binding
// keeps its remaining parts and gains the expression. A binding with two-way links also keeps its
// priority and flags.
void store_state_binding(const ElementRc& target, std::string_view name, Expression value, bool from_state) {
  auto it = target->bindings.find(name);
  if (it == target->bindings.end()) {
    BindingExpression binding(std::move(value));
    binding.priority = 1;
    binding.from_state = from_state;
    binding.from_source = true;
    target->set_binding(name, std::move(binding));
    return;
  }
  BindingExpression& binding = it->second;
  const bool synthetic = is_synthetic_debug_hook(binding.expression);
  if ((binding.expression.is<Expression::Invalid>() || synthetic) && binding.two_way_bindings.empty()) {
    binding.priority = 1;
    binding.from_state = from_state;
    binding.from_source = true;
  }
  if (synthetic) {
    auto* hook = binding.expression.as<Expression::DebugHook>();
    *hook->expression = std::move(value);
    hook->synthetic = false;
    return;
  }
  binding.expression = std::move(value);
}

// Collects the animations that name a property, lets catch-all animations fill in what those left
// open, then attaches each property's list to its binding. The state bindings must already be
// stored, since the last step looks them up.
void lower_transitions(const ElementRc& element, StateData& data, const i_tarno_compiler::TypeRegister& tr,
                       BuildDiagnostics& diag) {
  struct AnimationEntry {
    SourceLocation location;
    std::vector<TransitionPropertyAnimation> animations;
  };
  // Insertion order keeps the messages of the last step the same in every run.
  std::vector<std::pair<NamedReference, AnimationEntry>> entries;
  // Holds positions rather than pointers, since `entries` may reallocate as it grows. For the same
  // reason a reference from entry_for is good only until the next call.
  std::unordered_map<NamedReference, std::size_t> entry_index;
  auto entry_for = [&](const NamedReference& property, const SourceLocation& location) -> AnimationEntry& {
    auto [it, inserted] = entry_index.try_emplace(property, entries.size());
    if (inserted) entries.push_back({property, AnimationEntry{location, {}}});
    return entries[it->second].second;
  };
  struct CatchAll {
    SourceLocation location;
    int state;
    TransitionDirection direction;
    ElementRc animation;
  };
  // Put aside until all transitions are read, so that a named animation wins over a catch-all even
  // when its transition is declared later.
  std::vector<CatchAll> catch_alls;

  std::vector<Transition> transitions = std::exchange(element->transitions, {});
  for (Transition& transition : transitions) {
    int state = 0;
    if (auto it = data.state_numbers.find(transition.state_id); it != data.state_numbers.end()) {
      state = it->second;
    } else {
      // After the error the transition goes on with state 0, so mistakes in its animations are
      // still reported.
      std::optional<SyntaxNode> declared = transition.node.child_node(SyntaxKind::DeclaredIdentifier);
      diag.push_error(fmt::format("State '{}' does not exist", transition.state_id),
                      declared ? declared->to_source_location() : transition.node.to_source_location());
    }
    for (AnimatedProperty& animated : transition.property_animations) {
      if (!data.changed.contains(animated.property)) {
        diag.push_error("The property is not changed as part of this transition", animated.location);
        continue;
      }
      entry_for(animated.property, animated.location)
          .animations.push_back({state, transition.direction, std::move(animated.animation)});
    }
    if (transition.catch_all_property_animation)
      catch_alls.push_back({transition.catch_all_property_animation->location, state, transition.direction,
                            transition.catch_all_property_animation->animation});
  }

  for (const CatchAll& catch_all : catch_alls) {
    auto changed = data.changed_by_state.find(catch_all.state);
    if (changed == data.changed_by_state.end()) continue;
    for (const NamedReference& property : changed->second) {
      if (!tr.property_animation_type_for_property(property.ty()).is(ElementTypeKind::Builtin)) continue;
      ElementRc holder = property.element();
      auto binding = holder->bindings.find(property.name());
      // A property with an animation of its own is passed over quietly here, whereas naming it in
      // a transition leads to an error in the last step.
      if (binding != holder->bindings.end() && !is_synthetic_debug_hook(binding->second.expression) &&
          binding->second.animation)
        continue;
      AnimationEntry& entry = entry_for(property, catch_all.location);
      bool covered = false;
      // If state 2 has a named InOut animation, a catch-all for state 2 adds nothing, whatever its
      // direction. If the named one has a single direction, only a catch-all of that same
      // direction is dropped; an InOut one is appended behind it.
      for (const TransitionPropertyAnimation& existing : entry.animations)
        covered |= existing.state_id == catch_all.state &&
                   (existing.direction == TransitionDirection::InOut || existing.direction == catch_all.direction);
      if (covered) continue;
      entry.animations.push_back(
          {catch_all.state, catch_all.direction, deep_clone_animation_element(catch_all.animation)});
    }
  }

  for (auto& [property, entry] : entries) {
    BindingExpression* binding = property.element()->binding_mut(property.name());
    if (!binding) continue;  // an assignment dropped after an error
    const bool had_animation = binding->animation.has_value();
    binding->animation = PropertyAnimation(PropertyAnimation::Transition{
        Expression::PropertyReference{data.state_property}, std::move(entry.animations)});
    if (had_animation)
      diag.push_error(
          fmt::format("The property '{}' cannot have transition because it already has an animation", property.name()),
          entry.location);
  }
}

// Turns one element's states into bindings. With states a and b setting x to 10 and 20 and a
// default of 5, the state value becomes `a ? 1 : (b ? 2 : 0)` and x becomes `state = 1 ? 10 :
// (state = 2 ? 20 : 5)`. The first declared state whose condition holds is therefore the active
// one.
void lower_state_in_element(const ElementRc& element, const std::shared_ptr<const Struct>& state_info,
                            const i_tarno_compiler::TypeRegister& tr, ForwardingState forwarding, bool from_state,
                            BuildDiagnostics& diag) {
  if (element->states.empty()) return;
  const bool has_transitions = !element->transitions.empty();
  Type state_type = has_transitions ? Type::structure(state_info) : Type::simple(TypeKind::Int32);
  StateData data{create_new_prop(element, "state", state_type), {}, {}, {}};
  auto state_test = [&]() -> Expression {
    Expression reference = Expression::PropertyReference{data.state_property};
    if (!has_transitions) return reference;
    return Expression::StructFieldAccess{std::move(reference), "current-state"};
  };

  std::vector<State> states = std::exchange(element->states, {});
  Expression state_value = number(0);
  // Going backwards puts the first state outermost in the state value. A state without a condition
  // gets a number but no branch, so the chain never yields it.
  for (std::size_t i = states.size(); i-- > 0;) {
    State& state = states[i];
    const int state_number = static_cast<int>(i) + 1;
    if (state.condition)
      state_value = Expression::Condition{*state.condition, number(state_number), std::move(state_value),
                                          state.selection};
    // If a state assigns the same property twice, the later assignment ends up outermost and wins.
    for (PropertyChange& change : state.property_changes) {
      ElementRc target = change.property.element();
      // A binding of its own that this state only wraps is moved into the new condition
      // rather than copied: each state of a property wraps the conditions of the states
      // after it, and copying them made the states of one property quadratic.
      BindingExpression* own = target->binding_mut(change.property.name());
      const bool wrapped_in_place =
          own != nullptr && !own->expression.is<Expression::Invalid>() && !is_synthetic_debug_hook(own->expression);
      std::optional<Expression> fallback;
      // Only the first wrap of a property without its own expression looks up a default; after
      // that the binding holds a condition, which the next state wraps in place.
      if (!wrapped_in_place) fallback = expression_for_property(target, change.property.name(), forwarding);
      if (!wrapped_in_place && !fallback) {
        diag.push_error(fmt::format("Cannot change the property '{}' in a state because it is initialized with a "
                                    "two-way binding",
                                    change.property.name()),
                        change.node.to_source_location());
        continue;
      }
      // A change dropped by the error above is not recorded, so this state gives transitions no
      // ground to animate it.
      data.changed.insert(change.property);
      std::vector<NamedReference>& per_state = data.changed_by_state[state_number];
      if (std::find(per_state.begin(), per_state.end(), change.property) == per_state.end())
        per_state.push_back(change.property);
      std::optional<SyntaxNode> name_node = change.node.child_node(SyntaxKind::QualifiedName);
      Expression value = Expression::Condition{
          Expression::BinaryExpression{state_test(), number(state_number), U'=', std::nullopt},
          std::move(change.value), wrapped_in_place ? std::move(own->expression) : std::move(*fallback),
          ConditionLocation{ConditionLocation::StateChange{name_node ? name_node->to_source_location()
                                                                     : change.node.to_source_location()}}};
      if (wrapped_in_place)
        own->expression = std::move(value);
      else
        store_state_binding(target, change.property.name(), std::move(value), from_state);
    }
    // With a repeated id the earliest state's number stays, as the loop ends with the first state.
    data.state_numbers.insert_or_assign(state.id, state_number);
  }
  BindingExpression state_binding(std::move(state_value));
  state_binding.priority = 0;
  element->set_binding(data.state_property.name(), std::move(state_binding));
  lower_transitions(element, data, tr, diag);
}

}  // namespace

// Tries in order the element's own expression, its two-way links, the value inherited from its
// base, the builtin initial value and the type's default. The own expression is copied, leaving
// the binding as it is. A binding with neither expression nor links, such as one that only carries
// an animation, falls through to the later sources.
std::optional<Expression> expression_for_property(const ElementRc& element, std::string_view name,
                                                  ForwardingState forwarding) {
  if (const BindingExpression* binding = element->binding(name)) {
    if (!binding->expression.is<Expression::Invalid>()) return binding->expression;
    if (!binding->two_way_bindings.empty()) return linked_expression(element, element, name, forwarding);
  }
  InheritedExpression inherited = forward_inherited_expression(element, name, forwarding.counters, forwarding.cache);
  if (auto* rebased = std::get_if<InheritedExpression::Rebased>(&inherited.value))
    return std::move(rebased->expression);
  if (auto* linked = std::get_if<InheritedExpression::Linked>(&inherited.value))
    return linked_expression(element, linked->base_root, name, forwarding);
  if (std::optional<Expression> initial = passes::initialize(element, name)) return initial;
  return Expression::default_value_for_type(element->lookup_property_type(name, PropertyLookupMode::ByKey));
}

void lower_states(const ComponentRc& component, const i_tarno_compiler::TypeRegister& tr, ForwardingState forwarding,
                  BuildDiagnostics& diag) {
  const auto state_info = i_tarno_compiler::get(BuiltinStruct::StateInfo);
  const bool from_state = edition_sets_from_state(component);
  recurse_elem<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
    lower_state_in_element(element, state_info, tr, forwarding, from_state, diag);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
