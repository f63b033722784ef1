// Lowering of the builtin macros: the expression each call becomes, and the
// errors of wrong calls.
#include "compiler/builtin_macros/builtin_macros.h"

#include <gtest/gtest.h>

#include "compiler/expression_tree/pretty_print.h"
#include "compiler/tests/expression_util.h"
#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::simple;

using M = BuiltinMacroFunction;

// Makes an operand that prints as its bare name, so the expected text shows where each argument
// ended up and which casts were put around it. Nothing has to declare the variable.
Expression var(std::string name, Type type) { return Expression::ReadLocalVariable{std::move(name), std::move(type)}; }

MacroArgument arg(Expression e) { return MacroArgument{std::move(e), std::nullopt}; }
MacroArgument num(double v, Unit unit = Unit::None) { return arg(Expression::NumberLiteral{v, unit}); }
MacroArgument i(std::string name) { return arg(var(std::move(name), simple(TypeKind::Int32))); }
MacroArgument f(std::string name) { return arg(var(std::move(name), simple(TypeKind::Float32))); }
MacroArgument px(std::string name) { return arg(var(std::move(name), simple(TypeKind::LogicalLength))); }
MacroArgument s(std::string name) { return arg(var(std::move(name), simple(TypeKind::String))); }

// One call and its outcome. The two expectations are not exclusive: several wrong calls report an
// error and still lower to a usable expression. An empty errors list demands that nothing was
// reported.
struct MacroCase {
  const char* what;
  M macro;
  std::vector<MacroArgument> arguments;
  std::string lowered;
  std::vector<std::string> errors;
};

// Keeps the message texts in the order they were reported, so comparing the result checks their
// number and order but not their source position.
std::vector<std::string> macro_messages(const BuildDiagnostics& diag) {
  std::vector<std::string> out;
  for (const auto& d : diag) out.push_back(d.message);
  return out;
}

// Moves the picked arguments out of the pool in the order of the indices. An index has to be below
// the pool's size and may appear just once, as a second pick would find a moved-from argument.
std::vector<MacroArgument> args(std::initializer_list<int> which, std::vector<MacroArgument> pool) {
  std::vector<MacroArgument> out;
  for (int w : which) out.push_back(std::move(pool[static_cast<std::size_t>(w)]));
  return out;
}

