// The one-line printer of expressions: the text of each construct, and a
// writer that fails.
#include "compiler/expression_tree/pretty_print.h"

#include <gtest/gtest.h>

#include "compiler/tests/expression_util.h"
#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::binary;
using testing::make_element;
using testing::number;
using ExpressionShape = RadialGradientShape<Expression>;

Expression length(double value) { return Expression::NumberLiteral{value, Unit::Px}; }
// The type of the local doesn't show in the printed text: `int_local("a")` gives just `a`.
Expression int_local(std::string name) {
  return Expression::ReadLocalVariable{std::move(name), Type::simple(TypeKind::Int32)};
}

// `what` labels a failing case, as an expression has no name of its own and several expected texts
// look alike.
struct PrintCase {
  const char* what;
  Expression expression;
  std::string text;
};

// Operators are single characters that the printer expands. In a SelfAssignment `U'+'` gives `+=`,
// while `U'='` leaves a blank in the operator's place, hence the two blanks in `a  = 1`. In a
// binary operation `U'='` becomes `==` and `U'!'` becomes `!=`. Each binary operation brings its
// own parentheses, so nesting shows without knowing the precedence.
TEST(PrettyPrint, WritesEachConstruct) {
  // The element must stay in a local until the loop is done. A repeater reference does not keep
  // its element alive, and with the element gone `button` would print as `<null>`, as in the next
  // test.
  auto element = make_element({}, "button");
  auto clicked = NamedReference::make(element, "clicked");
  auto width = NamedReference::make(element, "width");
  auto cache = NamedReference::make(element, "cache");
  // Values are found by index: 1 gives `word-wrap`, while 5 lies beyond the two entries and is
  // printed as the number itself.
  auto enumeration = std::make_shared<Enumeration>();
  enumeration->name = "TextWrap";
  enumeration->values = {"no-wrap", "word-wrap"};

  // `y` is inserted before `x`, yet the expected text lists `x` first: the fields print in name
  // order, not in order of insertion.
  Expression::Struct point{nullptr, {}};
  point.values.emplace("y", number(2));
  point.values.emplace("x", number(1));

  ExpressionShape circle{ExpressionShape::Circle{length(10)}};

  // Expected texts are exact down to the blanks. Call arguments, array items and struct fields
  // each end in a separator, the last one included: `[1, 2, ]`. A repeated layout cache access
  // reads a start position from the cache and adds the repeater index times a step: with 10 in
  // slot 3 and index 4, the access with step 2 reads slot 10 + 4 * 2 = 18. The index prints as the
  // fixed `$repeater_index`, not as the expression given; without a repeater the step is left out
  // too.
  const PrintCase cases[] = {
      {"invalid", Expression::Invalid{}, "<invalid>"},
      {"string with quote", Expression::StringLiteral{"say \"hi\""}, R"("say \"hi\"")"},
      {"whole number", number(1), "1"},
      {"number with unit", Expression::NumberLiteral{1.5, Unit::Px}, "1.5px"},
      {"percent", Expression::NumberLiteral{50, Unit::Percent}, "50%"},
      {"large number", number(1e20), "100000000000000000000"},
      {"bool", Expression::BoolLiteral{false}, "false"},
      {"property", Expression::PropertyReference{width}, "button.width"},
      {"element", Expression::ElementReference{element}, "(Weak)"},
      {"repeater index", Expression::RepeaterIndexReference{element}, "button"},
      {"repeater model", Expression::RepeaterModelReference{element}, "button.@model"},
      {"parameter", Expression::FunctionParameterReference{2, Type::simple(TypeKind::Int32)}, "_arg_2"},
      {"store local", Expression::StoreLocalVariable{"tmp", number(3)}, "tmp = 3"},
      {"field", Expression::StructFieldAccess{int_local("p"), "x"}, "p.x"},
      {"index", Expression::ArrayIndex{int_local("a"), number(0)}, "a[0]"},
      {"cast", Expression::Cast{number(1), Type::simple(TypeKind::String)}, "(1/* as string */)"},
      {"block of two", Expression::CodeBlock{{number(1), number(2)}}, "{ 1; 2; }"},
      {"empty block", Expression::CodeBlock{{}}, "{ }"},
      {"builtin call with arguments",
       Expression::FunctionCall{
           Callable{Callable::Builtin{{BuiltinFunctionKind::Mod}}}, {number(7), number(2)}, std::nullopt},
       "Mod(7, 2, )"},
      {"callback call without arguments",
       Expression::FunctionCall{Callable{Callable::Callback{clicked}}, {}, std::nullopt}, "button.clicked()"},
      {"plain assignment", Expression::SelfAssignment{int_local("a"), number(1), U'=', std::nullopt}, "a  = 1"},
      {"addition assignment", Expression::SelfAssignment{int_local("a"), number(1), U'+', std::nullopt}, "a += 1"},
      {"equality", binary(int_local("a"), U'=', int_local("b")), "(a == b)"},
      {"inequality", binary(int_local("a"), U'!', int_local("b")), "(a != b)"},
      {"less than", binary(int_local("a"), U'<', int_local("b")), "(a < b)"},
      {"less or equal", binary(int_local("a"), U'≤', int_local("b")), "(a ≤ b)"},
      {"nested", binary(int_local("a"), U'+', binary(int_local("b"), U'*', int_local("c"))), "(a + (b * c))"},
      {"negation", Expression::UnaryOp{int_local("a"), U'-'}, "-a"},
      {"condition", Expression::Condition{Expression::BoolLiteral{true}, number(1), number(2), std::nullopt},
       "if (true) { 1 } else { 2 }"},
      {"array", Expression::Array{Type::simple(TypeKind::Int32), {number(1), number(2)}}, "[1, 2, ]"},
      {"struct in name order", Expression(point), "{ x: 1, y: 2,  }"},
      {"empty struct", Expression::Struct{nullptr, {}}, "{  }"},
      {"linear easing", Expression::EasingCurve{{EasingCurve::Linear{}}}, "Linear"},
      {"empty data transfer", Expression::EmptyDataTransfer{}, "{ }"},
      {"linear gradient",
       Expression::LinearGradient{Expression::NumberLiteral{90, Unit::Deg},
                                  {{int_local("c1"), number(0)}, {int_local("c2"), number(1)}}},
       "@linear-gradient(90deg, c1  0, c2  1)"},
      {"radial circle with centre",
       Expression::RadialGradient{std::pair<Box<Expression>, Box<Expression>>{number(0.5), number(0.25)},
                                  circle,
                                  {{int_local("c"), number(0)}}},
       "@radial-gradient(circle 10px at 0.5 0.25, c  0)"},
      {"radial ellipse",
       Expression::RadialGradient{
           std::nullopt,
           {ExpressionShape::Ellipse{std::pair<Box<Expression>, Box<Expression>>{length(1), length(2)}}},
           {}},
       "@radial-gradient(ellipse 1px 2px)"},
      {"conic",
       Expression::ConicGradient{
           Expression::NumberLiteral{45, Unit::Deg}, std::nullopt, {{int_local("c"), number(0.5)}}},
       "@conic-gradient(from 45deg, c 0.5)"},
      {"enumeration value", Expression::EnumerationValue{{1, enumeration}}, "TextWrap.word-wrap"},
      {"enumeration index out of range", Expression::EnumerationValue{{5, enumeration}}, "TextWrap.5"},
      {"return without value", Expression::ReturnStatement{std::nullopt}, "return "},
      {"nested returns",
       Expression::ReturnStatement{Box<Expression>(Expression::ReturnStatement{Box<Expression>(number(1))})},
       "return return 1"},
      {"cache access", Expression::LayoutCacheAccess{cache, 3, std::nullopt, 2}, "button.cache[3]"},
      {"repeated cache access", Expression::LayoutCacheAccess{cache, 3, Box<Expression>(int_local("i")), 2},
       "button.cache[button.cache[3] + $repeater_index * 2]"},
      {"grid cache access",
       Expression::GridRepeaterCacheAccess{cache, 1, int_local("i"), int_local("s"), 4, std::nullopt, 2},
       "button.cache[button.cache[1] + $repeater_index * $stride + 4]"},
      {"grid cache access with inner repeater",
       Expression::GridRepeaterCacheAccess{cache, 1, int_local("i"), int_local("s"), 4, Box<Expression>(int_local("j")),
                                           2},
       "button.cache[button.cache[1] + $repeater_index * $stride + 4 + $inner_repeater_index * 2]"},
      {"min", Expression::MinMax{Type::simple(TypeKind::Int32), MinMaxOp::Min, int_local("a"), number(1)}, "min(a, 1)"},
      {"max", Expression::MinMax{Type::simple(TypeKind::Int32), MinMaxOp::Max, int_local("a"), number(1)}, "max(a, 1)"},
      {"debug hook", Expression::DebugHook{number(1), "h1", false}, "debug-hook(1\"h1\")"},
      {"synthetic debug hook", Expression::DebugHook{number(1), "h2", true}, "debug-hook(1 SYNTHETIC\"h2\")"},
      {"empty factory", Expression::EmptyComponentFactory{}, "<empty-component-factory>"},
      {"closure", Expression::Closure{"local_item", int_local("local_item")}, "(item) => local_item"},
      {"closure without prefix", Expression::Closure{"x", int_local("x")}, "(x) => x"},
      {"dash array", Expression::DashArray{{1, 2.5f}}, "dash-array([1, 2.5])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pretty_print_to_string(c.expression), c.text);
  }
}

TEST(PrettyPrint, DeadRepeatedElementPrintsNull) {
  // The element is a temporary that nothing else owns, so it is gone at the end of this statement
  // and the reference is dead when printed. Just the name turns into `<null>`; the `.@model`
  // suffix is still written.
  Expression index = Expression::RepeaterIndexReference{make_element({}, "row")};
  Expression model = Expression::RepeaterModelReference{make_element({}, "row")};
  EXPECT_EQ(pretty_print_to_string(index), "<null>");
  EXPECT_EQ(pretty_print_to_string(model), "<null>.@model");
}

// A complete print would give `Mod(7, 2, )`. The first two pieces make up `Mod(`; the third is
// refused, and the printer has to hand that error on.
TEST(PrettyPrint, StopsAtTheFirstFailedWrite) {
  Expression call = Expression::FunctionCall{
      Callable{Callable::Builtin{{BuiltinFunctionKind::Mod}}}, {number(7), number(2)}, std::nullopt};
  std::string written;
  int writes = 0;
  // The return type is spelled out because an unexpected error and an empty brace list give the
  // lambda no common type to deduce.
  auto failing = [&](std::string_view piece) -> WriteResult {
    // The count rises first and the append comes last, so the refused piece counts as a write but
    // doesn't reach `written`.
    if (++writes == 3) return tl::unexpected(WriteError{"disk full"});
    written.append(piece);
    return {};
  };
  auto result = pretty_print(failing, call);
  // This has to end the test on failure, because `error()` may be called only on a result without
  // a value.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "disk full");
  EXPECT_EQ(written, "Mod(");
  // A fourth call would mean that the printer went on after the failure.
  EXPECT_EQ(writes, 3);
}

}  // namespace
}  // namespace i_tarno_compiler
