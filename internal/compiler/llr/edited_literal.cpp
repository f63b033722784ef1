/*
 * Records where an edited literal and the copied positions of its file sit in a built program and
 * its object trees, then overwrites them in place for each new value. The search walks the
 * program's expressions and then the components' trees, and keeps raw pointers into both. The
 * write goes through those pointers, so it is valid only while the unit and the trees are alive
 * and none of the nodes pointed to has moved. Positions in the unit's debug information are not
 * recorded: each write walks them afresh.
 */
#include "compiler/llr/edited_literal.h"

#include <optional>
#include <unordered_set>

#include "compiler/expression_tree/builtin_function.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::llr {

namespace {

namespace tree = i_tarno_compiler;

bool is_edited(BuiltinFunctionKind kind) {
  return kind == BuiltinFunctionKind::EditedString || kind == BuiltinFunctionKind::EditedNumber;
}

// With `literal_end` 20 and `delta` 3, a range starting at 25 moves to 28; one starting at 10 with
// length 12 ends at 22, past the literal, and grows to 15; one starting at 2 with length 5 ends
// before it and keeps its numbers.
template <class Offset, class Length>
void shift(const PositionShift& by, Offset& start, Length& length, SourceFile& in) {
  // Files are matched by path, not by object. A position ahead of the literal still takes the new
  // file, though its numbers stay.
  if (!in || in->path() != by.path) return;
  in = by.file;
  // The start is tested first because a range that begins after the literal also ends after it,
  // and must move without growing. The signed casts let a negative `delta` shorten or move back.
  if (start >= by.literal_end)
    start = static_cast<Offset>(static_cast<std::ptrdiff_t>(start) + by.delta);
  else if (start + length >= by.literal_end)
    length = static_cast<Length>(static_cast<std::ptrdiff_t>(length) + by.delta);
}

// The positions of `path` that the object trees of components copied out of the syntax,
// each once: the syntax itself moves with the text, these do not. Walks the elements with
// the trees' own walker and each expression with its visitor.
class TreeLocations {
 public:
  TreeLocations(const SourcePath& path, std::vector<SourceLocation*>& found) : path_(path), found_(found) {}

  void add_component(const ComponentRc& component) {
    recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, int) {
      add_element(element);
      // Init code and optimized elements hang on the component, not on an element, so they are
      // taken when the walk meets the first element of each component. The set keeps later
      // elements of that component from walking them again.
      if (const ComponentRc enclosing = element->enclosing_component.lock();
          enclosing && components_.insert(enclosing.get()).second) {
        add_init_code(enclosing->init_code);
        for (const OptimizedElement& optimized : enclosing->optimized_elements) add_element(optimized.element);
      }
      return 0;
    });
  }

 private:
  // The address identifies a location, so one reached by two routes is recorded once. Recorded
  // twice, it would be shifted twice by a write: a `delta` of 3 would move it by 6.
  void add(SourceLocation& location) {
    if (location.source_file && location.source_file->path() == path_ && seen_.insert(&location).second)
      found_.push_back(&location);
  }
  void add(std::optional<SourceLocation>& location) {
    if (location) add(*location);
  }
  // The alternative that has a `when` member holds two positions, a name and a condition; the
  // others hold one in `location`. The choice is made at compile time for each alternative.
  void add(ConditionLocation& location) {
    std::visit(
        [&](auto& where) {
          if constexpr (requires { where.when; }) {
            add(where.name);
            add(where.when);
          } else {
            add(where.location);
          }
        },
        location.value);
  }

  void add_expression(tree::Expression& expression) {
    visit_recursive_mut(expression, [&](tree::Expression& node) {
      if (auto* call = node.as<tree::Expression::FunctionCall>()) add(call->source_location);
      if (auto* binary = node.as<tree::Expression::BinaryExpression>()) add(binary->source_location);
      if (auto* image = node.as<tree::Expression::ImageReference>()) add(image->source_location);
      if (auto* condition = node.as<tree::Expression::Condition>())
        if (condition->source_location) add(*condition->source_location);
    });
  }

  // An element's bindings, and those of their animations (which hold no animations of
  // their own).
  void add_bindings(const ElementRc& element) {
    for (auto& [name, binding] : element->bindings) {
      add(binding.span);
      add_expression(binding.expression);
      if (!binding.animation) continue;
      if (auto* single = std::get_if<PropertyAnimation::Static>(&binding.animation->value)) {
        add_bindings(single->animation);
        continue;
      }
      auto& transition = std::get<PropertyAnimation::Transition>(binding.animation->value);
      add_expression(transition.state_ref);
      for (auto& animation : transition.animations) add_bindings(animation.animation);
    }
  }

  void add_element(const ElementRc& element) {
    if (!element) return;
    add_bindings(element);
    for (auto& [name, callbacks] : element->change_callbacks)
      for (tree::Expression& callback : callbacks) add_expression(callback);
    for (State& state : element->states) {
      if (state.condition) add_expression(*state.condition);
      for (PropertyChange& change : state.property_changes) add_expression(change.value);
      if (state.selection) add(*state.selection);
    }
    for (Transition& transition : element->transitions) {
      for (AnimatedProperty& animated : transition.property_animations) {
        add(animated.location);
        add_bindings(animated.animation);
      }
      if (auto& catch_all = transition.catch_all_property_animation) {
        add(catch_all->location);
        add_bindings(catch_all->animation);
      }
    }
    if (element->repeated) {
      add_expression(element->repeated->model);
      add(element->repeated->model_location);
    }
  }

  void add_init_code(InitCode& code) {
    for (tree::Expression& expression : code.font_registration_code) add_expression(expression);
    for (tree::Expression& expression : code.focus_setting_code) add_expression(expression);
    for (InitCodeEntry& entry : code.constructor_code) add_expression(entry.code);
    for (auto& [index, entries] : code.inlined_init_code)
      for (InitCodeEntry& entry : entries) add_expression(entry.code);
  }

  // Both references belong to the caller, so this object must not outlive the path or the list it
  // fills.
  const SourcePath& path_;
  std::vector<SourceLocation*>& found_;
  std::unordered_set<const void*> seen_;
  std::unordered_set<const void*> components_;
};

}  // namespace

