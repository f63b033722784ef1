/*
 * Checks the box form of expressions: the types they resolve to, their default values, conversion
 * from constants, equality, debug text and the order in which visitors meet children. Types are
 * resolved against a small fake context whose lists stand in for a compiled unit's properties and
 * arguments. Many checks compare debug_string output, so a change to that text breaks tests that
 * are about something else. The later tests concern memory: assigning a child over its own parent,
 * boxed alternatives, and trees 100000 levels deep that must be walked, copied, compared and freed
 * without recursing per level.
 */
#include "compiler/llr/expression.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/llr/tests/hand_built_unit.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::llr {
namespace {

using X = Expression;

using testing::binary;
using testing::number;
using testing::property;
using testing::simple;

// Property n has the type at position n; argument n the type at position n.
class FakeContext : public TypeResolutionContext {
 public:
  // Fill these before asking for a type: the lookups return references into the vectors, which a
  // later resize would invalidate.
  std::vector<Type> properties;
  std::vector<Type> arguments;
  // Handles local references that name a property. Callbacks are addressed the same way in these
  // tests, by a property index whose type is a callback. An index that is not listed makes at()
  // throw, which fails the test instead of reading past the end.
  const Type& property_ty(const MemberReference& reference) const override {
    const auto& local = reference.local();
    return properties.at(std::get<llr::PropertyIdx>(local.reference.value).value);
  }
  const Type& arg_type(std::size_t index) const override { return arguments.at(index); }
};

// Each call makes a new record, so two calls with equal fields give equal contents at different
// addresses. The equality test relies on this.
std::shared_ptr<Struct> structure(std::map<std::string, Type> fields) {
  auto record = std::make_shared<Struct>();
  record->fields = std::move(fields);
  return record;
}

TEST(StructFields, KeepNameOrderWhateverTheInsertionOrder) {
  StructFields fields;
  // The names arrive out of order and include "b" and "b-y", where one is a prefix of the other
  // and the shorter must sort first.
  for (const char* name : {"y", "width", "x", "height", "b-y", "b"}) fields.emplace(name, number(1));
  // A second field of a name: emplacing keeps the first, assigning replaces it.
  EXPECT_FALSE(fields.emplace("x", number(2)).second);
  fields.insert_or_assign("width", number(3));
  // A new name given to insert_or_assign is inserted in its place, here ahead of the fields
  // already present.
  fields.insert_or_assign("a", number(4));

  std::vector<std::string> names;
  for (const auto& [name, value] : fields) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "b-y", "height", "width", "x", "y"}));
  // Still the first value: the refused emplace of 2 left the field alone.
  EXPECT_EQ(fields.at("x"), number(1));
  EXPECT_EQ(fields.at("width"), number(3));
  EXPECT_EQ(fields.find("z"), fields.end());
  // "z" sorts after the last field, while "w" falls between "height" and "width". A search by
  // order stops at "width" for "w", so it must still compare the name it lands on.
  EXPECT_EQ(fields.find("w"), fields.end());
  // In a braced list the first of two equal names wins, as with emplace: "b" stays 1 and the 5 is
  // dropped.
  EXPECT_EQ((StructFields{{"b", number(1)}, {"a", number(2)}, {"b", number(5)}}),
            (StructFields{{"a", number(2)}, {"b", number(1)}}));
}

// Appending is for fields already in name order; the order is the whole
// structure's, so a name that does not come after the last one is refused.
TEST(StructFieldsDeathTest, AppendingKeepsTheOrderOrStops) {
  StructFields fields;
  for (const char* name : {"b", "b-y", "height", "x"}) fields.append_in_order(name, number(1));
  EXPECT_EQ(fields, (StructFields{{"x", number(1)}, {"height", number(1)}, {"b-y", number(1)}, {"b", number(1)}}));
  EXPECT_NE(fields.find("height"), fields.end());
  // "width" sorts before the last field "x", and a repeated "x" does not come after it either, so
  // both are refused. EXPECT_DEATH runs the call in a child process, which leaves these fields
  // unchanged for the second check.
  EXPECT_DEATH(fields.append_in_order("width", number(2)),
               "internal error: structure field \"width\" added out of order");
  EXPECT_DEATH(fields.append_in_order("x", number(2)), "internal error: structure field \"x\" added out of order");
}

