// The lowering of each builtin macro.
#include "compiler/builtin_macros/builtin_macros.h"
#include "compiler/object_tree/component.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace i_tarno_compiler {

namespace {

// Turns the call of a builtin macro, given as argument expressions with their syntax nodes, into
// an ordinary expression tree. `lower_macro` picks the helper for the macro and binds the
// diagnostics, the name counters and the call location in a `Lowering`, through which the helpers
// convert arguments and report errors. Helpers read the argument types they need before moving the
// expressions into the new tree. Problems are pushed to the diagnostics and an expression still
// comes back, either `Invalid` or one with default values in the bad places. `min_max_expression`
// and `to_debug_string` are building blocks shared by several macros, and the latter recurses
// through struct fields.
Type float_type() { return Type::simple(TypeKind::Float32); }

Expression number(double value, Unit unit = Unit::None) { return Expression::NumberLiteral{value, unit}; }

Expression binary(Expression lhs, Expression rhs, char32_t op) {
  return Expression::BinaryExpression{std::move(lhs), std::move(rhs), op, std::nullopt};
}

Expression cast(Expression from, Type to) { return Expression::Cast{std::move(from), std::move(to)}; }

// Builds the call node for a run-time builtin. `location` is that of the macro call, so the
// lowered call still points at the source the user wrote.
Expression builtin_call(BuiltinFunctionKind kind, std::vector<Expression> arguments, const SourceLocation& location) {
  return Expression::FunctionCall{Callable{Callable::Builtin{BuiltinFunction(kind)}}, std::move(arguments), location};
}

// Where a problem with one argument is shown: its syntax, or nowhere.
SourceLocation argument_location(const MacroArgument& argument) {
  if (!argument.node) return {};
  return argument.node->to_source_location();
}

// Narrows an optional node-or-token to a node for `maybe_convert_to`. An absent argument syntax
// and a bare token both end up as `nullopt`.
std::optional<SyntaxNode> syntax_node(const std::optional<NodeOrToken>& node) {
  if (!node || !node->as_node()) return std::nullopt;
  return *node->as_node();
}

// The conversions every macro needs, bound to the diagnostics and counters
// of one lowering.
struct Lowering {
  // The members are references, so a `Lowering` must not outlive the call that created it.
  const SourceLocation& location;
  BuildDiagnostics& diag;
  SymbolCounters& counters;

  // Consumes the argument: its expression is moved into the conversion, while its node only tells
  // where a failed conversion is reported.
  Expression convert(MacroArgument argument, const Type& target) {
    return std::move(argument.expression).maybe_convert_to(target, syntax_node(argument.node), diag, counters);
  }
  Expression convert(Expression expression, const std::optional<NodeOrToken>& node, const Type& target) {
    return std::move(expression).maybe_convert_to(target, syntax_node(node), diag, counters);
  }
  // Reports at the location of the whole macro call and hands back `Invalid`, so a helper can stop
  // with a single `return l.error(...)`.
  Expression error(std::string message) {
    diag.push_error_with_span(std::move(message), location);
    return Expression::Invalid{};
  }
};

// Only the first problem of a call is worth reporting: the others follow
// from it more often than not.
struct PendingError {
  std::optional<std::pair<std::string, SourceLocation>> first;

