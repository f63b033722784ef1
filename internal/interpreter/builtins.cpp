#include "interpreter/builtins.h"

#include <string>
#include <utility>
#include <vector>

#include "core/builtins/date_time.h"
#include "core/builtins/translations.h"
#include "core/debug_log.h"
#include "core/graphics/image.h"
#include "core/model/model.h"
#include "interpreter/bindings.h"
#include "interpreter/runtime_builtins.h"

namespace tarno_interpreter::eval {

namespace {

namespace expression_tree = i_tarno_compiler::expression_tree;
namespace langtype = i_tarno_compiler::langtype;
using K = expression_tree::BuiltinFunctionKind;
using X = Expression;
using i_tarno_core::model::ModelError;
using i_tarno_core::model::ModelResult;

// The model's name in the message about a modification of no model.
constexpr std::string_view kEmptyModelName = "i_tarno_core::model::ModelRc<tarno_interpreter::api::Value>";

const i_tarno_core::context::TarnoContext& runtime_context(const EvalContext& context) {
  if (auto storage = context.globals.lock(); storage && storage->context) return *storage->context;
  const auto* current = i_tarno_core::context::current_context();
  if (current == nullptr) internal_error("a component is being evaluated, so there is a current context");
  return *current;
}

// The path text, line and column of the call, counted from 1.
std::optional<i_tarno_core::model::SourceLocation> location_of(
    const std::optional<i_tarno_compiler::diagnostics::SourceLocation>& location) {
  if (!location || !location->source_file) return std::nullopt;
  i_tarno_core::model::SourceLocation place;
  place.file = location->source_file->path().display();
  if (location->span.is_valid()) {
    const auto [line, column] =
        location->source_file->line_column(location->span.offset, i_tarno_compiler::diagnostics::ColumnUnit::Utf8);
    place.line = static_cast<std::uint32_t>(line);
    place.column = static_cast<std::uint32_t>(column);
  }
  return place;
}

SharedString string_of(const Value& value) {
  const SharedString* text = value.get_if<SharedString>();
  return text != nullptr ? *text : SharedString();
}

ModelValue date_model(const i_tarno_core::date_time::Date& date) {
  return i_tarno_core::model::VecModel<Value>::make(
      {Value::number(date.day), Value::number(date.month), Value::number(date.year)});
}

bool is_element_reference(const Expression& argument) {
  const auto* reference = argument.get_if<X::PropertyReference>();
  if (reference == nullptr) return false;
  const auto* relative = std::get_if<MemberReference::Relative>(&reference->reference.value);
  return relative != nullptr &&
         std::holds_alternative<i_tarno_compiler::llr::item_tree::LocalMemberIndex::Native>(
             relative->local_reference.reference.value);
}

Value debug(EvalContext& context, std::span<const Expression> arguments,
            const std::optional<i_tarno_compiler::diagnostics::SourceLocation>& location) {
  if (arguments.empty()) internal_error("Debug called without an argument");
  const Value message = eval_expression(arguments[0], context);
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

Value array_length(EvalContext& context, std::span<const Expression> arguments) {
  if (arguments.empty()) internal_error("ArrayLength called without an argument");
  const Value array = eval_expression(arguments[0], context);
  if (const ModelValue* model = array.get_if<ModelValue>()) {
    model->model_tracker().track_row_count_changes();
    return Value::number(static_cast<double>(model->row_count()));
  }
  if (const double* count = array.get_if<double>()) {
    return Value::number(*count > 0 ? static_cast<double>(detail::saturating_from_number<std::size_t>(*count)) : 0);
  }
  return Value::number(0);
}

Value modify_array(EvalContext& context, K kind, std::span<const Expression> arguments,
                   const std::optional<i_tarno_compiler::diagnostics::SourceLocation>& location) {
  const std::size_t expected = kind == K::ArrayInsert ? 3 : 2;
  const char* name = kind == K::ArrayPush ? "ArrayPush" : kind == K::ArrayRemove ? "ArrayRemove" : "ArrayInsert";
  if (arguments.size() != expected) internal_error(std::string("incorrect argument count to ") + name);
  const Value array = eval_expression(arguments[0], context);
  const ModelValue* model = array.get_if<ModelValue>();
  if (model == nullptr) internal_error("First argument not an array: " + debug_string(arguments[0]));
  ModelResult outcome;
  const char* operation = "push";
  if (kind == K::ArrayPush) {
    Value value = eval_expression(arguments[1], context);
    outcome = model->is_empty() ? tl::unexpected(ModelError::not_supported(std::string(kEmptyModelName)))
                                : model->push_row(std::move(value));
  } else {
    operation = kind == K::ArrayRemove ? "remove" : "insert";
    const Value index = eval_expression(arguments[1], context);
    const double* number = index.get_if<double>();
    if (number == nullptr) internal_error("Second argument not an integer: " + debug_string(arguments[1]));
    const auto row = detail::saturating_from_number<std::int64_t>(*number);
    Value value = kind == K::ArrayInsert ? eval_expression(arguments[2], context) : Value();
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
  runtime_context(context);
  i_tarno_core::model::report_model_error(operation, location_of(location), outcome);
  return Value();
}

// `row` bound to the closure's parameter while its body runs; the earlier value of that
// name is put back afterwards.
bool eval_array_row_predicate(const std::string& name, const Expression& predicate, EvalContext& context, Value row) {
  std::optional<Value> earlier;
  if (auto found = context.local_variables.find(name); found != context.local_variables.end()) {
    earlier = std::move(found->second);
  }
  context.local_variables.insert_or_assign(name, std::move(row));
  const Value result = eval_expression(predicate, context);
  if (earlier) {
    context.local_variables.insert_or_assign(name, std::move(*earlier));
  } else {
    context.local_variables.erase(name);
  }
  const bool* flag = result.get_if<bool>();
  if (flag == nullptr) internal_error("the predicate of an array function is no bool: " + debug_string(result));
  return *flag;
}

Value array_predicate(EvalContext& context, K kind, std::span<const Expression> arguments) {
  if (arguments.size() < 2) internal_error("an array function without its closure");
  const Value array = eval_expression(arguments[0], context);
  const ModelValue* model = array.get_if<ModelValue>();
  if (model == nullptr) internal_error("First argument not an array: " + debug_string(arguments[0]));
  const auto* closure = arguments[1].get_if<X::Closure>();
  if (closure == nullptr) {
    internal_error(kind == K::ArrayFindIndex ? "Array.find-index expects a closure as second argument"
                                             : "Array.any/all expects a closure as second argument");
  }
  const std::size_t count = model->row_count();
  model->model_tracker().track_any_change();
  for (std::size_t row = 0; row < count; ++row) {
    std::optional<Value> data = model->row_data(row);
    if (!data) continue;
    const bool matches = eval_array_row_predicate(closure->arg_name, *closure->expression, context, std::move(*data));
    if (kind == K::ArrayAny && matches) return Value::boolean(true);
    if (kind == K::ArrayAll && !matches) return Value::boolean(false);
    if (kind == K::ArrayFindIndex && matches) return Value::number(static_cast<double>(row));
  }
  if (kind == K::ArrayFindIndex) return Value::number(-1);
  return Value::boolean(kind == K::ArrayAll);
}

// Argument i is row i when it holds a string.
class ModelArguments final : public i_tarno_core::translations::FormatArguments {
 public:
  explicit ModelArguments(const ModelValue& model) : model_(model) {}
  std::optional<SharedString> argument(std::size_t index) const override {
    std::optional<Value> row = model_.row_data(index);
    if (!row) return std::nullopt;
    const SharedString* text = row->get_if<SharedString>();
    if (text == nullptr) return std::nullopt;
    return *text;
  }

 private:
  const ModelValue& model_;
};

Value translate(EvalContext& context, std::span<const Expression> arguments) {
  if (arguments.size() < 6) internal_error("Translate called with fewer than six arguments");
  const SharedString singular = string_of(eval_expression(arguments[0], context));
  eval_expression(arguments[1], context);
  eval_expression(arguments[2], context);
  const Value model = eval_expression(arguments[3], context);
  const ModelValue* rows = model.get_if<ModelValue>();
  if (rows == nullptr) return Value(singular);
  const std::int32_t count = detail::saturating_from_number<std::int32_t>(eval_expression(arguments[4], context).number_or(0));
  const SharedString plural = string_of(eval_expression(arguments[5], context));
  const SharedString& text = plural.as_str().empty() || count == 1 ? singular : plural;
  const ModelArguments format_arguments(*rows);
  const i_tarno_core::translations::FormatResult result{text.as_str(), {format_arguments, count}};
  return Value(result.to_shared_string());
}

}  // namespace

Value call_builtin_function(EvalContext& context, expression_tree::BuiltinFunction function,
                            std::span<const Expression> arguments,
                            const std::optional<i_tarno_compiler::diagnostics::SourceLocation>& location) {
  switch (function.kind) {
    case K::GetWindowScaleFactor: return Value::number(1);
    case K::GetWindowDefaultFontSize: return Value::number(12);
    case K::AnimationTick: return animation_tick();
    case K::Debug: return debug(context, arguments, location);
    case K::ImageSize: {
      if (arguments.empty()) internal_error("ImageSize called without an argument");
      const Value image = eval_expression(arguments[0], context);
      const auto* loaded = image.get_if<i_tarno_core::graphics::Image>();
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
    case K::ParseDate: {
      if (arguments.size() < 2) internal_error("ParseDate called with fewer than two arguments");
      const SharedString text = string_of(eval_expression(arguments[0], context));
      const SharedString format = string_of(eval_expression(arguments[1], context));
      if (auto date = i_tarno_core::date_time::parse_date(text.as_str(), format.as_str())) {
        return Value(date_model(*date));
      }
      return Value(i_tarno_core::model::VecModel<Value>::make({}));
    }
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
  const auto signature = expression_tree::ty(function);
  if (!arguments.empty() && is_element_reference(arguments[0]) && !signature->args.empty() &&
      signature->args[0].is(langtype::TypeKind::ElementReference)) {
    return default_value_for_type(signature->return_type);
  }
  std::vector<Value> values;
  values.reserve(arguments.size());
  for (const Expression& argument : arguments) values.push_back(eval_expression(argument, context));
  const auto* runtime = expression_tree::runtime_function_takes_context(function) ? &runtime_context(context) : nullptr;
  std::optional<Value> result = call_runtime_builtin_function(function, runtime, std::move(values));
  if (!result) internal_error("builtin function " + expression_tree::to_string(function) + " is not evaluated yet");
  return std::move(*result);
}

}  // namespace tarno_interpreter::eval