TEST(BuiltinMacros, Lowering) {
  auto record = std::make_shared<Struct>();
  // Inserted as b then a on purpose: the debug case below expects a first, so the printed order
  // cannot come from the order of insertion.
  record->fields.emplace("b", simple(TypeKind::Int32));
  record->fields.emplace("a", simple(TypeKind::Bool));
  const Type point = Type::structure(record);
  const Type empty = Type::structure(std::make_shared<Struct>());
  const Type int_array = Type::array(simple(TypeKind::Int32));
  auto callback = std::make_shared<Function>();

  std::vector<MacroCase> cases;
  auto add = [&](const char* what, M macro, std::vector<MacroArgument> arguments, std::string lowered,
                 std::vector<std::string> errors = {}) {
    cases.push_back(MacroCase{what, macro, std::move(arguments), std::move(lowered), std::move(errors)});
  };
  add("min of one", M::Min, args({0}, {i("a")}), "a");
  add("min of none", M::Min, {}, "<invalid>", {"Needs at least one argument"});
  // The result so far becomes the left operand of the next node, so a, b, c nests as min(min(a,
  // b), c).
  add("min of three folds left", M::Min, args({0, 1, 2}, {i("a"), i("b"), i("c")}), "min(min(a, b), c)");
  // Operands of mixed number types are brought to float: the int gets a cast and the float is left
  // as it is.
  add("max of int and float", M::Max, args({0, 1}, {i("a"), f("b")}), "max((a/* as float */), b)");
  add("max of number and string", M::Max, args({0, 1}, {i("a"), s("t")}), "<invalid>", {"Invalid argument type"});
  // The lower bound is applied last and wins when the bounds cross: with v = 4, lo = 5 and hi = 3,
  // min gives 3 and max then gives 5.
  add("clamp", M::Clamp, args({0, 1, 2}, {f("v"), i("lo"), f("hi")}), "max((lo/* as float */), min(v, hi))");
  add("clamp of two", M::Clamp, args({0, 1}, {f("v"), f("lo")}), "<invalid>",
      {"`clamp` needs three values: the `value` to clamp, the `minimum` and the `maximum`"});
  add("clamp of a string", M::Clamp, args({0, 1, 2}, {s("v"), s("lo"), s("hi")}), "<invalid>",
      {"Invalid argument type"});
  // The Mod node works on floats, so both ints are cast on the way in and the result is cast back
  // to int. With one float operand the result stays float, as the next case shows.
  add("mod of ints", M::Mod, args({0, 1}, {i("a"), i("b")}),
      "(Mod((a/* as float */), (b/* as float */), )/* as int */)");
  add("mod of int and float", M::Mod, args({0, 1}, {i("a"), f("b")}), "Mod((a/* as float */), b, )");
  add("mod of lengths", M::Mod, args({0, 1}, {px("a"), px("b")}),
      "(Mod((a/* as float */), (b/* as float */), )/* as length */)");
  add("mod of one", M::Mod, args({0}, {i("a")}), "<invalid>", {"Needs 2 arguments"});
  // Unlike Mod, the result for an int is not cast back and stays float. A length does get its type
  // back in the next case.
  add("abs of int", M::Abs, args({0}, {i("a")}), "Abs((a/* as float */), )");
  add("abs of length", M::Abs, args({0}, {px("a")}), "(Abs((a/* as float */), )/* as length */)");
  add("abs of two", M::Abs, args({0, 1}, {i("a"), i("b")}), "<invalid>", {"Needs 1 argument"});
  // Only values below zero give -1, so the sign of 0 is 1.
  add("sign", M::Sign, args({0}, {f("x")}), "if ((x < 0)) { -1 } else { 1 }");
  // A surplus argument is reported, but the first one is still lowered instead of giving an
  // invalid expression.
  add("sign of two", M::Sign, args({0, 1}, {f("x"), f("y")}), "if ((x < 0)) { -1 } else { 1 }",
      {"Expected only one argument"});
  add("sign of none", M::Sign, {}, "<invalid>", {"Expected one argument"});
  // A minus in front of a literal is an operator node, not part of the number. It is folded here,
  // so 0.5 under a minus arrives as -0.5.
  add("bezier with a negated literal", M::CubicBezier,
      args({0, 1, 2, 3},
           {num(0.25), arg(Expression::UnaryOp{Expression::NumberLiteral{0.5, Unit::None}, U'-'}), num(1), num(0)}),
      "CubicBezier(0.25, -0.5, 1, 0)");
  // Minus is the operator that gets folded. The plus makes the argument count as no literal, and
  // its place in the curve is filled with 0.
  add("bezier with a unary plus", M::CubicBezier,
      args({0, 1, 2, 3},
           {num(0.25), arg(Expression::UnaryOp{Expression::NumberLiteral{0.5, Unit::None}, U'+'}), num(1), num(0)}),
      "CubicBezier(0.25, 0, 1, 0)", {"Arguments to cubic bezier curve must be number literal"});
  add("bezier of five", M::CubicBezier, args({0, 1, 2, 3, 4}, {num(1), num(2), num(3), num(4), num(5)}),
      "CubicBezier(1, 2, 3, 4)", {"Too many argument for bezier curve"});
  // Control values that are not given stay 0, so the curve is complete even after the error.
  add("bezier of three", M::CubicBezier, args({0, 1, 2}, {num(1), num(2), num(3)}), "CubicBezier(1, 2, 3, 0)",
      {"Not enough arguments"});
  // Two things are wrong here, a variable in second place and a missing fourth value, yet one
  // message is expected. Both places hold 0.
  add("bezier of three with a variable reports the first problem only", M::CubicBezier,
      args({0, 1, 2}, {num(1), f("x"), num(3)}), "CubicBezier(1, 0, 3, 0)",
      {"Arguments to cubic bezier curve must be number literal"});
  // A literal with a unit is turned down just like a variable, although its number could be read.
  add("bezier literal with a unit", M::CubicBezier, args({0, 1, 2, 3}, {num(1, Unit::Px), num(2), num(3), num(4)}),
      "CubicBezier(0, 2, 3, 4)", {"Arguments to cubic bezier curve must be number literal"});
  add("spring of 1", M::Spring, args({0}, {num(1)}), "Spring(1)");
  add("spring of -0.5", M::Spring,
      args({0}, {arg(Expression::UnaryOp{Expression::NumberLiteral{0.5, Unit::None}, U'-'})}), "Spring(-0.5)");
  // A bounce outside -1 to 1 falls back to 0 and is not clamped to 1.
  add("spring of 1.5", M::Spring, args({0}, {num(1.5)}), "Spring(0)",
      {"The bounce argument to spring curve must be between -1 and 1"});
  add("spring of a variable", M::Spring, args({0}, {f("x")}), "Spring(0)",
      {"The spring curve needs a single number literal argument"});
  add("spring of nothing", M::Spring, {}, "Spring(0)", {"The spring curve needs a single number literal argument"});
  // A percent channel is scaled to the 0 to 255 range: 50 * 0.01 = 0.5, then 0.5 * 255 = 127.5.
  // Plain numbers pass unscaled, and the missing alpha becomes 1.
  add("rgb of three", M::Rgb, args({0, 1, 2}, {i("r"), num(50, Unit::Percent), f("b")}),
      "Rgb((r/* as float */), (((50% * 0.01)/* as float */) * 255), b, 1, )");
  add("rgb of five", M::Rgb, args({0, 1, 2, 3, 4}, {num(1), num(2), num(3), num(4), num(5)}), "<invalid>",
      {"This function needs 3 or 4 arguments, but 5 were provided"});
  // Dividing by 1deg strips the unit, so 90deg reaches the call as the plain number 90.
  add("hsv with an angle", M::Hsv, args({0, 1, 2, 3}, {num(90, Unit::Deg), num(1), num(1), num(0.5)}),
      "Hsv((90deg / 1deg), 1, 1, 0.5, )");
  // The percent factor differs from the one in Rgb: 40 * 0.004 = 0.16, so 100% stands for 0.4.
  add("oklch with percent and angle", M::Oklch, args({0, 1, 2}, {num(0.5), num(40, Unit::Percent), num(30, Unit::Deg)}),
      "Oklch(0.5, (40% * 0.004), (30deg / 1deg), 1, )");
  add("debug of nothing", M::Debug, {}, "Debug(\"\", )");
  // The space is joined to the front of each later argument before that pair is appended, so a
  // single argument gets no stray space.
  add("debug joins with spaces", M::Debug, args({0, 1, 2}, {s("a"), s("b"), s("c")}),
      "Debug(((a + (\" \" + b)) + (\" \" + c)), )");
  add("debug of a bool", M::Debug, args({0}, {arg(var("flag", simple(TypeKind::Bool)))}),
      "Debug(if (flag) { \"true\" } else { \"false\" }, )");
  add("debug of an empty struct", M::Debug, args({0}, {arg(var("e", empty))}), "Debug(\"{}\", )");
  // The struct is stored in a local first, so its expression is evaluated once although each field
  // reads from it. The 0 in the name comes from the symbol counter.
  add("debug of a struct in field order", M::Debug, args({0}, {arg(var("p", point))}),
      "Debug({ debug_struct0 = p; (((\"{ a: \" + if (debug_struct0.a) { \"true\" } else { \"false\" }) + "
      "(\", b: \" + (debug_struct0.b/* as string */))) + \" }\"); }, )");
  // A colour has no text form here and becomes a fixed placeholder without any diagnostic. A
  // callback, in the next case, is an error.
  add("debug of a colour", M::Debug, args({0}, {arg(var("c", simple(TypeKind::Color)))}),
      "Debug(\"<debug-of-this-type-not-yet-implemented>\", )");
  add("debug of a callback", M::Debug, args({0}, {arg(var("cb", Type::callback(callback)))}), "Debug(<invalid>, )",
      {"Cannot debug this expression"});
  // The pushed value is cast to the element type of the array, here int.
  add("array push", M::ArrayPush, args({0, 1}, {arg(var("list", int_array)), num(2)}),
      "ArrayPush(list, (2/* as int */), )");
  add("array remove", M::ArrayRemove, args({0, 1}, {arg(var("list", int_array)), f("x")}),
      "ArrayRemove(list, (x/* as int */), )");
  // The counts in these messages leave out the array itself: two arguments are passed, and the
  // message speaks of 1.
  add("array insert of one", M::ArrayInsert, args({0, 1}, {arg(var("list", int_array)), i("x")}), "<invalid>",
      {"This method needs 2 arguments, but 1 were provided"});
  add("array push of two", M::ArrayPush, args({0, 1, 2}, {arg(var("list", int_array)), i("x"), i("y")}), "<invalid>",
      {"This method needs 1 argument, but 2 were provided"});
  // The searched value is stored before the search, so it is evaluated once and not again for each
  // element. Both generated names draw on one counter, hence 0 and 1.
  add("index of", M::ArrayIndexOf, args({0, 1}, {arg(var("list", int_array)), i("x")}),
      "{ index_of_value_0 = x; ArrayFindIndex(list, (index_of_element_1) => (index_of_element_1 == index_of_value_0), "
      "); }");
  add("custom cursor", M::CustomMouseCursor,
      args({0, 1, 2}, {arg(var("img", simple(TypeKind::Image))), f("x"), i("y")}),
      "CustomMouseCursor { image: ReadLocalVariable { name: \"img\", ty: image }, hotspot_x: ReadLocalVariable { name: "
      "\"x\", ty: float }, hotspot_y: ReadLocalVariable { name: \"y\", ty: int } }");
  // A wrong image does not discard the rest: the given hotspot is kept. The missing second hotspot
  // is Invalid too, but adds no message of its own.
  add("custom cursor of a string", M::CustomMouseCursor, args({0, 1}, {s("img"), f("x")}),
      "CustomMouseCursor { image: Invalid, hotspot_x: ReadLocalVariable { name: \"x\", ty: float }, hotspot_y: Invalid "
      "}",
      {"The first argument to custom cursor must be image"});
  // The call has both a string hotspot and a fourth argument, but just the hotspot is reported.
  // The surplus message appears when the first three arguments fit, as in the next case.
  add("custom cursor with a string hotspot", M::CustomMouseCursor,
      args({0, 1, 2, 3}, {arg(var("img", simple(TypeKind::Image))), s("x"), i("y"), i("z")}),
      "CustomMouseCursor { image: ReadLocalVariable { name: \"img\", ty: image }, hotspot_x: Invalid, hotspot_y: "
      "ReadLocalVariable { name: \"y\", ty: int } }",
      {"The last two arguments to custom cursor must be an integer"});
  add("custom cursor of four", M::CustomMouseCursor,
      args({0, 1, 2, 3}, {arg(var("img", simple(TypeKind::Image))), i("x"), i("y"), i("z")}),
      "CustomMouseCursor { image: ReadLocalVariable { name: \"img\", ty: image }, hotspot_x: ReadLocalVariable { name: "
      "\"x\", ty: int }, hotspot_y: ReadLocalVariable { name: \"y\", ty: int } }",
      {"Too many arguments for custom cursor"});

  // Not const, because the arguments are moved out of the case below, so a case can be lowered
  // just once.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    BuildDiagnostics diag;
    // Fresh counters and diagnostics for each case keep the numbers in the expected names starting
    // at 0 and stop messages carrying over from the case before.
    SymbolCounters counters;
    Expression lowered = lower_macro(c.macro, std::move(c.arguments), {}, diag, counters);
    EXPECT_EQ(pretty_print_to_string(lowered), c.lowered);
    EXPECT_EQ(macro_messages(diag), c.errors);
  }
}