  // Later messages are dropped once one is held, so the order of the `set` calls decides which
  // problem the user sees.
  void set(std::string message, SourceLocation location) {
    if (!first) first.emplace(std::move(message), std::move(location));
  }
  // Moves the held message out, so call it once, after the last `set`. It does nothing when no
  // problem was recorded.
  void report(BuildDiagnostics& diag) {
    if (first) diag.push_error_with_span(std::move(first->first), std::move(first->second));
  }
};

// Lowers to max(minimum, min(value, maximum)). The minimum is applied last, so it wins when the
// bounds are crossed: for value 5, minimum 10 and maximum 3, the inner step gives 3 and the outer
// one 10.
Expression clamp_macro(Lowering& l, std::vector<MacroArgument> arguments) {
  if (arguments.size() != 3)
    return l.error("`clamp` needs three values: the `value` to clamp, the `minimum` and the `maximum`");
  // The value alone sets the type, and both bounds are converted to it. It is copied here because
  // the value's expression is moved away below.
  const Type type = arguments[0].expression.ty();
  if (!type.as_unit_product()) {
    l.diag.push_error_with_span("Invalid argument type", argument_location(arguments[0]));
    return Expression::Invalid{};
  }
  Expression minimum = l.convert(std::move(arguments[1]), type);
  Expression maximum = l.convert(std::move(arguments[2]), type);
  Expression inner = min_max_expression(std::move(arguments[0].expression), std::move(maximum), MinMaxOp::Min);
  return min_max_expression(std::move(minimum), std::move(inner), MinMaxOp::Max);
}

// Picks one type for both operands, in this order: a unit on either side, then a unit product on
// either side, then int if both are ints, and float for the rest. An int with a float therefore
// stays float, and a plain number next to a duration is converted to the duration type.
Expression mod_macro(Lowering& l, std::vector<MacroArgument> arguments) {
  if (arguments.size() != 2) return l.error("Needs 2 arguments");
  const Type a = arguments[0].expression.ty();
  const Type b = arguments[1].expression.ty();
  Type type = float_type();
  if (a.is_unit())
    type = a;
  else if (b.is_unit())
    type = b;
  else if (a.is(TypeKind::UnitProduct))
    type = a;
  else if (b.is(TypeKind::UnitProduct))
    type = b;
  else if (a.is(TypeKind::Int32) && b.is(TypeKind::Int32))
    type = Type::simple(TypeKind::Int32);
  // Floats need no casts around the call, so they take this short path.
  if (type.is(TypeKind::Float32)) {
    std::vector<Expression> operands;
    operands.push_back(l.convert(std::move(arguments[0]), type));
    operands.push_back(l.convert(std::move(arguments[1]), type));
    return builtin_call(BuiltinFunctionKind::Mod, std::move(operands), l.location);
  }
  // The run-time function works on floats: the operands go there and the
  // result comes back in their common unit.
  std::vector<Expression> operands;
  // First the conversion to the common type, then the cast to float. Casting straight away would
  // strip the units before the two operands had been brought to the same one.
  operands.push_back(cast(l.convert(std::move(arguments[0]), type), float_type()));
  operands.push_back(cast(l.convert(std::move(arguments[1]), type), float_type()));
  return cast(builtin_call(BuiltinFunctionKind::Mod, std::move(operands), l.location), type);
}

// A value with a unit is cast to float for the call and the result is cast back, so the absolute
// value of a length is again a length. Other arguments, ints included, are converted to float and
// the result is not cast back.
Expression abs_macro(Lowering& l, std::vector<MacroArgument> arguments) {
  if (arguments.size() != 1) return l.error("Needs 1 argument");
  const Type argument_type = arguments[0].expression.ty();
  if (!argument_type.is_unit() && !argument_type.is(TypeKind::UnitProduct)) {
    std::vector<Expression> operand;
    operand.push_back(l.convert(std::move(arguments[0]), float_type()));
    return builtin_call(BuiltinFunctionKind::Abs, std::move(operand), l.location);
  }
  // The cast here needs no conversion first, as there is only one operand and its own type is the
  // target of the cast back.
  std::vector<Expression> operand;
  operand.push_back(cast(std::move(arguments[0].expression), float_type()));
  return cast(builtin_call(BuiltinFunctionKind::Abs, std::move(operand), l.location), argument_type);
}

// Becomes the condition `value < 0 ? -1 : 1`. The comparison is strict, so zero gives 1.
Expression sign_macro(Lowering& l, std::vector<MacroArgument> arguments) {
  if (arguments.empty()) return l.error("Expected one argument");
  // Extra arguments are an error, but lowering goes on with the first one, so its own conversion
  // problems are still reported.
  if (arguments.size() > 1) l.diag.push_error_with_span("Expected only one argument", l.location);
  Expression value = l.convert(std::move(arguments[0]), float_type());
  return Expression::Condition{binary(std::move(value), number(0), U'<'), number(-1), number(1), std::nullopt};
}

// A unit-less number literal, possibly negated.
std::optional<double> literal_number(const Expression& expression, bool accept_plus) {
  // Points into the caller's expression and copies nothing. At most one sign is stepped over:
  // `-0.5` gives -0.5, while a doubly negated literal leaves another unary operation here and
  // yields `nullopt`.
  const Expression* e = &expression;
  double sign = 1;
  if (const auto* unary = e->as<Expression::UnaryOp>()) {
    if (unary->op == U'-')
      sign = -1;
    else if (!(accept_plus && unary->op == U'+'))
      return std::nullopt;
    e = unary->sub.get();
  }
  const auto* literal = e->as<Expression::NumberLiteral>();
  if (!literal || literal->unit != Unit::None) return std::nullopt;
  return sign * literal->value;
}

// Returns a curve even after an error. Control points that are missing or not literals keep the 0
// they were initialised with.
Expression cubic_bezier_macro(Lowering& l, std::vector<MacroArgument> arguments) {
  PendingError pending;
  std::array<float, 4> points{};
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The loop runs over the four points rather than the arguments. With two arguments, the third
    // round records the error, the fourth adds nothing, and the last two points stay 0.
    if (i >= arguments.size()) {
      pending.set("Not enough arguments", l.location);
      continue;
    }
    // The values must be known while compiling because the curve stores plain floats, not
    // expressions. A leading plus is refused here, unlike in the spring macro.
    if (auto value = literal_number(arguments[i].expression, false)) {
      points[i] = static_cast<float>(*value);
      continue;
    }
    pending.set("Arguments to cubic bezier curve must be number literal", argument_location(arguments[i]));
  }
  // Checked after the loop, so a non-literal among the first four arguments takes precedence over
  // the surplus one.
  if (arguments.size() > points.size())
    pending.set("Too many argument for bezier curve", argument_location(arguments[points.size()]));
  pending.report(l.diag);
  return Expression::EasingCurve{{EasingCurve::CubicBezier{points}}};
}

