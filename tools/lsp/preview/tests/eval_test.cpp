// The property view's static evaluator: tables of bindings as the compiler types them
// and of hand-made expressions for the rules the type checker never lets through.
#include "lsp/preview/eval.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/element.h"
#include "editor-preview/document_cache.h"

namespace tarno_lsp::preview::eval {
namespace {

namespace graphics = i_tarno_core::graphics;
using i_tarno_compiler::Expression;
using tarno_interpreter::Value;
using X = Expression;

// The value of the binding of `property` of the root element of the last component.
// Errors of the source (bindings that loop) are tolerated: the property view meets them.
Value evaluate(const std::string& source, const std::string& property = "p") {
  i_tarno_editor_preview::DocumentCache cache(i_tarno_editor_preview::CacheConfiguration{});
  i_tarno_compiler::BuildDiagnostics diagnostics;
  cache.load_url("file:///w/a.tarno", 1, source, diagnostics);
  const auto* document = cache.get_document("file:///w/a.tarno");
  if (document == nullptr || document->components.empty()) {
    ADD_FAILURE() << "no component";
    return Value();
  }
  const auto& element = document->components.back()->root_element;
  auto binding = element->bindings.find(property);
  if (binding == element->bindings.end()) {
    ADD_FAILURE() << "no binding of " << property;
    return Value();
  }
  EvalLocalContext context;
  return eval_expression(binding->second.expression, context);
}

std::string debug_text_of(const Value& value) { return tarno_interpreter::debug_string(value); }
std::string number(double n) { return debug_text_of(Value::number(n)); }
std::string boolean(bool b) { return debug_text_of(Value::boolean(b)); }

TEST(PropertyViewEval, BindingsOfTheSource) {
  struct Case {
    const char* source;
    std::string expected;
  };
  const Case cases[] = {
      {"export component A { out property <length> p: 2px + 3px; }", number(5)},
      // Literals hold their number in the unit's canonical form (milliseconds), unapplied.
      {"export component A { out property <duration> p: 1s; }", number(1000)},
      {"export component A { out property <percent> p: 50%; }", number(50)},
      // A reference to a property without a binding in its element.
      {"export component A { property <int> q; out property <int> p: q; }", debug_text_of(Value())},
      {"export component A { property <int> q: 4; out property <int> p: q * 2; }", number(8)},
      {"export component A { property <int> a: b; property <int> b: a; out property <int> p: a; }",
       debug_text_of(Value())},
      {"export component A { property <bool> c; out property <int> p: c ? 1 : 2; }", number(1)},
      {"export component A { property <bool> c: false; out property <int> p: c ? 1 : 2; }", number(2)},
      {"export component A { out property <string> p: \"a\" + \"b\"; }", debug_text_of(Value::string("ab"))},
      {"export component A { out property <bool> p: \"a\" < \"b\"; }", boolean(true)},
      {"export component A { property <bool> c; out property <bool> p: true && c; }", debug_text_of(Value())},
      {"export component A { out property <bool> p: 1 == 1; }", boolean(true)},
      {"export component A { out property <bool> p: 1 != 2; }", boolean(true)},
      {"export component A { function f() -> int { 2 } out property <int> p: { a: 1, b: f() }.a; }", number(1)},
      {"export component A { out property <int> p: { return 1; 2 } }", number(1)},
      {"export component A { out property <int> p: { return 1; return 2; } }", number(1)},
      {"export component A { out property <int> p: 1.5; }", number(1)},
      {"export component A { out property <int> p: -1.5; }", number(-1)},
      {"export component A { out property <int> p: [1, 2, 3].length; }", number(3)},
      {"export component A { out property <int> p: [].length; }", number(0)},
      {"export component A { out property <int> p: max(3, 7) + min(2, 5); }", number(9)},
      {"export component A { out property <string> p: 1.5; }", debug_text_of(Value::string("1.5"))},
      {"export component A { out property <float> p: abs(-2.5); }", number(2.5)},
      {"export component A { out property <string> p: \"Ab\".to-lowercase(); }", debug_text_of(Value::string("ab"))},
      {"export component A { out property <color> p: #ff000080; }",
       debug_text_of(Value(graphics::Brush(graphics::Color::from_packed_argb(0x80ff0000))))},
      {"export component A { out property <TextHorizontalAlignment> p: TextHorizontalAlignment.center; }",
       debug_text_of(Value::enumeration("TextHorizontalAlignment", "center"))},
      {"export component A { out property <string> p: @tr(\"one {}\" | \"many {}\" % 1, 7); }",
       debug_text_of(Value::string("one 7"))},
      {"export component A { out property <string> p: @tr(\"{n} one\" | \"{n} many\" % 2); }",
       debug_text_of(Value::string("2 many"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(debug_text_of(evaluate(c.source)), c.expected);
  }
}

// Expressions the type checker never forms, and literals whose exact value matters.
TEST(PropertyViewEval, RulesOfTheOperatorsAndCasts) {
  using i_tarno_compiler::Type;
  using i_tarno_compiler::TypeKind;
  const auto str = [](const char* text) { return Expression(X::StringLiteral{text}); };
  const auto num = [](double n) { return Expression(X::NumberLiteral{n}); };
  const auto binary = [](Expression a, Expression b, char32_t op) {
    return Expression(X::BinaryExpression{std::move(a), std::move(b), op, std::nullopt});
  };
  const auto cast = [](Expression from, TypeKind to) { return Expression(X::Cast{std::move(from), Type::simple(to)}); };
  const auto min_max = [](Expression a, Expression b, i_tarno_compiler::MinMaxOp op) {
    return Expression(X::MinMax{Type::simple(TypeKind::Float32), op, std::move(a), std::move(b)});
  };
  const auto nothing = [] { return Expression(X::Invalid{}); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto color = [](std::uint32_t argb) {
    return debug_text_of(Value(graphics::Brush(graphics::Color::from_packed_argb(argb))));
  };
  struct Case {
    const char* what;
    Expression expression;
    std::string expected;
  };
  const Case cases[] = {
      {"string times number", binary(str("a"), num(2), U'*'), debug_text_of(Value())},
      {"number plus string", binary(num(1), str("a"), U'+'), debug_text_of(Value())},
      {"minus on structs", binary(Expression(X::Struct{}), Expression(X::Struct{}), U'-'), debug_text_of(Value())},
      {"void left operand", binary(nothing(), num(1), U'='), debug_text_of(Value())},
      {"min with NaN", min_max(num(1), num(nan), i_tarno_compiler::MinMaxOp::Min), number(1)},
      {"max of nothing", min_max(nothing(), num(1), i_tarno_compiler::MinMaxOp::Max), debug_text_of(Value())},
      {"4294967295 as colour", cast(num(4294967295.0), TypeKind::Color), color(0xffffffff)},
      {"255 as colour", cast(num(255), TypeKind::Color), color(0x000000ff)},
      {"-5 as colour", cast(num(-5), TypeKind::Color), color(0)},
      {"3e9 as int is not clamped", cast(num(3e9), TypeKind::Int32), number(3e9)},
      {"unary minus on a string", Expression(X::UnaryOp{str("a"), U'-'}), debug_text_of(Value())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EvalLocalContext context;
    EXPECT_EQ(debug_text_of(eval_expression(c.expression, context)), c.expected);
  }
}

TEST(PropertyViewEval, BuiltinsWithSideEffectsAreVoidAndChangeNothing) {
  const char* source = R"(export component A {
    property <[int]> list: [1, 2];
    out property <int> p: list.length;
    out property <int> pushed: { list.push(3); list.length }
  })";
  EXPECT_EQ(debug_text_of(evaluate(source, "pushed")), number(2));
  EXPECT_EQ(debug_text_of(evaluate(source, "p")), number(2));

  using i_tarno_compiler::BuiltinFunctionKind;
  auto array = std::make_shared<i_tarno_core::model::VecModel<Value>>(std::vector<Value>{Value::number(1)});
  for (auto kind : {BuiltinFunctionKind::ArrayPush, BuiltinFunctionKind::ArrayRemove, BuiltinFunctionKind::ArrayInsert,
                    BuiltinFunctionKind::StartTimer, BuiltinFunctionKind::OpenUrl}) {
    SCOPED_TRACE(i_tarno_compiler::to_string(kind));
    EvalLocalContext context;
    context.local_variables["list"] = Value(tarno_interpreter::ModelValue(array));
    // A model the caller holds, and an argument that records its evaluation.
    std::vector<Expression> arguments;
    arguments.push_back(X::ReadLocalVariable{"list", {}});
    arguments.push_back(X::StoreLocalVariable{"evaluated", i_tarno_compiler::Box<Expression>(X::NumberLiteral{0})});
    EXPECT_EQ(debug_text_of(handle_builtin_function(kind, arguments, context)), debug_text_of(Value()));
    EXPECT_FALSE(context.local_variables.contains("evaluated"));
    EXPECT_EQ(array->row_count(), 1u);
  }
}

TEST(PropertyViewEval, Gradients) {
  const Value linear = evaluate("export component A { out property <brush> p: @linear-gradient(90deg, #f00 0, #00f 1); }");
  const auto* brush = linear.get_if<graphics::Brush>();
  ASSERT_TRUE(brush != nullptr && brush->as_linear_gradient() != nullptr);
  const auto& entries = brush->as_linear_gradient()->entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (graphics::GradientStop{graphics::Color{}, 90}));
  EXPECT_EQ(entries[1], (graphics::GradientStop{graphics::Color::from_packed_argb(0xffff0000), 0}));
  EXPECT_EQ(entries[2], (graphics::GradientStop{graphics::Color::from_packed_argb(0xff0000ff), 1}));

  for (const char* angle : {"0deg", "0.00000001deg"}) {
    SCOPED_TRACE(angle);
    const Value conic = evaluate(std::string("export component A { out property <brush> p: @conic-gradient(from ") +
                                 angle + ", #f00 0deg, #00f 360deg); }");
    const auto* gradient = conic.get_if<graphics::Brush>();
    ASSERT_TRUE(gradient != nullptr && gradient->as_conic_gradient() != nullptr);
    const auto stops = gradient->as_conic_gradient()->stops();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].color, graphics::Color::from_packed_argb(0xffff0000)) << "not rotated";
  }

  const Value radial = evaluate("export component A { out property <brush> p: @radial-gradient(circle, #f00 0, #00f 1); }");
  const auto* circle = radial.get_if<graphics::Brush>();
  ASSERT_TRUE(circle != nullptr && circle->as_radial_gradient() != nullptr);
  EXPECT_EQ(circle->as_radial_gradient()->stops().size(), 2u);
}

TEST(PropertyViewEval, NestingBeyondTheLimitIsVoid) {
  Expression expression = X::NumberLiteral{1};
  for (std::size_t i = 0; i < kMaxNesting + 10; ++i) {
    expression = X::UnaryOp{std::move(expression), U'-'};
  }
  EvalLocalContext context;
  EXPECT_EQ(debug_text_of(eval_expression(expression, context)), debug_text_of(Value()));
  Expression shallow = X::NumberLiteral{1};
  for (std::size_t i = 0; i < 10; ++i) shallow = X::UnaryOp{std::move(shallow), U'-'};
  EXPECT_EQ(debug_text_of(eval_expression(shallow, context)), number(1));
}

// Bindings that each read the one before twice: 2^19 references to follow within the
// reference depth. The view gives up after its steps, as it does at the nesting limit.
TEST(PropertyViewEval, BindingsThatDoubleAreVoidPastTheSteps) {
  auto doubling = [](int levels) {
    std::string source = "export component A { property <int> p0: 1;\n";
    for (int k = 1; k <= levels; ++k) source += fmt::format("property <int> p{}: p{} + p{};\n", k, k - 1, k - 1);
    return source + fmt::format("out property <int> p: p{}; }}", levels);
  };
  EXPECT_EQ(debug_text_of(evaluate(doubling(19))), debug_text_of(Value()));
  EXPECT_EQ(debug_text_of(evaluate(doubling(10))), number(1024));
}

}  // namespace
}  // namespace tarno_lsp::preview::eval
