// The evaluator walks the expression tree recursively, bounded by `kMaxNesting` levels in
// all (a followed reference carries the count on), so a long chain of operators in user
// text ends in Void rather than in a stack overflow. The operators, casts, minimum and
// maximum are the interpreter's own, so that the panel and the running design never
// disagree; but a Void operand, here a value not known, gives Void instead of the zero
// value the interpreter assumes: a shown value must be one the binding really has.
#include "lsp/preview/panels/eval.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "compiler/object_tree/element.h"
#include "core/builtins/date_time.h"
#include "core/graphics/brush.h"
#include "core/model/model.h"
#include "core/window/window.h"
#include "interpreter/default_values.h"
#include "interpreter/operators.h"
#include "interpreter/runtime_builtins.h"

namespace tarno_lsp::preview::eval {

namespace {

namespace graphics = i_tarno_core::graphics;
using i_tarno_compiler::BuiltinFunction;
using i_tarno_compiler::BuiltinFunctionKind;
using i_tarno_compiler::Expression;
using i_tarno_compiler::GradientStop;
using i_tarno_compiler::TypeKind;
using i_tarno_core::string::SharedString;
using tarno_interpreter::ModelValue;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using X = Expression;

// The first link of a new chain in front of `rest`.
Value eval_with_hint(const Expression& expression, EvalLocalContext& context, std::string_view name,
                     const FieldHint* rest) {
  // The chain lives on the stack and is valid only during this call, so nothing may keep the
  // pointer. For `a.b.c` the access to `c` puts its link first, then the access to `b` puts its
  // own in front, and `a` is evaluated with the chain b, c: the order in which the fields are
  // read.
  const FieldHint hint{name, rest};
  return eval_expression(expression, context, &hint);
}

// Evaluates the binding of the referenced property in a context of its own, so the caller's local
// variables are not visible there. The hint goes along, so a struct behind the reference is still
// worked out only for the field being read. A property without a binding gives Void; no default
// value is put in its place.
Value eval_property_reference(const X::PropertyReference& e, EvalLocalContext& context, const FieldHint* hint) {
  const auto element = e.reference.element();
  const auto& bindings = element->bindings;
  auto binding = bindings.find(e.reference.name());
  if (binding == bindings.end()) return Value();
  const std::size_t depth = context.depth + 1;
  // Bindings that refer to each other in a circle end here, since every reference followed adds
  // one to the depth.
  if (depth > kMaxReferenceDepth) return Value();
  // A `return` inside the referenced binding ends that binding, not the caller's.
  EvalLocalContext inner;
  inner.depth = depth;
  inner.window_adapter = context.window_adapter;
  inner.nesting = context.nesting;
  inner.steps = context.steps;
  Value value = eval_expression(binding->second.expression, inner, hint);
  // The steps taken inside count against the caller too; otherwise an expression with many
  // references would get a fresh allowance for each. The nesting needs no copying back, because
  // `eval_expression` restores it on return.
  context.steps = inner.steps;
  return value;
}

// With a hint the result is a partial struct holding at most the one field asked for, so a hint
// may be passed down only where the value will be read through that same chain. If no field
// matches, the struct is empty and `eval_field_access` turns that into Void.
Value eval_struct(const X::Struct& e, EvalLocalContext& context, const FieldHint* hint) {
  Struct result;
  if (hint == nullptr) {
    for (const auto& [name, field] : e.values) result.set_field(name, eval_expression(field, context));
    return Value(std::move(result));
  }
  // Only the field that is read is evaluated: the others may be costly or impossible.
  for (const auto& [name, field] : e.values) {
    if (!tarno_interpreter::same_name(name, hint->name)) continue;
    // The rest of the chain goes to the field's own expression, so a nested struct is narrowed in
    // the same way.
    result.set_field(name, eval_expression(field, context, hint->next));
    break;
  }
  return Value(std::move(result));
}

Value eval_field_access(const X::StructFieldAccess& e, EvalLocalContext& context, const FieldHint* hint) {
  // This access becomes the front link, ahead of the accesses that enclose it, so the base learns
  // which field will be taken from it before it is evaluated.
  Value base = eval_with_hint(*e.base, context, e.name, hint);
  const Struct* fields = base.get_if<Struct>();
  if (fields == nullptr) return Value();
  const Value* field = fields->get_field(e.name);
  return field != nullptr ? *field : Value();
}

// The operands are evaluated from left to right, and a Void on the left ends the work before the
// right is touched. So false & unknown is false, while unknown & false is Void.
Value eval_binary(const X::BinaryExpression& e, EvalLocalContext& context) {
  Value left = eval_expression(*e.lhs, context);
  if (left.is_void()) return Value();
  const char32_t op = e.op;
  // Short-circuited as the design does it: the right operand is not needed.
  if (const bool* flag = left.get_if<bool>(); flag != nullptr && ((op == U'&' && !*flag) || (op == U'|' && *flag))) {
    return left;
  }
  Value right = eval_expression(*e.rhs, context);
  if (right.is_void()) return Value();
  // An operator that gives no result for these operands also ends in Void.
  return tarno_interpreter::eval::unlogged_binary_op(op, std::move(left), std::move(right)).value_or(Value());
}

Value eval_unary(const X::UnaryOp& e, EvalLocalContext& context) {
  Value operand = eval_expression(*e.sub, context);
  if (operand.is_void()) return Value();
  return tarno_interpreter::eval::unlogged_unary_op(e.op, std::move(operand)).value_or(Value());
}

// The hint passes through to the operand, so a struct under the cast is narrowed like any other.
Value eval_cast(const X::Cast& e, EvalLocalContext& context, const FieldHint* hint) {
  Value value = eval_expression(*e.from, context, hint);
  char32_t separator = U'.';
  // Only a number turned into text needs the decimal separator, so the runtime context is looked
  // up for that case alone. Without a context the separator remains a full stop.
  if (e.to.is(TypeKind::String) && value.get_if<double>() != nullptr) {
    if (const auto* runtime = context.context()) separator = runtime->locale_decimal_separator();
  }
  return tarno_interpreter::eval::cast(std::move(value), e.to, separator);
}

// The value is that of the last statement, or Void for an empty block. The hint goes to every
// statement because any of them may contain the `return` that supplies the value.
Value eval_code_block(const X::CodeBlock& e, EvalLocalContext& context, const FieldHint* hint) {
  Value result;
  for (const Expression& statement : e.statements) {
    result = eval_expression(statement, context, hint);
    // Checked after each statement, so a `return` nested in a condition or an inner block also
    // ends this block and the ones around it.
    if (context.return_value) return *context.return_value;
  }
  return result;
}

Value eval_return(const X::ReturnStatement& e, EvalLocalContext& context, const FieldHint* hint) {
  Value value = e.value ? eval_expression(**e.value, context, hint) : Value();
  // The first `return` wins: if evaluating the value already ran into another one, that result is
  // kept. A bare `return` stores a Void, and the optional then has a value, which is what ends the
  // enclosing blocks.
  if (!context.return_value) context.return_value = std::move(value);
  return *context.return_value;
}

// Both operands are evaluated before the comparison, with no early exit for a Void one. When the
// comparison gives Void, a `return` met so far in this context supplies the value instead.
Value eval_min_max(const X::MinMax& e, EvalLocalContext& context) {
  Value left = eval_expression(*e.lhs, context);
  Value right = eval_expression(*e.rhs, context);
  Value result = tarno_interpreter::eval::min_max(e.op, left, right);
  if (!result.is_void()) return result;
  return context.return_value ? *context.return_value : Value();
}

// Anything that is not a number, Void included, reads as 0 here, so an angle, radius or centre
// that is not known does not make the whole gradient Void.
float eval_f32(const Expression& expression, EvalLocalContext& context) {
  return static_cast<float>(eval_expression(expression, context).number_or(0));
}

std::vector<graphics::GradientStop> eval_stops(const std::vector<GradientStop>& stops, EvalLocalContext& context) {
  std::vector<graphics::GradientStop> result;
  result.reserve(stops.size());
  for (const auto& [color, position] : stops) {
    // Evaluated in a statement of its own because C++ leaves the order of function arguments open.
    // Both evaluations change the context, so colour before position has to be fixed by hand.
    Value c = eval_expression(color, context);
    result.push_back(tarno_interpreter::eval::gradient_stop(c, eval_expression(position, context)));
  }
  return result;
}

Value eval_linear_gradient(const X::LinearGradient& e, EvalLocalContext& context) {
  const float angle = eval_f32(*e.angle, context);
  const auto stops = eval_stops(e.stops, context);
  return Value(graphics::Brush(graphics::LinearGradientBrush::make(angle, stops)));
}

// Builds a circle with or without a radius, or an ellipse with or without radii. Sizes and centre
// are set only when the source gives them; otherwise the brush keeps what `make` chose.
Value eval_radial_gradient(const X::RadialGradient& e, EvalLocalContext& context) {
  using Shape = i_tarno_compiler::RadialGradientShape<Expression>;
  const auto stops = eval_stops(e.stops, context);
  std::optional<std::pair<float, float>> center;
  if (e.center) {
    const float x = eval_f32(*e.center->first, context);
    center = std::pair{x, eval_f32(*e.center->second, context)};
  }
  graphics::RadialGradientBrush brush;
  if (const auto* circle = std::get_if<Shape::Circle>(&e.shape.value)) {
    // The first argument is the shape: 0 for the circle, 1 for the ellipse in the branches below.
    brush = graphics::RadialGradientBrush::make(0, stops);
    if (circle->radius) brush = brush.with_radius(eval_f32(**circle->radius, context));
  } else if (const auto& radii = std::get<Shape::Ellipse>(e.shape.value).radii) {
    brush = graphics::RadialGradientBrush::make(1, stops);
    const float x = eval_f32(*radii->first, context);
    brush = brush.with_radii(x, eval_f32(*radii->second, context));
  } else {
    brush = graphics::RadialGradientBrush::make(1, stops);
  }
  // Applied last, because each branch above assigns a new brush and would discard a centre set
  // earlier.
  if (center) brush = brush.with_center(center->first, center->second);
  return Value(graphics::Brush(std::move(brush)));
}

Value eval_conic_gradient(const X::ConicGradient& e, EvalLocalContext& context) {
  const float from_angle = eval_f32(*e.from_angle, context);
  const auto stops = eval_stops(e.stops, context);
  // Normalises the stops and turns them only by an angle above the float epsilon.
  auto brush = graphics::ConicGradientBrush::make(from_angle, stops);
  if (e.center) {
    const float x = eval_f32(*e.center->first, context);
    brush = brush.with_center(x, eval_f32(*e.center->second, context));
  }
  return Value(graphics::Brush(std::move(brush)));
}

Value eval_array(const X::Array& e, EvalLocalContext& context) {
  std::vector<Value> values;
  values.reserve(e.values.size());
  // An element that is not known stays in the list as Void instead of being dropped, so the
  // elements after it keep their indices.
  for (const Expression& value : e.values) values.push_back(eval_expression(value, context));
  return Value(tarno_interpreter::eval::model_from_vec(std::move(values)));
}

Value eval_call(const X::FunctionCall& e, EvalLocalContext& context) {
  const auto* builtin = std::get_if<i_tarno_compiler::Callable::Builtin>(&e.function.value);
  // Only builtins are worked out. A call to anything else gives Void, and its arguments are not
  // evaluated.
  if (builtin == nullptr) return Value();
  return handle_builtin_function(builtin->function, e.arguments, context);
}

// Picks the evaluation by node type at compile time. Child expressions must go through
// `eval_expression` and not come here directly, or they would escape the nesting and step limits.
// The hint is handed only to nodes whose value can be or contain the struct being read; operators,
// arrays and gradients evaluate their parts whole.
Value eval_node(const Expression& expression, EvalLocalContext& context, const FieldHint* hint) {
  return std::visit(
      [&](const auto& e) -> Value {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, X::StringLiteral>) {
          return Value::string(e.value);
        } else if constexpr (std::is_same_v<T, X::NumberLiteral>) {
          // The unit is not applied: 2s is 2, 50% is 50.
          return Value::number(e.value);
        } else if constexpr (std::is_same_v<T, X::BoolLiteral>) {
          return Value::boolean(e.value);
        } else if constexpr (std::is_same_v<T, X::PropertyReference>) {
          return eval_property_reference(e, context, hint);
        } else if constexpr (std::is_same_v<T, X::StoreLocalVariable>) {
          // Evaluated without a hint, since later reads of the variable may ask for any field. The
          // store itself has no value.
          context.local_variables[e.name] = eval_expression(*e.value, context);
          return Value();
        } else if constexpr (std::is_same_v<T, X::ReadLocalVariable>) {
          auto found = context.local_variables.find(e.name);
          // A variable read before it is stored gives Void.
          return found != context.local_variables.end() ? found->second : Value();
        } else if constexpr (std::is_same_v<T, X::StructFieldAccess>) {
          return eval_field_access(e, context, hint);
        } else if constexpr (std::is_same_v<T, X::Cast>) {
          return eval_cast(e, context, hint);
        } else if constexpr (std::is_same_v<T, X::CodeBlock>) {
          return eval_code_block(e, context, hint);
        } else if constexpr (std::is_same_v<T, X::FunctionCall>) {
          return eval_call(e, context);
        } else if constexpr (std::is_same_v<T, X::BinaryExpression>) {
          return eval_binary(e, context);
        } else if constexpr (std::is_same_v<T, X::UnaryOp>) {
          return eval_unary(e, context);
        } else if constexpr (std::is_same_v<T, X::Condition>) {
          Value condition = eval_expression(*e.condition, context);
          const bool* flag = condition.get_if<bool>();
          // A condition not known could take either branch in the design.
          if (flag == nullptr) return Value();
          // Only the branch taken is evaluated, and it inherits the hint because its value is the
          // value of the whole condition.
          return eval_expression(*flag ? *e.true_expr : *e.false_expr, context, hint);
        } else if constexpr (std::is_same_v<T, X::Array>) {
          return eval_array(e, context);
        } else if constexpr (std::is_same_v<T, X::Struct>) {
          return eval_struct(e, context, hint);
        } else if constexpr (std::is_same_v<T, X::EasingCurve>) {
          return tarno_interpreter::eval::easing_curve_value(e.curve);
        } else if constexpr (std::is_same_v<T, X::LinearGradient>) {
          return eval_linear_gradient(e, context);
        } else if constexpr (std::is_same_v<T, X::RadialGradient>) {
          return eval_radial_gradient(e, context);
        } else if constexpr (std::is_same_v<T, X::ConicGradient>) {
          return eval_conic_gradient(e, context);
        } else if constexpr (std::is_same_v<T, X::EnumerationValue>) {
          return Value::enumeration(e.value.enumeration->name, std::string(e.value.to_string()));
        } else if constexpr (std::is_same_v<T, X::ReturnStatement>) {
          return eval_return(e, context, hint);
        } else if constexpr (std::is_same_v<T, X::MinMax>) {
          return eval_min_max(e, context);
        } else {
          // Every node type not named above counts as not known.
          return Value();
        }
      },
      expression.value);
}

// Reads the text of a String value; any other value reads as the empty text.
SharedString text_of(const Value& value) {
  const SharedString* text = value.get_if<SharedString>();
  return text != nullptr ? *text : SharedString();
}

// A text, a count or an arguments array not known gives Void: each decides the text shown.
Value translate(std::span<const Expression> arguments, EvalLocalContext& context) {
  // The order is singular text, context, domain, arguments array, count, plural text. All six are
  // evaluated before any of their types is tested.
  if (arguments.size() != 6) return Value();
  Value singular = eval_expression(arguments[0], context);
  // The context and the domain choose a catalogue, and none is consulted here.
  (void)eval_expression(arguments[1], context);
  (void)eval_expression(arguments[2], context);
  Value array = eval_expression(arguments[3], context);
  Value count = eval_expression(arguments[4], context);
  Value plural = eval_expression(arguments[5], context);
  const SharedString* singular_text = singular.get_if<SharedString>();
  const ModelValue* model = array.get_if<ModelValue>();
  const double* number = count.get_if<double>();
  const SharedString* plural_text = plural.get_if<SharedString>();
  if (singular_text == nullptr || model == nullptr || number == nullptr || plural_text == nullptr) return Value();
  return tarno_interpreter::eval::translated_text(
      *singular_text, *model, tarno_interpreter::detail::saturating_from_number<std::int32_t>(*number), *plural_text);
}

// The pure builtins that need a live element, window, timer or font have no value here.
bool needs_something_live(BuiltinFunctionKind kind) {
  using K = BuiltinFunctionKind;
  // A kind missing from this list goes on to the interpreter's general builtin call, so a new pure
  // builtin that depends on a running element or window has to be added here.
  switch (kind) {
    case K::GetWindowScaleFactor:
    case K::GetWindowDefaultFontSize:
    case K::AnimationTick:
    case K::Debug:
    case K::ArrayAny:
    case K::ArrayAll:
    case K::ArrayFindIndex:
    case K::SupportsNativeMenuBar:
    case K::TextInputFocused:
    case K::ImplicitLayoutInfo:
    case K::ParseMarkdown: return true;
    default: return false;
  }
}

}  // namespace