// A location without a valid span is left wholly as it is, its file included.
void PositionShift::apply(SourceLocation& location) const {
  if (location.span.is_valid()) shift(*this, location.span.offset, location.span.length, location.source_file);
}

void PositionShift::apply(ItemDebugInfo& info) const { shift(*this, info.start, info.length, info.source_file); }

EditedLiteralPlaces EditedLiteralPlaces::find(const CompilationUnit& unit, std::span<const ComponentRc> components,
                                              const SourcePath& path) {
  EditedLiteralPlaces places;
  // An expression is visited once per way its sub-component is reached.
  std::unordered_set<const void*> seen;
  unit.for_each_expression([&](const MutExpression& cell, const EvaluationContext&) {
    auto expression = cell.borrow_mut();
    expression->visit_recursive_mut([&](Expression& node) {
      auto* call = node.get_if<Expression::BuiltinFunctionCall>();
      // The set is keyed by the call's address, which stays the same however often its
      // sub-component is reached.
      if (!call || !seen.insert(call).second) return;
      // The check for exactly one argument is what lets `write` assign `arguments[0]` without
      // looking again.
      if (is_edited(call->function.kind) && call->arguments.size() == 1) places.program_literals_.push_back(call);
      if (call->source_location) places.program_locations_.push_back(&*call->source_location);
    });
  });
  // One collector serves all components, so trees they share are recorded once. It fills the list
  // inside `places`, which is complete before `places` is returned.
  TreeLocations locations(path, places.tree_locations_);
  for (const ComponentRc& component : components) {
    visit_all_expressions_dyn(component, [&](tree::Expression& expression, auto) {
      visit_recursive_mut(expression, [&](tree::Expression& node) {
        auto* call = node.as<tree::Expression::FunctionCall>();
        if (!call || call->arguments.size() != 1 || !seen.insert(call).second) return;
        const auto* builtin = std::get_if<Callable::Builtin>(&call->function.value);
        if (builtin && is_edited(builtin->function.kind)) places.component_literals_.push_back(call);
      });
    });
    locations.add_component(component);
  }
  return places;
}

void EditedLiteralPlaces::write(CompilationUnit& unit, const EditedLiteralValue& value,
                                const PositionShift& shift) const {
  // Only the argument is replaced. The call node stays in place, so the recorded pointer serves
  // the next write too.
  for (auto* call : program_literals_) {
    if (const auto* text = std::get_if<std::string>(&value))
      call->arguments[0] = Expression::StringLiteral{*text};
    else
      call->arguments[0] = Expression::NumberLiteral{std::get<double>(value)};
  }
  for (auto* call : component_literals_) {
    if (const auto* text = std::get_if<std::string>(&value))
      call->arguments[0] = tree::Expression::StringLiteral{*text};
    else
      call->arguments[0] = tree::Expression::NumberLiteral{std::get<double>(value), Unit::None};
  }
  // These were recorded for every located call, whatever its file, so the path test in `shift`
  // sorts them out here. The tree positions were already filtered by path when found.
  for (SourceLocation* location : program_locations_) shift.apply(*location);
  for (SourceLocation* location : tree_locations_) shift.apply(*location);
  for (SubComponent& sub_component : unit.sub_components) {
    if (!sub_component.debug_info) continue;
    SubComponentDebugInfo& debug = *sub_component.debug_info;
    for (auto& item : debug.item_infos)
      for (ItemDebugInfo& info : item) shift.apply(info);
    for (SourceLocation& location : debug.repeater_locations) shift.apply(location);
    for (SourceLocation& location : debug.instance_locations) shift.apply(location);
    shift.apply(debug.root_location);
  }
}

}  // namespace i_tarno_compiler::llr
