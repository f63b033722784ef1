// The resolving pass through the loader, as the language server runs it:
// each snippet is the body of one component, and the table holds exactly
// what the import-time passes report for it, with positions.
#include "compiler/passes/resolving/resolving.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "compiler/expression_tree/pretty_print.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/passes/check_drag_area.h"
#include "compiler/tests/body_cases.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

std::string repeated(std::string_view text, std::size_t count) {
  std::string out;
  // One allocation for the full length: the nesting test asks for 30000 copies of a four-character
  // text, 120000 characters.
  out.reserve(text.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

// The resolved binding of `property` on the root of component A.
Expression resolved(std::string_view body, std::string_view property) {
  CompiledSource compiled = compile_source(in_component(body));
  // Warnings fail this check as well as errors. It has to be an EXPECT, since the ASSERT macros
  // return void and cannot be used in a function that returns a value.
  EXPECT_EQ(describe_diagnostics(compiled), "");
  const auto* binding = compiled.component("A")->root_element->binding(property);
  // A missing binding is recorded as a failure and answered with Invalid, so the caller still gets
  // an expression to test. Its own check of the node type then ends the test without a null
  // pointer being followed.
  if (!binding) {
    ADD_FAILURE() << "no binding " << property;
    return Expression::Invalid{};
  }
  // Returned by value because `compiled`, which holds the component tree, is destroyed here. A
  // test that asks which element a reference belongs to keeps its own CompiledSource instead.
  return binding->expression;
}

// The silent rows matter as much as the errors: a fractional index such as 1.7 is accepted, and
// nine-slice takes two widths as well as four. An error inside a macro points at the argument, so
// the width 70000 is reported at column 52 and not at the `@` in column 21.
TEST(Resolving, LiteralsAndDirectForms) {
  check_body_cases({
      {"x: 5em;",
       "2:4: error: Invalid unit 'em'. Valid units are: %, phx, px, cm, mm, in, pt, rem, s, ms, deg, grad, turn, "
       "rad\n"},
      {"background: #abcde;", "2:13: error: Invalid color literal\n"},
      {"background: #abc; border-color: #aabbccdd;", ""},
      {"property <int> i: 5[0];", "2:19: error: float is not an indexable type\n"},
      {"property <int> i: [1, 2][1.7];", ""},
      {"property <string> s: -\"a\";", "2:22: error: Unary '-' not supported on string\n"},
      {"property <percent> p: -50%;", ""},
      {"property <string> s: \"a\\{1 + 1}b\";", ""},
      {"property <image> i: @image-url(\"a.png\", nine-slice(10 20));", ""},
      {"property <image> i: @image-url(\"a.png\", nine-slice(1.5));",
       "2:52: error: Border widths of a nine-slice can't have units\n"},
      {"property <image> i: @image-url(\"a.png\", nine-slice(70000 1 2 3));", "2:52: error: Number too big\n"},
  });
}

// The same `50%` is accepted for width and refused for x, so the decision depends on the property
// being bound and not on the expression alone.
TEST(Resolving, PercentagesOnlySizeSomeLengths) {
  check_body_cases({
      {"width: 50%; height: 10%; preferred-width: 1%; preferred-height: 100%;", ""},
      {"x: 50%;",
       "2:4: error: Automatic conversion from percentage to length is only possible for the following properties: "
       "width, height, preferred-width, preferred-height\n"},
  });
}

TEST(Resolving, NumbersAreNormalisedToTheirUnit) {
  // `value` and `unit` are what the literal must hold after resolving, not what the source says:
  // `12pt` becomes 16 with Unit::Px.
  struct NumberCase {
    std::string literal;
    double value;
    Unit unit;
  };
  // The factors are fixed closely. A centimetre counts as 37.8px, so 2.54cm gives 96.012 and not
  // the 96 of 1in. A radian must be 57.2957763671875 degrees; 180 divided by pi, about 57.2957795,
  // would miss the tolerance of 1e-9. `10phx` keeps its own unit, as it is not converted to px.
  const NumberCase cases[] = {
      {"1in", 96, Unit::Px},
      {"2.54cm", 96.012, Unit::Px},
      {"12pt", 16, Unit::Px},
      {"1.5s", 1500, Unit::Ms},
      {"0.5turn", 180, Unit::Deg},
      {"100grad", 90, Unit::Deg},
      {"1rad", 57.2957763671875, Unit::Deg},
      {"10phx", 10, Unit::Phx},
      {"10px", 10, Unit::Px},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.literal);
    // Dividing by one of the same unit cancels the unit, so a float property accepts every literal
    // in the table. For `2.54cm` the first character that is neither digit nor dot is `c`, which
    // gives `2.54cm / 1cm`. Each literal needs a unit suffix: without one find_first_not_of
    // returns npos and substr throws.
    Expression value = resolved("property <float> f: " + c.literal + " / 1" +
                                    c.literal.substr(c.literal.find_first_not_of("0123456789.")) + ";",
                                "f");
    // The quotient is already a float, so no conversion wraps it and the division is the top node.
    // Its left operand is the literal under test, still carrying its unit.
    const auto* division = value.as<Expression::BinaryExpression>();
    ASSERT_TRUE(division);
    const auto* number = division->lhs->as<Expression::NumberLiteral>();
    ASSERT_TRUE(number);
    EXPECT_NEAR(number->value, c.value, 1e-9);
    EXPECT_EQ(number->unit, c.unit);
  }
}

// Only a value that is thrown away draws the warning: in `{ 1 + 2; 3 }` the sum at column 21 is
// reported, while the 3 is the block's result. A bare `return` is an error only where the callback
// declares a return type. Arguments and locals share one scope for the redeclaration check, so
// `let a` clashes with the argument `a`.
TEST(Resolving, CodeBlocks) {
  check_body_cases({
      {"property <int> i: { 1 + 2; 3 }", "2:21: warning: Expression has no effect\n"},
      {"callback c() -> string; c => { return; }", "2:32: error: Must return a value of type 'string'\n"},
      {"callback c(); c => { return; }", ""},
      {"callback c() -> string; c => { return 1; }", ""},
      {"function f() { let x = 1; let x = 2; }", "2:27: error: Redeclaration of local variables is not allowed\n"},
      {"function f(a: int) { let a = 1; }", "2:22: error: Redeclaration of local variables is not allowed\n"},
      {"function f() { let x: length = 5; }",
       "2:16: error: Cannot convert float to length. Use an unit, or multiply by 1px to convert explicitly\n"},
  });
}

// A literal zero takes the unit of the other side, so `10px + 0` is a length while `10px + 5`
// fails at the 5. Units follow the arithmetic: `10px / 2px` is a plain number, and `10px * 10px`
// is px², which no length accepts. Strings can be ordered with `<`, arrays cannot. A conditional
// whose value is unused warns once for each branch, at columns 25 and 29.
TEST(Resolving, Operators) {
  check_body_cases({
      {"property <bool> b: \"b\" < \"a\";", ""},
      {"property <bool> b: [1] < [2];", "2:20: error: Values of type [float] cannot be compared\n"},
      {"property <bool> b: {a: 1} == {a: 2};", ""},
      {"property <string> s: \"a\" + 1; property <string> t: 1 + \"a\";", ""},
      {"property <length> l: 10px + 0;", ""},
      {"property <length> l: 10px + 5;",
       "2:29: error: Cannot convert float to length. Use an unit, or multiply by 1px to convert explicitly\n"},
      {"property <length> l: 10px * 2; property <float> f: 10px / 2px; property <duration> d: 1s / 2;", ""},
      {"property <float> f: 50% + 10%;", ""},
      {"property <length> l: 10px * 10px;", "2:22: error: Cannot convert (px²) to length\n"},
      // The binding converts a chain by the type of its top node: here the
      // zero took the unit the sum wanted, so the sum is a length.
      {"property <float> f: 10px + 0;",
       "2:21: error: Cannot convert length to float. Divide by 1px to convert to a plain number\n"},
      {"property <int> a; property <length> s: a + a * a;",
       "2:40: error: Cannot convert float to length. Use an unit, or multiply by 1px to convert explicitly\n"},
      {"property <float> f: 1 == 1 ? 1 : 2.5;", ""},
      {"function f() { 1 == 1 ? 1 : 2; 3; }",
       "2:25: warning: Expression has no effect\n2:29: warning: Expression has no effect\n"},
  });
}

// The operands of one chain that name the same thing resolve as if each stood
// alone: each name to its own member, whatever the operator asks of it, and
// each use reports for itself.
TEST(Resolving, NamesRepeatedInAChain) {
  // The int `a` is converted to float at each of its three uses, while the length `b` is never
  // wrapped. The brackets in the printed form also fix the grouping: products and quotients first,
  // then sums from the left.
  EXPECT_EQ(pretty_print_to_string(resolved(
                "property <int> a: 1; property <length> b; property <length> s: a * b + b / a - a * 1px;", "s")),
            "((((<null>.a/* as float */) * <null>.b) + (<null>.b / (<null>.a/* as float */))) - "
            "((<null>.a/* as float */) * 1px))");
  // `&&` is printed as `&`. The two ints under `==` have the same type and stay unconverted,
  // unlike the ints under arithmetic operators above.
  EXPECT_EQ(pretty_print_to_string(
                resolved("property <bool> p; property <int> a; property <bool> s: p && p && a == a && p;", "s")),
            "(((<null>.p & <null>.p) & (<null>.a == <null>.a)) & <null>.p)");
  // Each failing name is expected at its own column, 19 and 23 for `g + g`. An answer remembered
  // from the first use must therefore not swallow the second report or repeat the first position.
  check_body_cases({
      {"property <int> s: g + g;",
       "2:19: error: Unknown unqualified identifier 'g'\n2:23: error: Unknown unqualified identifier 'g'\n"},
      {"property <int> a; property <bool> s: a && a;",
       "2:38: error: Cannot convert int to bool\n2:43: error: Cannot convert int to bool\n"},
  });
}

// The types a level decides are taken again by the next level only while
// its operator and operand types are the same: each level converts what its
// own operands need, and reports for itself.
TEST(Resolving, EachLevelOfAChainDecidesForItsOwnTypes) {
  // Each body has to declare a property named `s`, since that is the binding the loop prints.
  struct PrintedCase {
    std::string body;
    std::string printed;
  };
  // The last row shows why the order of the levels matters. `a + a` is added as numbers and only
  // the finished sum becomes a string; the final `a` is turned into a string directly. With a = 1
  // and t = "x" the result is "2x1", not "11x1".
  const PrintedCase cases[] = {
      {"property <int> a; property <float> f; property <float> s: a + a + f + a + a;",
       "(((((<null>.a/* as float */) + (<null>.a/* as float */)) + <null>.f) + (<null>.a/* as float */)) + "
       "(<null>.a/* as float */))"},
      {"property <length> l; property <float> f; property <length> s: l + l * f + f * l - l;",
       "(((<null>.l + (<null>.l * <null>.f)) + (<null>.f * <null>.l)) - <null>.l)"},
      {"property <string> t; property <int> a; property <string> s: a + a + t + a;",
       "(((((<null>.a/* as float */) + (<null>.a/* as float */))/* as string */) + <null>.t) + "
       "(<null>.a/* as string */))"},
  };
  for (const PrintedCase& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(pretty_print_to_string(resolved(c.body, "s")), c.printed);
  }
  // In the first row only the 1 at column 47 is reported, not those at columns 51 and 55. In the
  // second, `&&` joins comparisons that fail independently, so both `<` report, at columns 50 and
  // 59; `==` on the same arrays is allowed.
  check_body_cases({
      // The first level that fails gives the levels above an invalid left
      // operand, which they convert without a word.
      {"property <length> l; property <length> s: l + 1 + 1 + 1;",
       "2:47: error: Cannot convert float to length. Use an unit, or multiply by 1px to convert explicitly\n"},
      {"property <[int]> a; property <bool> b: a == a && a < a && a < a;",
       "2:50: error: Values of type [int] cannot be compared\n2:59: error: Values of type [int] cannot be compared\n"},
  });
}

// A level whose conversion failed may still have changed an operand (a plain
// zero takes the unit it was to have, a conditional's branches their target):
// the levels above see the operands as they are, and report exactly what the
// same chain reports with each level in parentheses.
TEST(Resolving, ALevelAfterAFailedConversionSeesTheConvertedOperands) {
  // `expected` belongs to `chain` and includes positions. `parenthesised` must be the same chain
  // with its implied grouping written out, because only the message texts of the two are compared.
  struct ChainCase {
    std::string chain;
    std::string parenthesised;
    std::string expected;
  };
  // In `10px + 0 - 5` the first level turns the zero into a length, so the next level sees a
  // length on its left and complains only about the 5 at column 33. An unknown name works the
  // other way: after `zz` the sum is invalid, and the later `+ 0 - 1` adds no message. For `"a" *
  // 2` two conversions fail in turn, from string to float and from float to length, both at column
  // 28.
  const ChainCase cases[] = {
      {"property <length> l: 10px + 0 - 5;", "property <length> l: (10px + 0) - 5;",
       "2:33: error: Cannot convert float to length. Use an unit, or multiply by 1px to convert explicitly\n"},
      {"property <bool> b: 10px + 0 < 1px;", "property <bool> b: (10px + 0) < 1px;", ""},
      {"property <bool> b: 0 + 10px == 0;", "property <bool> b: (0 + 10px) == 0;", ""},
      {"property <length> l: 10px + 0 + 1px;", "property <length> l: (10px + 0) + 1px;", ""},
      {"property <float> f: 10px + 0 + 1px;", "property <float> f: (10px + 0) + 1px;",
       "2:21: error: Cannot convert length to float. Divide by 1px to convert to a plain number\n"},
      {"property <length> l: (true ? 0 : 0) + 10px - 5;", "property <length> l: ((true ? 0 : 0) + 10px) - 5;",
       "2:46: error: Cannot convert float to length. Use an unit, or multiply by 1px to convert explicitly\n"},
      {"property <length> l: 1px + \"a\" * 2;", "property <length> l: 1px + (\"a\" * 2);",
       "2:28: error: Cannot convert string to float\n2:28: error: Cannot convert float to length. Use an unit, or "
       "multiply by 1px to convert explicitly\n"},
      {"property <length> l: 1px * 2 + 3 * 1s - 0;", "property <length> l: ((1px * 2) + (3 * 1s)) - 0;",
       "2:32: error: Cannot convert duration to length\n"},
      {"property <length> l: 1px + zz + 0 - 1;", "property <length> l: ((1px + zz) + 0) - 1;",
       "2:28: error: Unknown unqualified identifier 'zz'\n"},
      // Invalid operands at every level, whose conversions leave them as they
      // are: each level is typed by what it adds to the one below.
      {"property <length> l: zz + zz * 1px + zz - 1;", "property <length> l: ((zz + (zz * 1px)) + zz) - 1;",
       "2:22: error: Unknown unqualified identifier 'zz'\n2:27: error: Unknown unqualified identifier 'zz'\n"
       "2:38: error: Unknown unqualified identifier 'zz'\n"},
      {"property <length> l: \"a\" - \"a\" - \"a\" - 1px;", "property <length> l: ((\"a\" - \"a\") - \"a\") - 1px;",
       "2:22: error: Cannot convert string to float\n2:28: error: Cannot convert string to float\n"
       "2:22: error: Cannot convert string to float\n2:34: error: Cannot convert string to float\n"
       "2:22: error: Cannot convert string to length\n"},
  };
  // The messages without their positions, which the parentheses move.
  auto texts = [](std::string messages) {
    std::string out;
    std::size_t start = 0;
    while (start < messages.size()) {
      // Relies on each message ending in a newline. Without a final one `end` would be npos, and
      // `end + 1` would wrap to 0 and start the loop over.
      std::size_t end = messages.find('\n', start);
      std::string line = messages.substr(start, end - start);
      // The first colon followed by a space is the one after the position, as the colon inside
      // `2:33` has no space. `2:33: error: Cannot convert` becomes `error: Cannot convert`, which
      // keeps the severity in the comparison.
      out += line.substr(line.find(": ") + 2) + "\n";
      start = end + 1;
    }
    return out;
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.chain);
    // Kept in a variable because it is compared twice: in full with the table, then without
    // positions against the parenthesised form.
    const std::string reported = check_source(in_component(c.chain));
    EXPECT_EQ(reported, c.expected);
    // Order and repetition still count here; only the columns are dropped. A chain that reported
    // one message twice where the parenthesised form reported it once would fail.
    EXPECT_EQ(texts(reported), texts(check_source(in_component(c.parenthesised))));
  }
  // A unit power out of range below the levels of an invalid sum is reported
  // again where each level uses it, as typing the level finds it again.
  const std::string out_of_range = "2:22: error: The power of the unit 'px' is out of range (128)\n";
  // 127 copies of `1px * ` and the last `1px` make 128 factors, hence the power 128 in the
  // message. The column of `zz` follows from the same text: 21 characters of declaration, 762 of
  // repeated factors and 10 for `1px + 0 + ` put it at 794. The power is expected once before the
  // unknown name and three times after it.
  check_body_cases({
      {"property <length> l: " + repeated("1px * ", 127) + "1px + 0 + zz - 1;",
       out_of_range + "2:794: error: Unknown unqualified identifier 'zz'\n" + out_of_range + out_of_range +
           out_of_range},
  });
}