Expression spring_macro(Lowering& l, std::vector<MacroArgument> arguments) {
  using Spring = EasingCurve::Spring;
  std::optional<double> value;
  // `value` is set only when there is exactly one argument, which is what makes reading
  // `arguments[0]` further down valid.
  if (arguments.size() == 1) value = literal_number(arguments[0].expression, true);
  if (!value) {
    l.diag.push_error_with_span("The spring curve needs a single number literal argument", l.location);
    return Expression::EasingCurve{{Spring{0}}};
  }
  // Narrowed to float before the range check, so the check sees the value that is stored:
  // 1.00000001 rounds to 1 and passes.
  float bounce = static_cast<float>(*value);
  // Written so that a NaN fails too.
  if (!(bounce >= -1 && bounce <= 1)) {
    // An argument without syntax falls back to the location of the call, so the error still has a
    // place to point at.
    SourceLocation at = arguments[0].node ? arguments[0].node->to_source_location() : l.location;
    l.diag.push_error_with_span("The bounce argument to spring curve must be between -1 and 1", std::move(at));
    bounce = 0;
  }
  return Expression::EasingCurve{{Spring{bounce}}};
}

// Brings the arguments to the plain numbers the run-time colour functions take. Which units get
// special treatment depends on both the macro and the position; whatever is left goes through the
// ordinary conversion to float.
Expression color_macro(Lowering& l, BuiltinMacroFunction macro, std::vector<MacroArgument> arguments) {
  if (arguments.size() != 3 && arguments.size() != 4)
    return l.error(fmt::format("This function needs 3 or 4 arguments, but {} were provided", arguments.size()));
  std::vector<Expression> prepared;
  prepared.reserve(4);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Type type = arguments[i].expression.ty();
    const bool percent = type.is(TypeKind::Percent);
    const bool angle = type.is(TypeKind::Angle);
    // Limited to the first three channels. A percentage given as alpha takes the plain float
    // conversion and is not scaled to 255.
    if (macro == BuiltinMacroFunction::Rgb && i < 3 && percent) {
      prepared.push_back(binary(l.convert(std::move(arguments[i]), float_type()), number(255), U'*'));
    } else if ((macro == BuiltinMacroFunction::Hsv && i == 0 && angle) ||
               (macro == BuiltinMacroFunction::Oklch && i == 2 && angle)) {
      // Dividing by one degree removes the unit: 120deg / 1deg is the plain number 120. A hue
      // given without a unit takes the last branch instead.
      prepared.push_back(binary(std::move(arguments[i].expression), number(1, Unit::Deg), U'/'));
    } else if (macro == BuiltinMacroFunction::Oklch && i == 1 && percent) {
      // The percentage goes in without the float conversion the Rgb branch makes, so the factor
      // applies to the percent number itself: 100 * 0.004 is 0.4.
      prepared.push_back(binary(std::move(arguments[i].expression), number(0.004), U'*'));
    } else {
      prepared.push_back(l.convert(std::move(arguments[i]), float_type()));
    }
  }
  // Alpha is optional and defaults to 1, fully opaque, so the run-time function gets four
  // arguments either way.
  if (prepared.size() == 3) prepared.push_back(number(1));
  BuiltinFunctionKind kind = BuiltinFunctionKind::Rgb;
  if (macro == BuiltinMacroFunction::Hsv) kind = BuiltinFunctionKind::Hsv;
  if (macro == BuiltinMacroFunction::Oklch) kind = BuiltinFunctionKind::Oklch;
  return builtin_call(kind, std::move(prepared), l.location);
}

