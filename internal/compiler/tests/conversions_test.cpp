// Implicit conversions with their diagnostics and hints, default values,
// expressions from constants and builtin defaults, and number texts.
#include "compiler/expression_tree/conversions.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "compiler/object_tree/component.h"
#include "compiler/tests/expression_util.h"
#include "compiler/tests/object_model_util.h"
#include "compiler/tests/parse_util.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {
namespace {

using testing::binary;
using testing::expression_text;
using testing::literal;
using testing::make_struct;
using testing::number;
using testing::of_type;
using testing::simple;

// "error: message" / "warning: message", one per diagnostic.
std::vector<std::string> leveled_messages(const BuildDiagnostics& diag) {
  // Anything that is not an error is labelled "warning", so a note or an info message would also
  // appear under that word.
  std::vector<std::string> out;
  for (const auto& d : diag)
    out.push_back(fmt::format("{}: {}", d.level == DiagnosticLevel::Error ? "error" : "warning", d.message));
  return out;
}

// What one conversion gave back and what it reported, so that a test can check both from a single
// call.
struct Converted {
  Expression result;
  std::vector<std::string> diagnostics;
};

// Takes the expression by value because the conversion consumes it, which leaves the entries of
// the case tables intact for the comparison. Without `counters` each call numbers its temporaries
// from zero; a test that needs the numbering to continue passes its own. Without `node` there is
// no source text from which a hint about a shadowed name could come.
Converted convert(Expression expression, const Type& target, const std::optional<SyntaxNode>& node = {},
                  SymbolCounters* counters = nullptr) {
  BuildDiagnostics diag;
  SymbolCounters fresh;
  Expression result = std::move(expression).maybe_convert_to(target, node, diag, counters ? *counters : fresh);
  // The messages are read after the conversion has run, since `diag` is filled by it.
  return {std::move(result), leveled_messages(diag)};
}

// The call carries a location made from no node. This differs from the calls expected of default
// values further down, which have no location at all.
Expression located_call(BuiltinFunctionKind kind) {
  return Expression::FunctionCall{Callable{Callable::Builtin{kind}}, {}, to_source_location(std::nullopt)};
}
Expression cast(Expression from, Type to) { return Expression::Cast{std::move(from), std::move(to)}; }

// The values are keyed by field name, so the order in which a test lists them has no effect.
Expression struct_literal(std::shared_ptr<const Struct> ty, std::map<std::string, Expression> values) {
  return Expression::Struct{std::move(ty), std::move(values)};
}

// Conversions that must hand back the expression as it was and report nothing: equal types,
// targets without a value type (void and the default-constructed Type), sources that are already
// invalid or not compiled yet, and a condition used as a statement. The silence matters for the
// invalid source, where the cause would have been reported before.
TEST(Conversions, UnchangedWithoutDiagnostics) {
  struct Case {
    Expression expression;
    Type target;
  };
  const Case cases[] = {
      {literal(1, Unit::Px), simple(TypeKind::LogicalLength)},
      {literal(1, Unit::Px), simple(TypeKind::Void)},
      {literal(1, Unit::Px), Type()},
      {Expression::Invalid{}, simple(TypeKind::String)},
      {Expression::Uncompiled{testing::parse_text("component A {}").root}, simple(TypeKind::Int32)},
      // A condition with disagreeing branches is a statement.
      {Expression::Condition{Expression::BoolLiteral{true}, number(1), Expression::StringLiteral{"a"}, std::nullopt},
       simple(TypeKind::Int32)},
  };
  // Results are compared by their printed text here and in the tests below.
  for (const auto& c : cases) {
    SCOPED_TRACE(expression_text(c.expression) + " to " + c.target.to_string());
    // The expression is copied into the call, so the original is still there to compare with.
    auto converted = convert(c.expression, c.target);
    EXPECT_EQ(expression_text(converted.result), expression_text(c.expression));
    EXPECT_TRUE(converted.diagnostics.empty());
  }
}

// Each case spells out the full expected tree: the factor that changes the unit, if one is needed,
// and the cast around it. 50% becomes 50% * 0.01, which is 0.5, cast to float.
TEST(Conversions, ImplicitConversions) {
  Type px = simple(TypeKind::LogicalLength);
  Type phx = simple(TypeKind::PhysicalLength);
  Type rem = simple(TypeKind::Rem);
  Type float32 = simple(TypeKind::Float32);
  Type color = simple(TypeKind::Color);
  // A gradient literal is known to lose information as a color, so it brings a warning. The case
  // after it has only the type brush, with nothing known about its content, and converts silently.
  Expression gradient = Expression::LinearGradient{number(90), {}};
  // Physical pixels per logical pixel is the unit of the scale factor itself, so one division by
  // the factor leaves a plain number.
  Expression scale_ratio = of_type(Type::unit_product({{Unit::Phx, 1}, {Unit::Px, -1}}));
  struct Case {
    Expression expression;
    Type target;
    Expression expected;
    std::vector<std::string> diagnostics;
  };
  // The direction of the scale factor is easy to get wrong: with a factor of 2, 2px is 4phx, so
  // going to phx multiplies, and 2phx is 1px, so going back divides. From phx to rem both
  // divisions are needed: 64phx at a font size of 16px and a factor of 2 is 64 / 16 / 2 = 2rem.
  const Case cases[] = {
      {literal(50, Unit::Percent),
       float32,
       cast(binary(literal(50, Unit::Percent), U'*', literal(0.01, Unit::None)), float32),
       {}},
      {gradient,
       color,
       cast(gradient, color),
       {"warning: Narrowing conversion from brush to color. This can lead to unexpected behavior because the brush "
        "is a gradient"}},
      {of_type(simple(TypeKind::Brush)), color, cast(of_type(simple(TypeKind::Brush)), color), {}},
      {of_type(color), simple(TypeKind::Brush), cast(of_type(color), simple(TypeKind::Brush)), {}},
      {literal(2, Unit::Rem),
       px,
       cast(binary(literal(2, Unit::Rem), U'*', located_call(BuiltinFunctionKind::GetWindowDefaultFontSize)), px),
       {}},
      {literal(2, Unit::Px),
       phx,
       cast(binary(literal(2, Unit::Px), U'*', located_call(BuiltinFunctionKind::GetWindowScaleFactor)), phx),
       {}},
      {literal(2, Unit::Phx),
       px,
       cast(binary(literal(2, Unit::Phx), U'/', located_call(BuiltinFunctionKind::GetWindowScaleFactor)), px),
       {}},
      {literal(2, Unit::Phx),
       rem,
       cast(binary(binary(literal(2, Unit::Phx), U'/', located_call(BuiltinFunctionKind::GetWindowDefaultFontSize)),
                   U'/', located_call(BuiltinFunctionKind::GetWindowScaleFactor)),
            rem),
       {}},
      {scale_ratio,
       float32,
       cast(binary(scale_ratio, U'/', located_call(BuiltinFunctionKind::GetWindowScaleFactor)), float32),
       {}},
      {of_type(simple(TypeKind::Int32)), float32, cast(of_type(simple(TypeKind::Int32)), float32), {}},
      {number(1.5), simple(TypeKind::String), cast(number(1.5), simple(TypeKind::String)), {}},
      {number(3), simple(TypeKind::Model), cast(number(3), simple(TypeKind::Model)), {}},
      // A plain zero fits every unit.
      {number(0), px, literal(0, Unit::Px), {}},
      {number(0), simple(TypeKind::Duration), literal(0, Unit::Ms), {}},
  };
  // The diagnostics are compared as a whole list, so an unexpected extra warning fails a case just
  // as a missing one does.
  for (const auto& c : cases) {
    SCOPED_TRACE(expression_text(c.expression) + " to " + c.target.to_string());
    auto converted = convert(c.expression, c.target);
    EXPECT_EQ(expression_text(converted.result), expression_text(c.expected));
    EXPECT_EQ(converted.diagnostics, c.diagnostics);
  }
}

// A failed conversion returns its input unchanged and reports exactly one error. The message ends
// in a hint only where there is a simple way to convert by hand.
TEST(Conversions, ErrorsAndHints) {
  // This ending is expected for strings and numbers converted to styled text, but not for a bool.
  const std::string markdown = ". Wrap the expression in `@markdown(\"\\{...}\")` to convert it explicitly";
  // The array case uses a value that merely has an array type. It has no elements to convert one
  // by one, so the error names the two array types.
  Type strings = Type::array(simple(TypeKind::String));
  Type lengths = Type::array(simple(TypeKind::LogicalLength));
  struct Case {
    Expression expression;
    Type target;
    std::string message;
  };
  // The hint depends on the direction: a plain number that goes to a unit is told to multiply by
  // one of that unit, and a value with a unit that goes to a number or a string is told to divide.
  // Between two different units, such as duration and length, neither would help and the message
  // stops after the types.
  const Case cases[] = {
      {number(1), simple(TypeKind::LogicalLength),
       "Cannot convert float to length. Use an unit, or multiply by 1px to convert explicitly"},
      {of_type(simple(TypeKind::Int32)), simple(TypeKind::Angle),
       "Cannot convert int to angle. Use an unit, or multiply by 1deg to convert explicitly"},
      {literal(1, Unit::Px), simple(TypeKind::String),
       "Cannot convert length to string. Divide by 1px to convert to a plain number"},
      {literal(1, Unit::Ms), simple(TypeKind::Int32),
       "Cannot convert duration to int. Divide by 1ms to convert to a plain number"},
      {literal(1, Unit::Ms), simple(TypeKind::LogicalLength), "Cannot convert duration to length"},
      {Expression::StringLiteral{"a"}, simple(TypeKind::StyledText), "Cannot convert string to styled-text" + markdown},
      {number(1), simple(TypeKind::StyledText), "Cannot convert float to styled-text" + markdown},
      {Expression::BoolLiteral{true}, simple(TypeKind::StyledText), "Cannot convert bool to styled-text"},
      {literal(1, Unit::Percent), simple(TypeKind::LogicalLength), "Cannot convert percent to length"},
      {of_type(strings), lengths, fmt::format("Cannot convert {} to {}", strings.to_string(), lengths.to_string())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto converted = convert(c.expression, c.target);
    EXPECT_EQ(expression_text(converted.result), expression_text(c.expression));
    EXPECT_EQ(converted.diagnostics, std::vector<std::string>{"error: " + c.message});
  }
}

// The elements of an array literal are converted separately. Of 1, 0 and 2 only the zero fits a
// length and becomes 0px; the other two stay plain numbers, although the array now has the element
// type length.
TEST(Conversions, ArrayLiteralsConvertEachElement) {
  Type length = simple(TypeKind::LogicalLength);
  Expression array = Expression::Array{simple(TypeKind::Float32), {number(1), number(0), number(2)}};
  auto converted = convert(array, Type::array(length));
  EXPECT_EQ(expression_text(converted.result),
            expression_text(Expression::Array{length, {number(1), literal(0, Unit::Px), number(2)}}));
  const std::string error =
      "error: Cannot convert float to length. Use an unit, or multiply by 1px to convert explicitly";
  // Two failing elements give two equal messages; they are not merged into one.
  EXPECT_EQ(converted.diagnostics, (std::vector<std::string>{error, error}));

  // The list ends before the first element that is no expression at all.
  Expression broken = Expression::Array{simple(TypeKind::Float32), {number(0), Expression::Invalid{}, number(0)}};
  // The last zero is gone too, though by itself it would convert. Only the resulting array is
  // checked here.
  converted = convert(broken, Type::array(length));
  EXPECT_EQ(expression_text(converted.result), expression_text(Expression::Array{length, {literal(0, Unit::Px)}}));
}

// Struct literals converted to Point, whose field y has a declared default. Extra fields alone are
// dropped with a warning and missing fields alone are filled in silently, but both at once are an
// error.
TEST(Conversions, StructLiterals) {
  Type float32 = simple(TypeKind::Float32);
  Type int32 = simple(TypeKind::Int32);
  // Chosen to differ from 0, the default of the type float, so that the result shows which default
  // was used.
  ConstantExpression five{ConstantExpression::NumberLiteral{5, Unit::None}};
  auto point = make_struct({{"x", float32}, {"y", float32}}, "Point", {{"y", five}});
  Type point_type = Type::structure(point);
  // Has the fields of Point but no name, which changes the wording of the error at the end of this
  // test.
  auto anonymous = make_struct({{"x", float32}, {"y", float32}});

  // Extra fields are dropped with a warning; fields are converted.
  auto xyz = make_struct({{"x", int32}, {"y", float32}, {"z", float32}});
  // x is an int and gets a cast to float, y already fits, and z has no place in Point.
  auto converted =
      convert(struct_literal(xyz, {{"x", of_type(int32)}, {"y", number(1)}, {"z", number(2)}}), point_type);
  EXPECT_EQ(expression_text(converted.result),
            expression_text(struct_literal(point, {{"x", cast(of_type(int32), float32)}, {"y", number(1)}})));
  EXPECT_EQ(converted.diagnostics,
            std::vector<std::string>{"warning: Conversion to Point ignores the extra field 'z'"});

  // x and y are both present, so the three other fields are merely extra. The warning lists them
  // in one message, with commas and a final "and".
  auto many = make_struct({{"a", float32}, {"b", float32}, {"c", float32}, {"x", float32}, {"y", float32}});
  converted = convert(
      struct_literal(many, {{"a", number(1)}, {"b", number(1)}, {"c", number(1)}, {"x", number(1)}, {"y", number(1)}}),
      point_type);
  EXPECT_EQ(converted.diagnostics,
            std::vector<std::string>{"warning: Conversion to Point ignores the extra fields 'a', 'b' and 'c'"});

  // A missing field takes the declared default.
  auto only_x = make_struct({{"x", float32}});
  // y comes out as 5, the default declared by Point, and not as the 0 of its type.
  converted = convert(struct_literal(only_x, {{"x", number(2)}}), point_type);
  EXPECT_EQ(expression_text(converted.result),
            expression_text(struct_literal(point, {{"x", number(2)}, {"y", number(5)}})));
  EXPECT_TRUE(converted.diagnostics.empty());

  // An extra and a missing field at once: no implicit conversion, the first
  // unknown field is named.
  auto xw = make_struct({{"w", float32}, {"x", float32}});
  // w is unknown to Point and y is missing from the literal.
  Expression xw_literal = struct_literal(xw, {{"w", number(1)}, {"x", number(2)}});
  converted = convert(xw_literal, point_type);
  // The literal comes back whole: x is not moved over into a Point, even though it would fit.
  EXPECT_EQ(expression_text(converted.result), expression_text(xw_literal));
  EXPECT_EQ(converted.diagnostics,
            std::vector<std::string>{
                fmt::format("error: Cannot convert {} to Point: Field 'w' not found. Available fields: 'x', 'y'",
                            Type::structure(xw).to_string())});
  // For a target without a name the message stops after the unknown field. Its type text is
  // printed in place of a name, and no list of available fields is added.
  converted = convert(xw_literal, Type::structure(anonymous));
  EXPECT_EQ(converted.diagnostics, std::vector<std::string>{fmt::format(
                                       "error: Cannot convert {} to {}: Field 'w' not found",
                                       Type::structure(xw).to_string(), Type::structure(anonymous).to_string())});
}

// The fallback for object literals: the struct types do not convert into each other, but the
// values written in the literal do.
TEST(Conversions, ObjectLiteralWithoutImplicitConversionConvertsFieldsAndFillsDefaults) {
  Type length = simple(TypeKind::LogicalLength);
  auto target = make_struct({{"a", length}, {"b", simple(TypeKind::String)}}, "Target");
  // Field `a` is a float (no implicit conversion to length) but a zero fits.
  auto source = make_struct({{"a", simple(TypeKind::Float32)}});
  // a becomes 0px because a plain zero fits any unit, and the missing b becomes an empty string,
  // the default of its type. With a value like 1 for a, the rule for plain numbers in
  // ErrorsAndHints would apply instead.
  auto converted = convert(struct_literal(source, {{"a", number(0)}}), Type::structure(target));
  // A float field does not convert to a length, so there is no implicit
  // conversion; the literal is rebuilt field by field and the zero fits.
  EXPECT_EQ(
      expression_text(converted.result),
      expression_text(struct_literal(target, {{"a", literal(0, Unit::Px)}, {"b", Expression::StringLiteral{""}}})));
  EXPECT_TRUE(converted.diagnostics.empty());
}

// A value that is not a literal is stored in a local variable first and its fields are read from
// there. The source expression thus appears once in the result, however many fields are copied
// from it.
TEST(Conversions, NonLiteralStructsGoThroughATemporary) {
  Type float32 = simple(TypeKind::Float32);
  auto xy = make_struct({{"x", float32}, {"y", float32}});
  auto xyz = make_struct({{"x", float32}, {"y", float32}, {"z", simple(TypeKind::Bool)}});
  Type source = Type::structure(xy);
  // Shared by both conversions below. With fresh counters for each, the second temporary would be
  // called tmpobj_conv_0 again.
  SymbolCounters counters;
  auto converted = convert(of_type(source, "p"), Type::structure(xyz), std::nullopt, &counters);
  // Reads one field of the temporary made by the first conversion, hence the fixed number 0 in its
  // name.
  auto field = [&](std::string name) {
    return Expression(
        Expression::StructFieldAccess{Expression::ReadLocalVariable{"tmpobj_conv_0", source}, std::move(name)});
  };
  std::vector<Expression> statements;
  statements.emplace_back(Expression::StoreLocalVariable{"tmpobj_conv_0", of_type(source, "p")});
  // The struct is the last statement of the block and so gives its value. x and y come from the
  // temporary, and z, which the source lacks, is the default of a bool.
  statements.emplace_back(
      struct_literal(xyz, {{"x", field("x")}, {"y", field("y")}, {"z", Expression::BoolLiteral{false}}}));
  EXPECT_EQ(expression_text(converted.result), expression_text(Expression::CodeBlock{std::move(statements)}));
  EXPECT_TRUE(converted.diagnostics.empty());
  // Temporaries are numbered across conversions.
  converted = convert(of_type(source, "q"), Type::structure(xyz), std::nullopt, &counters);
  EXPECT_NE(expression_text(converted.result).find("tmpobj_conv_1"), std::string::npos);
}

// The target is applied to both branches, while the condition and its bool are left alone.
TEST(Conversions, Conditions) {
  Type length = simple(TypeKind::LogicalLength);
  // Both the inputs and the expected results are built here, so that a difference can only come
  // from the branches.
  auto condition = [](Expression t, Expression f) {
    return Expression(
        Expression::Condition{of_type(simple(TypeKind::Bool), "c"), std::move(t), std::move(f), std::nullopt});
  };
  // Each branch is a plain zero and turns into 0px.
  auto converted = convert(condition(number(0), number(0)), length);
  EXPECT_EQ(expression_text(converted.result), expression_text(condition(literal(0, Unit::Px), literal(0, Unit::Px))));
  EXPECT_TRUE(converted.diagnostics.empty());

  // One failing branch undoes the whole conversion: the zero in the other branch is not turned
  // into 0px either. This is unlike array literals, which keep the elements that did convert.
  converted = convert(condition(number(1), number(0)), length);
  EXPECT_EQ(expression_text(converted.result), expression_text(condition(number(1), number(0))));
  EXPECT_EQ(converted.diagnostics,
            std::vector<std::string>{
                "error: Cannot convert float to length. Use an unit, or multiply by 1px to convert explicitly"});
}

// A power of 127 can still be represented. Multiplying by 1px adds one to it and gives 128, which
// is out of range. The expression comes back unchanged, and this is the only error: no second
// message about the failed conversion to float follows.
TEST(Conversions, UnitPowerOutOfRangeIsReported) {
  Expression big = of_type(Type::unit_product({{Unit::Px, 127}}));
  Expression over = binary(big, U'*', literal(1, Unit::Px));
  auto converted = convert(over, simple(TypeKind::Float32));
  EXPECT_EQ(expression_text(converted.result), expression_text(over));
  EXPECT_EQ(converted.diagnostics, std::vector<std::string>{"error: The power of the unit 'px' is out of range (128)"});
}

// The binding expressions of a component's root, in source order.
std::vector<SyntaxNode> binding_nodes(const SyntaxNode& root) {
  // Collects in pre-order, so a binding comes before any binding nested in it, and the index of an
  // entry follows its place in the source.
  std::vector<SyntaxNode> out;
  // A std::function and not a plain lambda, because the walk has to call itself by name.
  std::function<void(const SyntaxNode&)> walk = [&](const SyntaxNode& node) {
    if (node.kind() == SyntaxKind::BindingExpression) out.push_back(node);
    for (const auto& child : node.children()) walk(child);
  };
  walk(root);
  return out;
}

// When a plain name such as `left` resolved to something other than the enumeration value or color
// the target type would offer, the conversion error suggests the full name. shadowed_value finds
// that suggestion from the syntax of the binding.
TEST(Conversions, ShadowedValueHints) {
  // 201 names joined by 200 plus signs. The tree leans to one side, so the first name ends up
  // about 200 levels down.
  std::string chain = "left";
  for (int i = 0; i < 200; ++i) chain += " + left";
  auto parsed = testing::parse_text("component A { a: { left; } b: left + 1; c: red; d: ease_in; e: pointer; f: /* x */ "
                                    "Left; g: " +
                                    chain + "; }");
  auto nodes = binding_nodes(parsed.root);
  // An assertion that ends the test, because the cases index the nodes from 0 to 6 without a
  // further check.
  ASSERT_EQ(nodes.size(), 7u);
  const auto& alignment = builtin_types().enumeration(BuiltinEnum::TextHorizontalAlignment);
  Type alignment_type = Type::enumeration(alignment);
  struct Case {
    std::size_t node;
    Type target;
    std::optional<std::string> expected;
  };
  // The first number is the position of the binding in the source, from 0 for `a` to 6 for `g`. A
  // name alone gives a hint, also as the single statement of a block, but `left + 1` does not. The
  // target decides as well: `red` is suggested for a color or a brush, not for a string. `ease_in`
  // is found as `ease-in`, since underscores are normalised, while the capital in `Left` is not
  // forgiven.
  const Case cases[] = {
      {0, alignment_type, "TextHorizontalAlignment.left"},
      {1, alignment_type, std::nullopt},
      {2, simple(TypeKind::Color), "Colors.red"},
      {2, simple(TypeKind::Brush), "Colors.red"},
      {2, simple(TypeKind::String), std::nullopt},
      {3, simple(TypeKind::Easing), "Easing.ease-in"},
      {4, simple(TypeKind::MouseCursor), "MouseCursor.pointer"},
      // Names are compared exactly after normalisation.
      {5, alignment_type, std::nullopt},
      // The first name of a long chain lies deep in its tree.
      {6, alignment_type, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nodes[c.node].text() + " as " + c.target.to_string());
    // Created anew for each case, to show that looking for a hint reports nothing by itself.
    BuildDiagnostics diag;
    EXPECT_EQ(shadowed_value(c.target, nodes[c.node], diag), c.expected);
    EXPECT_TRUE(diag.empty());
  }
  BuildDiagnostics diag;
  // Without a node there is no text to find a name in.
  EXPECT_EQ(shadowed_value(alignment_type, std::nullopt, diag), std::nullopt);

  // The hint ends the conversion error, which is reported at the node.
  auto converted = convert(Expression::StringLiteral{"left"}, alignment_type, nodes[0]);
  // The suggestion comes from the node, which is the binding `{ left; }`, and not from the string
  // literal that is being converted.
  EXPECT_EQ(converted.diagnostics,
            std::vector<std::string>{"error: Cannot convert string to TextHorizontalAlignment. Did you mean "
                                     "'TextHorizontalAlignment.left'?"});
  // Calls the conversion directly, because `convert` keeps only the texts of the messages and the
  // position is what counts here.
  BuildDiagnostics located;
  SymbolCounters counters;
  Expression(Expression::StringLiteral{"red"}).maybe_convert_to(simple(TypeKind::Color), nodes[2], located, counters);
  // Must end the test on failure, since the first diagnostic is read next.
  ASSERT_EQ(located.size(), 1u);
  EXPECT_EQ(located.diagnostics()[0].location.span.offset, nodes[2].span().offset);
}

// The default value of each kind of type. Types that have none give an invalid expression, which
// the last check leaves out.
TEST(DefaultValues, ForEachType) {
  auto point = make_struct({{"x", simple(TypeKind::Float32)}, {"label", simple(TypeKind::String)}});
  const auto& alignment = builtin_types().enumeration(BuiltinEnum::TextHorizontalAlignment);
  const auto& cursors = builtin_types().enumeration(BuiltinEnum::BuiltInMouseCursor);
  using Cursor = MouseCursorInner<Expression>;
  // The default of a float as it stands. Int, color and unit products wrap this same zero in a
  // cast, so that the expression gets the right type.
  Expression zero = number(0);
  // The default of styled text is not a literal but a call that converts an empty string; this is
  // its argument list.
  std::vector<Expression> styled_arguments;
  styled_arguments.emplace_back(Expression::StringLiteral{""});
  struct Case {
    Type type;
    Expression expected;
  };
  // Percent is the exception among the numbers: its default is 100 and not 0. A brush is reached
  // in two steps, from zero to color and from color to brush. A struct is filled field by field
  // with the defaults of the field types.
  const Case cases[] = {
      {Type(), Expression::Invalid{}},
      {simple(TypeKind::InferredProperty), Expression::Invalid{}},
      {simple(TypeKind::Model), Expression::Invalid{}},
      {simple(TypeKind::ElementReference), Expression::Invalid{}},
      {simple(TypeKind::Void), Expression::CodeBlock{}},
      {simple(TypeKind::ComponentFactory), Expression::EmptyComponentFactory{}},
      {simple(TypeKind::Float32), zero},
      {simple(TypeKind::Int32), cast(zero, simple(TypeKind::Int32))},
      {simple(TypeKind::Color), cast(zero, simple(TypeKind::Color))},
      {Type::unit_product({{Unit::Px, 2}}), cast(zero, Type::unit_product({{Unit::Px, 2}}))},
      {simple(TypeKind::String), Expression::StringLiteral{""}},
      {simple(TypeKind::Duration), literal(0, Unit::Ms)},
      {simple(TypeKind::PhysicalLength), literal(0, Unit::Phx)},
      {simple(TypeKind::LogicalLength), literal(0, Unit::Px)},
      {simple(TypeKind::Rem), literal(0, Unit::Rem)},
      {simple(TypeKind::Angle), literal(0, Unit::Deg)},
      {simple(TypeKind::Percent), literal(100, Unit::Percent)},
      {simple(TypeKind::Image), Expression::ImageReference{}},
      {simple(TypeKind::Bool), Expression::BoolLiteral{false}},
      {simple(TypeKind::PathData), Expression::PathData{Path{Path::Elements{}}}},
      {simple(TypeKind::Easing), Expression::EasingCurve{}},
      {simple(TypeKind::Brush), cast(cast(zero, simple(TypeKind::Color)), simple(TypeKind::Brush))},
      {Type::array(simple(TypeKind::Int32)), Expression::Array{simple(TypeKind::Int32), {}}},
      {Type::structure(point), struct_literal(point, {{"label", Expression::StringLiteral{""}}, {"x", zero}})},
      {Type::enumeration(alignment),
       Expression::EnumerationValue{EnumerationValue{alignment->default_value, alignment}}},
      {simple(TypeKind::Keys), Expression::Keys{}},
      {simple(TypeKind::DataTransfer), Expression::EmptyDataTransfer{}},
      {simple(TypeKind::StyledText),
       Expression::FunctionCall{Callable{Callable::Builtin{BuiltinFunctionKind::StringToStyledText}}, styled_arguments,
                                std::nullopt}},
      {simple(TypeKind::MouseCursor), Expression::MouseCursor{Cursor{Cursor::BuiltIn{Expression::EnumerationValue{
                                          EnumerationValue{cursors->default_value, cursors}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.to_string());
    Expression value = Expression::default_value_for_type(c.type);
    EXPECT_EQ(expression_text(value), expression_text(c.expected));
    // Every default has the type it is the default of.
    if (!value.is<Expression::Invalid>()) {
      // Guards against a default that prints as expected but would need another conversion where
      // it is used.
      EXPECT_EQ(value.ty(), c.type);
    }
  }
}

// w has a declared default of 7px and h has none, so h falls back to the 0px of its type.
TEST(DefaultValues, FieldsPreferDeclaredDefaults) {
  ConstantExpression seven{ConstantExpression::NumberLiteral{7, Unit::Px}};
  auto record = make_struct({{"w", simple(TypeKind::LogicalLength)}, {"h", simple(TypeKind::LogicalLength)}}, "S",
                            {{"w", seven}});
  EXPECT_EQ(expression_text(Expression::default_value_for_field(*record, "w")), expression_text(literal(7, Unit::Px)));
  EXPECT_EQ(expression_text(Expression::default_value_for_field(*record, "h")), expression_text(literal(0, Unit::Px)));
  // Asking for a field the struct lacks stops the program. The death test runs the statement in a
  // child process, so the tests after it still run.
  EXPECT_DEATH(Expression::default_value_for_field(*record, "d"), "default value requested for unknown struct field");
}

// Each kind of constant maps to the expression of the same shape, and the constants inside casts,
// operators, structs and arrays are translated along with it.
TEST(DefaultValues, FromConstants) {
  using Constant = ConstantExpression;
  auto record = make_struct({{"a", simple(TypeKind::Bool)}});
  const auto& alignment = builtin_types().enumeration(BuiltinEnum::TextHorizontalAlignment);
  EnumerationValue right{2, alignment};
  // Casts and unary operators hold their operand through a shared pointer to a constant.
  auto shared = [](Constant c) { return std::make_shared<const Constant>(std::move(c)); };
  struct Case {
    Constant constant;
    Expression expected;
  };
  // Nothing is computed on the way: minus 1 stays an operator applied to 1, and the color stays a
  // cast around its number.
  const Case cases[] = {
      {Constant{Constant::StringLiteral{"s"}}, Expression::StringLiteral{"s"}},
      {Constant{Constant::NumberLiteral{2, Unit::Deg}}, literal(2, Unit::Deg)},
      {Constant{Constant::BoolLiteral{true}}, Expression::BoolLiteral{true}},
      {Constant{right}, Expression::EnumerationValue{right}},
      {Constant{
           Constant::Cast{shared(Constant{Constant::NumberLiteral{0xff00ff00, Unit::None}}), simple(TypeKind::Color)}},
       cast(number(0xff00ff00), simple(TypeKind::Color))},
      {Constant{Constant::UnaryOp{shared(Constant{Constant::NumberLiteral{1, Unit::None}}), U'-'}},
       Expression::UnaryOp{number(1), U'-'}},
      {Constant{Constant::StructValue{record, {{"a", Constant{Constant::BoolLiteral{true}}}}}},
       struct_literal(record, {{"a", Expression::BoolLiteral{true}}})},
      {Constant{Constant::ArrayValue{simple(TypeKind::String),
                                     {Constant{Constant::StringLiteral{"x"}}, Constant{Constant::StringLiteral{"y"}}}}},
       Expression::Array{simple(TypeKind::String), {Expression::StringLiteral{"x"}, Expression::StringLiteral{"y"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(expression_text(c.expected));
    EXPECT_EQ(expression_text(Expression::from_constant(c.constant)), expression_text(c.expected));
  }
}

// A builtin property can have a default that depends on its element, one that is read at run time,
// a constant, or none that can be written as an expression.
TEST(DefaultValues, FromBuiltinDefaults) {
  using Default = BuiltinPropertyDefault;
  // This strong handle must outlive the checks. The weak one made from it would otherwise expire,
  // and the lock below would return null.
  auto element = testing::make_element({}, "e");
  ElementWeak weak = element;
  // This kind of default calls a function on the element itself, so it can be built only when an
  // element is given.
  Default element_function{Default::ElementFunction{BuiltinFunctionKind::ItemFontMetrics}};
  auto with_element = Expression::from_builtin_default(element_function, weak);
  // Ends the test if there is no value, since the optional is dereferenced next.
  ASSERT_TRUE(with_element);
  const auto* call_node = with_element->as<Expression::FunctionCall>();
  ASSERT_TRUE(call_node);
  ASSERT_EQ(call_node->arguments.size(), 1u);
  // Compares identity: the argument must refer to this very element and not to one that looks the
  // same.
  EXPECT_EQ(call_node->arguments[0].as<Expression::ElementReference>()->element.lock(), element);
  // The same default without an element gives no expression instead of a call that lacks its
  // argument.
  EXPECT_FALSE(Expression::from_builtin_default(element_function, std::nullopt).has_value());

  // A run-time value needs no element, so nothing is passed for it and the call has no arguments.
  auto runtime = Expression::from_builtin_default(
      Default{Default::RuntimeValue{BuiltinFunctionKind::GetWindowDefaultFontSize}}, std::nullopt);
  ASSERT_TRUE(runtime);
  EXPECT_EQ(expression_text(*runtime),
            expression_text(Expression::FunctionCall{
                Callable{Callable::Builtin{BuiltinFunctionKind::GetWindowDefaultFontSize}}, {}, std::nullopt}));
  auto constant = Expression::from_builtin_default(
      Default{Default::Expr{ConstantExpression{ConstantExpression::BoolLiteral{true}}}}, weak);
  ASSERT_TRUE(constant);
  EXPECT_EQ(expression_text(*constant), expression_text(Expression::BoolLiteral{true}));
  // These three kinds give no expression even though an element is available.
  for (const Default& none : {Default{Default::None{}}, Default{Default::Computed{}},
                              Default{Default::BuiltinFunction{BuiltinFunctionKind::TextInputCopy}}})
    EXPECT_FALSE(Expression::from_builtin_default(none, weak).has_value());
}

// A number is turned into text only if the text is the same in every locale. Whole numbers have no
// decimal separator and qualify; 0.5 could be written with a point or a comma and gives nothing.
TEST(NumberText, LocaleIndependentOnlyWithoutDecimalPoint) {
  // 1e8 checks that a large whole number is written out in digits and not with an exponent. 0.1 +
  // 0.2 is a fraction with many digits, and it is refused like any other fraction.
  const std::pair<double, std::optional<std::string>> cases[] = {
      {3.0, "3"}, {1e8, "100000000"}, {-2, "-2"}, {0, "0"}, {0.5, std::nullopt}, {0.1 + 0.2, std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(locale_independent_number_to_string(value), expected);
  }
}

}  // namespace
}  // namespace i_tarno_compiler