// A member reached through an element's id is resolved once per component
// and reused: each use still names its own element, a local variable or an
// argument of the same name hides the id, and a use that reports does so
// every time.
TEST(Resolving, MembersThroughIdsResolveOncePerComponent) {
  // ((a.width + b.width) + a.width), each reference on its own element.
  CompiledSource compiled = compile_source(in_component(
      "a := Rectangle { width: 1px; } b := Rectangle { width: 2px; } property <length> s: a.width + b.width + a.width;"));
  // An ASSERT, because the next line follows the component and its binding without a null check.
  ASSERT_EQ(describe_diagnostics(compiled), "");
  // A reference into `compiled`, which therefore has to live until the end of the test. The
  // elements behind the references are read from the same tree.
  const Expression& sum = compiled.component("A")->root_element->binding("s")->expression;
  // Gives the id and the property name, such as `a.width`. A node that is not a property reference
  // gives `?`, so an unexpected conversion shows up as a failed comparison and not as a crash.
  auto owner = [](const Expression& operand) {
    const auto* reference = operand.as<Expression::PropertyReference>();
    return reference ? reference->reference.element()->id + "." + std::string(reference->reference.name()) : "?";
  };
  const auto* outer = sum.as<Expression::BinaryExpression>();
  ASSERT_TRUE(outer);
  const auto* inner = outer->lhs->as<Expression::BinaryExpression>();
  ASSERT_TRUE(inner);
  // The third operand is the telling one: it repeats the first after `b.width` came between them.
  // A result stored under the member name alone would give `b.width` here.
  EXPECT_EQ(owner(*inner->lhs) + " " + owner(*inner->rhs) + " " + owner(*outer->rhs), "a.width b.width a.width");
  // The first two rows use `r.width` as an element's member before a nested scope gives `r` to an
  // int argument or a float local, so the stored member must not be used there. In the third row
  // the root's `v` at column 120 is reported ahead of the child's height at column 87: the root's
  // bindings are checked before those of its children, whatever their place in the text.
  check_body_cases({
      {"property <length> w: r.width; r := Rectangle {} "
       "Rectangle { callback pick(int); pick(r) => { debug(r.width); } }",
       "2:102: error: Cannot access the field 'width' of int\n"},
      {"property <length> w: r.width; r := Rectangle {} "
       "Rectangle { function f() { let r = 5; debug(r.width); } }",
       "2:95: error: Cannot access the field 'width' of float\n"},
      {"property <length> w: r.width; r := Rectangle {} Rectangle { width: r.width; height: r.heigth; } "
       "property <length> v: r.heigth;",
       "2:120: error: Element 'Rectangle' does not have a property 'heigth'. Did you mean 'height'?\n"
       "2:87: error: Element 'Rectangle' does not have a property 'heigth'. Did you mean 'height'?\n"},
      {"r := Rectangle {} property <brush> c: r.color; property <brush> d: r.color;",
       "2:41: warning: The property 'color' has been deprecated: Please use 'background' instead\n"
       "2:70: warning: The property 'color' has been deprecated: Please use 'background' instead\n"},
  });
  EXPECT_EQ(check_source("component B inherits Rectangle { property <int> secret; }\n"
                         "export component A inherits Rectangle {\n"
                         "    b := B {}\n"
                         "    property <int> p: b.secret;\n"
                         "    property <int> q: b.secret;\n"
                         "}\n"),
            "4:25: error: The property 'secret' is private. Annotate it with 'in', 'out' or 'in-out' to make it "
            "accessible from other components\n"
            "5:25: error: The property 'secret' is private. Annotate it with 'in', 'out' or 'in-out' to make it "
            "accessible from other components\n");
}

