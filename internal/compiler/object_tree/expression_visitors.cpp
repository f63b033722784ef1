/*
 * Two families of walk live here. The rewriting ones hand out each root expression by mutable
 * reference and leave it to the visitor to descend, calling it while maps and lists are being
 * iterated or while a member is moved out of the element. They nest: the component walk runs the
 * element walk on each element, which runs the binding walk and ends with the initialisation code
 * on a component's root. The located ones take everything as const, descend by themselves and pass
 * a source location down, replacing it wherever a closer one is recorded.
 */
#include "compiler/object_tree/expression_visitors.h"

#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "common/internal_error.h"
#include "compiler/expression_tree/children.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/syntax/names.h"
#include "compiler/syntax/parser/syntax_nodes.h"

namespace i_tarno_compiler {

namespace {

// The returned pointer owns a share of the component, so a caller that holds it keeps the
// component alive even if a visitor drops other references to it.
ComponentRc live_component(const Element& element) {
  ComponentRc component = element.enclosing_component.lock();
  if (!component) i_tarno_common::internal_error("an element of a tree without a live component");
  return component;
}

// Unlike states and transitions, these lists are iterated where they stand, so a visitor may
// rewrite an entry's code but must not add or remove entries.
void visit_init_code(Component& component, ElementExpressionVisitor visitor) {
  auto void_type = [] { return Type::void_type(); };
  InitCode& code = component.init_code;
  for (Expression& e : code.font_registration_code) visitor(e, std::nullopt, void_type);
  for (Expression& e : code.focus_setting_code) visitor(e, std::nullopt, void_type);
  for (InitCodeEntry& entry : code.constructor_code) visitor(entry.code, std::nullopt, void_type);
  for (auto& [index, entries] : code.inlined_init_code)
    for (InitCodeEntry& entry : entries) visitor(entry.code, std::nullopt, void_type);
}

// The model goes first, and the inner lambda drops the property name that component visitors do
// not take.
void visit_element_and_model(const ElementRc& element, ComponentExpressionVisitor visitor) {
  visit_repeater_model_expression(element, visitor);
  visit_element_expressions_excluding_repeater_model_dyn(
      element, [&](Expression& e, std::optional<std::string_view>, TypeCallable ty) { visitor(e, ty); });
}

}  // namespace

void visit_repeater_model_expression(const ElementRc& element, ComponentExpressionVisitor visitor) {
  if (!element->repeated) return;
  // While the visitor runs, the element shows an invalid expression as its model; a visitor that
  // needs the real one must use its argument.
  Expression model = std::exchange(element->repeated->model, Expression::Invalid{});
  // Read before the visitor runs, so the type it is told does not depend on what it does to the
  // element.
  const bool conditional = element->repeated->is_conditional_element;
  visitor(model, [conditional] { return Type::simple(conditional ? TypeKind::Bool : TypeKind::Model); });
  // The visitor had access to the element and may have cleared its repeat data; storing the model
  // back would then go through an empty holder.
  if (!element->repeated) i_tarno_common::internal_error("the repeated element lost its model while it was visited");
  element->repeated->model = std::move(model);
}

void visit_element_expressions_simple(const ElementRc& element, ElementExpressionVisitor visitor) {
  for (auto& [name, binding] : element->bindings) {
    // A view into the map's own key: it stays valid only as long as the visitor leaves this entry
    // in the map.
    const std::string_view key = name;
    visitor(binding.expression, key, [&] { return element->lookup_property_type(key, PropertyLookupMode::ByKey); });
    for (auto& link : binding.two_way_bindings) {
      // A link to model data holds an element, not an expression, so it is wrapped in a temporary
      // one to let visitors redirect it. Links of other kinds are skipped here.
      auto* model = std::get_if<TwoWayBinding::ModelData>(&link.value);
      if (!model) continue;
      Expression reference = Expression::RepeaterModelReference{model->repeated_element};
      visitor(reference, std::nullopt, [] { return Type::invalid(); });
      // If the visitor turned the temporary into another kind of expression, the link keeps its
      // old element and that result is dropped.
      if (const auto* still = reference.as<Expression::RepeaterModelReference>())
        model->repeated_element = still->element;
    }
    if (!binding.animation) continue;
    if (auto* single = std::get_if<PropertyAnimation::Static>(&binding.animation->value)) {
      // Animation elements hold no animations of their own: one level deep.
      visit_element_expressions_simple(single->animation, visitor);
      continue;
    }
    auto& transition = std::get<PropertyAnimation::Transition>(binding.animation->value);
    // The state reference is visited before the animations that depend on it, and its type is an
    // integer.
    visitor(transition.state_ref, std::nullopt, [] { return Type::simple(TypeKind::Int32); });
    for (auto& animation : transition.animations) visit_element_expressions_simple(animation.animation, visitor);
  }
}

void visit_element_expressions_excluding_repeater_model_dyn(const ElementRc& element,
                                                            ElementExpressionVisitor visitor) {
  // Bindings come before the members taken out below, so a visitor still finds states and
  // transitions in the element during this step.
  visit_element_expressions_simple(element, visitor);
  for (auto& [name, callbacks] : element->change_callbacks)
    for (Expression& callback : callbacks) visitor(callback, kChangeCallbackName, [] { return Type::void_type(); });

  visitors_detail::with_member_taken<std::vector<i_tarno_compiler::State>>(
      element, &Element::states, [&](std::vector<i_tarno_compiler::State>& list) {
        for (i_tarno_compiler::State& state : list) {
          if (state.condition) visitor(*state.condition, std::nullopt, [] { return Type::simple(TypeKind::Bool); });
          // The type comes from the reference stored in the change, not from a lookup on this
          // element, since a state may set a property of another element.
          for (i_tarno_compiler::PropertyChange& change : state.property_changes)
            visitor(change.value, change.property.name(), [&] { return change.property.ty(); });
        }
      });
  visitors_detail::with_member_taken<std::vector<i_tarno_compiler::Transition>>(
      element, &Element::transitions, [&](std::vector<i_tarno_compiler::Transition>& list) {
        // Only the animations' expressions are handed out; the animated property is a plain
        // reference and this walk does not pass it to the visitor.
        for (i_tarno_compiler::Transition& transition : list) {
          for (i_tarno_compiler::AnimatedProperty& animated : transition.property_animations)
            visit_element_expressions_simple(animated.animation, visitor);
          if (transition.catch_all_property_animation)
            visit_element_expressions_simple(transition.catch_all_property_animation->animation, visitor);
        }
      });

  // Looked up for every element, not just for roots, so a detached element stops the program here,
  // after its own expressions were visited. Comparing with the root makes the initialisation code
  // run once per component rather than once per element.
  ComponentRc component = live_component(*element);
  if (component->root_element == element) visit_init_code(*component, visitor);
}

// The value carried down the walk is the component of the element visited before on the way down.
// It starts empty, so the outermost root already counts as entering a component.
void visit_all_expressions_dyn(const ComponentRc& component, ComponentExpressionVisitor visitor) {
  recurse_elem_including_sub_components<ComponentWeak>(
      component, ComponentWeak{}, [&](const ElementRc& element, const ComponentWeak& entered) -> ComponentWeak {
        visit_element_and_model(element, visitor);
        const ComponentWeak& enclosing = element->enclosing_component;
        // Neither pointer ordering before the other means both share one owner, that is, the same
        // component. This compares without locking either of them.
        if (!enclosing.owner_before(entered) && !entered.owner_before(enclosing)) return enclosing;
        // Held for the whole loop, so the list of optimized elements cannot disappear with its
        // component while visitors run.
        ComponentRc first_met = live_component(*element);
        for (const OptimizedElement& optimized : first_met->optimized_elements)
          visit_element_and_model(optimized.element, visitor);
        return enclosing;
      });
}

// ---------------------------------------------------------------------------
// The located visit

namespace {

// Searches only the first syntax node recorded for the element and returns the first match, so
// several callbacks on one property share one location. The written name is normalized before the
// comparison; the name passed in must already be in that form.
std::optional<SourceLocation> change_callback_location(const Element& element, std::string_view property) {
  if (element.debug.empty()) return std::nullopt;
  for (const SyntaxNode& child : element.debug.front().node.children()) {
    if (child.kind() != SyntaxKind::PropertyChangedCallback) continue;
    auto identifier = syntax_nodes::PropertyChangedCallback(child).DeclaredIdentifier();
    const std::string written = identifier_text(identifier.node()).value_or("");
    if (normalize_identifier(written) == property) return child.to_source_location();
  }
  return std::nullopt;
}

// Where a state's condition is written.
std::optional<SourceLocation> state_location(const i_tarno_compiler::State& state) {
  if (!state.selection) return std::nullopt;
  return std::visit(
      [](const auto& where) -> SourceLocation {
        // The choice is made at compile time for each alternative: one with a `when` field gives
        // that, any other must have a `location` field or the code does not build.
        if constexpr (requires { where.when; })
          return where.when;
        else
          return where.location;
      },
      state.selection->value);
}

// Declared ahead because bindings hold animations and animations hold elements with bindings, so
// the two functions call each other.
void visit_located_simple(const ElementRc& element, const SourceLocation& location, LocatedExpressionVisitor visitor);

void visit_animation(const PropertyAnimation& animation, const SourceLocation& location,
                     LocatedExpressionVisitor visitor) {
  if (const auto* single = std::get_if<PropertyAnimation::Static>(&animation.value)) {
    visit_located_simple(single->animation, location, visitor);
    return;
  }
  const auto& transition = std::get<PropertyAnimation::Transition>(animation.value);
  visit_with_location(transition.state_ref, location, visitor);
  for (const auto& entry : transition.animations) visit_located_simple(entry.animation, location, visitor);
}

// The repeater model and the bindings: all that an animation element holds.
void visit_located_simple(const ElementRc& element, const SourceLocation& location, LocatedExpressionVisitor visitor) {
  if (const auto& repeated = element->repeated)
    visit_with_location(repeated->model, repeated->model_location.value_or(location), visitor);
  for (const auto& [name, binding] : element->bindings) {
    // The binding's own span, where it has one, also becomes the fallback for its links and its
    // animation.
    const SourceLocation here = binding.span.value_or(location);
    visit_with_location(binding.expression, here, visitor);
    // Only links to properties are reported, model-data links are not. The reference is a
    // temporary, so a visitor must copy what it wants to keep.
    for (const auto& link : binding.two_way_bindings)
      if (const auto* property = std::get_if<TwoWayBinding::Property>(&link.value))
        visitor(Expression::PropertyReference{property->property}, here);
    if (binding.animation) visit_animation(*binding.animation, here, visitor);
  }
}

}  // namespace

void visit_element_expressions_with_location(const ElementRc& element, const SourceLocation& location,
                                             LocatedExpressionVisitor visitor) {
  visit_located_simple(element, location, visitor);
  for (const auto& [name, callbacks] : element->change_callbacks) {
    const SourceLocation here = change_callback_location(*element, name).value_or(location);
    for (const Expression& callback : callbacks) visit_with_location(callback, here, visitor);
  }
  for (const i_tarno_compiler::State& state : element->states) {
    if (state.condition) {
      visit_with_location(*state.condition, state_location(state).value_or(location), visitor);
    }
    for (const i_tarno_compiler::PropertyChange& change : state.property_changes) {
      // Points at the property name written in the state, so a message about the value names the
      // line of that property rather than the whole state.
      const SourceLocation target = syntax_nodes::StatePropertyChange(change.node).QualifiedName().to_source_location();
      visit_with_location(change.value, target, visitor);
    }
  }
  for (const i_tarno_compiler::Transition& transition : element->transitions) {
    for (const i_tarno_compiler::AnimatedProperty& animated : transition.property_animations) {
      visitor(Expression::PropertyReference{animated.property}, animated.location);
      visit_element_expressions_with_location(animated.animation, animated.location, visitor);
    }
    if (const auto& all = transition.catch_all_property_animation)
      visit_element_expressions_with_location(all->animation, transition.node.to_source_location(), visitor);
  }
}

// Visits parents before children and siblings in order. Each stack entry carries the location
// inherited from its parent, so a location found at one node holds for the subtree below it and
// not for its siblings.
void visit_with_location(const Expression& expression, const SourceLocation& location,
                         LocatedExpressionVisitor visitor) {
  struct Pending {
    const Expression* expression;
    SourceLocation location;
  };
  // An explicit stack: a chain of operators is as deep as it is long.
  boost::container::small_vector<Pending, 16> pending{{&expression, location}};
  boost::container::small_vector<Pending, 8> children;
  while (!pending.empty()) {
    // Moved out before the pop, because pushing the children later reuses or reallocates this
    // slot.
    Pending next = std::move(pending.back());
    pending.pop_back();
    const Expression& node = *next.expression;
    SourceLocation here = std::move(next.location);
    if (const auto* call = node.as<Expression::FunctionCall>(); call && call->source_location)
      here = *call->source_location;
    visitor(node, here);

    children.clear();
    for_each_child(node, [&](const Expression& child) { children.push_back({&child, here}); });
    if (const auto* assignment = node.as<Expression::SelfAssignment>()) {
      const SyntaxNode* syntax = assignment->node ? assignment->node->as_node() : nullptr;
      if (syntax && syntax->kind() == SyntaxKind::SelfAssignment) {
        auto [lhs, rhs] = syntax_nodes::SelfAssignment(*syntax).Expression();
        // Children are matched by address, so this does not depend on the order in which they were
        // listed.
        for (Pending& child : children) {
          if (child.expression == &*assignment->lhs) child.location = lhs.to_source_location();
          if (child.expression == &*assignment->rhs) child.location = rhs.to_source_location();
        }
      }
    }
    if (const auto* condition = node.as<Expression::Condition>(); condition && condition->source_location) {
      const auto& where = condition->source_location->value;
      for (Pending& child : children) {
        // A selection relocates only the tested condition and a change only the value for the true
        // case; the other operands keep the inherited location.
        if (const auto* selection = std::get_if<ConditionLocation::StateSelection>(&where)) {
          if (child.expression == &*condition->condition) child.location = selection->name;
        } else if (const auto* change = std::get_if<ConditionLocation::StateChange>(&where)) {
          if (child.expression == &*condition->true_expr) child.location = change->location;
        }
      }
    }
    // Pushed last to first: for `a + b`, `b` goes in before `a`, so `a` and all below it are
    // popped and visited before `b`.
    for (auto child = children.rbegin(); child != children.rend(); ++child) pending.push_back(std::move(*child));
  }
}

}  // namespace i_tarno_compiler
