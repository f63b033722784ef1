// The property view's static evaluator: tables of bindings as the compiler types them
// and of hand-made expressions for the rules the type checker never lets through.
#include "lsp/preview/panels/eval.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/text_budget.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/element.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "editor-preview/document_cache.h"
#include "interpreter/api.h"

namespace tarno_lsp::preview::eval {
namespace {

namespace graphics = i_tarno_core::graphics;
using i_tarno_compiler::Expression;
using tarno_interpreter::Value;
using X = Expression;

// The root element of the last component of `source`, loaded into `cache` as the editor's
// buffer; null when there is none.
i_tarno_compiler::ElementRc root_of(i_tarno_editor_preview::DocumentCache& cache, const std::string& source) {
  i_tarno_compiler::BuildDiagnostics diagnostics;
  cache.load_url("file:///w/a.tarno", 1, source, diagnostics);
  const auto* document = cache.get_document("file:///w/a.tarno");
  if (document == nullptr || document->components.empty()) {
    ADD_FAILURE() << "no component";
    return nullptr;
  }
  return document->components.back()->root_element;
}

// The value of the binding of `property` of `element`, as the property view works it out.
Value evaluate_binding(const i_tarno_compiler::ElementRc& element, const std::string& property) {
  if (element == nullptr) return Value();
  auto binding = element->bindings.find(property);
  if (binding == element->bindings.end()) {
    ADD_FAILURE() << "no binding of " << property;
    return Value();
  }
  EvalLocalContext context;
  return eval_expression(binding->second.expression, context);
}

// The value of the binding of `property` of the root element of the last component.
// Errors of the source (bindings that loop) are tolerated: the property view meets them.
Value evaluate(const std::string& source, const std::string& property = "p") {
  i_tarno_editor_preview::DocumentCache cache(i_tarno_editor_preview::CacheConfiguration{});
  return evaluate_binding(root_of(cache, source), property);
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
      // A condition not known could take either branch.
      {"export component A { property <bool> c; out property <int> p: c ? 1 : 2; }", debug_text_of(Value())},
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
      {"3e9 as int", cast(num(3e9), TypeKind::Int32), number(2147483647)},
      {"-3e9 as int", cast(num(-3e9), TypeKind::Int32), number(-2147483648.0)},
      {"NaN as int", cast(num(nan), TypeKind::Int32), number(0)},
      {"NaN as colour", cast(num(nan), TypeKind::Color), color(0)},
      {"unary minus on a string", Expression(X::UnaryOp{str("a"), U'-'}), debug_text_of(Value())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EvalLocalContext context;
    EXPECT_EQ(debug_text_of(eval_expression(c.expression, context)), c.expected);
  }
}

// The value the panel shows for a binding is the one the running design gives it: each
// row is an output property of one document, worked out by the panel and read from a
// live instance. A row the panel cannot know shows Void, never a guess.
TEST(PropertyViewEval, ShownValuesAreTheValuesOfTheRunningDesign) {
  struct Case {
    const char* type;
    const char* expression;
    bool known = true;
  };
  const Case cases[] = {
      // Arithmetic of each kind of number.
      {"int", "7 + 2 * 3 - 1"},
      {"float", "7 / 2"},
      {"length", "2px + 3px * 2"},
      {"float", "10px / 4px"},
      {"percent", "yes ? 50% : 25%"},
      {"float", "50% + 25% - 1%"},
      {"angle", "90deg + 1turn"},
      {"duration", "1s + 500ms"},
      {"float", "2s / 1ms"},
      {"int", "-four"},
      // Division by zero and what it leads to.
      {"float", "1 / 0"},
      {"float", "-1 / 0"},
      {"float", "0 / 0"},
      {"bool", "0 / 0 == 0 / 0"},
      {"bool", "0 / 0 < 1"},
      {"length", "1px / 0"},
      // An int takes its number truncated, clamped to its range, and 0 for NaN.
      {"int", "2.7"},
      {"int", "-2.7"},
      {"int", "3000000000"},
      {"int", "-3000000000"},
      {"int", "1 / 0"},
      {"int", "-1 / 0"},
      {"int", "0 / 0"},
      {"int", "four * 1000000000"},
      {"int", "big"},
      {"int", "-big"},
      {"int", "not-a-number"},
      {"string", "\"\" + big"},
      {"string", "3000000000 / 1"},
      {"string", "1 / 0"},
      {"string", "0 / 0"},
      // Texts.
      {"string", "\"a\" + \"b\" + four"},
      {"string", "\"n = \" + (0.1 + 0.2)"},
      // A joined text past the bytes a made text may have is the empty text.
      {"string", "half + half"},
      {"int", "(half + half).character-count + half.character-count"},
      {"string", "\"\" + 2.5px / 1px"},
      {"bool", "\"abc\" < \"abd\""},
      {"bool", "\"b\" >= \"ab\""},
      {"bool", "\"é\" > \"z\""},
      {"bool", "\"x\" == \"x\" && \"x\" != \"y\""},
      // Numbers closer than a millionth are equal; read from properties that may change,
      // so that the build does not fold them away.
      {"bool", "near == 1"},
      {"bool", "near != 1"},
      {"bool", "near > 1"},
      {"string", "\"Ab\".to-uppercase()"},
      {"float", "\"3.5\".to-float()"},
      {"string", "@tr(\"{} of {}\", four, \"x\")"},
      {"string", "@tr(\"one {}\" | \"many {}\" % four - 3, 7)"},
      {"string", "@tr(\"one {}\" | \"many {}\" % four, 7)"},
      {"string", "@tr(\"{}{}\", half, half)"},
      {"string", "@tr(\"one\" | \"many\" % count)", false},
      {"string", "(2.345).to-fixed(2)"},
      // Colours and brushes.
      {"color", "#ff000080"},
      {"color", "#f00.mix(#00f, 0.25)"},
      {"color", "#808080.darker(20%)"},
      {"color", "#102030.brighter(50%)"},
      {"color", "#102030.transparentize(50%)"},
      {"color", "#102030.with-alpha(0.5)"},
      {"color", "rgb(255, 128, 0)"},
      {"color", "rgba(255, 128, 0, 50%)"},
      {"color", "hsv(120, 1, 1)"},
      {"float", "#ff8000.to-hsv().hue"},
      {"int", "#ff8000.green"},
      {"brush", "@linear-gradient(90deg, #f00 0%, #00f 100%)"},
      {"brush", "@radial-gradient(circle, #f00 0%, #00f 100%)"},
      {"color", "@linear-gradient(90deg, #f00 0%, #00f 100%)"},
      {"brush", "@linear-gradient(90deg, #f00 four * 10%, #00f 100%)"},
      {"brush", "@conic-gradient(#f00 0deg, #00f four * 45deg)"},
      {"brush", "yes ? #f00 : #00f"},
      // Conditions, and the logic that needs only its left side.
      {"int", "yes ? 1 : 2"},
      {"string", "four > 5 ? \"big\" : \"small\""},
      {"int", "unbound ? 1 : 2", false},
      {"bool", "false && unbound"},
      {"bool", "true || unbound"},
      {"bool", "true && unbound", false},
      {"bool", "!yes"},
      // Units turned into others.
      {"float", "50%"},
      {"length", "1in"},
      {"length", "1cm + 1mm + 1pt"},
      {"angle", "1rad"},
      {"duration", "0.5s"},
      {"length", "1phx", false},
      {"length", "1rem", false},
      // Enumeration values and struct fields.
      {"Size", "Size.large"},
      {"TextHorizontalAlignment", "TextHorizontalAlignment.right"},
      {"bool", "Size.large == Size.small"},
      {"int", "pair.a"},
      {"string", "pair.b"},
      {"int", "{ a: 1, b: \"x\" }.a + 1"},
      {"Pair", "{ a: 5, b: \"y\" }"},
      // Rounding, the smaller and larger, clamping, remainders and magnitudes.
      {"int", "round(2.5) + round(-2.5)"},
      {"float", "floor(-1.5) + ceil(1.2)"},
      {"length", "round(2.5px / 1px) * 1px"},
      {"float", "max(3, 7) + min(2, 5)"},
      {"length", "min(2px, 5px)"},
      {"float", "max(0 / 0, 1)"},
      {"float", "min(1, 0 / 0)"},
      {"int", "clamp(12, 0, 10) + clamp(-3, 0, 10)"},
      {"float", "clamp(0 / 0, 0, 10)"},
      {"float", "mod(7, 3) + mod(-7, 3) * 10"},
      {"float", "mod(7.5, 2)"},
      {"float", "mod(7, 0)"},
      {"length", "mod(5px, 3px)"},
      {"float", "abs(-2.5)"},
      {"length", "abs(-3px)"},
      {"float", "sqrt(16) + pow(2, 10)"},
      {"float", "sin(90deg) + cos(180deg)"},
      {"int", "[1, 2, 3].length"},
  };
  std::string source =
      "enum Size { small, large }\n"
      "struct Pair { a: int, b: string }\n"
      "export component A {\n"
      "  property <bool> unbound;\n"
      "  property <bool> yes: true;\n"
      "  property <int> four: 4;\n"
      "  property <int> count;\n"
      "  property <Pair> pair: { a: 3 };\n"
      "  in property <float> near: 1.0000001;\n"
      "  in property <float> big: 3000000000;\n"
      "  in property <float> not-a-number: 0 / 0;\n"
      "  in property <string> half: \"" + std::string(i_tarno_common::kMadeTextBudget / 2 + 1, 'x') + "\";\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    source += fmt::format("  out property <{}> p{}: {};\n", cases[i].type, i, cases[i].expression);
  }
  source += "}\n";