// Array elements and object fields are converted one by one: the 1 in `[1, "a"]` becomes a string,
// and fields are matched by name, so `{b, a}` fits a type declared as `{a, b}`. An empty array
// fits any element type it is bound to here.
TEST(Resolving, ArraysAndObjects) {
  check_body_cases({
      {"property <[int]> a: []; property <[string]> s: [1, \"a\"];", ""},
      {"property <{a: int, b: string}> o: {b: \"x\", a: 1};", ""},
  });
}

// Chains that the text writes flat are walked without nesting; forms that
// nest past the limit are refused with one message, and never exhaust the
// stack (this runs under the address sanitizer's larger frames).
TEST(Resolving, DeepNesting) {
  // A chain of 30000 additions far exceeds the nesting limit of 256 and must still compile
  // silently, because flat operators do not count as nesting.
  EXPECT_EQ(check_source(in_component("property <float> f: 1" + repeated(" + 1", 30000) + ";")), "");
  // Each `[0]` indexes the result of the one before it, so 3000 of them do nest and pass the
  // limit.
  std::string deep_index = "property <int> i: [1]" + repeated("[0]", 3000) + ";";
  std::string report = check_source(in_component(deep_index));
  // Searches for the message instead of comparing the whole report, so neither its position nor
  // other messages are fixed. The report is streamed out to show what came instead.
  EXPECT_NE(report.find("error: Maximum nesting level of 256 reached: split this code into smaller parts"),
            std::string::npos)
      << report;
}

