// Expression typing: the type of each alternative, conditions, the binary
// operators with the unit algebra, model entries and two-way links.
#include "compiler/expression_tree/typing.h"

#include <gtest/gtest.h>

#include "compiler/tests/expression_util.h"
#include "compiler/tests/object_model_util.h"
#include "compiler/types/builtin_structs.h"

namespace i_tarno_compiler {
namespace {

using testing::binary;
using testing::declared;
using testing::literal;
using testing::make_element;
using testing::make_struct;
using testing::number;
using testing::of_type;
using testing::simple;

// The test of the condition is a constant because only the two branches matter to the resulting
// type.
Expression condition(Expression t, Expression f) {
  return Expression::Condition{Expression::BoolLiteral{true}, std::move(t), std::move(f), std::nullopt};
}

TEST(Typing, Literals) {
  struct Case {
    Expression expression;
    Type expected;
  };
  // Several rows fix a rule. A block has the type of its last expression, and an empty block is
  // Void. A cast has its target type whatever it wraps. Unary minus and the debug hook pass on the
  // type of their operand. An array keeps its declared entry type even without entries, and
  // rounding gives an Int32. A return statement has no type of its own.
  const Case cases[] = {
      {literal(1, Unit::None), simple(TypeKind::Float32)},
      {literal(1, Unit::Percent), simple(TypeKind::Percent)},
      {literal(1, Unit::Phx), simple(TypeKind::PhysicalLength)},
      {literal(1, Unit::Px), simple(TypeKind::LogicalLength)},
      {literal(1, Unit::Rem), simple(TypeKind::Rem)},
      {literal(1, Unit::Ms), simple(TypeKind::Duration)},
      {literal(1, Unit::Deg), simple(TypeKind::Angle)},
      {Expression::StringLiteral{"a"}, simple(TypeKind::String)},
      {Expression::BoolLiteral{true}, simple(TypeKind::Bool)},
      {Expression::Invalid{}, Type()},
      {Expression::ReturnStatement{Box<Expression>(number(1))}, Type()},
      {Expression::CodeBlock{}, simple(TypeKind::Void)},
      {Expression::CodeBlock{{number(1), Expression::StringLiteral{"s"}}}, simple(TypeKind::String)},
      {Expression::StoreLocalVariable{"x", number(1)}, simple(TypeKind::Void)},
      {Expression::Cast{number(1), simple(TypeKind::Color)}, simple(TypeKind::Color)},
      {Expression::UnaryOp{Expression::UnaryOp{literal(2, Unit::Px), U'-'}, U'-'}, simple(TypeKind::LogicalLength)},
      {Expression::DebugHook{Expression::StringLiteral{"a"}, "id", false}, simple(TypeKind::String)},
      {Expression::Array{simple(TypeKind::Int32), {}}, Type::array(simple(TypeKind::Int32))},
      {Expression::EmptyComponentFactory{}, simple(TypeKind::ComponentFactory)},
      {Expression::DashArray{{1}}, simple(TypeKind::ArrayOfCoord)},
      {Expression::FunctionCall{Callable{Callable::Builtin{BuiltinFunctionKind::Round}}, {number(1.5)}, std::nullopt},
       simple(TypeKind::Int32)},
  };
  for (const auto& c : cases) {
    // The printed expression identifies the failing row, as the cases have no names.
    SCOPED_TRACE(debug_string(c.expression));
    EXPECT_EQ(c.expression.ty(), c.expected);
  }
}

TEST(Typing, StructFieldsAndArrayIndex) {
  // A structure inside a structure, so that a field access can itself be the base of another one.
  auto inner = make_struct({{"c", simple(TypeKind::Color)}});
  auto outer = make_struct({{"a", Type::structure(inner)}, {"n", simple(TypeKind::Int32)}});
  Expression value = of_type(Type::structure(outer));
  auto field = [](Expression base, std::string name) {
    return Expression(Expression::StructFieldAccess{std::move(base), std::move(name)});
  };
  // Read from the inside out: the field a of `value` gives the inner structure, and its field c
  // gives the colour.
  EXPECT_EQ(field(field(value, "a"), "c").ty(), simple(TypeKind::Color));
  // A missing field and a base that is no structure both give the invalid type, without stopping,
  // so typing can go on over faulty input.
  EXPECT_EQ(field(value, "missing").ty(), Type());
  EXPECT_EQ(field(Expression::StringLiteral{"s"}, "a").ty(), Type());

  Expression array = of_type(Type::array(simple(TypeKind::String)));
  EXPECT_EQ(Expression(Expression::ArrayIndex{array, number(0)}).ty(), simple(TypeKind::String));
  EXPECT_EQ(Expression(Expression::ArrayIndex{number(1), number(0)}).ty(), Type());
  // The result type belongs to the kind of node, so it is known even with nothing filled in.
  EXPECT_EQ(Expression(Expression::ComputeBoxLayoutInfo{}).ty(), Type::structure(get(BuiltinStruct::LayoutInfo)));
}

TEST(Typing, Conditions) {
  Expression s = Expression::StringLiteral{"s"};
  struct Case {
    Expression expression;
    Type expected;
  };
  // An invalid branch gives way to the other one. Two valid branches have to agree exactly: an
  // Int32 against `number(1)` gives Void, since no conversion is tried. In the last row the
  // innermost condition is a String, the one around it mixes a number with that String and becomes
  // Void, and the outermost sees a String against Void, which is Void again.
  const Case cases[] = {
      {condition(of_type(simple(TypeKind::Int32)), Expression::Invalid{}), simple(TypeKind::Int32)},
      {condition(Expression::Invalid{}, of_type(simple(TypeKind::Int32))), simple(TypeKind::Int32)},
      {condition(of_type(simple(TypeKind::Int32)), number(1)), simple(TypeKind::Void)},
      {condition(Expression::Invalid{}, Expression::Invalid{}), Type()},
      {condition(s, condition(s, s)), simple(TypeKind::String)},
      {condition(s, condition(Expression::BoolLiteral{true}, s)), simple(TypeKind::Void)},
      // Void is sticky: a later agreeing branch does not bring the type back.
      {condition(s, condition(number(1), condition(s, s))), simple(TypeKind::Void)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_string(c.expression));
    EXPECT_EQ(c.expression.ty(), c.expected);
  }
}

TEST(Typing, BinaryOperatorsAndUnitAlgebra) {
  Expression length = literal(1, Unit::Px);
  Expression physical = literal(1, Unit::Phx);
  Expression duration = literal(1, Unit::Ms);
  Expression percent = literal(1, Unit::Percent);
  Expression one = number(1);
  // The expected products are written out with their powers, so a row also checks the order in
  // which the units are stored.
  auto product = [](std::vector<UnitPower> units) { return Type::unit_product(std::move(units)); };
  struct Case {
    Expression expression;
    Type expected;
  };
  // Plus and minus need equal types; a length minus a plain number is invalid. Comparison and
  // logic give Bool even for invalid operands. Multiplying and dividing add and subtract powers
  // per unit: px / ms is px 1, ms -1, and times ms the second power becomes 0, which leaves a
  // plain length. With no power left the result is a Float32. Percent counts as having no unit,
  // while phx and px are different units and do not cancel.
  const Case cases[] = {
      {binary(length, U'+', length), simple(TypeKind::LogicalLength)},
      {binary(length, U'-', one), Type()},
      {binary(Expression::Invalid{}, U'\u2264', Expression::Invalid{}), simple(TypeKind::Bool)},
      {binary(one, U'&', one), simple(TypeKind::Bool)},
      {binary(Expression::StringLiteral{"text"}, U'*', literal(2, Unit::None)), simple(TypeKind::Float32)},
      {binary(length, U'*', length), product({{Unit::Px, 2}})},
      {binary(length, U'/', length), simple(TypeKind::Float32)},
      {binary(duration, U'*', percent), simple(TypeKind::Duration)},
      {binary(one, U'/', length), product({{Unit::Px, -1}})},
      {binary(length, U'/', duration), product({{Unit::Px, 1}, {Unit::Ms, -1}})},
      {binary(binary(length, U'/', duration), U'*', duration), simple(TypeKind::LogicalLength)},
      {binary(one, U'/', binary(length, U'*', duration)), product({{Unit::Px, -1}, {Unit::Ms, -1}})},
      {binary(physical, U'/', length), product({{Unit::Phx, 1}, {Unit::Px, -1}})},
      {binary(binary(binary(length, U'*', length), U'/', length), U'/', length), simple(TypeKind::Float32)},
      // Higher powers first, then unit order.
      {binary(binary(duration, U'*', length), U'*', length), product({{Unit::Px, 2}, {Unit::Ms, 1}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_string(c.expression));
    EXPECT_EQ(c.expression.ty(), c.expected);
    // From the operands' types alone, as resolving asks without a node.
    const auto& node = *c.expression.as<Expression::BinaryExpression>();
    // The result is dereferenced above without a check, so each row of this table must have a
    // binary operator at its top.
    EXPECT_EQ(binary_type(node.lhs.get()->ty(), node.rhs.get()->ty(), node.op), c.expected);
  }
}

TEST(Typing, UnitPowerOverflowIsInvalidWithAMessage) {
  // 127 is the highest power that fits. The unit has to be built directly, as reaching it by
  // multiplication would take a very deep expression.
  Expression big = of_type(Type::unit_product({{Unit::Px, 127}}));
  Expression fine = binary(big, U'/', literal(1, Unit::Px));
  EXPECT_EQ(fine.ty(), Type::unit_product({{Unit::Px, 126}}));
  // An expression that stays in range has no message: 127 - 1 = 126.
  EXPECT_EQ(unit_power_error(fine), std::nullopt);

  Expression over = binary(big, U'*', literal(1, Unit::Px));
  EXPECT_EQ(over.ty(), Type());
  // The same result from the bare types. The type alone does not say why it is invalid, which is
  // what `unit_power_error` is for.
  EXPECT_EQ(binary_type(big.ty(), simple(TypeKind::LogicalLength), U'*'), Type());
  EXPECT_EQ(unit_power_error(over), "The power of the unit 'px' is out of range (128)");
  // Found through the operators whose operands decide the type.
  EXPECT_EQ(unit_power_error(binary(over, U'+', over)), "The power of the unit 'px' is out of range (128)");
  // Dividing by the lowest power negates it past the range.
  Expression low = of_type(Type::unit_product({{Unit::Ms, -128}}));
  // Division subtracts the power of the divisor: 0 - (-128) = 128, one more than fits.
  EXPECT_EQ(unit_power_error(binary(number(1), U'/', low)), "The power of the unit 'ms' is out of range (128)");
  EXPECT_EQ(unit_power_error(number(1)), std::nullopt);
}

// Typing with a known part takes what is known of that node where it meets
// it, and types the rest as `ty` and `unit_power_error` do.
TEST(Typing, AKnownPartIsTakenAsKnown) {
  Expression big = of_type(Type::unit_product({{Unit::Px, 127}}));
  Expression over = binary(big, U'*', literal(1, Unit::Px));
  // The faulty product sits two levels down: ((big * 1px) + 1) - 2px. Its message has to travel up
  // through both operators.
  Expression sum = binary(binary(over, U'+', number(1)), U'-', literal(2, Unit::Px));
  // A reference into `sum`, not a copy: the known part is passed as a pointer to a node, so it has
  // to be the very node that typing will meet on its way.
  const Expression& inner = *sum.as<Expression::BinaryExpression>()->lhs.get();
  const TypingResult none;
  // With a null pointer there is no known part, and the whole tree is typed in the usual way. The
  // result passed along then has no influence.
  const TypingResult whole = type_with_known_part(sum, nullptr, none);
  EXPECT_EQ(whole.type, sum.ty());
  EXPECT_EQ(whole.unit_error, unit_power_error(sum));
  // This result holds the message as well as the type, which is how the error still shows up for
  // the whole although the inner sum is not typed again.
  const TypingResult known_inner = type_with_known_part(inner, nullptr, none);
  const TypingResult with_inner = type_with_known_part(sum, &inner, known_inner);
  EXPECT_EQ(with_inner.type, whole.type);
  EXPECT_EQ(with_inner.unit_error, "The power of the unit 'px' is out of range (128)");
  // What is known stands for the node, unread: a length for the inner sum
  // makes the whole a length, with no unit error.
  const TypingResult length{simple(TypeKind::LogicalLength), std::nullopt};
  // With the inner sum taken as a length, the whole is length - 2px, which is a length. The
  // overflow below it is not looked at, so its message is absent.
  const TypingResult as_length = type_with_known_part(sum, &inner, length);
  EXPECT_EQ(as_length.type, simple(TypeKind::LogicalLength));
  EXPECT_EQ(as_length.unit_error, std::nullopt);
}

// Operands that do not fit give the invalid type, but an operator outside the known set ends the
// process, because it can only come from a mistake in the compiler itself.
TEST(Typing, InvalidOperatorStops) { EXPECT_DEATH(binary(number(1), U'%', number(2)).ty(), "Invalid operator '%'"); }

TEST(Typing, PropertiesAndCalls) {
  // Declared properties and those of the builtin base are both reachable from this one element:
  // label and clicked are declared below, background comes from Rectangle.
  auto element = make_element(testing::builtin_type("Rectangle"), "e");
  auto callback = std::make_shared<Function>();
  callback->return_type = simple(TypeKind::Bool);
  element->property_declarations.emplace("label", declared(simple(TypeKind::String)));
  element->property_declarations.emplace("clicked", declared(Type::callback(callback)));
  auto reference = [&](std::string_view name) { return NamedReference::make(element, name); };
  EXPECT_EQ(Expression(Expression::PropertyReference{reference("label")}).ty(), simple(TypeKind::String));
  // A builtin member goes through the general lookup.
  EXPECT_EQ(Expression(Expression::PropertyReference{reference("background")}).ty(), simple(TypeKind::Brush));
  // A reference to a name that does not exist can still be made; it is the typing that answers
  // with the invalid type.
  EXPECT_EQ(Expression(Expression::PropertyReference{reference("nothing")}).ty(), Type());
  // A call has the return type of the callback, not the callback type. Calling label, which is a
  // String and not a function, gives the invalid type.
  EXPECT_EQ(
      Expression(Expression::FunctionCall{Callable{Callable::Callback{reference("clicked")}}, {}, std::nullopt}).ty(),
      simple(TypeKind::Bool));
  EXPECT_EQ(
      Expression(Expression::FunctionCall{Callable{Callable::Function{reference("label")}}, {}, std::nullopt}).ty(),
      Type());
}

TEST(Typing, PropertyOfAnInheritingCycleIsInvalid) {
  auto a = testing::make_component("A", {});
  auto b = testing::make_component("B", ElementType::component(a));
  // This closes the circle: A is based on B and B on A. The lookup has to notice it and end. The
  // result is invalid even for x, a name that is reserved on ordinary elements.
  a->root_element->base_type = ElementType::component(b);
  auto element = make_element(ElementType::component(a));
  EXPECT_EQ(Expression(Expression::PropertyReference{NamedReference::make(element, "x")}).ty(), Type());
  a->root_element->base_type = ElementType::error();  // the cycle would keep both components alive
}

TEST(Typing, ModelEntries) {
  struct Case {
    Expression model;
    Type expected;
  };
  // A number as a model means that many repetitions, so its entries are the Int32 index, also when
  // the number is a Float32. Otherwise an array is looked for, through a cast to Model and in the
  // last expression of a block, and its entry type is the answer. A String or an empty block has
  // no entries to give.
  const Case cases[] = {
      {number(3), simple(TypeKind::Int32)},
      {of_type(simple(TypeKind::Float32)), simple(TypeKind::Int32)},
      {Expression::StringLiteral{"s"}, Type()},
      {Expression::CodeBlock{}, Type()},
      {Expression::Cast{of_type(Type::array(simple(TypeKind::Color))), simple(TypeKind::Model)},
       simple(TypeKind::Color)},
      {Expression::CodeBlock{{number(1), Expression::Array{simple(TypeKind::String), {}}}}, simple(TypeKind::String)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_string(c.model));
    EXPECT_EQ(model_inner_type(c.model), c.expected);
  }

  auto repeated = make_element({});
  RepeatedElementInfo info{number(2), std::nullopt, "", "", std::nullopt, false};
  repeated->repeated.emplace(std::move(info));
  // The reference finds the model through the element's repetition data: the model is the number
  // 2, so the entry type is Int32.
  EXPECT_EQ(Expression(Expression::RepeaterModelReference{repeated}).ty(), simple(TypeKind::Int32));
  // An element that is alive but not repeated has no model, which gives the invalid type.
  EXPECT_EQ(Expression(Expression::RepeaterModelReference{make_element({})}).ty(), Type());
  EXPECT_EQ(Expression(Expression::RepeaterIndexReference{repeated}).ty(), simple(TypeKind::Int32));
}

TEST(Typing, RepeaterModelOfDeadElementStops) {
  // A weak reference declared outside the block, so it outlives the element made inside and is
  // expired when it is used.
  ElementWeak gone;
  { gone = make_element({}); }
  // Unlike an element that is merely not repeated, a dead one stops the process: its model can no
  // longer be known, and an invalid type would hide that.
  EXPECT_DEATH(Expression(Expression::RepeaterModelReference{gone}).ty(), "RepeaterModelReference to a dead element");
}

TEST(Typing, TwoWayLinks) {
  auto inner = make_struct({{"c", simple(TypeKind::Color)}});
  auto outer = make_struct({{"a", Type::structure(inner)}});
  auto element = make_element({});
  element->property_declarations.emplace("s", declared(Type::structure(outer)));
  element->property_declarations.emplace("i", declared(simple(TypeKind::InferredProperty)));
  element->property_declarations.emplace("t", declared(simple(TypeKind::String)));
  // The fields are a path that is followed from the type of the property; with an empty path the
  // property's own type is the answer.
  auto link = [&](std::string_view name, std::vector<std::string> fields) {
    return TwoWayBinding{TwoWayBinding::Property{NamedReference::make(element, name), std::move(fields)}};
  };
  EXPECT_EQ(link("s", {"a", "c"}).ty(), simple(TypeKind::Color));
  EXPECT_EQ(link("s", {}).ty(), Type::structure(outer));
  // The path breaks at its first step, since there is no field b, and the remaining step c is not
  // tried on anything else.
  EXPECT_EQ(link("s", {"b", "c"}).ty(), Type());
  // While the type of a property is still to be inferred, its fields cannot be looked up. The link
  // stays inferred instead of becoming invalid, so it can be typed later. A String, whose type is
  // known, has no fields and is invalid at once.
  EXPECT_EQ(link("i", {"x", "y"}).ty(), simple(TypeKind::InferredProperty));
  EXPECT_EQ(link("t", {"x"}).ty(), Type());

  // For model data the path starts at the entry type of the model: the array holds `outer`
  // structures, and the field a of one of them is `inner`.
  auto repeated = make_element({});
  repeated->repeated.emplace(
      RepeatedElementInfo{Expression::Array{Type::structure(outer), {}}, std::nullopt, "", "", std::nullopt, false});
  EXPECT_EQ((TwoWayBinding{TwoWayBinding::ModelData{repeated, {"a"}}}.ty()), Type::structure(inner));
}

}  // namespace
}  // namespace i_tarno_compiler
