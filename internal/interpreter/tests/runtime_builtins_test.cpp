/*
 * Calls the runtime builtins with hand-made argument lists and checks the values that come back.
 * One wrapper passes a null context unless given another, and two helpers unwrap numbers and
 * colours, recording a failure when the result is of another kind. An empty optional means that
 * the kind is not handled at all, whereas a void value is the answer of a handled call that has
 * nothing to give. Formatting and parsing by locale need a real context, so that test runs on a
 * fresh thread with a test platform installed.
 */
#include "interpreter/runtime_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/graphics/brush.h"
#include "core/testing/test_platform.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter::eval {
namespace {

namespace graphics = i_tarno_core::graphics;
using K = i_tarno_compiler::BuiltinFunctionKind;

// Used both as an input and as the failure result of number_of; as NaN equals nothing, a caller's
// comparison then fails as well.
const double nan = std::numeric_limits<double>::quiet_NaN();

Value n(double value) { return Value::number(value); }

std::optional<Value> call_builtin(K kind, std::vector<Value> arguments,
                                  const i_tarno_core::context::TarnoContext* context = nullptr) {
  return call_runtime_builtin_function(kind, context, std::move(arguments));
}

double number_of(K kind, std::vector<Value> arguments) {
  const std::optional<Value> result = call_builtin(kind, std::move(arguments));
  EXPECT_TRUE(result && result->get_if<double>());
  return result && result->get_if<double>() ? *result->get_if<double>() : nan;
}

TEST(RuntimeBuiltins, Mathematics) {
  struct Case {
    K kind;
    std::vector<Value> arguments;
    double result;
  };
  // Round takes halves away from zero (2.5 to 3, -2.5 to -3), stops at the largest 32-bit integer
  // for 3e9 and turns NaN into 0. Mod gives no negative result: -1 by 3 is 2, and 1 by -3 is 1.
  // ATan2 answers in degrees. Missing arguments count as 0, hence 1 for Cos and Exp and minus
  // infinity for Ln.
  const Case exact[] = {
      {K::Round, {n(2.5)}, 3},
      {K::Round, {n(-2.5)}, -3},
      {K::Round, {n(3e9)}, 2147483647},
      {K::Round, {n(nan)}, 0},
      {K::Ceil, {n(1.2)}, 2},
      {K::Floor, {n(-1.2)}, -2},
      {K::Mod, {n(-1), n(3)}, 2},
      {K::Mod, {n(1), n(-3)}, 1},
      {K::Mod, {n(7), n(3)}, 1},
      {K::ATan2, {n(1), n(1)}, 45},
      {K::Abs, {n(-4)}, 4},
      {K::Cos, {}, 1},
      {K::Exp, {}, 1},
      {K::Ln, {}, -std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : exact) {
    // The trace shows only the kind's number, so the four Round cases look alike; the compared
    // values tell them apart.
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(number_of(c.kind, c.arguments), c.result);
  }
  EXPECT_NEAR(number_of(K::Cos, {n(60)}), 0.5, 1e-6);
  EXPECT_NEAR(number_of(K::Log, {n(8), n(2)}), 3, 1e-6);
  // With no tolerance, the result must be exactly the single-precision root widened to double; a
  // root computed in double would differ.
  EXPECT_NEAR(number_of(K::Sqrt, {n(2)}), std::sqrt(2.0f), 0);
  EXPECT_NEAR(number_of(K::Pow, {n(2), n(10)}), 1024, 0);
}

graphics::Color color_of(const std::optional<Value>& value) {
  EXPECT_TRUE(value && value->get_if<graphics::Brush>());
  // Returns a default colour after the recorded failure, so that a wrong result does not lead to a
  // null dereference.
  if (!value || value->get_if<graphics::Brush>() == nullptr) return {};
  return value->get_if<graphics::Brush>()->color();
}

TEST(RuntimeBuiltins, Colours) {
  // Channels are clamped, 300 to 255 and -5 to 0. Alpha is a fraction whose scaled value is cut,
  // not rounded: 0.5 * 255 = 127.5 gives 127.
  EXPECT_EQ(color_of(call_builtin(K::Rgb, {n(300), n(-5), n(128), n(0.5)})), (graphics::Color{255, 0, 128, 127}));
  // Three arguments make an opaque colour.
  EXPECT_EQ(color_of(call_builtin(K::Rgb, {n(1), n(2), n(3)})), (graphics::Color{1, 2, 3, 255}));
  // An alpha of 0 that is passed stays 0; only a missing one becomes 255, unlike the missing
  // numbers in the mathematics table.
  EXPECT_EQ(color_of(call_builtin(K::Rgb, {n(1), n(2), n(3), n(0)})), (graphics::Color{1, 2, 3, 0}));

  // The only stop has 9 in each channel, so the zeros expected below cannot have been taken from
  // it.
  const graphics::Brush gradient(
      graphics::LinearGradientBrush::make(0, {graphics::GradientStop{graphics::Color{9, 9, 9, 9}, 0}}));
  const std::optional<Value> rgba = call_builtin(K::ColorRgbaStruct, {Value(gradient)});
  ASSERT_TRUE(rgba && rgba->get_if<Struct>());
  for (const char* field : {"red", "green", "blue", "alpha"}) {
    EXPECT_EQ(*rgba->get_if<Struct>()->get_field(field), n(0)) << field;
  }
  const std::optional<Value> solid =
      call_builtin(K::ColorRgbaStruct, {Value(graphics::Brush(graphics::Color{1, 2, 3, 4}))});
  EXPECT_EQ(*solid->get_if<Struct>()->get_field("blue"), n(3));
}

TEST(RuntimeBuiltins, StringsAndMissingArguments) {
  // A number is not converted to text here: it counts as an empty string.
  EXPECT_EQ(call_builtin(K::StringIsEmpty, {n(1)}), Value::boolean(true));
  EXPECT_EQ(call_builtin(K::StringIsEmpty, {Value::string("a")}), Value::boolean(false));
  EXPECT_EQ(call_builtin(K::StringReplaceAll, {Value::string("a-b-c"), Value::string("-"), Value::string("+")}),
            Value::string("a+b+c"));
  EXPECT_EQ(call_builtin(K::StringStartsWith, {Value::string("abc"), Value::string("ab")}), Value::boolean(true));
  EXPECT_EQ(call_builtin(K::ToStringUnlocalized, {n(0.5)}), Value::string("0.5"));
  EXPECT_EQ(call_builtin(K::DetectOperatingSystem, {}), Value::enumeration("OperatingSystemType", "linux"));
  // Kinds that need elements, models or the evaluation context are not handled here.
  EXPECT_EQ(call_builtin(K::ArrayLength, {n(3)}), std::nullopt);
  EXPECT_EQ(call_builtin(K::SetSelectionOffsets, {n(1), n(2)}), std::nullopt);
}

TEST(RuntimeBuiltins, NumberFormattingWithTheContext) {
  // Without a context the kind is still handled, but the result is void.
  EXPECT_EQ(call_builtin(K::ToFixed, {n(1.5), n(2)}), Value());
  i_tarno_core::testing::on_fresh_thread([] {
    ASSERT_TRUE(i_tarno_core::testing::TestPlatform::install(false));
    const auto* context = i_tarno_core::context::current_context();
    ASSERT_NE(context, nullptr);
    // 1.25 is exact in binary, so this is a true tie, and it goes to the even digit: 1.2, not 1.3.
    EXPECT_EQ(call_builtin(K::ToFixed, {n(1.25), n(1)}, context), Value::string("1.2"));
    // A negative count of digits acts as 0, which leaves "2" without a separator.
    EXPECT_EQ(call_builtin(K::ToFixed, {n(1.5), n(-3)}, context), Value::string("2"));
    // A huge count of digits is cut to a hundred.
    const std::optional<Value> long_text = call_builtin(K::ToFixed, {n(1), n(100000)}, context);
    ASSERT_TRUE(long_text && long_text->get_if<i_tarno_core::string::SharedString>());
    EXPECT_EQ(long_text->get_if<i_tarno_core::string::SharedString>()->as_str(), "1." + std::string(100, '0'));
    const std::optional<Value> precise = call_builtin(K::ToPrecision, {n(1), n(1e9)}, context);
    ASSERT_TRUE(precise && precise->get_if<i_tarno_core::string::SharedString>());
    // Only the length is bounded here, which shows that the billion digits asked for are cut as
    // well.
    EXPECT_LE(precise->get_if<i_tarno_core::string::SharedString>()->as_str().size(), 102u);
    // Changes the context for every later call in this test, so the checks that expect a point
    // must come before it. Formatting and parsing both follow the new separator.
    context->set_locale_decimal_separator(U',');
    EXPECT_EQ(call_builtin(K::ToFixed, {n(1.5), n(1)}, context), Value::string("1,5"));
    EXPECT_EQ(call_builtin(K::DecimalSeparator, {}, context), Value::string(","));
    EXPECT_EQ(call_builtin(K::StringToFloat, {Value::string("2,5")}, context), n(2.5));
  });
}

}  // namespace
}  // namespace tarno_interpreter::eval