// as_number_literal looks through the signs: three minuses on 5 give -5. A conditional counts as
// literal when its condition and both branches are, but an array does not, even one that holds a
// single number.
TEST(Resolving, LiteralOnlyAndNumberLiterals) {
  Expression negated = resolved("property <float> f: - - -5;", "f");
  auto number = passes::as_number_literal(negated);
  ASSERT_TRUE(number);
  EXPECT_EQ(number->first, -5);
  EXPECT_TRUE(passes::is_literal_only(negated));
  EXPECT_TRUE(passes::is_literal_only(resolved("property <float> f: 1 == 1 ? 2 : -3;", "f")));
  EXPECT_FALSE(passes::is_literal_only(resolved("property <[int]> a: [1];", "a")));
}

// Faults of the header as a whole, such as a missing angle or comma, are reported at column 13,
// where the macro starts. Faults of one argument point at that argument: the second position in
// `#f00 10% 20%` is at column 46.
TEST(Gradients, Messages) {
  check_body_cases({
      {"background: @linear-gradient(90deg, #f00, #00f);", ""},
      {"background: @linear-gradient();", "2:13: error: Expected angle expression\n"},
      {"background: @linear-gradient(90deg);", "2:13: error: Angle expression must be an angle followed by a comma\n"},
      {"background: @linear-gradient(90deg, #f00 10% 20%);", "2:46: error: Expected comma\n"},
      {"background: @radial-gradient(circle);", ""},
      {"background: @radial-gradient(square, #f00);", "2:13: error: Expected 'circle' or 'ellipse'\n"},
      {"background: @radial-gradient(circle 50%, #f00);",
       "2:37: error: 'circle' radius must be a length such as '50px', not a percentage\n"},
      {"background: @radial-gradient(circle 5px 6px, #f00);",
       "2:41: error: 'circle' takes a single radius, use 'ellipse' for a horizontal and a vertical radius\n"},
      {"background: @radial-gradient(ellipse 5px, #f00);",
       "2:38: error: 'ellipse' needs a horizontal and a vertical radius, use 'circle' for a single radius\n"},
      {"background: @radial-gradient(circle #f00);",
       "2:37: error: 'circle' must be followed by a comma, a radius, or 'at'\n"},
      {"background: @radial-gradient(circle 5px #f00);", "2:13: error: gradient header must be followed by a comma\n"},
      {"background: @radial-gradient(circle at 5px);", "2:37: error: Expected two length values after 'at'\n"},
      {"background: @conic-gradient(from 90deg);", "2:13: error: gradient header must be followed by a comma\n"},
      {"background: @conic-gradient(#f00 0deg, #00f 180deg);", ""},
      // A stop is a colour and then a position, but an operator joins what it stands
      // between into one expression: `#f00 -50%` is the colour minus a percentage. A
      // negative position follows a first operand, `#f00 0% - 50%`.
      {"background: @linear-gradient(90deg, #f00 -50%, #00f);", "2:37: error: Cannot convert color to float\n"},
      {"background: @linear-gradient(90deg, #00f, red -50%);", "2:43: error: Cannot convert color to float\n"},
      {"background: @linear-gradient(90deg, #f00 (-50%), #00f);", "2:37: error: The expression is not a function\n"},
      {"background: @linear-gradient(90deg, #f00 0% - 50%, #00f);", ""},
  });
}