// Joins the texts of the arguments with single spaces into one string. Three arguments nest as (a
// + (" " + b)) + (" " + c), so there is no space at either end.
Expression debug_macro(Lowering& l, std::vector<MacroArgument> arguments) {
  std::optional<Expression> joined;
  for (auto& argument : arguments) {
    Expression text = to_debug_string(std::move(argument.expression), argument.node, l.diag, l.counters);
    if (!joined) {
      joined = std::move(text);
      continue;
    }
    joined = binary(std::move(*joined), binary(Expression::StringLiteral{" "}, std::move(text), U'+'), U'+');
  }
  std::vector<Expression> argument;
  // Without arguments nothing was joined, and the run-time function still needs one string, so it
  // gets the default value of the string type.
  argument.push_back(joined ? std::move(*joined) : Expression::default_value_for_type(Type::simple(TypeKind::String)));
  return builtin_call(BuiltinFunctionKind::Debug, std::move(argument), l.location);
}

// The receiver does not count in the messages of method macros.
Expression method_arity_error(Lowering& l, std::size_t expected, std::size_t given) {
  // The zero check keeps the unsigned subtraction from wrapping round. An insert called with the
  // array and one value has `given` 2 and is reported as needing 2 arguments with 1 provided.
  const std::size_t provided = given == 0 ? 0 : given - 1;
  if (expected == 1) return l.error(fmt::format("This method needs 1 argument, but {} were provided", provided));
  return l.error(fmt::format("This method needs {} arguments, but {} were provided", expected, provided));
}

