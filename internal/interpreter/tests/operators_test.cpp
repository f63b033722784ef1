/*
 * Runs the operators an interpreted expression uses (binary, unary, min and max, casts) on
 * hand-made values and compares each result with a written one. Tables drive most tests: a row
 * holds the operands, the operator as a character and the result. An operator answers with an
 * optional, so none means the combination is unsupported, which differs from a result that is the
 * void value. Rows that are expected to log run on a thread with a test platform installed, whose
 * state collects the debug lines.
 */
#include "interpreter/operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/testing/test_platform.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter::eval {
namespace {

namespace graphics = i_tarno_core::graphics;
using i_tarno_compiler::MinMaxOp;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;

// NaN equals nothing, itself included, so a NaN result needs std::isnan and can't stand as an
// expected value in a table.
const double quiet_nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

Value num(double n) { return Value::number(n); }
Value str(const char* s) { return Value::string(s); }
Value flag(bool b) { return Value::boolean(b); }

TEST(BinaryOp, OperandPairs) {
  struct Case {
    Value lhs;
    char32_t op;
    Value rhs;
    Value result;
  };
  // A void operand takes the neutral value of the other side's kind: void + "a" is "a", 5 - void
  // is 5, and void & true is false. Two voids add up to the number 0. Strings compare by character
  // code, so "B" comes before "a", and a prefix before the longer string. Number equality has a
  // tolerance: 1 and 1.0000001 count as equal.
  const Case cases[] = {
      {Value(), U'+', str("a"), str("a")},
      {num(5), U'-', Value(), num(5)},
      {Value(), U'&', flag(true), flag(false)},
      {Value(), U'|', Value(), flag(false)},
      {Value(), U'=', Value(), flag(true)},
      {Value(), U'+', Value(), num(0)},
      {str("ab"), U'+', str("cd"), str("abcd")},
      {str("abc"), U'<', str("abd"), flag(true)},
      {str("ab"), U'<', str("abc"), flag(true)},
      {str("B"), U'<', str("a"), flag(true)},
      {str("b"), U'≥', str("b"), flag(true)},
      {num(1), U'=', num(1.0000001), flag(true)},
      {num(quiet_nan), U'=', num(quiet_nan), flag(false)},
      {num(quiet_nan), U'<', num(1), flag(false)},
      {num(2), U'≤', num(2), flag(true)},
      {num(3), U'!', num(4), flag(true)},
      {num(6), U'*', num(7), num(42)},
      {flag(true), U'&', flag(false), flag(false)},
      {flag(false), U'|', flag(true), flag(true)},
      {Value::enumeration("E", "a"), U'=', Value::enumeration("E", "a"), flag(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_string(c.lhs) + " " + std::to_string(static_cast<std::uint32_t>(c.op)) + " " +
                 debug_string(c.rhs));
    EXPECT_EQ(binary_op(c.op, c.lhs, c.rhs), c.result);
  }
  // Division by zero is a supported result, not none: 1/0 gives infinity and 0/0 gives NaN.
  const std::optional<Value> infinite = binary_op(U'/', num(1), num(0));
  ASSERT_TRUE(infinite);
  EXPECT_EQ(*infinite->get_if<double>(), inf);
  const std::optional<Value> nan_result = binary_op(U'/', num(0), num(0));
  ASSERT_TRUE(nan_result);
  EXPECT_TRUE(std::isnan(*nan_result->get_if<double>()));
}

// Sets three fields only; the others keep their defaults, which the merge then works on.
Value layout_info(double min, double max, double preferred) {
  i_tarno_core::layout::LayoutInfo info;
  info.min = static_cast<float>(min);
  info.max = static_cast<float>(max);
  info.preferred = static_cast<float>(preferred);
  return layout_info_to_value(info);
}

TEST(BinaryOp, LayoutInformationMerges) {
  // The merge keeps what satisfies both sides: the larger minimum, max(10, 20) = 20, and the
  // smaller maximum, min(100, 50) = 50.
  const std::optional<Value> merged = binary_op(U'+', layout_info(10, 100, 5), layout_info(20, 50, quiet_nan));
  ASSERT_TRUE(merged);
  const auto info = layout_info_from_value(*merged);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->min, 20);
  EXPECT_EQ(info->max, 50);
  EXPECT_EQ(info->preferred, 5);  // NaN on one side is passed over
  EXPECT_EQ(info->max_percent, 100);
}

// What the typed program never produces gives none and is logged once, unless the caller
// asks for no log.
TEST(BinaryOp, UnsupportedCombinationsLogOnce) {
  i_tarno_core::testing::on_fresh_thread([] {
    auto state = i_tarno_core::testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    const Value some_struct(Struct{{"a", num(1)}});
    struct Case {
      Value lhs;
      char32_t op;
      Value rhs;
      const char* logged;
    };
    // The message prints both operands with their kinds, except for two structs, where the
    // contents are left out.
    const Case cases[] = {
        {str("a"), U'+', num(1), "unsupported Value::String(\"a\") + Value::Number(1.0)"},
        {flag(true), U'<', flag(false), "unsupported Value::Bool(true) < Value::Bool(false)"},
        {Value(), U'+', some_struct, "unsupported Value::Void + Value::Struct({ \"a\": Value::Number(1.0) })"},
        {some_struct, U'+', some_struct, "unsupported struct + struct"},
        {num(1), U'%', num(2), "unsupported Value::Number(1.0) % Value::Number(2.0)"},
    };
    for (const Case& c : cases) {
      // Lines are cleared per row and the unlogged call goes first: it must neither write a line
      // nor use up the single one that the two logged calls share. The count after them is
      // therefore 1, not 0 or 2.
      state->debug_lines.clear();
      EXPECT_EQ(unlogged_binary_op(c.op, c.lhs, c.rhs), std::nullopt);
      EXPECT_EQ(state->debug_lines, std::vector<std::string>{}) << "unlogged " << c.logged;
      EXPECT_EQ(binary_op(c.op, c.lhs, c.rhs), std::nullopt);
      EXPECT_EQ(binary_op(c.op, c.lhs, c.rhs), std::nullopt);
      ASSERT_EQ(state->debug_lines.size(), 1u) << c.logged;
      EXPECT_EQ(state->debug_lines[0], c.logged);
    }
  });
}

TEST(UnaryOp, PerOperandKind) {
  struct Case {
    char32_t op;
    Value operand;
    std::optional<Value> result;
  };
  // Void acts as false under ! and as 0 under a sign. An operator that doesn't fit the operand's
  // kind, such as ! on a number, gives none.
  const Case cases[] = {
      {U'!', Value(), flag(true)},
      {U'-', Value(), num(0)},
      {U'+', Value(), num(0)},
      {U'-', num(2), num(-2)},
      {U'+', num(2), num(2)},
      {U'!', flag(true), flag(false)},
      {U'!', num(1), std::nullopt},
      {U'-', flag(true), std::nullopt},
      {U'-', str("a"), std::nullopt},
  };
  i_tarno_core::testing::on_fresh_thread([&] {
    const auto state = i_tarno_core::testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    for (const Case& c : cases) EXPECT_EQ(unlogged_unary_op(c.op, c.operand), c.result);
    // Checked before the loop over unary_op, so only the unlogged calls can have written lines.
    EXPECT_EQ(state->debug_lines, std::vector<std::string>{});
    for (const Case& c : cases) EXPECT_EQ(unary_op(c.op, c.operand), c.result);
  });
  const std::optional<Value> negated = unary_op(U'-', num(0));
  ASSERT_TRUE(negated);
  // 0 and -0 compare equal, so only the sign bit tells that the operand was really negated.
  EXPECT_TRUE(std::signbit(*negated->get_if<double>()));
}

TEST(MinMax, NumbersOnlyAndNaNPassedOver) {
  EXPECT_EQ(min_max(MinMaxOp::Min, num(3), num(quiet_nan)), num(3));
  EXPECT_EQ(min_max(MinMaxOp::Min, num(quiet_nan), num(3)), num(3));
  EXPECT_EQ(min_max(MinMaxOp::Max, num(3), num(7)), num(7));
  EXPECT_EQ(min_max(MinMaxOp::Min, num(3), num(7)), num(3));
  // A non-number on either side gives the void value here, not none.
  EXPECT_EQ(min_max(MinMaxOp::Max, str("a"), num(7)), Value());
  EXPECT_EQ(min_max(MinMaxOp::Max, num(1), Value()), Value());
}

TEST(Cast, ChangesOfKind) {
  const i_tarno_compiler::Type int32 = i_tarno_compiler::Type::simple(TypeKind::Int32);
  const i_tarno_compiler::Type string = i_tarno_compiler::Type::simple(TypeKind::String);
  const i_tarno_compiler::Type color = i_tarno_compiler::Type::simple(TypeKind::Color);
  const i_tarno_compiler::Type float32 = i_tarno_compiler::Type::simple(TypeKind::Float32);
  struct Case {
    Value from;
    // A reference to one of the types above, which must outlive the table.
    const i_tarno_compiler::Type& to;
    char32_t separator;
    Value result;
  };
  const graphics::Brush white(graphics::Color{255, 255, 255, 255});
  const graphics::Brush transparent(graphics::Color{0, 0, 0, 0});
  // To int32, a fraction is cut towards zero (-3.7 gives -3), a value too large stops at
  // 2147483647 and NaN gives 0. A number cast to a color is held to 32 bits and read as alpha,
  // red, green, blue: 4294967296 becomes all ones, opaque white, and -1 becomes 0, transparent.
  // The separator matters only when a number becomes text. A pair with no conversion, such as "12"
  // to float32, returns the value unchanged.
  const Case cases[] = {
      {num(3.7), int32, U'.', num(3)},
      {num(-3.7), int32, U'.', num(-3)},
      {num(1e12), int32, U'.', num(2147483647)},
      {num(quiet_nan), int32, U'.', num(0)},
      {num(0.5), string, U'.', str("0.5")},
      {num(0.5), string, U',', str("0,5")},
      {num(4294967296.0), color, U'.', Value(white)},
      {num(-1), color, U'.', Value(transparent)},
      {num(0xFF102030), color, U'.', Value(graphics::Brush(graphics::Color{0x10, 0x20, 0x30, 0xFF}))},
      {Value::enumeration("TextWrap", "word-wrap"), string, U'.', str("word-wrap")},
      {str("12"), float32, U'.', str("12")},
      {flag(true), int32, U'.', flag(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_string(c.from));
    EXPECT_EQ(cast(c.from, c.to, c.separator), c.result);
  }
}

}  // namespace
}  // namespace tarno_interpreter::eval