// Unpositioned stops spread evenly between the known ones; a conic
// gradient's default ends are 0deg and a full turn, each divided by a turn.
TEST(Gradients, StopPositions) {
  // `macro` is bound to background, and `expected` is the printed gradient with each colour
  // followed by its computed position.
  struct StopCase {
    std::string macro;
    std::string expected;
  };
  // Colours print as one number, so `#f00` shows as 4294901760, or 0xFFFF0000 with alpha in the
  // top byte. Positions stay unevaluated: the middle of three stops is 0 + 1 * (1 - 0) / 2, which
  // is 0.5, and `0% - 50%` stands for -0.5. For a conic gradient the middle is 180deg divided by
  // 360deg, again 0.5. A single stop lands at 1, but at 0 when a comma follows it.
  const StopCase cases[] = {
      {"@linear-gradient(90deg, #f00, #00f)",
       "@linear-gradient(90deg, (4294901760/* as color */)  0, (4278190335/* as color */)  1)"},
      {"@linear-gradient(90deg, #f00, #0f0, #00f)",
       "@linear-gradient(90deg, (4294901760/* as color */)  0, (4278255360/* as color */)  (0 + ((1 * (1 - 0)) / 2)), "
       "(4278190335/* as color */)  1)"},
      {"@linear-gradient(90deg, #f00)", "@linear-gradient(90deg, (4294901760/* as color */)  1)"},
      {"@linear-gradient(90deg, #f00,)", "@linear-gradient(90deg, (4294901760/* as color */)  0)"},
      {"@linear-gradient(90deg, #f00 0% - 50%, #00f)",
       "@linear-gradient(90deg, (4294901760/* as color */)  (((0% * 0.01)/* as float */) - ((50% * 0.01)/* as float */)), "
       "(4278190335/* as color */)  1)"},
      {"@conic-gradient(#f00, #00f)",
       "@conic-gradient(from 0deg, (4294901760/* as color */) (0deg / 360deg), (4278190335/* as color */) (360deg / "
       "360deg))"},
      {"@conic-gradient(#f00, #0f0, #00f)",
       "@conic-gradient(from 0deg, (4294901760/* as color */) (0deg / 360deg), (4278255360/* as color */) ((0deg + ((1 "
       "* (360deg - 0deg)) / 2)) / 360deg), (4278190335/* as color */) (360deg / 360deg))"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.macro);
    EXPECT_EQ(pretty_print_to_string(resolved("background: " + c.macro + ";", "background")), c.expected);
  }
}