// The array is argument 0 in `arguments`, so the expected counts include it. Push, remove and
// insert map straight to one run-time call, while index-of leaves the switch and is built from a
// closure below.
Expression array_macro(Lowering& l, BuiltinMacroFunction macro, std::vector<MacroArgument> arguments) {
  const std::size_t expected = macro == BuiltinMacroFunction::ArrayInsert ? 3 : 2;
  if (arguments.size() != expected) return method_arity_error(l, expected - 1, arguments.size());
  const Type array_type = arguments[0].expression.ty();
  // A receiver that is not an array has no element type to ask for, so `invalid` becomes the
  // conversion target for the value.
  const Type element = array_type.is(TypeKind::Array) ? array_type.element_type() : Type::invalid();
  const Type integer = Type::simple(TypeKind::Int32);
  std::vector<Expression> call;
  call.push_back(std::move(arguments[0].expression));
  switch (macro) {
    case BuiltinMacroFunction::ArrayPush:
      call.push_back(l.convert(std::move(arguments[1]), element));
      return builtin_call(BuiltinFunctionKind::ArrayPush, std::move(call), l.location);
    case BuiltinMacroFunction::ArrayRemove:
      call.push_back(l.convert(std::move(arguments[1]), integer));
      return builtin_call(BuiltinFunctionKind::ArrayRemove, std::move(call), l.location);
    case BuiltinMacroFunction::ArrayInsert:
      call.push_back(l.convert(std::move(arguments[1]), integer));
      call.push_back(l.convert(std::move(arguments[2]), element));
      return builtin_call(BuiltinFunctionKind::ArrayInsert, std::move(call), l.location);
    default: break;
  }
  // Index-of becomes a block that stores the searched value in a local and then calls
  // `ArrayFindIndex` with a closure comparing an element to that local. Generated names keep the
  // two locals apart from those of other lowered calls.
  std::string value_name = l.counters.generate_name("index_of_value_");
  std::string element_name = l.counters.generate_name("index_of_element_");
  Expression compare = binary(Expression::ReadLocalVariable{element_name, element},
                              Expression::ReadLocalVariable{value_name, element}, U'=');
  // The array is already in `call`, so the closure becomes the second argument.
  call.push_back(Expression::Closure{element_name, std::move(compare)});
  std::vector<Expression> statements;
  // The store must come before the search, because the closure reads this local. It also means the
  // value is computed once, not again for each element compared.
  statements.push_back(Expression::StoreLocalVariable{value_name, l.convert(std::move(arguments[1]), element)});
  statements.push_back(builtin_call(BuiltinFunctionKind::ArrayFindIndex, std::move(call), l.location));
  return Expression::CodeBlock{std::move(statements)};
}

// Like the cubic bezier macro, this returns a cursor even after an error: a part that is missing
// or has the wrong type stays `Invalid`, and only the first problem is reported.
Expression custom_cursor_macro(Lowering& l, std::vector<MacroArgument> arguments) {
  PendingError pending;
  std::array<Expression, 3> parts{Expression::Invalid{}, Expression::Invalid{}, Expression::Invalid{}};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i >= arguments.size()) {
      pending.set("Not enough arguments", l.location);
      continue;
    }
    const Type type = arguments[i].expression.ty();
    if (i == 0 && !type.is(TypeKind::Image)) {
      pending.set("The first argument to custom cursor must be image", l.location);
      continue;
    }
    // Anything convertible to an integer is accepted for the two coordinates, not just the integer
    // type itself.
    if (i > 0 && !type.can_convert(Type::simple(TypeKind::Int32))) {
      pending.set("The last two arguments to custom cursor must be an integer", l.location);
      continue;
    }
    parts[i] = std::move(arguments[i].expression);
  }
  if (arguments.size() > parts.size())
    pending.set("Too many arguments for custom cursor", argument_location(arguments[parts.size()]));
  pending.report(l.diag);
  using Inner = MouseCursorInner<Expression>;
  return Expression::MouseCursor{
      Inner{Inner::CustomMouseCursor{std::move(parts[0]), std::move(parts[1]), std::move(parts[2])}}};
}

