// Default values of types and struct fields, and expressions made from
// compile-time constants and from the defaults of builtin members.
#include <utility>

#include "common/internal_error.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

// The literal 0 carries no unit and takes its type from the cast around it. Integers, colours and
// unit products use this because no literal unit alone stands for their type.
Expression cast_of_zero(const Type& type) { return Expression::Cast{Expression::NumberLiteral{0, Unit::None}, type}; }

Expression zero(Unit unit) { return Expression::NumberLiteral{0, unit}; }

}  // namespace

// Picks the default by type kind, calling itself for struct fields through
// `default_value_for_field`. Kinds with no usable default give `Invalid`, so a caller has to be
// ready for that result. The switch has no `default` label, which lets the compiler warn when a
// new kind is not handled.
Expression Expression::default_value_for_type(const Type& type) {
  switch (type.kind()) {
    case TypeKind::Invalid:
    case TypeKind::InferredProperty:
    case TypeKind::InferredCallback:
    case TypeKind::Callback:
    case TypeKind::Function:
    case TypeKind::Model:
    case TypeKind::ElementReference:
    case TypeKind::ArrayOfCoord:
    case TypeKind::ArrayOfU16:
    case TypeKind::Closure: return Invalid{};
    case TypeKind::Void: return CodeBlock{};
    case TypeKind::ComponentFactory: return EmptyComponentFactory{};
    case TypeKind::Float32: return zero(Unit::None);
    case TypeKind::Int32:
    case TypeKind::Color:
    case TypeKind::UnitProduct: return cast_of_zero(type);
    case TypeKind::String: return StringLiteral{};
    case TypeKind::Duration: return zero(Unit::Ms);
    case TypeKind::PhysicalLength: return zero(Unit::Phx);
    case TypeKind::LogicalLength: return zero(Unit::Px);
    case TypeKind::Rem: return zero(Unit::Rem);
    case TypeKind::Angle: return zero(Unit::Deg);
    // A percentage property starts full, not empty.
    case TypeKind::Percent: return NumberLiteral{100, Unit::Percent};
    case TypeKind::Image: return ImageReference{};
    case TypeKind::Bool: return BoolLiteral{false};
    case TypeKind::PathData: return PathData{Path{Path::Elements{}}};
    case TypeKind::Easing: return EasingCurve{};
    // Two casts are nested here: 0 becomes a colour, and that colour becomes the brush.
    case TypeKind::Brush: return Cast{cast_of_zero(Type::simple(TypeKind::Color)), type};
    // The array is empty but keeps its element type, which could not be worked out from the
    // values.
    case TypeKind::Array: return Array{type.element_type(), {}};
    case TypeKind::Struct: {
      const auto& record = type.shared_struct();
      std::map<std::string, Expression> values;
      // Fills in every declared field, so the resulting literal is complete. A field that is
      // itself a struct recurses through its own type.
      for (const auto& [name, field_type] : record->fields)
        values.emplace(name, default_value_for_field(*record, name));
      return Struct{record, std::move(values)};
    }
    case TypeKind::Enumeration: {
      const auto& enumeration = type.shared_enumeration();
      // Uses the default the enumeration records for itself, which need not be its first value.
      return EnumerationValue{i_tarno_compiler::EnumerationValue{enumeration->default_value, enumeration}};
    }
    case TypeKind::Keys: return Keys{};
    case TypeKind::DataTransfer: return EmptyDataTransfer{};
    // There is no literal for styled text, so the default is a builtin call that converts an empty
    // string.
    case TypeKind::StyledText: {
      std::vector<Expression> arguments;
      arguments.emplace_back(StringLiteral{});
      return FunctionCall{Callable{Callable::Builtin{BuiltinFunctionKind::StringToStyledText}}, std::move(arguments),
                          std::nullopt};
    }
    case TypeKind::MouseCursor: {
      // The cursor type holds no enumeration to read from, so the builtin type register supplies
      // it.
      const auto& cursors = builtin_types().enumeration(BuiltinEnum::BuiltInMouseCursor);
      Expression value = EnumerationValue{i_tarno_compiler::EnumerationValue{cursors->default_value, cursors}};
      using Inner = MouseCursorInner<Expression>;
      return MouseCursor{Inner{Inner::BuiltIn{std::move(value)}}};
    }
  }
  return Invalid{};
}

// A default declared on the struct wins over the default of the field's type. For an `int` field
// declared with 5 the result is the constant 5; without that declaration it is 0 cast to `int`. A
// name that is in neither map is an internal error, so callers must pass a field of `record`.
Expression Expression::default_value_for_field(const i_tarno_compiler::Struct& record, std::string_view field) {
  if (auto it = record.field_defaults.find(std::string(field)); it != record.field_defaults.end())
    return from_constant(it->second);
  if (auto it = record.fields.find(std::string(field)); it != record.fields.end())
    return default_value_for_type(it->second);
  i_tarno_common::internal_error("default value requested for unknown struct field");
}

// Rebuilds the constant as an expression tree of the same shape, one call per nesting level. The
// visitor needs an overload for each alternative of the constant, otherwise `std::visit` does not
// compile.
Expression Expression::from_constant(const ConstantExpression& constant) {
  using Constant = ConstantExpression;
  struct Visitor {
    Expression operator()(const Constant::StringLiteral& literal) const { return StringLiteral{literal.value}; }
    Expression operator()(const Constant::NumberLiteral& literal) const {
      return NumberLiteral{literal.value, literal.unit};
    }
    Expression operator()(const Constant::BoolLiteral& literal) const { return BoolLiteral{literal.value}; }
    Expression operator()(const i_tarno_compiler::EnumerationValue& value) const { return EnumerationValue{value}; }
    Expression operator()(const Constant::Cast& cast) const { return Cast{from_constant(*cast.from), cast.to}; }
    Expression operator()(const Constant::UnaryOp& unary) const { return UnaryOp{from_constant(*unary.sub), unary.op}; }
    // Copies just the fields the constant holds; fields it lacks are not filled with defaults
    // here.
    Expression operator()(const Constant::StructValue& value) const {
      std::map<std::string, Expression> values;
      for (const auto& [name, field] : value.values) values.emplace(name, from_constant(field));
      return Struct{value.ty, std::move(values)};
    }
    Expression operator()(const Constant::ArrayValue& value) const {
      std::vector<Expression> values;
      values.reserve(value.values.size());
      for (const auto& element : value.values) values.push_back(from_constant(element));
      return Array{value.element_ty, std::move(values)};
    }
  };
  return std::visit(Visitor{}, constant.value);
}

// A constant default is converted directly, while the other two kinds become calls to a builtin
// function evaluated later. An empty result means no expression could be made.
std::optional<Expression> Expression::from_builtin_default(const BuiltinPropertyDefault& value,
                                                           const std::optional<ElementWeak>& element) {
  using Default = BuiltinPropertyDefault;
  if (const auto* expr = std::get_if<Default::Expr>(&value.value)) return from_constant(expr->value);
  if (const auto* function = std::get_if<Default::ElementFunction>(&value.value)) {
    // The builtin takes the element as its argument, so without one there is no call to build.
    if (!element) return std::nullopt;
    std::vector<Expression> arguments;
    arguments.emplace_back(ElementReference{*element});
    return Expression(
        FunctionCall{Callable{Callable::Builtin{function->function}}, std::move(arguments), std::nullopt});
  }
  if (const auto* function = std::get_if<Default::RuntimeValue>(&value.value))
    return Expression(FunctionCall{Callable{Callable::Builtin{function->function}}, {}, std::nullopt});
  return std::nullopt;
}

}  // namespace i_tarno_compiler