// Numbered placeholders count by their highest index: `{1}` refers to the second argument, so it
// needs two although it stands alone. The value after `%` is the plural count and does not serve
// as an extra argument, which is why `{}` with only `% 2` finds none. Brace errors point into the
// string, argument errors at the macro in column 22.
TEST(Translations, Messages) {
  check_body_cases({
      {"property <string> s: @tr(\"Hello\");", ""},
      {"property <string> s: @tr(\"a {{ b }}\");", ""},
      {"property <string> s: @tr(\"a } b\");", "2:29: error: Unescaped '}' in format string. Escape '}' with '}}'\n"},
      {"property <string> s: @tr(\"a {\");",
       "2:29: error: Unterminated placeholder in format string. '{' must be escaped with '{{'\n"},
      {"property <string> s: @tr(\"{} {}\", 1);",
       "2:22: error: Format string contains 2 placeholders, but only 1 extra arguments were given\n"},
      {"property <string> s: @tr(\"{1}\", 1);",
       "2:22: error: Format string contains 2 placeholders, but only 1 extra arguments were given\n"},
      {"property <string> s: @tr(\"{} {0}\", 1);",
       "2:22: error: Cannot mix positional and non-positional placeholder in format string\n"},
      {"property <string> s: @tr(\"{n}\");", "2:27: error: `{n}` placeholder can only be found in plural form\n"},
      {"property <string> s: @tr(\"{} file\" | \"{} files\" % 2);",
       "2:22: error: Format string contains 1 placeholders, but only 0 extra arguments were given. Note: use `{n}` for "
       "the argument after '%'\n"},
      {"property <string> s: @tr(\"{x}\");",
       "2:27: error: Invalid '{...}' placeholder in format string. The placeholder must be a number, or braces must be "
       "escaped with '{{' and '}}'\n"},
  });
}

// Without a context the component's name, "A", takes its place, and without a plural the count is
// 1 and the plural text is empty. In the second call `ctx` replaces the name, the 3 after `%` is
// converted to int as the count, and the 2 goes into the argument array as a string.
TEST(Translations, CallArguments) {
  EXPECT_EQ(pretty_print_to_string(resolved("property <string> s: @tr(\"Hello\");", "s")),
            "Translate(\"Hello\", \"A\", \"\", [], 1, \"\", )");
  EXPECT_EQ(pretty_print_to_string(
                resolved("property <string> s: @tr(\"ctx\" => \"{n} file\" | \"{n} files\" % 3, 2);", "s")),
            "Translate(\"{n} file\", \"ctx\", \"\", [(2/* as string */), ], (3/* as int */), \"{n} files\", )");
}