// Builds text such as `{ x: 1, y: 2 }`, with the fields in the order of the struct record. Nested
// structs work because each field goes back through `to_debug_string`.
Expression debug_string_of_struct(Expression expression, const Type& type, const std::optional<NodeOrToken>& node,
                                  BuildDiagnostics& diag, SymbolCounters& counters) {
  const auto& fields = type.struct_record().fields;
  // Returning early also guarantees that `text` holds something after the loop, where it is
  // dereferenced.
  if (fields.empty()) return Expression::StringLiteral{"{}"};
  // The struct is kept in a local because each field reads it. Repeating the expression in each
  // access would evaluate it once per field.
  std::string local = counters.generate_name("debug_struct");
  std::optional<Expression> text;
  for (const auto& [field, field_type] : fields) {
    // `text` is still empty for the first field, which therefore gets the opening brace; later
    // ones get the comma.
    Expression label = Expression::StringLiteral{(text ? ", " : "{ ") + field + ": "};
    Expression access = Expression::StructFieldAccess{Expression::ReadLocalVariable{local, type}, field};
    Expression value = to_debug_string(std::move(access), node, diag, counters);
    Expression piece = binary(std::move(label), std::move(value), U'+');
    text = text ? binary(std::move(*text), std::move(piece), U'+') : std::move(piece);
  }
  std::vector<Expression> statements;
  // Moved only after the loop, which is fine because the loop refers to the struct by the local's
  // name and type. The store has to be the first statement, before the text that reads it.
  statements.push_back(Expression::StoreLocalVariable{local, std::move(expression)});
  statements.push_back(binary(std::move(*text), Expression::StringLiteral{" }"}, U'+'));
  return Expression::CodeBlock{std::move(statements)};
}

}  // namespace

// Expects operands that already agree in type; a float mixed with an int gives float. For any
// other mix the node gets the `invalid` type and nothing is reported here, so callers convert or
// check first.
Expression min_max_expression(Expression lhs, Expression rhs, MinMaxOp op) {
  const Type a = lhs.ty();
  const Type b = rhs.ty();
  Type type = Type::invalid();
  if (a == b)
    type = a;
  else if ((a.is(TypeKind::Float32) && b.is(TypeKind::Int32)) || (a.is(TypeKind::Int32) && b.is(TypeKind::Float32)))
    type = float_type();
  return Expression::MinMax{std::move(type), op, std::move(lhs), std::move(rhs)};
}

// Folds from the left: three arguments a, b, c become min(min(a, b), c). A single argument comes
// back as just its converted self, with no min or max node around it.
Expression min_max_macro(const SourceLocation& location, MinMaxOp op, std::vector<MacroArgument> arguments,
                         BuildDiagnostics& diag, SymbolCounters& counters) {
  Lowering l{location, diag, counters};
  if (arguments.empty()) return l.error("Needs at least one argument");
  std::vector<Type> types;
  types.reserve(arguments.size());
  for (const auto& argument : arguments) types.push_back(argument.expression.ty());
  // The common type is found over the whole list before anything is converted, so the result type
  // does not depend on which argument comes first in the fold.
  const Type type = Expression::common_target_type_for_type_list(types);
  if (!type.as_unit_product()) return l.error("Invalid argument type");
  std::optional<Expression> result;
  for (auto& argument : arguments) {
    Expression converted = l.convert(std::move(argument), type);
    result = result ? min_max_expression(std::move(*result), std::move(converted), op) : std::move(converted);
  }
  // Holds a value because the empty argument list was turned away above.
  return std::move(*result);
}