TEST(ExpressionType, FollowsTheVariantRules) {
  auto point = structure({{"x", simple(TypeKind::LogicalLength)}, {"y", simple(TypeKind::Float32)}});
  auto callback = std::make_shared<i_tarno_compiler::Function>();
  callback->return_type = simple(TypeKind::Int32);
  FakeContext context;
  // By position: 0 is a length, 1 a callback returning int, 2 a bool and 3 an array of points. The
  // cases below refer to them by these numbers.
  context.properties = {simple(TypeKind::LogicalLength), Type::callback(callback), simple(TypeKind::Bool),
                        Type::array(Type::structure(point))};
  context.arguments = {simple(TypeKind::String)};

  struct Case {
    const char* name;
    Expression expression;
    Type expected;
  };
  std::vector<Case> cases;
  cases.push_back({"empty code block", X::CodeBlock{}, Type::void_type()});
  // The earlier statement is a bool and the last a number, so a type taken from the wrong end
  // would show.
  cases.push_back({"code block takes its last", X::CodeBlock{{X::BoolLiteral{true}, number(1)}},
                   simple(TypeKind::Float32)});
  // The type follows the false branches down: the outer one is another condition, whose own false
  // branch is the string. The numbers in the true branches have no say.
  cases.push_back({"innermost false branch",
                   X::Condition{X::BoolLiteral{true}, number(1),
                                X::Condition{X::BoolLiteral{false}, number(2), X::StringLiteral{"s"}}},
                   simple(TypeKind::String)});
  // Operators are single char32_t values, so the two comparisons are written as one character each
  // and not as "<=" or ">=".
  cases.push_back({"≤ compares", binary(number(1), number(2), U'≤'), simple(TypeKind::Bool)});
  cases.push_back({"≥ compares", binary(number(1), number(2), U'≥'), simple(TypeKind::Bool)});
  cases.push_back({"| is logic", binary(X::BoolLiteral{}, X::BoolLiteral{}, U'|'), simple(TypeKind::Bool)});
  // The left operand is a length and the right a plain number, which tells a rule that takes the
  // left type from one that takes the right.
  cases.push_back({"* keeps the left length", binary(X::PropertyReference{property(0)}, number(2), U'*'),
                   simple(TypeKind::LogicalLength)});
  cases.push_back({"callback call returns", X::CallBackCall{property(1), {}}, simple(TypeKind::Int32)});
  // Property 2 is a bool. The result is the invalid type and not a stop, unlike the malformed
  // trees in the death test below.
  cases.push_back({"calling a non-callback", X::CallBackCall{property(2), {}}, Type::invalid()});
  cases.push_back({"parameter", X::FunctionParameterReference{0}, simple(TypeKind::String)});
  // Resolved from the inside out: property 3 is an array of points, indexing gives a point, and
  // its field "x" is a length. The field "y" is a float, so picking the wrong field would be
  // noticed.
  cases.push_back({"field of an indexed element",
                   X::StructFieldAccess{X::ArrayIndex{X::PropertyReference{property(3)}, number(0)}, "x"},
                   simple(TypeKind::LogicalLength)});
  cases.push_back({"assignment", X::PropertyAssignment{property(0), number(1)}, Type::void_type()});
  cases.push_back(
      {"builtin", X::BuiltinFunctionCall{BuiltinFunctionKind::StringIsEmpty, {}, {}}, simple(TypeKind::Bool)});
  cases.push_back({"cache access", X::LayoutCacheAccess{property(0), 0, std::nullopt, 0},
                   simple(TypeKind::LogicalLength)});
  cases.push_back({"measured box info", X::BoxLayoutInfoOrthoWithMeasure{number(0), number(0), {}},
                   Type::structure(get(BuiltinStruct::LayoutInfo))});
  cases.push_back({"dash array", X::DashArray{{1.0f}}, simple(TypeKind::ArrayOfCoord)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The printed names are compared first because a failure then reads clearly. The equality
    // after it is the stricter check, as different types could print alike.
    EXPECT_EQ(c.expression.ty(context).to_string(), c.expected.to_string());
    EXPECT_TRUE(c.expression.ty(context) == c.expected);
  }
}

TEST(ExpressionTypeDeathTest, MalformedTreesStop) {
  FakeContext context;
  context.properties = {simple(TypeKind::Int32)};
  auto point = structure({{"x", simple(TypeKind::Float32)}});
  // The trees are built outside EXPECT_DEATH, so a stop while building one would fail the test and
  // not count as the expected death.
  Expression bad_operator = binary(number(1), number(2), U'%');
  Expression field_of_number = X::StructFieldAccess{number(1), "x"};
  // The structure exists but has no "y", which ends in a failed lookup. That is a different
  // message from asking for a field of something that is no structure.
  Expression missing_field = X::StructFieldAccess{X::Struct{point, {{"x", number(1)}}}, "y"};
  Expression index_of_number = X::ArrayIndex{number(1), number(0)};
  EXPECT_DEATH((void)bad_operator.ty(context), "internal error: Invalid operator %");
  EXPECT_DEATH((void)field_of_number.ty(context), "internal error: entered unreachable code");
  EXPECT_DEATH((void)missing_field.ty(context), "internal error: no entry found for key");
  EXPECT_DEATH((void)index_of_number.ty(context), "internal error: entered unreachable code");
}

TEST(DefaultValue, PerType) {
  // One field without a default is enough to leave the whole structure without one: "a" has a
  // default here, the callback "f" has none.
  auto with_callback = structure(
      {{"a", simple(TypeKind::Int32)}, {"f", Type::callback(std::make_shared<i_tarno_compiler::Function>())}});
  // The field default of 0.5 must win over the percent type's own default of 1, while "a" has no
  // entry and falls back to the 0 of its type.
  auto with_default = structure({{"b", simple(TypeKind::Percent)}, {"a", simple(TypeKind::Int32)}});
  with_default->field_defaults.emplace("b", ConstantExpression{ConstantExpression::NumberLiteral{0.5}});

  struct Case {
    Type type;
    std::string expected;  // debug form; empty: no default
  };
  // A percent defaults to 1 where a duration or an int gives 0. A brush is reached from 0 through
  // two casts, first to color and then to brush.
  const Case cases[] = {
      {simple(TypeKind::Percent), "NumberLiteral(1)"},
      {simple(TypeKind::Duration), "NumberLiteral(0)"},
      {simple(TypeKind::String), "StringLiteral(\"\")"},
      {simple(TypeKind::Color), "Cast { from: NumberLiteral(0), to: color }"},
      {simple(TypeKind::Brush), "Cast { from: Cast { from: NumberLiteral(0), to: color }, to: brush }"},
      {simple(TypeKind::StyledText),
       "BuiltinFunctionCall { function: StringToStyledText, arguments: [StringLiteral(\"\")], source_location: None }"},
      {Type::array(simple(TypeKind::Int32)), "Array { element_ty: int, values: [], output: Model }"},
      {Type::structure(with_default),
       "Struct { ty: { a: int,b: percent,}, values: { \"a\": NumberLiteral(0), \"b\": NumberLiteral(0.5) } }"},
      {Type::structure(with_callback), ""},
      {simple(TypeKind::Model), ""},
      {simple(TypeKind::Closure), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.to_string());
    auto value = Expression::default_value_for_type(c.type);
    if (c.expected.empty()) {
      EXPECT_FALSE(value.has_value());
      continue;
    }
    // ASSERT leaves the test at once, which keeps the dereference below from touching an empty
    // optional.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(debug_string(*value), c.expected);
  }
}

// Taken apart by hand instead of compared as text, so that the expected value can be read from the
// enumeration itself.
TEST(DefaultValue, MouseCursorIsTheBuiltinEnumerationDefault) {
  auto value = Expression::default_value_for_type(simple(TypeKind::MouseCursor));
  ASSERT_TRUE(value.has_value());
  const auto* cursor = value->get_if<X::MouseCursor>();
  ASSERT_NE(cursor, nullptr);
  const auto& builtin = std::get<MouseCursorInner::BuiltIn>(cursor->value.value);
  const auto* enumeration = builtin.value->get_if<X::EnumerationValue>();
  ASSERT_NE(enumeration, nullptr);
  const auto& expected = builtin_types().enumeration(BuiltinEnum::BuiltInMouseCursor);
  EXPECT_EQ(enumeration->value.enumeration, expected);
  // The default is looked up and not written out here, so choosing another default for the
  // enumeration does not break the test.
  EXPECT_EQ(enumeration->value.value, expected->default_value);
}

TEST(FromConstant, ConvertsNestedConstants) {
  using C = ConstantExpression;
  auto record = structure({{"a", simple(TypeKind::Int32)}, {"b", simple(TypeKind::Float32)}});
  // The constant -2 stays a unary minus on 2; the conversion carries the operator over and does
  // not compute it.
  C inner{C::UnaryOp{std::make_shared<C>(C{C::NumberLiteral{2}}), U'-'}};
  C array{C::ArrayValue{simple(TypeKind::Float32), {inner, C{C::NumberLiteral{3}}}}};
  // The fields are given as b then a, and the expected text has a first, because the converted
  // structure orders them by name.
  C value{C::StructValue{record, {{"b", array}, {"a", C{C::Cast{std::make_shared<C>(C{C::BoolLiteral{true}}),
                                                                 simple(TypeKind::Int32)}}}}}};
  EXPECT_EQ(debug_string(Expression::from_constant(value)),
            "Struct { ty: { a: int,b: float,}, values: { \"a\": Cast { from: BoolLiteral(true), to: int }, \"b\": "
            "Array { element_ty: float, values: [UnaryOp { sub: NumberLiteral(2), op: '-' }, NumberLiteral(3)], "
            "output: Model } } }");
}

// Records children in the order visit_mut hands them over. The argument is a non-const reference,
// so callers need a named expression to pass.
std::vector<std::string> visited_children(Expression& expression) {
  std::vector<std::string> names;
  expression.visit_mut([&](Expression& child) { names.push_back(debug_string(child)); });
  return names;
}

TEST(VisitMut, RadialGradientVisitsCentreThenPresentRadiiThenStops) {
  // The numbers serve as labels: 1 and 2 for the centre, 3 and 4 for the radii, 5 and 6 for the
  // stop. The visited list can then be read as an order.
  std::vector<GradientStop> stops;
  stops.emplace_back(number(5), number(6));
  X::RadialGradient without_radii{std::pair<Box<Expression>, Box<Expression>>(number(1), number(2)),
                                  RadialGradientShape{RadialGradientShape::Ellipse{}}, stops};
  Expression no_radii = without_radii;
  EXPECT_EQ(visited_children(no_radii),
            (std::vector<std::string>{"NumberLiteral(1)", "NumberLiteral(2)", "NumberLiteral(5)", "NumberLiteral(6)"}));

  // The reverse of the first case, radii without a centre: what is absent leaves no gap and the
  // stop still comes last.
  X::RadialGradient with_radii{std::nullopt,
                               RadialGradientShape{RadialGradientShape::Ellipse{
                                   std::pair<Box<Expression>, Box<Expression>>(number(3), number(4))}},
                               stops};
  Expression radii = with_radii;
  EXPECT_EQ(visited_children(radii),
            (std::vector<std::string>{"NumberLiteral(3)", "NumberLiteral(4)", "NumberLiteral(5)", "NumberLiteral(6)"}));
}

TEST(VisitMut, LayoutVariantsVisitTheSubExpressionFirst) {
  std::vector<std::variant<Expression, LayoutRepeatedElement>> elements;
  elements.emplace_back(number(2));
  elements.emplace_back(LayoutRepeatedElement{RepeatedElementIdx(0), std::nullopt, Box<Expression>(number(3))});
  elements.emplace_back(LayoutRepeatedElement{RepeatedElementIdx(1), std::nullopt, std::nullopt});
  // The labels follow the visiting order and not the order of the fields: the sub-expression is
  // written last but is 0, the boxed optional is 1, then come the elements with 2 and the cross
  // width 3. The last element has no cross width and adds nothing.
  X::WithLayoutItemInfo info{"cells",         std::nullopt,           std::nullopt, std::move(elements),
                             Orientation::Horizontal, Box<Expression>(number(1)), number(0)};
  Expression expression = info;
  EXPECT_EQ(visited_children(expression), (std::vector<std::string>{"NumberLiteral(0)", "NumberLiteral(1)",
                                                                    "NumberLiteral(2)", "NumberLiteral(3)"}));
}

TEST(VisitRecursiveMut, TheVisitorReplacesNodesBeforeTheirChildrenAreTaken) {
  Expression expression = binary(binary(number(1), number(2), U'+'), number(3), U'*');
  std::vector<std::string> seen;
  expression.visit_recursive_mut([&](Expression& node) {
    // Assigns a child over the node that owns it, which destroys the sum that op points into; op
    // must not be used after this.
    if (auto* op = node.get_if<X::BinaryExpression>(); op && op->op == U'+') node = *op->rhs;
    seen.push_back(debug_string(node));
  });
  EXPECT_EQ(debug_string(expression),
            "BinaryExpression { lhs: NumberLiteral(2), rhs: NumberLiteral(3), op: '*' }");
  // Three visits: the product, the 2 that took the sum's place, and the 3. Had the children been
  // collected before the visitor ran, the walk would have gone on to the operands of a sum that
  // was already gone.
  EXPECT_EQ(seen.size(), 3u);
}

TEST(Expression, MovingAChildOverItsParentKeepsTheChild) {
  Expression expression = X::UnaryOp{X::UnaryOp{X::StringLiteral{"kept"}, U'-'}, U'!'};
  // The right side lives inside the left one. Assignment has to take the value out before it
  // destroys the old content, or it would read a freed node.
  expression = std::move(*expression.get_if<X::UnaryOp>()->sub);
  EXPECT_EQ(debug_string(expression), "UnaryOp { sub: StringLiteral(\"kept\"), op: '-' }");
  Expression copy = X::UnaryOp{X::StringLiteral{"a"}, U'-'};
  // The same overlap with a copy instead of a move.
  copy = *copy.get_if<X::UnaryOp>()->sub;
  EXPECT_EQ(copy, Expression(X::StringLiteral{"a"}));
  // Children held in place, themselves leaves.
  Expression block = X::CodeBlock{{X::StringLiteral{"first"}, X::StringLiteral{"a longer text than fits in place"}}};
  // The text is long enough to need memory of its own in common string implementations, so an
  // element freed too early would be more than a few stale bytes. Here the source sits inside the
  // block's vector, not behind a box.
  block = std::move(block.get_if<X::CodeBlock>()->value.back());
  EXPECT_EQ(block, Expression(X::StringLiteral{"a longer text than fits in place"}));
  Expression record = X::Struct{nullptr, {{"f", X::StringLiteral{"another text too long to sit in place"}}}};
  record = std::move(record.get_if<X::Struct>()->values.at("f"));
  EXPECT_EQ(record, Expression(X::StringLiteral{"another text too long to sit in place"}));
}

// A call sits behind a box of its own: the node moved from holds an empty
// box, which is destroyed and written over like any other node, and a copy
// owns a box apart from the original's.
TEST(Expression, ABoxedAlternativeMovesCopiesAndIsReplaced) {
  Expression call = X::FunctionCall{property(1), {X::StringLiteral{"an argument too long to sit in place"}}};
  Expression copy = call;
  // Emptying the copy's arguments must leave the original with its one argument, which shows that
  // the two do not share a box.
  copy.get_if<X::FunctionCall>()->arguments.clear();
  EXPECT_EQ(call.get_if<X::FunctionCall>()->arguments.size(), 1u);
  EXPECT_NE(call, copy);

  Expression moved = std::move(call);
  // The call was just moved from, so this writes over a node whose box is empty.
  call = X::NumberLiteral{4};
  EXPECT_EQ(call, Expression(X::NumberLiteral{4}));
  {
    // Takes the box out and frees it at the end of this scope, which leaves "moved" empty for the
    // assignment that follows.
    Expression taken = std::move(moved);
    EXPECT_EQ(taken.get_if<X::FunctionCall>()->function, property(1));
  }
  // An argument moved over the call that holds it.
  moved = X::FunctionCall{property(2), {X::UnaryOp{X::StringLiteral{"kept"}, U'-'}}};
  // The argument is reached through the box that this assignment frees, so it has to be taken out
  // first.
  moved = std::move(moved.get_if<X::FunctionCall>()->arguments.front());
  EXPECT_EQ(debug_string(moved), "UnaryOp { sub: StringLiteral(\"kept\"), op: '-' }");
  // Asking for a boxed alternative that is not the current one gives null, as for an alternative
  // held in place.
  EXPECT_EQ(Expression(X::NumberLiteral{1}).get_if<X::FunctionCall>(), nullptr);
}

TEST(Expression, EqualityIsStructural) {
  auto record = structure({{"a", simple(TypeKind::Int32)}});
  // Equal in content but a separate object, so a == b holds only if the struct types are compared
  // by their fields and not by address.
  auto same_record = structure({{"a", simple(TypeKind::Int32)}});
  Expression a = X::Struct{record, {{"a", binary(number(1), number(2), U'+')}}};
  Expression b = X::Struct{same_record, {{"a", binary(number(1), number(2), U'+')}}};
  // This one differs in the deepest literal and the next only in the operator, so neither children
  // nor the data beside them may be skipped by the comparison.
  Expression c = X::Struct{record, {{"a", binary(number(1), number(3), U'+')}}};
  Expression d = X::Struct{record, {{"a", binary(number(1), number(2), U'-')}}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, d);
  EXPECT_NE(Expression(number(1)), Expression(X::BoolLiteral{true}));
}

TEST(DebugForm, PrintsOperatorsAndReferences) {
  // Puts a local and a global reference in one tree, together with a fractional number, an
  // operator outside ASCII and a string that needs escaping.
  Expression expression = X::Condition{
      binary(X::PropertyReference{property(3)}, number(1.5), U'≤'),
      X::CallBackCall{MemberReference::global(llr::GlobalIdx(2), llr::LocalMemberIndex{llr::CallbackIdx(1)}),
                      {X::StringLiteral{"a\"b"}}},
      X::ReadLocalVariable{"x", simple(TypeKind::Int32)}};
  EXPECT_EQ(debug_string(expression),
            "Condition { condition: BinaryExpression { lhs: PropertyReference(Relative { parent_level: 0, "
            "local_reference: LocalMemberReference { sub_component_path: [], reference: Property(PropertyIdx(3)) } "
            "}), rhs: NumberLiteral(1.5), op: '≤' }, true_expr: CallBackCall { callback: Global { global_index: "
            "GlobalIdx(2), member: Callback(CallbackIdx(1)) }, arguments: [StringLiteral(\"a\\\"b\")] }, false_expr: "
            "ReadLocalVariable { name: \"x\", ty: int } }");
}

TEST(ExtraBuiltinFunction, TheTwelveNamesRoundTrip) {
  const char* names[] = {"box_layout_info",
                         "box_layout_info_ortho",
                         "solve_box_layout",
                         "solve_box_layout_ortho",
                         "grid_layout_info",
                         "solve_grid_layout",
                         "organize_grid_layout",
                         "organize_dialog_button_layout",
                         "solve_flexbox_layout",
                         "flexbox_layout_info_main_axis",
                         "flexbox_layout_info_cross_axis",
                         "flexbox_layout_unwrapped_main"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto function = extra_builtin_function_from_name(name);
    ASSERT_TRUE(function.has_value());
    EXPECT_EQ(extra_builtin_function_name(*function), name);
  }
  // Names must match exactly: the hyphenated spelling is not taken for the one with underscores.
  EXPECT_FALSE(extra_builtin_function_from_name("box-layout-info").has_value());
  EXPECT_FALSE(extra_builtin_function_from_name("").has_value());
}

// A chain of 100 000 levels, nested on the left ((1 + 1) + 1 ...) or on the
// right (1 + (1 + ...)), through every walk. Any recursion per level would
// overflow the stack here, most visibly under the sanitizers.
class DeepExpression : public ::testing::TestWithParam<bool> {};

// A chain of this depth has one sum and one literal per level plus the property at its end.
constexpr std::size_t kDepth = 100000;

// The property sits at the deepest point and the lambda supplies a fresh literal for each level.
Expression deep_chain(bool nest_left) {
  return testing::deep_sum(kDepth, nest_left, X::PropertyReference{property(0)}, [] { return number(1); });
}

TEST_P(DeepExpression, EveryWalkRunsWithoutRecursionPerLevel) {
  const bool nest_left = GetParam();
  Expression chain = deep_chain(nest_left);

  FakeContext context;
  context.properties = {simple(TypeKind::LogicalLength)};
  // The left-nested chain takes its type from the deepest operand.
  EXPECT_EQ(chain.ty(context), nest_left ? simple(TypeKind::LogicalLength) : simple(TypeKind::Float32));

  std::size_t nodes = 0;
  chain.visit_recursive([&](const Expression&) { ++nodes; });
  // 100000 sums, 100000 literals and the property: 200001 nodes.
  EXPECT_EQ(nodes, 2 * kDepth + 1);

  Expression copy = chain;
  EXPECT_EQ(copy, chain);
  // Turns each 1 into a 2 and leaves the property alone, so the copy keeps its shape but no longer
  // equals the chain.
  copy.visit_recursive_mut([](Expression& node) {
    if (auto* literal = node.get_if<X::NumberLiteral>()) literal->value = 2;
  });
  EXPECT_NE(copy, chain);

  std::string text = debug_string(chain);
  // Searching backwards from position 0 can match only at the very start, so this tests the prefix
  // without scanning the long text.
  EXPECT_EQ(text.rfind("BinaryExpression { lhs: ", 0), 0u);
  // Each literal still prints as one digit, 2 in place of 1, so the lengths must agree.
  EXPECT_EQ(text.size(), debug_string(copy).size());

  Expression assigned = X::BoolLiteral{true};
  assigned = copy;
  EXPECT_EQ(assigned, copy);
  // Moving over a deep tree also has to free the old one, again without recursion. The chain still
  // holds ones, hence the difference from the copy.
  assigned = std::move(chain);
  EXPECT_NE(assigned, copy);
}

INSTANTIATE_TEST_SUITE_P(Nesting, DeepExpression, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Left" : "Right"; });

// Lists hold their nodes in place, so a block in a block nests with no box
// between the levels; a box every other level mixes both ways of holding a
// child. Destroying and copying such a tree must not recurse per level either.
TEST(DeepExpression, TreesNestedInPlaceAreCopiedAndFreedWithoutRecursion) {
  struct Case {
    const char* name;
    bool box_every_other_level;
  };
  const Case cases[] = {{"blocks in blocks", false}, {"blocks in boxes in blocks", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Expression tree = X::PropertyReference{property(0)};
    for (std::size_t i = 0; i < kDepth; ++i) {
      std::vector<Expression> body;
      body.push_back(number(1));
      // Odd rounds put the tree under a unary operator first, which holds it through a box. Even
      // rounds leave it directly in the block's list.
      if (c.box_every_other_level && i % 2 == 1) {
        body.push_back(X::UnaryOp{std::move(tree), U'-'});
      } else {
        body.push_back(std::move(tree));
      }
      // The tree was moved into the body above, so this writes over an emptied expression and
      // makes the new block the root for the next round.
      tree = X::CodeBlock{std::move(body)};
    }
    std::size_t nodes = 0;
    tree.visit_recursive([&](const Expression&) { ++nodes; });
    // Half the rounds are odd: 50000 extra unary nodes, exact because the depth is even.
    const std::size_t boxes = c.box_every_other_level ? kDepth / 2 : 0;
    // One block and one literal per round, the boxes, and the property at the bottom: 200001 nodes
    // without boxes and 250001 with them.
    EXPECT_EQ(nodes, 2 * kDepth + boxes + 1);
    Expression copy = tree;
    EXPECT_EQ(copy, tree);
  }
}

// The walks take their stacks from a pool of the thread's: a walk started
// in another's visitor must get a stack of its own.
TEST(VisitRecursive, AWalkInsideAWalkHasItsOwnStack) {
  const Expression tree = binary(binary(number(1), number(2), U'+'), number(3), U'+');
  std::size_t outer = 0;
  std::size_t inner = 0;
  tree.visit_recursive([&](const Expression& node) {
    ++outer;
    // Starts while the outer walk still has nodes waiting. If both used one stack, the inner walk
    // would consume or disturb them and the counts would be wrong.
    node.visit_recursive([&](const Expression&) { ++inner; });
  });
  EXPECT_EQ(outer, 5u);
  // The sizes of the five subtrees: 5, 3 and three leaves.
  EXPECT_EQ(inner, 11u);
}

// Destructors hand their nodes to a state of the thread's. A tree kept in
// a static goes at exit, after that state: it must still be freed whole,
// without recursion, and without touching the state (the sanitizer build
// reports either fault when this test's process ends).
TEST(Expression, ADeepTreeDestroyedAtExitIsFreedWhole) {
  { Expression used_first = deep_chain(true); }
  // The short-lived tree above is destroyed first, so the thread's state is already in use when
  // this static is made. On the main thread, objects with thread storage are destroyed before
  // statics, which is why the state is gone when this tree is freed.
  static const Expression kept_until_exit = deep_chain(false);
  // This shows just that the tree was built; the part that matters happens after the test has
  // returned.
  EXPECT_TRUE(kept_until_exit.get_if<X::BinaryExpression>() != nullptr);
}

}  // namespace
}  // namespace i_tarno_compiler::llr