TEST(BuiltinMacros, MinMaxNodesAreTypedByTheirOperands) {
  auto type_of = [](Expression lhs, Expression rhs) {
    Expression e = min_max_expression(std::move(lhs), std::move(rhs), MinMaxOp::Max);
    // The pointer is used unchecked, so this relies on min_max_expression returning a MinMax node
    // at the top, even for operands that do not fit together.
    return e.as<Expression::MinMax>()->ty.to_string();
  };
  EXPECT_EQ(type_of(var("a", simple(TypeKind::Int32)), var("b", simple(TypeKind::Int32))), "int");
  EXPECT_EQ(type_of(var("a", simple(TypeKind::Int32)), var("b", simple(TypeKind::Float32))), "float");
  EXPECT_EQ(type_of(var("a", simple(TypeKind::Float32)), var("b", simple(TypeKind::Int32))), "float");
  // A length and an int have no common type here. The node is still built, and the mismatch shows
  // in its type.
  EXPECT_EQ(type_of(var("a", simple(TypeKind::LogicalLength)), var("b", simple(TypeKind::Int32))), "<error>");
}

TEST(BuiltinMacros, GeneratedNamesShareTheCounter) {
  BuildDiagnostics diag;
  // Shared by both rounds, which is the point of the test: each call takes two numbers, so the
  // first uses 0 and 1 and the second 2 and 3. Names from separate calls thus cannot clash.
  SymbolCounters counters;
  const Type int_array = Type::array(simple(TypeKind::Int32));
  std::vector<std::string> printed;
  for (int n = 0; n < 2; ++n) {
    // Built anew in each round, since lower_macro is given the list by move.
    std::vector<MacroArgument> arguments;
    arguments.push_back(arg(var("list", int_array)));
    arguments.push_back(i("x"));
    printed.push_back(pretty_print_to_string(lower_macro(M::ArrayIndexOf, std::move(arguments), {}, diag, counters)));
  }
  EXPECT_NE(printed[0].find("index_of_value_0 = x"), std::string::npos);
  EXPECT_NE(printed[1].find("index_of_value_2 = x"), std::string::npos);
  EXPECT_NE(printed[1].find("(index_of_element_3) =>"), std::string::npos);
  EXPECT_TRUE(diag.empty());
}

}  // namespace
}  // namespace i_tarno_compiler