  i_tarno_core::testing::on_fresh_thread([&] {
    ASSERT_NE(i_tarno_core::testing::TestPlatform::install(), nullptr);
    auto built = tarno_interpreter::build_from_source(source, i_tarno_compiler::SourcePath::file("/w/a.tarno"), {});
    for (const auto& d : built.diagnostics)
      if (d.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << d.to_string();
    ASSERT_TRUE(built.components.contains("A"));
    auto adapter = i_tarno_core::testing::TestWindowAdapter::make();
    i_tarno_editor_preview::DocumentCache cache(i_tarno_editor_preview::CacheConfiguration{});
    const i_tarno_compiler::ElementRc root = root_of(cache, source);
    const auto instance = built.components.at("A").create(adapter);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(fmt::format("<{}> {}", c.type, c.expression));
      const std::string name = fmt::format("p{}", i);
      const auto live = instance.get_property(name);
      ASSERT_TRUE(live.has_value());
      const Value shown = evaluate_binding(root, name);
      if (!c.known) {
        EXPECT_TRUE(shown.is_void()) << debug_text_of(shown) << " shown where the design has " << debug_text_of(*live);
        continue;
      }
      EXPECT_FALSE(shown.is_void());
      EXPECT_EQ(debug_text_of(shown), debug_text_of(*live));
    }
  });
}

// Text being typed meets operands the build will reject: the view shows the binding's text
// and writes nothing in the design's log, which the developer reads as the design's own.
TEST(PropertyViewEval, OperandsOfTextWithErrorsAreVoidAndLogNothing) {
  i_tarno_core::testing::on_fresh_thread([] {
    const auto platform = i_tarno_core::testing::TestPlatform::install();
    ASSERT_NE(platform, nullptr);
    for (const char* source : {"export component A { out property <int> p: \"a\" * 2; }",
                               "export component A { out property <int> p: -\"a\"; }",
                               "export component A { out property <bool> p: 1 && true; }",
                               "export component A { out property <string> p: \"a\" - \"b\"; }"}) {
      SCOPED_TRACE(source);
      EXPECT_EQ(debug_text_of(evaluate(source)), debug_text_of(Value()));
    }
    EXPECT_EQ(platform->debug_lines, std::vector<std::string>{});
  });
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

// Only the widget library may call it, so the table above cannot: a date as the model of
// its day, month and year, and the empty model for a text that reads as no date, as the
// running design has them.
TEST(PropertyViewEval, ADateIsReadAsTheDesignReadsIt) {
  auto parsed = [](const char* text) {
    std::vector<Expression> arguments;
    arguments.push_back(X::StringLiteral{text});
    arguments.push_back(X::StringLiteral{"%Y-%m-%d"});
    EvalLocalContext context;
    return debug_text_of(handle_builtin_function(i_tarno_compiler::BuiltinFunctionKind::ParseDate, arguments, context));
  };
  using i_tarno_core::model::VecModel;
  EXPECT_EQ(parsed("2024-02-29"), debug_text_of(Value(tarno_interpreter::ModelValue(VecModel<Value>::make(
                                      {Value::number(29), Value::number(2), Value::number(2024)})))));
  EXPECT_EQ(parsed("no date"), debug_text_of(Value(tarno_interpreter::ModelValue(VecModel<Value>::make({})))));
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
