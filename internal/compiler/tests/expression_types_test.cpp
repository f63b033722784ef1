// Unit normalisation and the small expression records.
#include "compiler/types/expression_types.h"

#include <cmath>

#include <gtest/gtest.h>
#include <tl/expected.hpp>

#include "compiler/syntax/units.h"

namespace i_tarno_compiler {
namespace {

TEST(Units, NormalizeScalesIntoTheCanonicalUnit) {
  struct Case {
    double written;
    WrittenUnit unit;
    double value;
    Unit canonical;
  };
  // Each row is the written number times the factor of its unit: 2 cm * 37.8 = 75.6 px, 3 pt * 4/3
  // = 4 px, 100 grad * 0.9 = 90 deg, 0.25 turn * 360 = 90 deg. Phx and rem keep their own units
  // and are not turned into px.
  const Case cases[] = {
      {2, WrittenUnit::Cm, 75.6, Unit::Px},
      {10, WrittenUnit::Mm, 37.8, Unit::Px},
      {1, WrittenUnit::In, 96, Unit::Px},
      {3, WrittenUnit::Pt, 4, Unit::Px},
      {7, WrittenUnit::Px, 7, Unit::Px},
      {7, WrittenUnit::Phx, 7, Unit::Phx},
      {1.5, WrittenUnit::Rem, 1.5, Unit::Rem},
      {0.5, WrittenUnit::S, 500, Unit::Ms},
      {250, WrittenUnit::Ms, 250, Unit::Ms},
      {100, WrittenUnit::Grad, 90, Unit::Deg},
      {0.25, WrittenUnit::Turn, 90, Unit::Deg},
      {1, WrittenUnit::Rad, 57.2957763671875, Unit::Deg},
      {45, WrittenUnit::Deg, 45, Unit::Deg},
      // Percentages are not divided by 100 here.
      {50, WrittenUnit::Percent, 50, Unit::Percent},
      {42, WrittenUnit::None, 42, Unit::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(unit_text(c.unit));
    const NormalizedNumber n = normalize(c.unit, c.written);
    EXPECT_EQ(n.unit, c.canonical);
    // Compares with a tolerance of a few last bits, since a product such as 10 * 3.78 need not
    // round to the same double as the literal 37.8.
    EXPECT_DOUBLE_EQ(n.value, c.value);
  }
  // The exact factors, not the textbook ones.
  EXPECT_EQ(normalize(WrittenUnit::Cm, 1).value, 37.8);
  // 180/π is 57.2957795..., so this factor differs from the sixth decimal on; likewise 96/2.54 is
  // 37.795..., not 37.8. Both are compared exactly, because a more accurate factor would change
  // the results.
  EXPECT_EQ(normalize(WrittenUnit::Rad, 1).value, 57.2957763671875);
}

TEST(Units, FactorOneKeepsTheBits) {
  // Negative zero compares equal to zero, so only the sign bit can show whether the number came
  // through untouched.
  EXPECT_TRUE(std::signbit(normalize(WrittenUnit::Px, -0.0).value));
  EXPECT_EQ(normalize(WrittenUnit::None, 0.1).value, 0.1);
}

TEST(Units, EmptyDisplays) {
  // The text of a unit is empty when there is none, whereas its debug name spells out "None".
  EXPECT_EQ(unit_text(WrittenUnit::None), "");
  EXPECT_EQ(unit_text(Unit::None), "");
  EXPECT_EQ(unit_debug_name(Unit::None), "None");
  EXPECT_EQ(unit_debug_name(Unit::Deg), "Deg");
}

// A stand-in expression kind whose serialisation fails on negative values.
struct Number {
  int value = 0;
};

tl::expected<void, std::string> write_number(std::vector<std::uint8_t>& out, const Number& n) {
  // Fails before anything is appended, so a negative number leaves no byte of its own in `out`.
  // Values above 255 would lose their high bits in the cast below; the tests stay under that.
  if (n.value < 0) return tl::unexpected(std::string("negative"));
  out.push_back(static_cast<std::uint8_t>(n.value));
  return {};
}

// Has the signature the debug printers expect of a callback. The flag is ignored, because a number
// reads the same in the compact and the indented form.
std::string number_debug_text(const Number& n, bool) { return std::to_string(n.value); }

using NumberShape = RadialGradientShape<Number>;

NumberShape circle(std::optional<int> radius) {
  // No radius is a shape of its own, a circle with an empty optional, and not a circle of radius
  // 0.
  if (!radius) return NumberShape{NumberShape::Circle{}};
  return NumberShape{NumberShape::Circle{Box<Number>(Number{*radius})}};
}

NumberShape ellipse(std::optional<std::pair<int, int>> radii) {
  if (!radii) return NumberShape{NumberShape::Ellipse{}};
  return NumberShape{
      NumberShape::Ellipse{std::pair<Box<Number>, Box<Number>>(Number{radii->first}, Number{radii->second})}};
}

TEST(RadialGradientShape, Serialize) {
  struct Case {
    std::string name;
    NumberShape shape;
    std::vector<std::uint8_t> bytes;
  };
  // The first byte is the alternative (0 circle, 1 ellipse), the second tells whether radii
  // follow, and the radii come last. An ellipse of 3 and 4 thus gives 1, 1, 3, 4, and one without
  // radii ends after 1, 0.
  Case cases[] = {
      {"circle without radius", circle(std::nullopt), {0, 0}},
      {"circle", circle(9), {0, 1, 9}},
      {"ellipse without radii", ellipse(std::nullopt), {1, 0}},
      {"ellipse", ellipse(std::pair{3, 4}), {1, 1, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(serialize(out, c.shape, write_number));
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(RadialGradientShape, SerializeStopsAtTheFirstFailure) {
  std::vector<std::uint8_t> out;
  // The header bytes 1, 1 are written before the first radius fails. They stay in `out`, and the
  // second radius, 4, is never written.
  auto result = serialize(out, ellipse(std::pair{-1, 4}), write_number);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "negative");
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 1}));
  // The bytes of the failed attempt are still in the buffer and would come before those of the
  // next one. That attempt gets one radius further and leaves 1, 1, 2.
  out.clear();
  EXPECT_FALSE(serialize(out, ellipse(std::pair{2, -1}), write_number));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 1, 2}));
}