// Length is measured in grapheme clusters: `e` with the combining mark U+0301 is one and is
// accepted, while `ab` is two. Exclamation already brings an optional shift, so adding `Shift?`
// only warns, but a required `Shift` contradicts it and is an error.
TEST(Keys, Messages) {
  check_body_cases({
      {"property <keys> k: @keys(Control + \"a\");", ""},
      {"property <keys> k: @keys(Control + \"A\");",
       "2:36: error: Key string literals must currently be lowercase, use \"a\" instead\n"},
      {"property <keys> k: @keys(\"ab\");",
       "2:26: error: Key string literal must contain exactly one grapheme cluster, found 2\n"},
      {"property <keys> k: @keys(\"\");", "2:26: error: Key string literal must not be empty\n"},
      {"property <keys> k: @keys(\"e\\u{301}\");", ""},
      {"property <keys> k: @keys(Control + a);",
       "2:36: error: a not defined in the Keys namespace\n(Use uppercase A instead)\n"},
      {"property <keys> k: @keys(Control + Nope);",
       "2:36: error: Nope not defined in the Keys namespace\n(Consider using \"Nope\")\n"},
      {"property <keys> k: @keys(Shift? + Exclamation);",
       "2:35: warning: Exclamation already implies Shift? (remove Shift?)\n"},
      {"property <keys> k: @keys(Shift + Exclamation);",
       "2:34: error: Exclamation implies Shift? to support different keyboard layouts\nRemove Shift to match when the "
       "user types '!'\nConsider using Digit1 to match when the user types '1'\n"},
      {"property <keys> k: @keys(Exclamation);", ""},
  });
}

TEST(Keys, Values) {
  struct KeysCase {
    std::string macro;
    std::string expected;
  };
  // The printed order of modifiers is fixed and does not follow the source: `Alt? + Control` comes
  // out as `Control+Alt?`. Exclamation gains `Shift?` without being asked. The decomposed `e` plus
  // U+0301 must come back as the single character U+00E9, whose UTF-8 bytes are C3 A9.
  const KeysCase cases[] = {
      {"@keys(Control + \"a\")", "Control+\"a\""},
      {"@keys(Alt? + Control + \"a\")", "Control+Alt?+\"a\""},
      {"@keys(Exclamation)", "Shift?+\"!\""},
      {"@keys(\"e\\u{301}\")", "\"\xc3\xa9\""},
  };
  for (const KeysCase& c : cases) {
    SCOPED_TRACE(c.macro);
    Expression value = resolved("property <keys> k: " + c.macro + ";", "k");
    // Checked before use, since the macro must end up directly as a Keys node with no conversion
    // around it.
    const auto* keys = value.as<Expression::Keys>();
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->keys.to_string(), c.expected);
  }
}

// Columns count inside the string literal: its first character is at column 38, so the escape
// after `a ` is at 40. An interpolation is allowed within the colour attribute of a font tag but
// not as a loose part of a tag.
TEST(Markdown, Messages) {
  check_body_cases({
      {"property <styled-text> t: @markdown(\"**bold** and *em*\");", ""},
      {"property <styled-text> t: @markdown(\"a \\{1} <font color=\\\"\\{#f00}\\\">b</font>\");", ""},
      // Once per parser error that the interpolation stands in.
      {"property <styled-text> t: @markdown(\"<b \\{1}>x</b>\");",
       "2:38: error: Interpolation (`\\{}`) is not allowed inside HTML tags\n"
       "2:38: error: Interpolation (`\\{}`) is not allowed inside HTML tags\n"},
      {"property <styled-text> t: @markdown(\"<blink>x</blink>\");",
       "2:38: error: HTML tag <blink> is not supported\n"},
      {"property <styled-text> t: @markdown(\"a \\u{e541}\");",
       "2:40: error: \\u{e541} is reserved for @markdown interpolation\n"},
  });
}

// Each interpolation leaves the same marker in the text, U+E541, whose UTF-8 bytes are EE 95 81.
// Only the order of the array ties values to markers: the first is the 1, converted to a string,
// and the second is the colour. This is why the character is refused when the source itself
// contains it.
TEST(Markdown, Interpolations) {
  EXPECT_EQ(pretty_print_to_string(resolved(
                "property <styled-text> t: @markdown(\"a \\{1} <font color=\\\"\\{#f00}\\\">b</font>\");", "t")),
            "ParseMarkdown(\"a \xEE\x95\x81 <font color=\\\"\xEE\x95\x81\\\">b</font>\", "
            "[StringToStyledText((1/* as string */), ), ColorToStyledText((4294901760/* as color */), ), ], )");
}

// Stands in for check_body_cases in the match tests, which need a configuration that the helper
// does not take.
std::string check_with_all_features(std::string_view body) {
  CompilerConfiguration config;
  config.experimental_features = kAllFeatures;
  return describe_diagnostics(compile_source(in_component(body), std::move(config)));
}

TEST(MatchElements, Messages) {
  struct MatchCase {
    std::string body;
    std::string expected;
  };
  // The warning about a fixed subject does not stop the other checks: the second row also reports
  // the repeated case and the missing `*`. Reports come in the order of the checks, so column 39
  // stands between two at column 7. A lone literal and a constant expression are worded
  // differently, and a case such as `[1]` fails twice, for its type and for not being a literal.
  const MatchCase cases[] = {
      {"match [1] { 1 : Rectangle { } }",
       "2:7: error: Cannot match on '[float]'. Match on a value with a literal syntax, such as an 'int', 'string', "
       "'color', or enum value\n"},
      {"match \"a\" + \"b\" { \"x\" : Rectangle { } \"x\" : Rectangle { } }",
       "2:7: warning: Match subject is a constant expression, so the same case always applies\n"
       "2:39: error: Duplicate case value\n"
       "2:7: error: Non-exhaustive match on string: a '*' case is required\n"},
      {"match #f00 { #f00 : Rectangle { } * : Rectangle { } }",
       "2:7: warning: Match subject is a literal, so the same case always applies\n"},
      {"match 1 + 1 { [1] : Rectangle { } * : Rectangle { } }",
       "2:7: warning: Match subject is a constant expression, so the same case always applies\n"
       "2:15: error: Cannot convert [float] to float\n"
       "2:15: error: Cases must be literal values\n"},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(check_with_all_features(c.body), c.expected);
  }
}