// Prefers the context of the window being shown and falls back to the current one when there is no
// adapter or its window has no context. The result may be null, so callers test it.
const i_tarno_core::context::TarnoContext* EvalLocalContext::context() const {
  if (window_adapter) {
    if (const auto* own = window_adapter->window().inner().try_context()) return own;
  }
  return i_tarno_core::context::current_context();
}

// The entry point for every expression, and the place where both limits are kept. Nesting is the
// present depth and falls again on the way out; steps only grow, so a shallow expression with very
// many parts is stopped as well. Once the steps are used up, each further call returns Void at
// once and the evaluation soon unwinds.
Value eval_expression(const Expression& expression, EvalLocalContext& context, const FieldHint* hint) {
  if (context.nesting >= kMaxNesting) {
    spdlog::debug("A binding nests more than {} levels; the property view shows its text", kMaxNesting);
    return Value();
  }
  if (++context.steps > kMaxSteps) {
    // Later calls go past the limit too, so only the first one over it is logged.
    if (context.steps == kMaxSteps + 1)
      spdlog::debug("A binding takes more than {} steps to work out; the property view shows its text", kMaxSteps);
    return Value();
  }
  ++context.nesting;
  Value result = eval_node(expression, context, hint);
  // Paired with the increment above so that siblings start at the same level. The early returns
  // come before the increment and leave the count alone.
  --context.nesting;
  return result;
}