// Chooses the text form by type. `node` is used only to place errors, and fields of a struct share
// the node of the struct argument.
Expression to_debug_string(Expression expression, const std::optional<NodeOrToken>& node, BuildDiagnostics& diag,
                           SymbolCounters& counters) {
  const Type type = expression.ty();
  const Type string = Type::simple(TypeKind::String);
  auto convert = [&](Expression e) { return std::move(e).maybe_convert_to(string, syntax_node(node), diag, counters); };
  switch (type.kind()) {
    // Passes the invalid expression on without adding another message.
    case TypeKind::Invalid: return Expression::Invalid{};
    case TypeKind::Float32:
    case TypeKind::Int32: return convert(std::move(expression));
    case TypeKind::String: return expression;
    case TypeKind::Bool:
      return Expression::Condition{std::move(expression), Expression::StringLiteral{"true"},
                                   Expression::StringLiteral{"false"}, std::nullopt};
    case TypeKind::Duration:
    case TypeKind::PhysicalLength:
    case TypeKind::LogicalLength:
    case TypeKind::Rem:
    case TypeKind::Angle:
    case TypeKind::Percent:
    case TypeKind::UnitProduct: {
      // The number and its unit are written separately: the cast drops the unit, the bare float
      // becomes text, and the unit name is appended. A value of 12 whose unit prints as `px` gives
      // "12" + "px".
      std::string unit = Type::unit_product(*type.as_unit_product()).to_string();
      return binary(convert(cast(std::move(expression), float_type())), Expression::StringLiteral{std::move(unit)},
                    U'+');
    }
    case TypeKind::Enumeration:
    case TypeKind::Keys: return cast(std::move(expression), string);
    case TypeKind::Struct: return debug_string_of_struct(std::move(expression), type, node, diag, counters);
    case TypeKind::Color:
    case TypeKind::Image:
    case TypeKind::Easing:
    case TypeKind::Brush:
    case TypeKind::Array:
    case TypeKind::DataTransfer:
    case TypeKind::StyledText:
    // These types compile to a fixed placeholder text and raise no error. The expression itself is
    // dropped, so it is not evaluated.
    case TypeKind::MouseCursor: return Expression::StringLiteral{"<debug-of-this-type-not-yet-implemented>"};
    case TypeKind::Void:
    case TypeKind::InferredProperty:
    case TypeKind::InferredCallback:
    case TypeKind::Callback:
    case TypeKind::Function:
    case TypeKind::ComponentFactory:
    case TypeKind::Model:
    case TypeKind::PathData:
    case TypeKind::ElementReference:
    case TypeKind::ArrayOfCoord:
    case TypeKind::ArrayOfU16:
    case TypeKind::Closure: break;
  }
  // Reached only by the kinds that `break` out of the switch. With no node, the error carries an
  // empty location.
  diag.push_error_with_span("Cannot debug this expression", node ? node->to_source_location() : SourceLocation{});
  return Expression::Invalid{};
}

// Entry point for lowering: takes ownership of the arguments and passes them to one helper.
// Checking their number is left to the helper, since the rules differ from macro to macro.
Expression lower_macro(BuiltinMacroFunction macro, std::vector<MacroArgument> arguments, const SourceLocation& location,
                       BuildDiagnostics& diag, SymbolCounters& counters) {
  Lowering l{location, diag, counters};
  switch (macro) {
    // `min_max_macro` takes the location, diagnostics and counters one by one and makes its own
    // `Lowering`, so it can be called without the type private to this source file.
    case BuiltinMacroFunction::Min: return min_max_macro(location, MinMaxOp::Min, std::move(arguments), diag, counters);
    case BuiltinMacroFunction::Max: return min_max_macro(location, MinMaxOp::Max, std::move(arguments), diag, counters);
    case BuiltinMacroFunction::Clamp: return clamp_macro(l, std::move(arguments));
    case BuiltinMacroFunction::Mod: return mod_macro(l, std::move(arguments));
    case BuiltinMacroFunction::Abs: return abs_macro(l, std::move(arguments));
    case BuiltinMacroFunction::Sign: return sign_macro(l, std::move(arguments));
    case BuiltinMacroFunction::CubicBezier: return cubic_bezier_macro(l, std::move(arguments));
    case BuiltinMacroFunction::Rgb:
    case BuiltinMacroFunction::Hsv:
    case BuiltinMacroFunction::Oklch: return color_macro(l, macro, std::move(arguments));
    case BuiltinMacroFunction::Debug: return debug_macro(l, std::move(arguments));
    case BuiltinMacroFunction::ArrayPush:
    case BuiltinMacroFunction::ArrayRemove:
    case BuiltinMacroFunction::ArrayInsert:
    case BuiltinMacroFunction::ArrayIndexOf: return array_macro(l, macro, std::move(arguments));
    case BuiltinMacroFunction::CustomMouseCursor: return custom_cursor_macro(l, std::move(arguments));
    case BuiltinMacroFunction::Spring: return spring_macro(l, std::move(arguments));
  }
  // A value that matches no case yields `Invalid` with no diagnostic, so a new macro kind needs
  // its own case above.
  return Expression::Invalid{};
}

}  // namespace i_tarno_compiler
