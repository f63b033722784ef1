/*
 * Turns a lowered expression tree into a Value. `evaluate` opens a guarded run and calls
 * `eval_expression`, which charges one step and jumps through a table, indexed by the expression's
 * alternative, to an `eval_node` overload; that overload calls `eval_expression` again for its
 * operands. Locals, arguments and the current instance travel in the EvalContext, while the step
 * budget is thread-local state shared by an evaluation and the ones nested in it. An internal
 * error or a spent budget is thrown as an exception and ends at the nearest `evaluate`, which
 * hands it back as an InternalError. The functions that describe expressions serve the messages
 * about spent budgets.
 */
#include "interpreter/eval.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/llr/alternatives.def"
#include "compiler/llr/expression_fields.h"
#include "compiler/types/native_class.h"
#include "core/context/ui_turn.h"
#include "core/debug_log.h"
#include "core/graphics/brush.h"
#include "core/input/keys.h"
#include "core/model/model.h"
#include "interpreter/builtins.h"
#include "interpreter/eval_layout.h"
#include "interpreter/eval_resources.h"
#include "core/graphics/image_fit.h"
#include "interpreter/operators.h"
#include "interpreter/stack_segments.h"

namespace tarno_interpreter::eval {

namespace {

namespace llr = i_tarno_compiler::llr;
using i_tarno_compiler::TypeKind;
using llr::LocalMemberIndex;
using llr::SubComponentInstanceIdx;
using X = i_tarno_compiler::llr::Expression;
using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;

// Exceptions carry internal errors up to `evaluate` only: no frame of another library
// lies between the two.
struct InternalErrorException : std::exception {
  explicit InternalErrorException(std::string text) : message(std::move(text)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

// Thrown by the step that passes the budget, caught by the `evaluate` around it; no
// frame of another library lies between the two either.
struct StepBudgetSpent {};

// The steps left to the outermost evaluation on this thread, and the evaluations running,
// innermost last; and the steps left to the evaluations of the event loop's current turn.
struct StepBudget {
  std::size_t left = 0;
  // Raw pointers, good for as long as the `evaluate` that pushed them is on the stack. An empty
  // list means that no evaluation runs on this thread, which is how the outermost one is
  // recognised.
  std::vector<std::pair<const X*, const CompilationUnit*>> running;
  // Set by the first `evaluate` that catches a spent budget and cleared when the next outermost
  // evaluation starts. It keeps the message to one, and `after_step` reads it to stop the nodes
  // further out.
  bool told = false;
  // The turn the frame's steps belong to; 0 where no event loop turns.
  std::uint64_t turn = 0;
  // Refilled when an evaluation starts in a new turn and lowered when an outermost evaluation
  // ends, not step by step.
  std::size_t frame_left = 0;
  bool frame_told = false;
  // The outermost evaluation's steps at its start, and whether they are what the frame had
  // left rather than its own budget.
  std::size_t given = 0;
  bool frame_bound = false;
  // Whether its steps count against the frame's.
  bool counted = false;
};
thread_local StepBudget step_budget;
thread_local std::size_t frame_step_budget = kFrameStepBudget;
// Weak, so that being listed does not keep a unit alive. The list belongs to the thread: a unit
// spared on one thread is still counted on another.
thread_local std::vector<std::weak_ptr<const CompilationUnit>> spared_units;

// Compares owners, not addresses: two handles share an owner when neither orders before the other.
// That needs no lock and also works for entries whose unit is gone. Null is answered first,
// because an empty weak pointer would compare equal to it.
bool spared(const std::shared_ptr<const CompilationUnit>& unit) {
  if (!unit) return false;
  for (const std::weak_ptr<const CompilationUnit>& kept : spared_units)
    if (!kept.owner_before(unit) && !unit.owner_before(kept)) return true;
  return false;
}

// The member `reference` names, seen from the unit's sub-component `index`.
std::string member_name(const CompilationUnit& unit, std::size_t index, const llr::MemberReference& reference) {
  // Serves messages, so whatever cannot be resolved gives "?" and not an error: a global
  // reference, or an index outside its list.
  const auto* relative = std::get_if<llr::MemberReference::Relative>(&reference.value);
  if (relative == nullptr) return "?";
  for (SubComponentInstanceIdx step : relative->local_reference.sub_component_path) {
    const auto& nested = unit.sub_components[index].sub_components;
    if (step.value >= nested.size()) return "?";
    // Each step is a position in the current sub-component's nested list, and the entry's `ty` is
    // an index back into the unit's list, from which the next step starts.
    index = nested[step.value].ty.value;
  }
  const llr::SubComponent& owner = unit.sub_components[index];
  const LocalMemberIndex& member = relative->local_reference.reference;
  if (const auto* native = std::get_if<LocalMemberIndex::Native>(&member.value)) {
    if (native->item_index.value >= owner.items.size()) return "'" + native->prop_name.str() + "'";
    const llr::ItemInstance& item = owner.items[native->item_index.value];
    // An element without id has a made-up name ("text-2"): its type names it instead.
    const std::size_t dash = item.name.rfind('-');
    // "text-2" has nothing but digits after its last dash and is shown by its class, as in "a
    // Text". "my-button" keeps its name, and so does a name that ends in a dash.
    const bool made_up = dash != std::string::npos && dash + 1 < item.name.size() &&
                         item.name.find_first_not_of("0123456789", dash + 1) == std::string::npos;
    return "'" + native->prop_name.str() + "' of " + (made_up ? "a " + item.ty->class_name : "'" + item.name + "'");
  }
  // A declared member is kept as "{element}_{name}", and one of an element the compiler
  // took out (a timer) as "optimized-{id}-{n}-{name}": the user wrote the name.
  auto written = [](std::string_view name) {
    // The cut is at the last underscore: "root_counter" gives "counter". A name without one is
    // used whole.
    if (const std::size_t separator = name.rfind('_'); separator != std::string_view::npos)
      name = name.substr(separator + 1);
    constexpr std::string_view optimized = "optimized-";
    if (name.starts_with(optimized)) {
      // An id may hold dashes itself, so the search goes on to the first dash that is followed by
      // digits and another dash. In "optimized-my-timer-3-interval" the dash after "my" is passed
      // over, the one before "3" matches, and "interval" is left. Dashes after the match stay in
      // the name.
      for (std::size_t dash = name.find('-', optimized.size()); dash != std::string_view::npos;
           dash = name.find('-', dash + 1)) {
        const std::size_t end = name.find_first_not_of("0123456789", dash + 1);
        if (end != std::string_view::npos && end > dash + 1 && name[end] == '-' && end + 1 < name.size())
          return "'" + std::string(name.substr(end + 1)) + "'";
      }
    }
    return "'" + std::string(name) + "'";
  };
  if (const auto* property = std::get_if<llr::PropertyIdx>(&member.value))
    return property->value < owner.properties.size() ? written(owner.properties[property->value].name.view()) : "?";
  if (const auto* callback = std::get_if<llr::CallbackIdx>(&member.value))
    return callback->value < owner.callbacks.size() ? written(owner.callbacks[callback->value].name) : "?";
  return "?";
}

// Declared ahead because `names_callback` needs it before the definition, which stands with the
// other type lookups.
const i_tarno_compiler::Type& native_member_type(const llr::SubComponent& sub_component,
                                                 const LocalMemberIndex::Native& native);

// Whether the member `reference` names, seen from the unit's sub-component `index`, is a
// callback, its binding a handler: one declared, or one of a native item (`clicked`).
bool names_callback(const CompilationUnit& unit, std::size_t index, const llr::MemberReference& reference) {
  const auto* relative = std::get_if<llr::MemberReference::Relative>(&reference.value);
  if (relative == nullptr) return false;
  const LocalMemberIndex& member = relative->local_reference.reference;
  if (std::holds_alternative<llr::CallbackIdx>(member.value)) return true;
  const auto* native = std::get_if<LocalMemberIndex::Native>(&member.value);
  if (native == nullptr) return false;
  for (SubComponentInstanceIdx step : relative->local_reference.sub_component_path) {
    const auto& nested = unit.sub_components[index].sub_components;
    if (step.value >= nested.size()) return false;
    index = nested[step.value].ty.value;
  }
  // A declared callback was recognised above by its index alone. A native member has to be looked
  // up in its item's class, and for that the path must first be followed to the sub-component that
  // owns the item.
  return native_member_type(unit.sub_components[index], *native).is(TypeKind::Callback);
}

// A component the compiler made of an element (a row, a branch, a popup) is named
// "{component}_{element}...": the user knows it as an element of the component.
std::string component_named(const std::string& name) {
  // Cuts at the first underscore, where the member names above cut at the last: "Main_row_2" is
  // told as "an element of 'Main'".
  const std::size_t separator = name.find('_');
  if (separator == std::string::npos) return "'" + name + "'";
  return "an element of '" + name.substr(0, separator) + "'";
}

// What the evaluation of `origin` is, for the user: looked up only once a budget is spent.
std::string describe_origin(const CompilationUnit* unit, const X* origin) {
  // Expressions are recognised by address, so `origin` has to be the very node kept in the unit;
  // an equal copy would not be found. This walks the whole unit.
  if (unit != nullptr) {
    for (const llr::SubComponent& sub_component : unit->sub_components) {
      if (&sub_component.layout_info_h.borrow() == origin || &sub_component.layout_info_v.borrow() == origin)
        return "the layout of " + component_named(sub_component.name);
      for (const std::optional<llr::MutExpression>& geometry : sub_component.geometries)
        if (geometry && &geometry->borrow() == origin) return "the geometry of an item in " + component_named(sub_component.name);
    }
  }
  return "an expression";
}

// The same for a binding, handler, function or init code the user wrote; empty for others.
std::string describe_written(const CompilationUnit* unit, const X* origin) {
  if (unit != nullptr) {
    for (std::size_t index = 0; index < unit->sub_components.size(); ++index) {
      const llr::SubComponent& sub_component = unit->sub_components[index];
      const std::string in = " in " + component_named(sub_component.name);
      for (const auto& [member, binding] : sub_component.property_init) {
        // Compared by address, as in `describe_origin`. The text starts with "the binding of " or
        // "the handler of ", and `describe_running` tests for the first, so the two must be
        // changed together.
        if (&binding.expression.borrow() != origin) continue;
        const bool handler = names_callback(*unit, index, member);
        return std::string(handler ? "the handler of " : "the binding of ") + member_name(*unit, index, member) + in;
      }
      for (const auto& [member, code] : sub_component.change_callbacks)
        if (&code.borrow() == origin) return "the change handler of " + member_name(*unit, index, member) + in;
      for (const llr::Function& function : sub_component.functions)
        if (&function.code.borrow() == origin) return "the function '" + function.name + "'" + in;
      for (const llr::MutExpression& code : sub_component.init_code)
        if (&code.borrow() == origin) return "the init code of " + component_named(sub_component.name);
      // A timer's call of its handler, stopped before the handler began.
      for (const llr::Timer& timer : sub_component.timers) {
        if (&timer.triggered.borrow() == origin) return "the handler of 'triggered'" + in;
        if (&timer.interval.borrow() == origin) return "the binding of 'interval' of a Timer" + in;
        if (&timer.running.borrow() == origin) return "the binding of 'running' of a Timer" + in;
      }
    }
    for (const llr::GlobalComponent& global : unit->globals) {
      for (const auto& [member, binding] : global.init_values)
        if (&binding.expression.borrow() == origin) return "a binding in '" + global.name + "'";
    }
  }
  return {};
}

// Where the evaluation that ran out began: the innermost binding of a property (the one a
// layout read, whose functions did the work), else the outermost part the user wrote (init
// code whose handlers did), else the outermost.
std::string describe_running(const StepBudget& budget) {
  // Example: init code calls a handler that reads a binding, and the binding runs out. The first
  // loop, from the inside out, finds the binding and names it. Were the innermost evaluation the
  // handler itself, with no binding running, the second loop would name the init code, being the
  // outermost written part.
  for (auto running = budget.running.rbegin(); running != budget.running.rend(); ++running) {
    std::string written = describe_written(running->second, running->first);
    if (written.starts_with("the binding of ")) return written;
  }
  for (auto running = budget.running.begin(); running != budget.running.end(); ++running) {
    std::string written = describe_written(running->second, running->first);
    if (!written.empty()) return written;
  }
  if (budget.running.empty()) return "an expression";
  return describe_origin(budget.running.front().second, budget.running.front().first);
}

// One static object, so that the lookups can return a reference that outlives the call when they
// find nothing.
const i_tarno_compiler::Type& invalid_type() {
  static const i_tarno_compiler::Type invalid;
  return invalid;
}

// Asks the context of the globals' storage first, then the thread's current context, and falls
// back to a point when there is neither.
char32_t decimal_separator(const EvalContext& context) {
  if (auto storage = context.globals.lock(); storage && storage->context) {
    return storage->context->locale_decimal_separator();
  }
  const auto* current = i_tarno_core::context::current_context();
  return current != nullptr ? current->locale_decimal_separator() : U'.';
}

// The type of a native item's member, looked up in its class and the classes above.
const i_tarno_compiler::Type& native_member_type(const llr::SubComponent& sub_component,
                                                 const LocalMemberIndex::Native& native) {
  static const i_tarno_compiler::Type path_data = i_tarno_compiler::Type::simple(TypeKind::PathData);
  // Answered by name before the item index or the class is looked at, so it holds for an item of
  // any class.
  if (native.prop_name.str() == "elements") return path_data;
  if (native.item_index.value >= sub_component.items.size()) return invalid_type();
  // Goes from the item's own class to its ancestors; the first class that has the name decides, so
  // a property declared nearer to the item hides one further up.
  for (const auto* cls = sub_component.items[native.item_index.value].ty.get(); cls != nullptr;
       cls = cls->parent.get()) {
    auto found = cls->properties.find(native.prop_name.str());
    if (found != cls->properties.end()) return found->second.ty;
  }
  return invalid_type();
}

// Serves sub-components and globals alike, as both have the three lists. A function gives its
// return type, and an index outside its list the invalid type. Native members end in the invalid
// type too, so a caller with items must handle them first, as `property_ty` does.
template <class Members>
const i_tarno_compiler::Type& member_type(const Members& owner, const LocalMemberIndex& member) {
  if (const auto* property = std::get_if<llr::PropertyIdx>(&member.value)) {
    return property->value < owner.properties.size() ? owner.properties[property->value].ty : invalid_type();
  }
  if (const auto* function = std::get_if<llr::FunctionIdx>(&member.value)) {
    return function->value < owner.functions.size() ? owner.functions[function->value].ret_ty : invalid_type();
  }
  if (const auto* callback = std::get_if<llr::CallbackIdx>(&member.value)) {
    return callback->value < owner.callbacks.size() ? owner.callbacks[callback->value].ty : invalid_type();
  }
  return invalid_type();
}

// The first sub-component of the unit that uses `child` as the root of a repeated
// element, a popup window or a menu tree.
std::optional<std::size_t> static_parent(const CompilationUnit& unit, std::size_t child) {
  // Stands in for a live parent that has gone. If several sub-components use the child, the one
  // with the lowest index is given. A sub-component used in none of these three ways has no static
  // parent.
  for (std::size_t candidate = 0; candidate < unit.sub_components.size(); ++candidate) {
    const auto& sub_component = unit.sub_components[candidate];
    for (const auto& repeated : sub_component.repeated) {
      if (repeated.sub_tree.root.value == child) return candidate;
    }
    for (const auto& popup : sub_component.popup_windows) {
      if (popup.item_tree.root.value == child) return candidate;
    }
    for (const auto& menu : sub_component.menu_item_trees) {
      if (menu.root.value == child) return candidate;
    }
  }
  return std::nullopt;
}

// The default of the expression's static type; void when the values it met are not of
// the types the program declares, so that no type follows.
Value default_of_type_of(const i_tarno_compiler::llr::Expression& expression, const EvalContext& context) {
  const std::optional<i_tarno_compiler::Type> type = expression.try_ty(context);
  return type ? default_value_for_type(*type) : Value();
}

// ----- the kinds ------------------------------------------------------------------

Value eval_node(const X::StringLiteral& e, EvalContext&) { return Value::string(e.value); }
Value eval_node(const X::NumberLiteral& e, EvalContext&) { return Value::number(e.value); }
Value eval_node(const X::BoolLiteral& e, EvalContext&) { return Value::boolean(e.value); }
Value eval_node(const X::KeysLiteral& e, EvalContext&) {
  const i_tarno_compiler::Keys& keys = e.value;
  // The compiler and the runtime have modifier types of their own, so the flags are carried over
  // one by one.
  i_tarno_core::input::KeyboardModifiers modifiers;
  modifiers.alt = keys.modifiers.alt;
  modifiers.control = keys.modifiers.control;
  modifiers.shift = keys.modifiers.shift;
  modifiers.meta = keys.modifiers.meta;
  return Value(i_tarno_core::input::make_keys(keys.key, modifiers, keys.ignore_shift, keys.ignore_alt));
}
Value eval_node(const X::PropertyReference& e, EvalContext& context) { return load_property(context, e.reference); }
Value eval_node(const X::FunctionParameterReference& e, EvalContext& context) {
  // A missing argument ends the evaluation with an internal error, whereas a local variable that
  // was not stored reads as void.
  if (e.index >= context.function_arguments.size()) internal_error("function argument index out of range");
  return context.function_arguments[e.index];
}
Value eval_node(const X::StoreLocalVariable& e, EvalContext& context) {
  // The value is complete before the map is touched, so it may read the old value of the same
  // name. A second store under one name replaces the first.
  Value value = eval_expression(*e.value, context);
  context.local_variables.insert_or_assign(e.name, std::move(value));
  return Value();
}
Value eval_node(const X::ReadLocalVariable& e, EvalContext& context) {
  auto found = context.local_variables.find(e.name);
  return found != context.local_variables.end() ? found->second : Value();
}
Value eval_node(const X::StructFieldAccess& e, EvalContext& context) {
  Value base = eval_expression(*e.base, context);
  if (const Struct* fields = base.get_if<Struct>()) {
    // A field that holds void counts as absent, so both cases reach the typed default below.
    if (const Value* field = fields->get_field(e.name); field != nullptr && !field->is_void()) return *field;
  }
  const std::optional<i_tarno_compiler::Type> type = e.base->try_ty(context);
  // The static type is worked out on this path alone, when the value did not have the field. The
  // check for the name is needed because `default_value_for_struct_field` requires that the struct
  // declares it.
  if (type && type->is(TypeKind::Struct) && type->struct_record().fields.contains(e.name)) {
    return default_value_for_struct_field(type->struct_record(), e.name);
  }
  return Value();
}
Value eval_node(const X::ArrayIndex& e, EvalContext& context, const i_tarno_compiler::llr::Expression& self) {
  Value array = eval_expression(*e.array, context);
  Value index = eval_expression(*e.index, context);
  const ModelValue* model = array.get_if<ModelValue>();
  const double* number = index.get_if<double>();
  // The wrong kind of operand gives void, while an empty model or a row outside it gives the
  // default of the element type further down.
  if (model == nullptr || number == nullptr) return Value();
  if (!model->is_empty()) {
    // A negative index is a row past the end.
    const auto row = static_cast<std::size_t>(detail::saturating_from_number<std::int64_t>(*number));
    // An index of -1 becomes the largest std::size_t, so it gets no data here and falls through to
    // the default below.
    if (std::optional<Value> data = model->row_data_tracked(row)) return std::move(*data);
  }
  return default_of_type_of(self, context);
}
Value eval_node(const X::Cast& e, EvalContext& context) {
  // A path is built from the expression itself, so this case must come before the operand is
  // evaluated to a plain value.
  if (e.to.is(TypeKind::PathData)) return cast_to_path_data(*e.from, context);
  Value value = eval_expression(*e.from, context);
  // Only a number written as text needs the locale's separator.
  const char32_t separator =
      e.to.is(TypeKind::String) && value.get_if<double>() != nullptr ? decimal_separator(context) : U'.';
  return cast(std::move(value), e.to, separator);
}
Value eval_node(const X::CodeBlock& e, EvalContext& context) {
  Value result;
  // The block's value is that of its last step, and void for an empty block. The steps share one
  // context, so a local variable stored by one is seen by those after it.
  for (const i_tarno_compiler::llr::Expression& step : e.value) result = eval_expression(step, context);
  return result;
}
Value eval_node(const X::BuiltinFunctionCall& e, EvalContext& context) {
  return call_builtin_function(context, e.function, e.arguments, e.source_location);
}
Value eval_node(const X::CallBackCall& e, EvalContext& context) {
  std::vector<Value> arguments;
  // The arguments are evaluated from left to right, and all of them before the callback is
  // entered.
  arguments.reserve(e.arguments.size());
  for (const i_tarno_compiler::llr::Expression& argument : e.arguments)
    arguments.push_back(eval_expression(argument, context));
  return invoke_callback(context, e.callback, arguments);
}
Value eval_node(const X::FunctionCall& e, EvalContext& context) {
  std::vector<Value> arguments;
  arguments.reserve(e.arguments.size());
  for (const i_tarno_compiler::llr::Expression& argument : e.arguments)
    arguments.push_back(eval_expression(argument, context));
  return invoke_function(context, e.function, std::move(arguments));
}
Value eval_node(const X::PropertyAssignment& e, EvalContext& context) {
  store_property(context, e.property, eval_expression(*e.value, context));
  return Value();
}
Value eval_node(const X::ArrayIndexAssignment& e, EvalContext& context) {
  // Value, array and index are evaluated in this order before anything is tested, so their side
  // effects happen even when no row is written.
  Value value = eval_expression(*e.value, context);
  Value array = eval_expression(*e.array, context);
  Value index = eval_expression(*e.index, context);
  const ModelValue* model = array.get_if<ModelValue>();
  const double* number = index.get_if<double>();
  // Written as a negated comparison so that NaN is turned away together with negative numbers;
  // `*number < 0` would let it through to the conversion below.
  if (model == nullptr || model->is_empty() || number == nullptr || !(*number >= 0)) return Value();
  const auto row = detail::saturating_from_number<std::size_t>(*number);
  // A row past the end is dropped: the assignment does not make the model longer.
  if (row < model->row_count()) model->set_row_data(row, std::move(value));
  return Value();
}
Value eval_node(const X::SliceIndexAssignment& e, EvalContext& context) {
  Value value = eval_expression(*e.value, context);
  // The target is a local variable that must have been stored before; without it the assignment
  // does nothing, though its value has been evaluated. The variable holds either a model or an
  // array of 16-bit numbers, and an index past the end is ignored for both.
  auto found = context.local_variables.find(e.slice_name);
  if (found == context.local_variables.end()) return Value();
  if (const ModelValue* model = found->second.get_if<ModelValue>()) {
    if (e.index < model->row_count()) model->set_row_data(e.index, std::move(value));
  } else if (auto* array = found->second.get_if<SharedVector<std::uint16_t>>()) {
    const double* number = value.get_if<double>();
    if (number != nullptr && e.index < array->size()) {
      array->make_mut_slice()[e.index] = detail::saturating_from_number<std::uint16_t>(*number);
    }
  }
  return Value();
}
// The nodes of an operator chain, in a buffer of its own up to a few and on the heap beyond.
class SpineStack {
 public:
  void push(const i_tarno_compiler::llr::Expression* node) {
    if (size_ < inline_.size()) {
      inline_[size_] = node;
    } else {
      // The 17th push copies the 16 buffered nodes to the heap and appends itself. From then on
      // every read goes to `overflow_`, so it has to hold the early nodes as well.
      if (overflow_.empty()) overflow_.assign(inline_.begin(), inline_.end());
      overflow_.push_back(node);
    }
    ++size_;
  }
  std::size_t size() const { return size_; }
  const i_tarno_compiler::llr::Expression* operator[](std::size_t position) const {
    return size_ <= inline_.size() ? inline_[position] : overflow_[position];
  }
  // Needs at least one node. The caller pushes `self` before it asks.
  const i_tarno_compiler::llr::Expression* back() const { return (*this)[size_ - 1]; }

 private:
  // Only the first `size_` entries are ever read.
  std::array<const i_tarno_compiler::llr::Expression*, 16> inline_;
  std::vector<const i_tarno_compiler::llr::Expression*> overflow_;
  std::size_t size_ = 0;
};

Value eval_node(const X::BinaryExpression&, EvalContext& context, const i_tarno_compiler::llr::Expression& self) {
  // A chain of operators nests on its left side as deep as the source is long: the
  // left spine is followed here, not by nesting evaluations. Short chains, nearly all of
  // them, stay on the stack.
  SpineStack spine;
  // For `a - b + c` the spine is first the `+` node, which is `self`, then the `-` node. `a` is
  // evaluated on its own, and the loop below runs from the back: `- b`, then `+ c`. Every node on
  // the spine is a binary expression, which is why the results of `get_if` can be followed without
  // a check.
  spine.push(&self);
  while (spine.back()->get_if<X::BinaryExpression>()->lhs->get_if<X::BinaryExpression>() != nullptr) {
    spine.push(spine.back()->get_if<X::BinaryExpression>()->lhs.get());
  }
  Value value = eval_expression(*spine.back()->get_if<X::BinaryExpression>()->lhs, context);
  // Inner operators do not pass through `eval_expression`, so they cost no step: `a + b + c` takes
  // four, one for the whole chain and one for each operand. The test before the decrement lets the
  // unsigned counter end after position 0.
  for (std::size_t position = spine.size(); position-- > 0;) {
    const i_tarno_compiler::llr::Expression* node = spine[position];
    const auto& binary = *node->get_if<X::BinaryExpression>();
    const char32_t op = binary.op;
    // The left side already decides, so the right side is not evaluated and its side effects do
    // not happen. With `a` false, `a & b | c` skips `b`, keeps false, and goes on to the `|`,
    // where `c` is evaluated.
    if (const bool* flag = value.get_if<bool>(); flag != nullptr && ((op == U'&' && !*flag) || (op == U'|' && *flag))) {
      continue;
    }
    Value rhs = eval_expression(*binary.rhs, context);
    // Two numbers, the most frequent operands, are combined in place.
    if (double* a = value.get_if<double>()) {
      if (const double* b = rhs.get_if<double>()) {
        // `continue` leaves the switch and goes on to the next operator outwards. Other operators
        // on numbers, such as comparisons, take the default and go through `binary_op` below.
        switch (op) {
          case U'+': *a += *b; continue;
          case U'-': *a -= *b; continue;
          case U'*': *a *= *b; continue;
          case U'/': *a /= *b; continue;
          default: break;
        }
      }
    }
    std::optional<Value> result = binary_op(op, std::move(value), std::move(rhs));
    // The default is that of this node and not of `self`: an operator inside the chain may have
    // another type than the whole, as `a < b` has in `(a < b) == c`.
    value = result ? std::move(*result) : default_of_type_of(*node, context);
  }
  return value;
}
Value eval_node(const X::UnaryOp& e, EvalContext& context, const i_tarno_compiler::llr::Expression& self) {
  std::optional<Value> result = unary_op(e.op, eval_expression(*e.sub, context));
  return result ? std::move(*result) : default_of_type_of(self, context);
}
Value eval_node(const X::Condition& e, EvalContext& context) {
  Value condition = eval_expression(*e.condition, context);
  const bool* flag = condition.get_if<bool>();
  // A condition that is not a boolean gives void, and neither branch is evaluated. Otherwise just
  // the chosen one is.
  if (flag == nullptr) return Value();
  return eval_expression(*flag ? *e.true_expr : *e.false_expr, context);
}
Value eval_node(const X::Array& e, EvalContext& context) {
  std::vector<Value> values;
  values.reserve(e.values.size());
  for (const i_tarno_compiler::llr::Expression& value : e.values) values.push_back(eval_expression(value, context));
  // Each evaluation makes a new model, so rows written into the result of an earlier evaluation do
  // not show up here.
  return Value(model_from_vec(std::move(values)));
}
Value eval_node(const X::Struct& e, EvalContext& context) {
  Struct fields;
  fields.reserve(e.values.size());
  // Holds the fields the expression lists and no others. One that is missing gets its default when
  // `StructFieldAccess` reads it.
  for (const auto& [name, value] : e.values) fields.set_field(name, eval_expression(value, context));
  return Value(std::move(fields));
}
Value eval_node(const X::EasingCurve& e, EvalContext&) { return easing_curve_value(e.value); }
std::vector<i_tarno_core::graphics::GradientStop> eval_stops(const std::vector<llr::GradientStop>& stops,
                                                             EvalContext& context) {
  std::vector<i_tarno_core::graphics::GradientStop> result;
  result.reserve(stops.size());
  for (const auto& [color, position] : stops) {
    // The color has a variable of its own to fix the order: as two arguments of one call, color
    // and position could be evaluated in either order.
    Value c = eval_expression(color, context);
    result.push_back(gradient_stop(c, eval_expression(position, context)));
  }
  return result;
}
float eval_f32(const i_tarno_compiler::llr::Expression& expression, EvalContext& context) {
  // Anything that is not a number counts as 0.
  return static_cast<float>(eval_expression(expression, context).number_or(0));
}
Value eval_node(const X::LinearGradient& e, EvalContext& context) {
  const float angle = eval_f32(*e.angle, context);
  const auto stops = eval_stops(e.stops, context);
  return Value(Brush(i_tarno_core::graphics::LinearGradientBrush::make(angle, stops)));
}
Value eval_node(const X::RadialGradient& e, EvalContext& context) {
  using Shape = llr::RadialGradientShape;
  const auto stops = eval_stops(e.stops, context);
  std::optional<std::pair<float, float>> center;
  // Braces evaluate from left to right, so x comes before y. The center is worked out before the
  // radius but applied at the end, to whichever brush the shape produced.
  if (e.center) center = std::pair{eval_f32(*e.center->first, context), eval_f32(*e.center->second, context)};
  i_tarno_core::graphics::RadialGradientBrush brush;
  if (const auto* circle = std::get_if<Shape::Circle>(&e.shape.value)) {
    // The first argument tells the two shapes apart, 0 for a circle and 1 for an ellipse. Without
    // a radius in the expression the brush stays as `make` built it.
    brush = i_tarno_core::graphics::RadialGradientBrush::make(0, stops);
    if (circle->radius) brush = brush.with_radius(eval_f32(**circle->radius, context));
  } else {
    brush = i_tarno_core::graphics::RadialGradientBrush::make(1, stops);
    if (const auto& radii = std::get<Shape::Ellipse>(e.shape.value).radii) {
      // Kept in a variable so that x is evaluated before y, since the order of two call arguments
      // is not fixed. The conic gradient does the same for its center.
      const float x = eval_f32(*radii->first, context);
      brush = brush.with_radii(x, eval_f32(*radii->second, context));
    }
  }
  if (center) brush = brush.with_center(center->first, center->second);
  return Value(Brush(std::move(brush)));
}
Value eval_node(const X::ConicGradient& e, EvalContext& context) {
  const float from_angle = eval_f32(*e.from_angle, context);
  const auto stops = eval_stops(e.stops, context);
  auto brush = i_tarno_core::graphics::ConicGradientBrush::make(from_angle, stops);
  if (e.center) {
    const float x = eval_f32(*e.center->first, context);
    brush = brush.with_center(x, eval_f32(*e.center->second, context));
  }
  return Value(Brush(std::move(brush)));
}
Value eval_node(const X::EnumerationValue& e, EvalContext&) {
  return Value::enumeration(e.value.enumeration->name, std::string(e.value.to_string()));
}
Value eval_node(const X::MinMax& e, EvalContext& context) {
  Value lhs = eval_expression(*e.lhs, context);
  // A left side that is not a number gives void without evaluating the right one.
  if (lhs.get_if<double>() == nullptr) return Value();
  return min_max(e.op, lhs, eval_expression(*e.rhs, context));
}
Value eval_node(const X::EmptyComponentFactory&, EvalContext&) { return Value(i_tarno_core::ComponentFactory()); }
Value eval_node(const X::EmptyDataTransfer&, EvalContext&) { return Value(i_tarno_core::input::DataTransfer()); }
Value eval_node(const X::TranslationReference&, EvalContext&) { return Value(i_tarno_core::string::SharedString()); }
Value eval_node(const X::Closure&, EvalContext&) {
  internal_error(
      "entered unreachable code: closures are dispatched by their consuming builtin and should not go through "
      "eval_expression");
}
Value eval_node(const X::DebugHook& e, EvalContext& context) {
  // A value supplied by the hook takes the place of the expression, which is then not evaluated at
  // all.
  if (std::optional<Value> replaced = trigger_debug_hook(context.globals, e.id))
    return std::move(*replaced);
  return eval_expression(*e.expression, context);
}
Value eval_node(const X::DashArray& e, EvalContext&) {
  return Value(SharedVector<float>::from(std::span<const float>(e.value)));
}

Value eval_node(const X::ExtraBuiltinFunctionCall& e, EvalContext& context) {
  return eval_layout::call_extra_builtin(context, e.function, e.arguments);
}
// A number read as a count: truncated, negative and NaN 0, saturating; anything else 0.
std::uint64_t eval_count(const i_tarno_compiler::llr::Expression& expression, EvalContext& context) {
  return detail::saturating_from_number<std::uint64_t>(eval_expression(expression, context).number_or(0));
}
Value eval_node(const X::LayoutCacheAccess& e, EvalContext& context) {
  const Value cache = load_property(context, e.layout_cache_prop);
  // No repeater and a repeater index of 0 are different cases for `layout_cache_access`, hence the
  // optional.
  std::optional<double> repeater_index;
  if (e.repeater_index) repeater_index = eval_expression(**e.repeater_index, context).number_or(0);
  return layout_cache_access(cache, e.index, repeater_index, e.entries_per_item);
}
Value eval_node(const X::GridRepeaterCacheAccess& e, EvalContext& context) {
  const Value cache = load_property(context, e.layout_cache_prop);
  const std::uint64_t repeater_index = eval_count(*e.repeater_index, context);
  const std::uint64_t stride = eval_count(*e.stride, context);
  // The offset of the inner repeater's item in entries: inner index 2 with 4 entries per item
  // gives 8. Without an inner repeater it is 0.
  const std::uint64_t inner =
      e.inner_repeater_index ? eval_count(**e.inner_repeater_index, context) * e.entries_per_item : 0;
  return grid_repeater_cache_access(cache, e.index, repeater_index, stride, e.child_offset, inner);
}
Value eval_node(const X::WithLayoutItemInfo& e, EvalContext& context) { return with_layout_item_info(context, e); }
Value eval_node(const X::WithFlexboxLayoutItemInfo& e, EvalContext& context) {
  return with_flexbox_layout_item_info(context, e);
}
Value eval_node(const X::WithGridInputData& e, EvalContext& context) { return with_grid_input_data(context, e); }
Value eval_node(const X::SolveFlexboxLayoutWithMeasure&, EvalContext& context,
                const i_tarno_compiler::llr::Expression& self) {
  return eval_layout::solve_flexbox_layout_with_measure(context, self);
}
Value eval_node(const X::BoxLayoutInfoOrthoWithMeasure&, EvalContext& context,
                const i_tarno_compiler::llr::Expression& self) {
  return eval_layout::box_layout_info_ortho_with_measure(context, self);
}
Value eval_node(const X::FlexboxLayoutInfoCrossAxisWithMeasure& e, EvalContext& context,
                const i_tarno_compiler::llr::Expression& self) {
  // Tested before any argument is evaluated; a shorter list ends the evaluation with an internal
  // error.
  if (e.arguments.size() < 11) internal_error("too few arguments to FlexboxLayoutInfoCrossAxisWithMeasure");
  return eval_layout::flexbox_layout_info_cross_axis_with_measure(context, self);
}

Value eval_node(const X::ImageReference& e, EvalContext& context) {
  // The local handle keeps the storage alive during the call. When the globals are already gone,
  // the loader gets a null pointer.
  const std::shared_ptr<GlobalStorage> globals = context.globals.lock();
  Value image = load_image_reference(*e.resource_ref, globals.get());
  if (e.nine_slice) i_tarno_core::graphics::set_nine_slice_edges(*image.get_if<i_tarno_core::graphics::Image>(), *e.nine_slice);
  return image;
}
Value eval_node(const X::MouseCursor& e, EvalContext& context) { return eval_mouse_cursor(e, context); }
Value eval_node(const X::ModelDataAssignment& e, EvalContext& context) {
  return eval_model_data_assignment(e, context);
}

using Evaluator = Value (*)(const i_tarno_compiler::llr::Expression&, EvalContext&);

template <class T>
Value evaluate_alternative(const i_tarno_compiler::llr::Expression& expression, EvalContext& context) {
  const T& node = *expression.get_if<T>();
  // An overload that also needs the whole expression, for its static type or to pass it on, takes
  // it as a third parameter and is picked here; the others take two. An alternative with no
  // `eval_node` that fits does not compile.
  if constexpr (requires { eval_node(node, context, expression); }) {
    return eval_node(node, context, expression);
  } else {
    return eval_node(node, context);
  }
}

// One entry per alternative, in the order of the list.
#define TARNO_EVALUATOR(alternative, form, walk, fields) &evaluate_alternative<X::alternative>,
// The list also takes a macro for fields. The table needs the names of the alternatives alone, so
// this one expands to nothing.
#define TARNO_NO_FIELD(member)
// `eval_expression` indexes this table with the variant's `index()`, so the list must have the
// same order as the variant's alternatives.
constexpr Evaluator kEvaluators[] = {TARNO_LLR_EXPRESSION_ALTERNATIVES(TARNO_EVALUATOR, TARNO_NO_FIELD)};
#undef TARNO_EVALUATOR
#undef TARNO_NO_FIELD

}  // namespace

void internal_error(std::string_view message) {
  throw InternalErrorException("internal error: " + std::string(message));
}

// Passes on an error that a nested `evaluate` returned. The message is taken as it is, without a
// second prefix, and an empty one stays empty, so that `tell` keeps quiet about a budget already
// reported.
void raise(const InternalError& error) { throw InternalErrorException(error.message); }

// Members are initialised in the order of their declaration, so `compilation_unit` has to be
// declared before `current_instance`: it reads `instance`, which the last initialiser moves from.
EvalContext::EvalContext(std::shared_ptr<SubComponentInstance> instance, std::weak_ptr<GlobalStorage> globals_)
    : compilation_unit(instance ? instance->compilation_unit : nullptr),
      globals(std::move(globals_)),
      current_instance(std::move(instance)) {}

// A context without an instance. `property_ty` can resolve globals in it, but a relative reference
// there is an internal error.
EvalContext::EvalContext(std::shared_ptr<const CompilationUnit> unit, std::weak_ptr<GlobalStorage> globals_)
    : compilation_unit(std::move(unit)), globals(std::move(globals_)) {}

const i_tarno_compiler::Type& EvalContext::arg_type(std::size_t index) const {
  return index < argument_types.size() ? argument_types[index] : invalid_type();
}

const i_tarno_compiler::Type& EvalContext::property_ty(const i_tarno_compiler::llr::MemberReference& reference) const {
  // A global is found directly in the unit. A relative reference goes up `parent_level` parents
  // from the current instance and then down the sub-component path.
  if (const auto* global = std::get_if<i_tarno_compiler::llr::MemberReference::Global>(&reference.value)) {
    if (!compilation_unit || global->global_index.value >= compilation_unit->globals.size()) return invalid_type();
    return member_type(compilation_unit->globals[global->global_index.value], global->member);
  }
  const auto& relative = std::get<i_tarno_compiler::llr::MemberReference::Relative>(reference.value);
  if (!current_instance) internal_error("property_ty needs a sub-component context");
  if (!current_instance->compilation_unit) return invalid_type();
  const CompilationUnit& unit = *current_instance->compilation_unit;
  std::size_t index = current_instance->sub_component;
  // Up the live parents; once one is gone, up the unit's declarations instead.
  std::shared_ptr<SubComponentInstance> level = current_instance;
  for (std::uint32_t up = 0; up < relative.parent_level; ++up) {
    // Once a parent is gone, `level` stays null and the remaining levels come from the
    // declarations. With two levels to climb and just the nearer parent alive, `index` is first
    // that parent's sub-component and then the one `static_parent` finds for it.
    if (level) level = level->parent.lock();
    if (level) {
      index = level->sub_component;
      continue;
    }
    std::optional<std::size_t> parent = static_parent(unit, index);
    if (!parent) return invalid_type();
    index = *parent;
  }
  for (SubComponentInstanceIdx step : relative.local_reference.sub_component_path) {
    // `at` throws for an index outside the list, and `evaluate` turns that into an InternalError.
    const auto& nested = unit.sub_components.at(index).sub_components;
    if (step.value >= nested.size()) internal_error("sub-component path out of range");
    index = nested[step.value].ty.value;
  }
  const auto& sub_component = unit.sub_components.at(index);
  const LocalMemberIndex& member = relative.local_reference.reference;
  if (const auto* native = std::get_if<LocalMemberIndex::Native>(&member.value)) {
    return native_member_type(sub_component, *native);
  }
  return member_type(sub_component, member);
}

void tell(const InternalError& error) {
  // An empty message marks an evaluation stopped by its budget, which `evaluate` has already
  // reported.
  if (!error.message.empty()) i_tarno_core::debug_log::log_message(error.message);
}

// Registers the expression as running, evaluates it and turns what was thrown into an
// InternalError. Nested calls come through here as well, for example for a binding that is read,
// so an exception ends at the innermost `evaluate` and its caller decides what follows.
tl::expected<Value, InternalError> evaluate(const i_tarno_compiler::llr::Expression& expression, EvalContext& context) {
  // The outermost evaluation gets the budget; the ones it runs share it.
  // Within a turn of the event loop they also share what the turn's frame has left.
  StepBudget& budget = step_budget;
  if (budget.running.empty()) {
    // Turn 0 stands for "not counted against a frame". It covers threads without an event loop and
    // units that are spared, which then have their own budget alone. The outermost evaluation's
    // unit decides for everything nested in it.
    const std::uint64_t turn = spared(context.compilation_unit) ? 0 : i_tarno_core::context::ui_turn();
    if (turn != 0 && turn != budget.turn) {
      budget.turn = turn;
      budget.frame_left = frame_step_budget;
      budget.frame_told = false;
    }
    budget.counted = turn != 0;
    // The smaller allowance wins. If the evaluation budget were 1000 and the frame had 300 left,
    // `left` and `given` would be 300 and `frame_bound` true. A frame with nothing left gives 0,
    // so the evaluation stops at its first step and is asked for again next turn.
    budget.frame_bound = turn != 0 && budget.frame_left < kEvaluationStepBudget;
    budget.left = budget.frame_bound ? budget.frame_left : kEvaluationStepBudget;
    budget.given = budget.left;
    budget.told = false;
  }
  struct Running {
    StepBudget& budget;
    Running(StepBudget& b, const X* expression, const CompilationUnit* unit) : budget(b) {
      budget.running.emplace_back(expression, unit);
    }
    // Runs on every way out, exceptions included. Only the outermost evaluation settles with the
    // frame: given 300 with 120 left takes 180 from `frame_left`. Nested ones have drawn on the
    // same `left`, so settling there too would count their steps twice.
    ~Running() {
      budget.running.pop_back();
      if (budget.running.empty() && budget.counted)
        budget.frame_left -= std::min(budget.frame_left, budget.given - budget.left);
    }
  } running(budget, &expression, context.compilation_unit.get());
  // `running` is declared outside the try block, so this evaluation is still on the list when a
  // handler below describes what was running.
  try {
    return eval_expression(expression, context);
  } catch (const StepBudgetSpent&) {
    // Stopped for the frame's sake: each binding on the way is evaluated again in the next
    // turn, when the frame has steps again.
    if (budget.frame_bound) i_tarno_core::context::evaluate_again_next_turn();
    // Every evaluation it ran ends at its next step; told once, by the innermost, and the
    // frame's stops once a turn.
    if (!std::exchange(budget.told, true)) {
      // The first to arrive here is the innermost evaluation, while the list of running ones is
      // still complete; further out, the entry that names the culprit would be gone.
      if (!budget.frame_bound)
        i_tarno_core::debug_log::log_message("The evaluation of " + describe_running(budget) + " was stopped after " +
                                             std::to_string(kEvaluationStepBudget) +
                                             " steps: it gives the default value");
      else if (!std::exchange(budget.frame_told, true))
        i_tarno_core::debug_log::log_message("The evaluation of " + describe_running(budget) +
                                             " was stopped: the evaluations of one frame took " +
                                             std::to_string(frame_step_budget) +
                                             " steps; it gives the default value until the next frame");
    }
    return tl::unexpected(InternalError{});
  } catch (const InternalErrorException& error) {
    // This handler must stay ahead of the one for std::exception, its base class, which would add
    // a second "internal error: " to the text.
    return tl::unexpected(InternalError{error.message});
  } catch (const std::exception& error) {
    // An index the lowering guarantees, checked by the standard library.
    return tl::unexpected(InternalError{"internal error: " + std::string(error.what())});
  }
}

void spare_from_frame_budget(const std::shared_ptr<const CompilationUnit>& unit) {
  // Entries of units that are gone are dropped whenever a unit is spared, so the list does not
  // grow with each new build. A unit listed already is not added again.
  std::erase_if(spared_units, [](const std::weak_ptr<const CompilationUnit>& kept) { return kept.expired(); });
  if (!spared(unit)) spared_units.push_back(unit);
}

// Takes effect when an evaluation starts in a new turn, since that is when `frame_left` is filled;
// a turn under way keeps what it has. The destructor puts the former figure back, so nested
// objects must end in reverse order.
FrameStepBudgetForTesting::FrameStepBudgetForTesting(std::size_t steps)
    : before_(std::exchange(frame_step_budget, steps)) {}
FrameStepBudgetForTesting::~FrameStepBudgetForTesting() { frame_step_budget = before_; }

// For work already done. The charge stops at 0 and does not throw: with 5 steps left, a charge of
// 8 leaves 0, and the next `eval_expression` ends the evaluation. Outside an evaluation it does
// nothing.
void charge_steps(std::size_t steps) {
  if (StepBudget& budget = step_budget; !budget.running.empty()) budget.left -= std::min(budget.left, steps);
}

void charge_steps_before(std::size_t steps) {
  StepBudget& budget = step_budget;
  if (budget.running.empty()) return;
  // For work about to start: with 5 steps left, a charge of 8 throws before the work is done,
  // while a charge of exactly 5 passes and leaves 0.
  if (budget.left < steps) {
    budget.left = 0;
    throw StepBudgetSpent{};
  }
  budget.left -= steps;
}

namespace {

// A node whose evaluation ran a nested one (a binding read, a handler called) that spent
// the budget ends there too, before its caller acts on the void it got (logs it, stores it).
Value after_step(Value value) {
  // Tests `told` and not `left`: an evaluation that finishes on its very last step has 0 left and
  // still gives its value.
  if (const StepBudget& budget = step_budget; budget.told && !budget.running.empty()) throw StepBudgetSpent{};
  return value;
}

}  // namespace

// The entry for every operand. Called with no `evaluate` around it, it counts no steps, and an
// internal error goes straight to the caller.
Value eval_expression(const i_tarno_compiler::llr::Expression& expression, EvalContext& context) {
  if (StepBudget& budget = step_budget; !budget.running.empty()) {
    // Tested before the decrement, so a budget of 3 pays for exactly three nodes and the fourth
    // throws.
    if (budget.left == 0) throw StepBudgetSpent{};
    --budget.left;
  }
  if (stack_segments::nearly_exhausted()) {
    // Deeper than the stack goes: the evaluation continues on a segment of its own.
    std::optional<Value> value;
    // The result goes into an optional outside the lambda, because the body is handed over as a
    // callable and returns nothing itself.
    auto body = [&] { value.emplace(kEvaluators[expression.value.index()](expression, context)); };
    if (stack_segments::run_on_fresh_segment(body)) return after_step(std::move(*value));
    log_once("an expression is nested too deeply to evaluate; it gives no value");
    return Value();
  }
  return after_step(kEvaluators[expression.value.index()](expression, context));
}

}  // namespace tarno_interpreter::eval