// Works in stages: impure functions are refused, the kinds with special handling are answered in
// the switch, those that need something live give Void, and the rest go to the interpreter's own
// implementation. A wrong number of arguments in a specially handled kind gives Void.
Value handle_builtin_function(BuiltinFunction function, std::span<const Expression> arguments,
                              EvalLocalContext& context) {
  using K = BuiltinFunctionKind;
  // A builtin with side effects has no value to show, and showing a value must not act:
  // neither the call nor its arguments are evaluated.
  if (!i_tarno_compiler::is_pure(function)) return Value();
  switch (function.kind) {
    case K::ImageSize: {
      if (arguments.size() != 1) return Value();
      Value image = eval_expression(arguments[0], context);
      const auto* payload = image.get_if<graphics::Image>();
      if (payload == nullptr) return Value();
      const auto size = payload->size();
      return Value(Struct{{"width", Value::number(size.width)}, {"height", Value::number(size.height)}});
    }
    case K::ArrayLength: {
      if (arguments.size() != 1) return Value();
      Value array = eval_expression(arguments[0], context);
      const ModelValue* model = array.get_if<ModelValue>();
      if (model == nullptr) return Value();
      return Value::number(model->is_empty() ? 0.0 : static_cast<double>(model->row_count()));
    }
    case K::ColorScheme: {
      if (!context.window_adapter) return Value();
      auto& window = context.window_adapter->window().inner();
      // Asks this window alone, without the fallback of `EvalLocalContext::context`, because the
      // scheme is looked up for the component the window holds.
      const auto* runtime = window.try_context();
      if (runtime == nullptr) return Value();
      return Value::from(runtime->color_scheme(window.try_component()));
    }
    case K::DateNow: return Value(tarno_interpreter::eval::date_model(i_tarno_core::date_time::date_now()));
    case K::EditedString:
    case K::EditedNumber:
      if (arguments.size() != 1) return Value();
      // The argument is the value shown, passed on unchanged.
      return eval_expression(arguments[0], context);
    case K::ParseDate: {
      if (arguments.size() != 2) return Value();
      // A text or format that is not known is parsed as an empty text here; it does not give Void
      // as it does in `translate`.
      const SharedString text = text_of(eval_expression(arguments[0], context));
      const SharedString format = text_of(eval_expression(arguments[1], context));
      return Value(tarno_interpreter::eval::parsed_date_model(std::string_view(text), std::string_view(format)));
    }
    case K::Translate: return translate(arguments, context);
    default: break;
  }
  if (needs_something_live(function.kind)) return Value();
  // Stays null for functions that take no context, and may be null for the others when none is
  // found.
  const i_tarno_core::context::TarnoContext* runtime =
      i_tarno_compiler::runtime_function_takes_context(function) ? context.context() : nullptr;
  std::vector<Value> values;
  values.reserve(arguments.size());
  // Void arguments are passed on as they are, so the count and order match the call; the called
  // builtin decides what they mean.
  for (const Expression& argument : arguments) values.push_back(eval_expression(argument, context));
  std::optional<Value> result =
      tarno_interpreter::eval::call_runtime_builtin_function(function, runtime, std::move(values));
  return result ? std::move(*result) : Value();
}

}  // namespace tarno_lsp::preview::eval