// The cases become conditional children comparing a property made for the
// subject with their value; the wildcard's condition excludes every case.
TEST(MatchElements, LoweredToConditionalElements) {
  CompilerConfiguration config;
  config.experimental_features = kAllFeatures;
  CompiledSource compiled = compile_source(
      in_component("match 1 + 1 { 1 : Rectangle { } 2 : Rectangle { } * : Rectangle { } }"), std::move(config));
  const ElementRc& root = compiled.component("A")->root_element;
  // The lowering has to use up the match records, so that the cases exist only as children from
  // here on.
  EXPECT_TRUE(root->match_infos.empty());
  ASSERT_TRUE(root->binding("match-subject"));
  // One child per case, the wildcard included. An ASSERT, so that a wrong number of children stops
  // the test before their conditions are read.
  ASSERT_EQ(root->children.size(), 3u);
  std::vector<std::string> conditions;
  for (const ElementRc& child : root->children) {
    // A conditional element is stored as a repeated one with a flag, and its model holds the
    // condition. The ASSERT guards the access to `repeated` in the next line.
    ASSERT_TRUE(child->repeated && child->repeated->is_conditional_element);
    conditions.push_back(pretty_print_to_string(child->repeated->model));
  }
  // For the subject 1 + 1 the conditions are false, true and false: the wildcard needs both 2 != 1
  // and 2 != 2. At most one case can therefore hold at a time. The children must also keep the
  // source order.
  EXPECT_EQ(conditions, (std::vector<std::string>{"(root.match-subject == 1)", "(root.match-subject == 2)",
                                                  "((root.match-subject != 1) & (root.match-subject != 2))"}));
}

// Run by the full pipeline, so called here on a loaded component.
TEST(DragArea, DragsThatCanNeverStart) {
  struct DragCase {
    std::string body;
    std::string expected;
  };
  // The two warnings are independent: an empty `DragArea` gets both, and one that allows links but
  // has no data gets only the second. The last row puts the area inside an `if`, so the pass has
  // to reach conditional elements too; column 12 is where the element starts.
  const DragCase cases[] = {
      {"DragArea { allow-move: true; data: {}; }", ""},
      {"DragArea { allow-copy: false; data: {}; }", ""},
      {"DragArea { }",
       "2:1: warning: This 'DragArea' permits no drag action and will never start a drag; set 'allow-copy', "
       "'allow-move', or 'allow-link' to true\n"
       "2:1: warning: This 'DragArea' has no 'data' set and will never start a drag; add a binding for the 'data' "
       "property\n"},
      {"if 1 == 1: DragArea { allow-link: true; }",
       "2:12: warning: This 'DragArea' has no 'data' set and will never start a drag; add a binding for the 'data' "
       "property\n"},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.body);
    CompiledSource compiled = compile_source(in_component(c.body));
    // Drops whatever loading reported, so the comparison covers this one pass alone.
    compiled.diag = {};
    passes::check_drag_area(compiled.component("A"), compiled.diag);
    EXPECT_EQ(describe_diagnostics(compiled), c.expected);
  }
}

// Loading stops checking once any file has errors; the importer's checks
// vanish, and a note on each import says why.
TEST(ImportPasses, AnImportWithErrorsSaysWhyChecksStopped) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tarno-import-passes-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the compiler reads it.
  std::ofstream(root / "broken.tarno") << "export component B { x: ; }\n";
  std::ofstream(root / "middle.tarno") << "import { B } from \"broken.tarno\";\nexport component M { B { } }\n";
  // The main file is passed as text and never written; its path only places it beside the two
  // files so that the import finds them. `x: 5em` would be an error if its checks ran, so its
  // absence from the report proves that they were skipped.
  CompiledSource compiled = compile_source(
      "import { M } from \"middle.tarno\";\nexport component A { x: 5em; M { } }\n", {}, root / "main.tarno");
  std::string report = describe_diagnostics(compiled);
  // Removed before the comparison, and the report is already a string, so the directory goes away
  // whether or not the test passes.
  std::filesystem::remove_all(root);
  std::string prefix = root.string() + "/";
  // Cuts the temporary directory out of every message, which leaves names like
  // `broken.tarno:1:25`. Each round shortens the report by one match, so the loop ends when none
  // is left.
  for (std::size_t at; (at = report.find(prefix)) != std::string::npos;) report.erase(at, prefix.size());
  // The stop travels up the imports: broken has the real error, middle blames broken, and the main
  // file blames middle, not broken. The main file's own messages carry no file name, and column 19
  // is the quoted path in the import.
  EXPECT_EQ(report,
            "broken.tarno:1:25: error: invalid expression\n"
            "middle.tarno:1:19: note: The checks of this file are skipped while 'broken.tarno' has errors\n"
            "1:19: note: The checks of this file are skipped while 'middle.tarno' has errors\n");
}

}  // namespace
}  // namespace i_tarno_compiler::testing