TEST(RadialGradientShape, MapKeepsAlternativeAndOrder) {
  std::vector<int> seen;
  // Doubles the value and changes its type, and records each call, so that the test sees both the
  // results (3 and 4 become 6 and 8) and the order in which the radii were converted.
  auto to_float = [&](const Number& n) {
    seen.push_back(n.value);
    return static_cast<float>(n.value) * 2;
  };
  auto mapped = ellipse(std::pair{3, 4}).map(to_float);
  EXPECT_EQ(seen, (std::vector<int>{3, 4}));
  using FloatShape = RadialGradientShape<float>;
  const auto& radii = std::get<FloatShape::Ellipse>(mapped.value).radii;
  ASSERT_TRUE(radii);
  EXPECT_EQ(*radii->first, 6.0f);
  EXPECT_EQ(*radii->second, 8.0f);

  // With nothing to convert, the mapped shape must still be a circle, or an ellipse below, and its
  // optional must stay empty.
  auto empty = circle(std::nullopt).map(to_float);
  ASSERT_TRUE(std::holds_alternative<FloatShape::Circle>(empty.value));
  EXPECT_FALSE(std::get<FloatShape::Circle>(empty.value).radius);
  auto no_radii = ellipse(std::nullopt).map(to_float);
  ASSERT_TRUE(std::holds_alternative<FloatShape::Ellipse>(no_radii.value));
  EXPECT_FALSE(std::get<FloatShape::Ellipse>(no_radii.value).radii);
}

TEST(RadialGradientShape, CopiesOwnTheirRadii) {
  NumberShape original = circle(5);
  NumberShape copy = original;
  // Writes through the copy's box. If the two shapes shared it, the original would read 6 as well.
  std::get<NumberShape::Circle>(copy.value).radius->get()->value = 6;
  EXPECT_EQ((*std::get<NumberShape::Circle>(original.value).radius)->value, 5);
}

TEST(ExpressionTypes, DebugTexts) {
  EXPECT_EQ(debug_string(circle(std::nullopt), number_debug_text), "Circle(None)");
  EXPECT_EQ(debug_string(circle(2), number_debug_text), "Circle(Some(2))");
  // The outer parentheses belong to Some, the inner ones to the pair of radii.
  EXPECT_EQ(debug_string(ellipse(std::pair{1, 2}), number_debug_text), "Ellipse(Some((1, 2)))");
  EXPECT_EQ(debug_string(ellipse(std::nullopt), number_debug_text), "Ellipse(None)");

  EXPECT_EQ(debug_string(ImageReference{}), "None");
  EXPECT_EQ(debug_string(ImageReference{ImageReference::DataUri{"data:x"}}), "DataUri(\"data:x\")");
  EXPECT_EQ(debug_string(ImageReference{ImageReference::EmbeddedData{{3}, "png"}}),
            "EmbeddedData { resource_id: EmbeddedResourcesIdx(3), extension: \"png\" }");
  EXPECT_EQ(debug_string(ImageReference{ImageReference::Source{SourcePath::builtin("a.png")}}),
            "Source(\"builtin:/a.png\")");

  EXPECT_EQ(debug_string(EasingCurve{}), "Linear");
  // The control points are floats and print in short form: 0.1f gives "0.1", not the longer digits
  // it has when widened to a double.
  EXPECT_EQ(debug_string(EasingCurve{EasingCurve::CubicBezier{{0.1f, 0.2f, 0.3f, 1}}}),
            "CubicBezier(0.1, 0.2, 0.3, 1)");
  EXPECT_EQ(debug_string(EasingCurve{EasingCurve::Spring{0.5f}}), "Spring(0.5)");

  using Cursor = MouseCursorInner<Number>;
  EXPECT_EQ(debug_string(Cursor{Cursor::BuiltIn{Number{7}}}, number_debug_text), "BuiltIn(7)");
  EXPECT_EQ(debug_string(Cursor{Cursor::CustomMouseCursor{Number{1}, Number{2}, Number{3}}}, number_debug_text),
            "CustomMouseCursor { image: 1, hotspot_x: 2, hotspot_y: 3 }");
  EXPECT_EQ(debug_string(Cursor{Cursor::CustomMouseCursor{Number{1}, Number{2}, Number{3}}}, number_debug_text, true),
            "CustomMouseCursor {\n    image: 1,\n    hotspot_x: 2,\n    hotspot_y: 3,\n}");
  EXPECT_EQ(orientation_debug_name(Orientation::Vertical), "Vertical");
}

TEST(ExpressionTypes, OrientationBinaryForm) {
  std::vector<std::uint8_t> out;
  serialize_orientation(out, Orientation::Horizontal);
  serialize_orientation(out, Orientation::Vertical);
  // One byte per orientation, appended to what the buffer already holds: 0 for horizontal, then 1
  // for vertical.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 1}));
}

}  // namespace
}  // namespace i_tarno_compiler
