/*
 * Evaluates calls of builtin functions whose arguments arrive as unevaluated expressions.
 * `call_builtin_function` switches on the builtin's kind, and each case decides which arguments to
 * evaluate, in what order, and which to read as syntax: an element, a repeater, a timer or a
 * closure. Kinds without a case fall through to a generic path that evaluates the arguments and
 * passes the values on. Instances, windows and timers are reached through `live_instances()`,
 * starting from the context's current instance. Malformed calls mostly end in `internal_error`,
 * while a missing window or element is usually an ordinary state with a quiet answer.
 */
#include "interpreter/builtins.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/builtins/date_time.h"
#include "core/debug_log.h"
#include "core/graphics/image.h"
#include "core/model/model.h"
#include "core/styled_text/styled_text.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "interpreter/bindings.h"
#include "interpreter/live_instances.h"
#include "interpreter/operators.h"
#include "interpreter/runtime_builtins.h"
#include "interpreter/step_budget.h"

namespace tarno_interpreter::eval {

namespace {

using K = i_tarno_compiler::BuiltinFunctionKind;
using X = i_tarno_compiler::llr::Expression;
using i_tarno_core::model::ModelError;
using i_tarno_core::model::ModelResult;

// The rows an insertion or removal moves for the cost of one step of the evaluation.
constexpr std::size_t kRowsPerStep = 32;

// The model's name in the message about a modification of no model.
constexpr std::string_view kEmptyModelName = "i_tarno_core::model::ModelRc<tarno_interpreter::api::Value>";

// The context held by the document's global storage wins; the current context is only the fallback
// for when the storage is gone or holds none. Having neither is an internal error, so callers use
// the result without a check, and some call this for that check alone.
const i_tarno_core::context::TarnoContext& runtime_context(const EvalContext& context) {
  if (auto storage = context.globals.lock(); storage && storage->context) return *storage->context;
  const auto* current = i_tarno_core::context::current_context();
  if (current == nullptr) internal_error("a component is being evaluated, so there is a current context");
  return *current;
}

// The item tree the context evaluates in (inside a global: the document's root), whose
// colour scheme the builtin answers; empty when there is none.
i_tarno_core::item_tree::ItemTreeRc shown_tree(const EvalContext& context) {
  // Both ways go through a weak reference, so a tree that is already being torn down comes out
  // empty instead of being kept alive by the evaluation.
  if (context.current_instance) return context.current_instance->root_instance.upgrade();
  if (auto storage = context.globals.lock()) return storage->root_instance.upgrade();
  return {};
}

// The path text, line and column of the call, counted from 1.
std::optional<i_tarno_core::model::SourceLocation> location_of(
    const i_tarno_compiler::OptionalBox<i_tarno_compiler::SourceLocation>& location) {
  // Without a source file there is no place to name at all, which differs from a file with an
  // invalid span: that one still gives the path and leaves line and column as they were
  // constructed.
  if (!location || !location->source_file) return std::nullopt;
  i_tarno_core::model::SourceLocation place;
  place.file = location->source_file->path().display();
  if (location->span.is_valid()) {
    // The span holds an offset into the text, so the file turns it into a line and a column.
    // Columns count UTF-8 units, so a character encoded in two bytes advances the column by two.
    const auto [line, column] =
        location->source_file->line_column(location->span.offset, i_tarno_compiler::ColumnUnit::Utf8);
    place.line = static_cast<std::uint32_t>(line);
    place.column = static_cast<std::uint32_t>(column);
  }
  return place;
}

// A value of another type reads as the empty string, so callers need no type check of their own
// and cannot tell the two apart.
i_tarno_core::string::SharedString string_of(const Value& value) {
  const i_tarno_core::string::SharedString* text = value.get_if<i_tarno_core::string::SharedString>();
  return text != nullptr ? *text : i_tarno_core::string::SharedString();
}

// Looks only at the form of the expression and evaluates nothing. It holds for a reference
// relative to the current component whose target is a native item; a reference to a property, a
// repeater or a timer, or one that is not relative, fails. It says nothing about whether the item
// is alive, which `resolve_element` finds out.
bool is_element_reference(const i_tarno_compiler::llr::Expression& argument) {
  const auto* reference = argument.get_if<X::PropertyReference>();
  if (reference == nullptr) return false;
  const auto* relative = std::get_if<i_tarno_compiler::llr::MemberReference::Relative>(&reference->reference.value);
  return relative != nullptr && std::holds_alternative<i_tarno_compiler::llr::LocalMemberIndex::Native>(
                                    relative->local_reference.reference.value);
}

// The message is evaluated before the context is looked up and before the entry is built, so a
// nested `debug` inside the argument logs first. A message that is no string is logged as empty
// text.
Value debug(EvalContext& context, std::span<const i_tarno_compiler::llr::Expression> arguments,
            const i_tarno_compiler::OptionalBox<i_tarno_compiler::SourceLocation>& location) {
  if (arguments.empty()) internal_error("Debug called without an argument");
  const Value message = eval_expression(arguments[0], context);
  // The returned context is dropped; the call stays for its check that there is one before
  // anything is logged.
  runtime_context(context);
  i_tarno_core::debug_log::LogMessage entry;
  entry.text = std::string(string_of(message).as_str());
  entry.kind = 0;
  if (auto place = location_of(location)) {
    entry.file = place->file;
    entry.line = place->line;
    entry.column = place->column;
  }
  i_tarno_core::debug_log::log_message(entry);
  return Value();
}

// The argument is either a model or a plain number, which stands for that many rows. Any other
// value has length 0.
Value array_length(EvalContext& context, std::span<const i_tarno_compiler::llr::Expression> arguments) {
  if (arguments.empty()) internal_error("ArrayLength called without an argument");
  const Value array = eval_expression(arguments[0], context);
  if (const ModelValue* model = array.get_if<ModelValue>()) {
    // Registers the dependency on the row count before reading it, so that a binding using the
    // length is evaluated again when rows come or go. Changes to the data of a row are not tracked
    // here.
    model->model_tracker().track_row_count_changes();
    return Value::number(static_cast<double>(model->row_count()));
  }
  if (const double* count = array.get_if<double>()) {
    // The comparison also catches NaN, which is not greater than 0, so -3 and NaN both give 0.
    return Value::number(*count > 0 ? static_cast<double>(detail::saturating_from_number<std::size_t>(*count)) : 0);
  }
  return Value::number(0);
}

// Push, remove and insert share one path: check the argument count, evaluate the array, then the
// other arguments from left to right, then change the model. What the model refuses is kept in
// `outcome` and reported at the end with the call's location, so the evaluation goes on after a
// failed change.
Value modify_array(EvalContext& context, K kind, std::span<const i_tarno_compiler::llr::Expression> arguments,
                   const i_tarno_compiler::OptionalBox<i_tarno_compiler::SourceLocation>& location) {
  const std::size_t expected = kind == K::ArrayInsert ? 3 : 2;
  const char* name = kind == K::ArrayPush ? "ArrayPush" : kind == K::ArrayRemove ? "ArrayRemove" : "ArrayInsert";
  // Insert takes the array, the index and the value; push takes the array and the value, remove
  // the array and the index.
  if (arguments.size() != expected) internal_error(std::string("incorrect argument count to ") + name);
  const Value array = eval_expression(arguments[0], context);
  const ModelValue* model = array.get_if<ModelValue>();
  if (model == nullptr) internal_error("First argument not an array: " + debug_string(arguments[0]));
  ModelResult outcome;
  const char* operation = "push";
  if (kind == K::ArrayPush) {
    Value value = eval_expression(arguments[1], context);
    // The value was evaluated first on purpose of order: its side effects happen even when there
    // is no model to push to.
    outcome = model->is_empty() ? tl::unexpected(ModelError::not_supported(std::string(kEmptyModelName)))
                                : model->push_row(std::move(value));
  } else {
    operation = kind == K::ArrayRemove ? "remove" : "insert";
    const Value index = eval_expression(arguments[1], context);
    const double* number = index.get_if<double>();
    if (number == nullptr) internal_error("Second argument not an integer: " + debug_string(arguments[1]));
    // The index stays signed so that a negative one is still recognisable below. Cast to unsigned
    // for the cost check it becomes huge, fails the comparison with the row count and is charged
    // nothing.
    const auto row = detail::saturating_from_number<std::int64_t>(*number);
    // Evaluated before the row count is read, since evaluating the value may itself change the
    // array. The charge that follows grows with the rows behind the place: at row 0 of 3200 rows
    // it is 3200 / 32 = 100 steps, at row 3190 it is 10 / 32 = 0.
    Value value = kind == K::ArrayInsert ? eval_expression(arguments[2], context) : Value();
    // The rows after the place move: near the front of a long array, thousands in one step.
    if (static_cast<std::uint64_t>(row) < model->row_count())
      charge_steps((model->row_count() - static_cast<std::size_t>(std::max<std::int64_t>(row, 0))) / kRowsPerStep);
    // The order of the cases matters: a missing model is reported as not supported whatever the
    // index is, and a negative index must be turned away before the cast to `std::size_t` would
    // make it a huge row. An index past the end is left to the model to judge.
    if (model->is_empty()) {
      outcome = tl::unexpected(ModelError::not_supported(std::string(kEmptyModelName)));
    } else if (row < 0) {
      outcome = tl::unexpected(ModelError::out_of_bounds(model->row_count()));
    } else if (kind == K::ArrayRemove) {
      outcome = model->remove_row(static_cast<std::size_t>(row));
    } else {
      outcome = model->insert_row(static_cast<std::size_t>(row), std::move(value));
    }
  }
  // Called only for its check, as in `debug`: a context has to exist before the outcome is
  // reported.
  runtime_context(context);
  i_tarno_core::model::report_model_error(operation, location_of(location), outcome);
  return Value();
}

// `row` bound to the closure's parameter while its body runs; the earlier value of that
// name is put back afterwards.
bool eval_array_row_predicate(const std::string& name, const i_tarno_compiler::llr::Expression& predicate,
                              EvalContext& context, Value row) {
  // A closure nested in another may use the same parameter name, and both live in the one map of
  // local variables. The outer value is moved out here and its entry is overwritten right away, so
  // nothing reads the moved-from value.
  std::optional<Value> earlier;
  if (auto found = context.local_variables.find(name); found != context.local_variables.end()) {
    earlier = std::move(found->second);
  }
  context.local_variables.insert_or_assign(name, std::move(row));
  const Value result = eval_expression(predicate, context);
  // Without an earlier value the name is erased rather than left behind, so a later look-up of it
  // cannot find the last row.
  if (earlier) {
    context.local_variables.insert_or_assign(name, std::move(*earlier));
  } else {
    context.local_variables.erase(name);
  }
  const bool* flag = result.get_if<bool>();
  if (flag == nullptr) internal_error("the predicate of an array function is no bool: " + debug_string(result));
  return *flag;
}

// Walks the rows in order and stops at the first one that settles the answer. For rows 1, 5, 7 and
// the predicate `x > 4`, any gives true at row 1, all gives false at row 0, and find-index gives
// 1.
Value array_predicate(EvalContext& context, K kind, std::span<const i_tarno_compiler::llr::Expression> arguments) {
  if (arguments.size() < 2) internal_error("an array function without its closure");
  const Value array = eval_expression(arguments[0], context);
  const ModelValue* model = array.get_if<ModelValue>();
  if (model == nullptr) internal_error("First argument not an array: " + debug_string(arguments[0]));
  // The closure is taken from the syntax and never evaluated as a value; its body runs once for
  // each visited row through `eval_array_row_predicate`.
  const auto* closure = arguments[1].get_if<X::Closure>();
  if (closure == nullptr) {
    internal_error(kind == K::ArrayFindIndex ? "Array.find-index expects a closure as second argument"
                                             : "Array.any/all expects a closure as second argument");
  }
  // The count is read once, so rows that the predicate appends are not visited. Rows that
  // disappear meanwhile have no data and are skipped below, counting neither for nor against.
  const std::size_t count = model->row_count();
  // Tracked before the loop because the loop may return early: a change in a row that was not
  // reached can still matter later, and an empty array must be tracked as well.
  model->model_tracker().track_any_change();
  for (std::size_t row = 0; row < count; ++row) {
    std::optional<Value> data = model->row_data(row);
    if (!data) continue;
    const bool matches = eval_array_row_predicate(closure->arg_name, *closure->expression, context, std::move(*data));
    if (kind == K::ArrayAny && matches) return Value::boolean(true);
    if (kind == K::ArrayAll && !matches) return Value::boolean(false);
    if (kind == K::ArrayFindIndex && matches) return Value::number(static_cast<double>(row));
  }
  // Reached when no row settled the answer, which includes an empty array: find-index gives -1,
  // any gives false and all gives true.
  if (kind == K::ArrayFindIndex) return Value::number(-1);
  return Value::boolean(kind == K::ArrayAll);
}

// The arguments are the text, two values that are evaluated and dropped, the model of
// substitutions, the count and the plural text.
Value translate(EvalContext& context, std::span<const i_tarno_compiler::llr::Expression> arguments) {
  if (arguments.size() < 6) internal_error("Translate called with fewer than six arguments");
  const i_tarno_core::string::SharedString singular = string_of(eval_expression(arguments[0], context));
  eval_expression(arguments[1], context);
  eval_expression(arguments[2], context);
  const Value model = eval_expression(arguments[3], context);
  const ModelValue* rows = model.get_if<ModelValue>();
  // Without a model of substitutions the text is returned as it is, and the count and plural
  // expressions are not evaluated.
  if (rows == nullptr) return Value(singular);
  const std::int32_t count = detail::saturating_from_number<std::int32_t>(eval_expression(arguments[4], context).number_or(0));
  const i_tarno_core::string::SharedString plural = string_of(eval_expression(arguments[5], context));
  return translated_text(singular, *rows, count, plural);
}

// The result points into the argument's expression tree and is valid only as long as that tree. A
// non-null result also proves that the argument is a relative property reference, which lets
// callers use `std::get` on it without another test.
const i_tarno_compiler::llr::LocalMemberReference* relative_member(const i_tarno_compiler::llr::Expression& argument) {
  const auto* reference = argument.get_if<X::PropertyReference>();
  if (reference == nullptr) return nullptr;
  const auto* relative = std::get_if<i_tarno_compiler::llr::MemberReference::Relative>(&reference->reference.value);
  return relative != nullptr ? &relative->local_reference : nullptr;
}

// The live item an element reference names; none when the argument is none or the item
// is not there.
std::optional<i_tarno_core::item_tree::ItemRc> resolve_element(const EvalContext& context,
                                                               const i_tarno_compiler::llr::Expression& argument) {
  // The form is checked first, so the pointer dereferenced on the next line cannot be null. Inside
  // a global there is no current instance to start from, so nothing resolves there.
  if (!is_element_reference(argument) || !context.current_instance) return std::nullopt;
  return live_instances().resolve_item(*context.current_instance, argument.get_if<X::PropertyReference>()->reference);
}

// Serves both setting and clearing the focus; `focus` tells which. An item that does not resolve,
// or an instance without a window, leaves the focus alone.
Value set_focus_item(EvalContext& context, std::span<const i_tarno_compiler::llr::Expression> arguments, bool focus) {
  if (arguments.empty()) return Value();
  const auto item = resolve_element(context, arguments[0]);
  if (!item) return Value();
  if (auto adapter = live_instances().window_adapter(context)) {
    adapter->window().inner().set_focus_item(*item, focus, i_tarno_core::items::FocusReason::programmatic);
  }
  return Value();
}

// Takes the repeater, the list's element, the row and the scroll behavior. The first two are read
// as references and resolved before the last two are evaluated, and any mismatch ends in an
// internal error that prints all arguments.
Value listview_ensure_row_visible(EvalContext& context, std::span<const i_tarno_compiler::llr::Expression> arguments) {
  auto invalid = [&]() {
    std::string text = "invalid arguments to ListViewEnsureRowVisible";
    for (const i_tarno_compiler::llr::Expression& argument : arguments) text += " " + debug_string(argument);
    internal_error(text);
  };
  if (arguments.size() != 4) invalid();
  const auto* repeater = relative_member(arguments[0]);
  const auto* index = repeater != nullptr
                          ? std::get_if<i_tarno_compiler::llr::RepeatedElementIdx>(&repeater->reference.value)
                          : nullptr;
  if (index == nullptr || !is_element_reference(arguments[1])) invalid();
  const auto& relative = std::get<i_tarno_compiler::llr::MemberReference::Relative>(
      arguments[0].get_if<X::PropertyReference>()->reference.value);
  // The reference is relative: go up `parent_level` parents from the current instance, then down
  // the sub-component path. The instance reached there owns the repeater, and `index` is
  // meaningful only within it.
  auto owner = try_walk_to(context.current_instance, relative.parent_level, repeater->sub_component_path);
  const auto item = resolve_element(context, arguments[1]);
  if (!owner || !item) invalid();
  const std::int32_t row = detail::saturating_from_number<std::int32_t>(eval_expression(arguments[2], context).number_or(0));
  const auto behavior = scroll_behavior_of(eval_expression(arguments[3], context));
  if (!live_instances().listview_ensure_row_visible(*owner, index->value, row, behavior, *item)) invalid();
  return Value();
}

Value implicit_layout_info(EvalContext& context, i_tarno_compiler::BuiltinFunction function,
                           std::span<const i_tarno_compiler::llr::Expression> arguments) {
  if (arguments.empty()) internal_error("ImplicitLayoutInfo called without an argument");
  // Stays -1 when the call has no second argument or when that argument is no number.
  float constraint = -1;
  if (arguments.size() >= 2) {
    const Value value = eval_expression(arguments[1], context);
    if (const double* number = value.get_if<double>()) constraint = static_cast<float>(*number);
  }
  const auto orientation = function.orientation == i_tarno_compiler::Orientation::Vertical
                               ? i_tarno_core::items::Orientation::vertical
                               : i_tarno_core::items::Orientation::horizontal;
  std::optional<i_tarno_core::layout::LayoutInfo> info;
  if (const auto item = resolve_element(context, arguments[0])) {
    info = live_instances().implicit_layout_info(*item, orientation, constraint);
  }
  return layout_info_to_value(info.value_or(i_tarno_core::layout::LayoutInfo{}));
}

// Finds the timer's owner by the same walk as the list view builtin, but is lenient: a wrong
// argument count, a reference to something else or an owner that is gone does nothing.
Value restart_timer(EvalContext& context, std::span<const i_tarno_compiler::llr::Expression> arguments) {
  if (arguments.size() != 1) return Value();
  const auto* member = relative_member(arguments[0]);
  const auto* timer =
      member != nullptr ? std::get_if<i_tarno_compiler::llr::TimerIdx>(&member->reference.value) : nullptr;
  if (timer == nullptr) return Value();
  const auto& relative = std::get<i_tarno_compiler::llr::MemberReference::Relative>(
      arguments[0].get_if<X::PropertyReference>()->reference.value);
  if (auto owner = try_walk_to(context.current_instance, relative.parent_level, member->sub_component_path)) {
    live_instances().restart_timer(*owner, timer->value);
  }
  return Value();
}

// Collects the styled texts to interpolate, in row order, and parses the format with them. Rows
// without data or of another type are left out, so the rows styled, number, styled give two
// entries, not three.
Value parse_markdown(EvalContext& context, std::span<const i_tarno_compiler::llr::Expression> arguments) {
  if (arguments.empty()) internal_error("ParseMarkdown called without an argument");
  const i_tarno_core::string::SharedString format = string_of(eval_expression(arguments[0], context));
  std::vector<i_tarno_core::styled_text::StyledText> interpolated;
  if (arguments.size() >= 2) {
    const Value rows = eval_expression(arguments[1], context);
    if (const ModelValue* model = rows.get_if<ModelValue>()) {
      for (std::size_t row = 0; row < model->row_count(); ++row) {
        std::optional<Value> data = model->row_data(row);
        if (const auto* text = data ? data->get_if<i_tarno_core::styled_text::StyledText>() : nullptr) {
          interpolated.push_back(*text);
        }
      }
    }
  }
  return Value(i_tarno_core::styled_text::parse_markdown(format.as_str(), interpolated));
}

}  // namespace

// The arguments are handed over unevaluated, so a case that returns early also skips the side
// effects of the arguments it did not reach.
Value call_builtin_function(EvalContext& context, i_tarno_compiler::BuiltinFunction function,
                            std::span<const i_tarno_compiler::llr::Expression> arguments,
                            const i_tarno_compiler::OptionalBox<i_tarno_compiler::SourceLocation>& location) {
  switch (function.kind) {
    case K::GetWindowScaleFactor: {
      auto adapter = live_instances().window_adapter(context);
      return Value::number(adapter ? adapter->window().inner().scale_factor() : 1.0f);
    }
    case K::GetWindowDefaultFontSize:
      return Value::number(live_instances().window_default_font_size(context).value_or(12.0f));
    case K::SetFocusItem: return set_focus_item(context, arguments, true);
    case K::ClearFocusItem: return set_focus_item(context, arguments, false);
    case K::ListViewEnsureRowVisible: return listview_ensure_row_visible(context, arguments);
    case K::ShowPopupWindow:
    case K::ClosePopupWindow:
    case K::ShowPopupMenu:
    case K::ShowPopupMenuInternal:
    case K::SetupMenuBar:
    case K::SetupSystemTrayIcon: return live_instances().popup_builtin(context, function.kind, arguments);
    case K::ColorScheme: return Value::from(runtime_context(context).color_scheme(shown_tree(context)));
    // Needs both a window and the adapter's internal interface, which may be null; lacking either
    // means no native menu bar.
    case K::SupportsNativeMenuBar: {
      auto adapter = live_instances().window_adapter(context);
      auto* internal = adapter ? adapter->internal() : nullptr;
      return Value::boolean(internal != nullptr && internal->supports_native_menu_bar());
    }
    case K::TextInputFocused: {
      auto adapter = live_instances().window_adapter(context);
      return Value::boolean(adapter && adapter->window().inner().text_input_focused());
    }
    case K::SetTextInputFocused: {
      if (arguments.empty()) internal_error("SetTextInputFocused called without an argument");
      // Evaluated even when there is no window. A value that is no bool counts as false.
      const Value value = eval_expression(arguments[0], context);
      const bool* focused = value.get_if<bool>();
      if (auto adapter = live_instances().window_adapter(context)) {
        adapter->window().inner().set_text_input_focused(focused != nullptr && *focused);
      }
      return Value();
    }
    case K::ImplicitLayoutInfo: return implicit_layout_info(context, function, arguments);
    case K::RegisterCustomFontByPath: {
      if (arguments.empty()) internal_error("RegisterCustomFontByPath called without an argument");
      const Value path = eval_expression(arguments[0], context);
      if (const i_tarno_core::string::SharedString* text = path.get_if<i_tarno_core::string::SharedString>())
        live_instances().register_font_by_path(context, text->as_str());
      return Value();
    }
    case K::RestartTimer: return restart_timer(context, arguments);
    case K::ParseMarkdown: return parse_markdown(context, arguments);
    case K::AnimationTick: return animation_tick();
    case K::Debug: return debug(context, arguments, location);
    case K::ImageSize: {
      if (arguments.empty()) internal_error("ImageSize called without an argument");
      const Value image = eval_expression(arguments[0], context);
      const auto* loaded = image.get_if<i_tarno_core::graphics::Image>();
      // A value that is no image gives an empty value, not a size of 0 by 0.
      if (loaded == nullptr) return Value();
      const auto size = loaded->size();
      return Value(Struct{{"width", Value::number(size.width)}, {"height", Value::number(size.height)}});
    }
    case K::ArrayLength: return array_length(context, arguments);
    case K::ArrayPush:
    case K::ArrayRemove:
    case K::ArrayInsert: return modify_array(context, function.kind, arguments, location);
    case K::ArrayAny:
    case K::ArrayAll:
    case K::ArrayFindIndex: return array_predicate(context, function.kind, arguments);
    case K::DateNow: return Value(date_model(i_tarno_core::date_time::date_now()));
    // The literal's value is the first argument and passes through unchanged; further arguments
    // are not evaluated.
    case K::EditedString:
    case K::EditedNumber:
      if (arguments.empty()) internal_error("an edited literal without its value");
      return eval_expression(arguments[0], context);
    case K::ParseDate: {
      if (arguments.size() < 2) internal_error("ParseDate called with fewer than two arguments");
      const i_tarno_core::string::SharedString text = string_of(eval_expression(arguments[0], context));
      const i_tarno_core::string::SharedString format = string_of(eval_expression(arguments[1], context));
      return Value(parsed_date_model(text.as_str(), format.as_str()));
    }
    // These give an empty value and leave their arguments unevaluated.
    case K::RegisterCustomFontByMemory:
    case K::RegisterBitmapFont:
    case K::UpdateTimers:
    case K::StartTimer:
    case K::StopTimer:
    case K::MacosBringAllWindowsToFront: return Value();
    case K::Translate: return translate(context, arguments);
    default: break;
  }
  // The generic way: an element that does not resolve gives the return type's default.
  const auto signature = i_tarno_compiler::ty(function);
  // Both tests are needed: the argument must look like an element reference and the signature must
  // ask for one. Otherwise the argument is evaluated like any other value further down.
  if (!arguments.empty() && is_element_reference(arguments[0]) && !signature->args.empty() &&
      signature->args[0].is(i_tarno_compiler::TypeKind::ElementReference)) {
    const auto item = resolve_element(context, arguments[0]);
    // Returns before the remaining arguments are evaluated, so their side effects do not happen
    // for an element that is not there.
    if (!item) return default_value_for_type(signature->return_type);
    std::vector<Value> values;
    values.reserve(arguments.size() - 1);
    // The element was resolved to `item` and travels separately, so the values begin with the
    // second argument.
    for (const i_tarno_compiler::llr::Expression& argument : arguments.subspan(1))
      values.push_back(eval_expression(argument, context));
    const auto* runtime =
        i_tarno_compiler::runtime_function_takes_context(function) ? &runtime_context(context) : nullptr;
    std::optional<Value> result = call_item_builtin_function(function, runtime, *item, std::move(values));
    // An item of another class than the builtin's: as if it were not there.
    return result ? std::move(*result) : default_value_for_type(signature->return_type);
  }
  std::vector<Value> values;
  values.reserve(arguments.size());
  for (const i_tarno_compiler::llr::Expression& argument : arguments)
    values.push_back(eval_expression(argument, context));
  // The context is looked up only for functions that take one, because looking it up without any
  // context is an internal error.
  const auto* runtime =
      i_tarno_compiler::runtime_function_takes_context(function) ? &runtime_context(context) : nullptr;
  std::optional<Value> result = call_runtime_builtin_function(function, runtime, std::move(values));
  // An empty result means that the function is not known there, unlike a call that ran and
  // returned an empty value.
  if (!result) internal_error("builtin function " + i_tarno_compiler::to_string(function) + " is not evaluated yet");
  return std::move(*result);
}

}  // namespace tarno_interpreter::eval
