/*
 * Pins down the interpreter's dynamic value: its kinds, its conversions to and from native types,
 * equality, struct fields, debug text and sharing between copies. The later tests build on those
 * conversions. Animations read their settings from a struct value and round animated numbers, and
 * the reflection tests join native item properties to properties holding values, where each
 * crossing is a conversion that can truncate or fail. Tests that set the animation clock do so on
 * a thread of their own and move time by hand, so their results do not depend on how fast they
 * run.
 */
#include "interpreter/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "core/properties/properties_animations/animated_bindings.h"
#include "core/rtti/rtti.h"
#include "interpreter/bindings.h"

namespace tarno_interpreter {
namespace {

namespace animations = i_tarno_core::animations;
namespace graphics = i_tarno_core::graphics;
namespace items = i_tarno_core::items;
using i_tarno_core::LogicalLength;
using i_tarno_core::properties::Property;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(Value, KindsInTheirFixedOrder) {
  // Each number is the position of the kind in ValueType. Adding a kind anywhere but at the end
  // shifts those after it and fails here.
  const std::pair<Value, int> cases[] = {
      {Value(), 0},
      {Value::number(1), 1},
      {Value::string("a"), 2},
      {Value::boolean(true), 3},
      {Value(graphics::Image()), 4},
      {Value(ModelValue()), 5},
      {Value(Struct()), 6},
      {Value(graphics::Brush()), 7},
      {Value(graphics::PathData()), 8},
      {Value(animations::EasingCurve()), 9},
      {Value::enumeration("ColorScheme", "dark"), 10},
      {Value(SharedVector<float>()), 11},
      {Value(i_tarno_core::ComponentFactory()), 12},
      {Value(i_tarno_core::styled_text::StyledText()), 13},
      {Value(SharedVector<std::uint16_t>()), 14},
      {Value(i_tarno_core::input::Keys()), 15},
      {Value(i_tarno_core::input::DataTransfer()), 16},
      {Value(items::MouseCursorInner()), 17},
  };
  for (const auto& [value, index] : cases) {
    SCOPED_TRACE(index);
    EXPECT_EQ(static_cast<int>(value.type()), index);
    // Even a default payload must equal its own copy.
    EXPECT_EQ(value, Value(value));
  }
  // NaN stays out of the table because it would fail the comparison with its own copy.
  EXPECT_NE(Value::number(nan), Value::number(nan));
  // Values of different kinds are unequal even where the numbers would agree.
  EXPECT_NE(Value::number(0), Value::boolean(false));
}

TEST(Value, NumbersConvertWithSaturation) {
  struct Case {
    double number;
    std::int32_t as_i32;
    std::int64_t as_i64;
  };
  // Conversion cuts off the fraction towards zero, clamps to the range of the target and turns NaN
  // into 0. 1e10 exceeds the 32-bit maximum of 2147483647 and is clamped there, but fits 64 bits
  // unchanged.
  const Case cases[] = {
      {3.7, 3, 3},
      {-3.7, -3, -3},
      {1e10, std::numeric_limits<std::int32_t>::max(), 10'000'000'000},
      {-1e10, std::numeric_limits<std::int32_t>::min(), -10'000'000'000},
      {1e30, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int64_t>::max()},
      {-inf, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::min()},
      {nan, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(Value::number(c.number).try_into<std::int32_t>(), c.as_i32);
    EXPECT_EQ(Value::number(c.number).try_into<std::int64_t>(), c.as_i64);
  }
  // The double 0.1 is narrowed to the nearest float, which is what the literal 0.1f is.
  EXPECT_EQ(Value::number(0.1).try_into<float>(), 0.1f);
  EXPECT_EQ(Value::number(2.5).try_into<LogicalLength>(), LogicalLength{2.5f});
  // Text is not parsed and a bool does not count as 1: the kind decides before the content is
  // looked at.
  EXPECT_EQ(Value::string("1").try_into<std::int32_t>(), std::nullopt);
  EXPECT_EQ(Value::boolean(true).try_into<float>(), std::nullopt);
  EXPECT_EQ(Value::from(std::int32_t{-4}), Value::number(-4));
  EXPECT_EQ(Value::from(LogicalLength{1.5f}), Value::number(1.5));
}

TEST(Value, KindsConvertOnlyFromTheirOwnKind) {
  EXPECT_EQ(Value::boolean(true).try_into<bool>(), true);
  EXPECT_EQ(Value::number(1).try_into<bool>(), std::nullopt);
  EXPECT_EQ(Value::string("x").try_into<i_tarno_core::string::SharedString>(), i_tarno_core::string::SharedString("x"));
  EXPECT_EQ(Value::string("x").try_into<graphics::Image>(), std::nullopt);
  SharedVector<float> coords{1, 2};
  EXPECT_EQ(Value(coords).try_into<SharedVector<float>>(), coords);
  // Both kinds hold a list of numbers, yet neither the element type nor the list is converted.
  EXPECT_EQ(Value(SharedVector<std::uint16_t>{1}).try_into<SharedVector<float>>(), std::nullopt);
  i_tarno_core::input::Keys keys;
  keys.key = "a";
  EXPECT_EQ(Value::from(keys).try_into<i_tarno_core::input::Keys>(), keys);
}

TEST(Value, ColoursTravelAsSolidBrushes) {
  const graphics::Color red{255, 0, 0, 255};
  Value value = Value::from(red);
  // There is no kind for colours, so a colour is stored as a brush and comes back out only if that
  // brush is solid.
  ASSERT_EQ(value.type(), ValueType::brush);
  // The value is copied first, since try_into is called on a temporary or a moved value; the
  // original is still needed for the next check.
  EXPECT_EQ(Value(value).try_into<graphics::Color>(), red);
  EXPECT_EQ(Value(value).try_into<graphics::Brush>(), graphics::Brush(red));
  // Both stops are the same red, so the gradient would look solid. It is refused all the same,
  // because the type of brush decides and not its appearance.
  Value gradient(graphics::Brush(graphics::LinearGradientBrush::make(90, {{red, 0}, {red, 1}})));
  EXPECT_EQ(std::move(gradient).try_into<graphics::Color>(), std::nullopt);
  EXPECT_EQ(Value::number(1).try_into<graphics::Color>(), std::nullopt);
}

TEST(Value, EnumerationsByEnumerationAndVariantName) {
  EXPECT_EQ(Value::from(items::ColorScheme::dark), Value::enumeration("ColorScheme", "dark"));
  // Variant names use dashes where the C++ enumerator has an underscore.
  EXPECT_EQ(Value::from(items::MenuItemRole::show_all), Value::enumeration("MenuItemRole", "show-all"));
  EXPECT_EQ(Value::enumeration("ColorScheme", "light").try_into<items::ColorScheme>(), items::ColorScheme::light);
  // The enumeration's name has to match as well: `light` is a ColorScheme variant, but not when it
  // comes labelled TextWrap.
  EXPECT_EQ(Value::enumeration("TextWrap", "light").try_into<items::ColorScheme>(), std::nullopt);
  EXPECT_EQ(Value::enumeration("ColorScheme", "purple").try_into<items::ColorScheme>(), std::nullopt);
  EXPECT_EQ(Value::string("dark").try_into<items::ColorScheme>(), std::nullopt);
  EXPECT_EQ(Value::from(animations::AnimationDirection::alternate_reverse),
            Value::enumeration("AnimationDirection", "alternate-reverse"));
}

TEST(Value, StructuresNeedEveryField) {
  i_tarno_core::LogicalPosition position{1, 2};
  Value value = Value::from(position);
  EXPECT_EQ(Value(value).try_into<i_tarno_core::LogicalPosition>(), position);
  EXPECT_EQ(Value(Struct{{"y", Value::number(2)}, {"x", Value::number(1)}}), value);  // order of setting
  // A missing field makes the whole conversion fail; y is not filled in with 0.
  EXPECT_EQ(Value(Struct{{"x", Value::number(1)}}).try_into<i_tarno_core::LogicalPosition>(), std::nullopt);
  // One field of the wrong kind is enough to refuse the structure, even though x would convert.
  EXPECT_EQ(Value(Struct{{"x", Value::number(1)}, {"y", Value::string("2")}}).try_into<i_tarno_core::LogicalPosition>(),
            std::nullopt);
  EXPECT_EQ(Value::from(i_tarno_core::Edges{1, 2, 3, 4}).try_into<i_tarno_core::Edges>(),
            (i_tarno_core::Edges{1, 2, 3, 4}));
  EXPECT_EQ(Value::from(i_tarno_core::LogicalSize{5, 6}).try_into<i_tarno_core::LogicalSize>(),
            (i_tarno_core::LogicalSize{5, 6}));
  items::InputMethodHints hints{items::CapitalizationMode::words, false, true};
  Value hints_value = Value::from(hints);
  // An enumeration inside a structure is stored as an enumeration value carrying the variant's
  // name, so the way back goes through the same name check.
  EXPECT_EQ(hints_value.get_if<Struct>()->get_field("capitalization")->get_if<EnumerationValue>()->variant, "words");
  EXPECT_EQ(std::move(hints_value).try_into<items::InputMethodHints>(), hints);
}

TEST(Value, InterpolationWithMode) {
  using animations::AngleInterpolation;
  EXPECT_EQ(interpolate_with_mode(Value::number(0), Value::number(10), 0.5f, AngleInterpolation::linear),
            Value::number(5));
  // From 350 the short way to 10 is up by 20 degrees. Half of that reaches 360, which is reported
  // as 0.
  EXPECT_EQ(interpolate_with_mode(Value::number(350), Value::number(10), 0.5f, AngleInterpolation::shorter),
            Value::number(0));
  // The long way goes down by 340 degrees, and half of it is 170: 350 - 170 = 180.
  EXPECT_EQ(interpolate_with_mode(Value::number(350), Value::number(10), 0.5f, AngleInterpolation::longer),
            Value::number(180));
  // With two different kinds there is nothing in between, so the target is returned even at a
  // tenth of the way.
  EXPECT_EQ(interpolate_with_mode(Value::number(1), Value::string("x"), 0.1f, AngleInterpolation::linear),
            Value::string("x"));
  const graphics::Brush black(graphics::Color{0, 0, 0, 255});
  const graphics::Brush white(graphics::Color{255, 255, 255, 255});
  // Two brushes are blended by the brush's own interpolation, so the expected value is computed
  // with it instead of being spelled out.
  EXPECT_EQ(interpolate_with_mode(Value(black), Value(white), 0.5f, AngleInterpolation::linear),
            Value(black.interpolate(white, 0.5f)));
  EXPECT_EQ(interpolate_with_mode(Value(black), Value::number(3), 0.5f, AngleInterpolation::linear),
            Value::number(3));
}

TEST(Value, EqualityPerKind) {
  using i_tarno_core::model::VecModel;
  const ModelValue rows = VecModel<Value>::make({Value::number(1), Value::number(2)});
  const ModelValue same_rows = VecModel<Value>::make({Value::number(1), Value::number(2)});
  struct Case {
    const char* what;
    Value a;
    Value b;
    bool equal;
  };
  // Numbers compare with a small tolerance: 0.1 + 0.2 misses 0.3 by about 5.6e-17 and still counts
  // as equal. Models compare by identity, so equal rows in two models are not enough. Structs
  // compare field by field with the rule of each field's kind.
  const Case cases[] = {
      {"numbers closer than 1e-6", Value::number(0.1 + 0.2), Value::number(0.3), true},
      {"numbers 1e-5 apart", Value::number(1.0), Value::number(1.00001), false},
      {"void and void", Value(), Value(), true},
      {"a model and itself", Value(rows), Value(rows), true},
      {"two models with equal rows", Value(rows), Value(same_rows), false},
      {"two empty models", Value(ModelValue()), Value(ModelValue()), true},
      {"structs set in another order", Value(Struct{{"a", Value::number(1)}, {"b", Value::number(2)}}),
       Value(Struct{{"b", Value::number(2)}, {"a", Value::number(1)}}), true},
      {"a struct with one more field", Value(Struct{{"a", Value::number(1)}}),
       Value(Struct{{"a", Value::number(1)}, {"b", Value::number(2)}}), false},
      {"struct fields by the number rule", Value(Struct{{"a", Value::number(0.1 + 0.2)}}),
       Value(Struct{{"a", Value::number(0.3)}}), true},
      {"enumeration values", Value::enumeration("ColorScheme", "dark"), Value::enumeration("ColorScheme", "dark"),
       true},
      {"other enumeration", Value::enumeration("ColorScheme", "dark"), Value::enumeration("Other", "dark"), false},
      {"coordinates with NaN", Value(SharedVector<float>({1.f, std::numeric_limits<float>::quiet_NaN()})),
       Value(SharedVector<float>({1.f, std::numeric_limits<float>::quiet_NaN()})), false},
      {"number and bool", Value::number(0), Value::boolean(false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a == c.b, c.equal);
    // The comparison has to be symmetric. Swapping the sides catches a rule that looks only at the
    // fields of the left struct.
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(Value, StructFieldsByCanonicalName) {
  // Dashes and underscores are interchangeable in field names, at the front too: `-x` is found as
  // `_x`, and `_y_z` as `_y-z`.
  Struct fields{{"has_sub_menu", Value::boolean(true)}, {"-x", Value::number(1)}, {"_y_z", Value::number(2)}};
  ASSERT_NE(fields.get_field("has-sub-menu"), nullptr);
  EXPECT_EQ(*fields.get_field("has_sub_menu"), Value::boolean(true));
  EXPECT_EQ(*fields.get_field("_x"), Value::number(1));
  EXPECT_EQ(*fields.get_field("_y-z"), Value::number(2));
  // The leading underscore is part of the name, so dropping it finds nothing.
  EXPECT_EQ(fields.get_field("y_z"), nullptr);
  // A later pair of the same canonical name replaces the earlier one.
  Struct replaced{{"a_b", Value::number(1)}, {"a-b", Value::number(2)}};
  // `a_b` and `a-b` are one field, so the list must not hold both.
  EXPECT_EQ(replaced.fields().size(), 1u);
  EXPECT_EQ(*replaced.get_field("a-b"), Value::number(2));
}

// Fields set in name order, backwards and in between end up in the same sorted list, and
// a field set again, whichever end of the list it is at, replaces its value in place.
TEST(Value, StructFieldsInAnyOrderEndSortedByName) {
  // The last order sets a and d twice. Its six values are numbered 1 to 6, which must leave a = 5,
  // b = 4, c = 1 and d = 6.
  const std::vector<std::vector<std::string>> orders = {
      {"a", "b", "c", "d"}, {"d", "c", "b", "a"}, {"b", "d", "a", "c"}, {"c", "a", "d", "b", "a", "d"}};
  for (const auto& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    Struct fields;
    double number = 0;
    // The name at index i receives i + 1, which the check below relies on.
    for (const auto& name : order) fields.set_field(name, Value::number(++number));
    std::vector<std::string> names;
    for (const auto& [name, value] : fields.fields()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
    // The last value set under each name is the one kept.
    for (std::size_t i = 0; i < order.size(); ++i) {
      // Skips a position whose name is set again further on, as its value was replaced. In the
      // last order the `a` at index 1 is skipped because of the one at index 4, where 5 is
      // expected.
      if (std::find(order.begin() + static_cast<std::ptrdiff_t>(i) + 1, order.end(), order[i]) != order.end()) continue;
      EXPECT_EQ(*fields.get_field(order[i]), Value::number(static_cast<double>(i + 1))) << order[i];
    }
  }
}

TEST(Value, DebugText) {
  using i_tarno_core::model::VecModel;
  // Whole numbers keep a decimal, so 2 prints as 2.0, and strings print in quotes. Rows and fields
  // print by the same rules as values standing alone.
  const std::pair<Value, std::string> cases[] = {
      {Value(), "Value::Void"},
      {Value::number(1.5), "Value::Number(1.5)"},
      {Value::number(2), "Value::Number(2.0)"},
      {Value::string("abc"), "Value::String(\"abc\")"},
      {Value::boolean(true), "Value::Bool(true)"},
      {Value::enumeration("ColorScheme", "dark"), "Value::EnumerationValue(\"ColorScheme\", \"dark\")"},
      {Value(ModelValue()), "Value::Model([])"},
      {Value(VecModel<Value>::make({Value::number(1), Value::string("x")})),
       "Value::Model([Value::Number(1.0), Value::String(\"x\")])"},
      {Value(Struct{{"a", Value::number(1)}}), "Value::Struct({ \"a\": Value::Number(1.0) })"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(debug_string(value), text);
}

TEST(Value, CopiesShareLargePayloads) {
  std::vector<Value> rows(10'000, Value::number(1));
  const Value model(i_tarno_core::model::VecModel<Value>::make(std::move(rows)));
  const Value copy = model;
  // The same address on both sides shows that copying the value did not copy its 10,000 rows.
  EXPECT_EQ(copy.get_if<ModelValue>()->get(), model.get_if<ModelValue>()->get());
  // Writing a boxed payload unshares it; the copy keeps its own.
  Value enumeration = Value::enumeration("ColorScheme", "dark");
  // The copy has to be taken before the write: at that moment both values may share one payload,
  // and the write must not reach this one.
  const Value kept = enumeration;
  enumeration.get_if<EnumerationValue>()->variant = "light";
  EXPECT_EQ(kept.get_if<EnumerationValue>()->variant, "dark");
  EXPECT_EQ(enumeration.get_if<EnumerationValue>()->variant, "light");
}

TEST(Value, KindsThatDoNotInterpolateJumpToTheTarget) {
  using animations::AngleInterpolation;
  // The jump happens at once, not at the end: even at 0, where a number would still be at its
  // start, the result is the target.
  for (float t : {0.0f, 0.01f, 0.5f, 1.0f}) {
    EXPECT_EQ(interpolate_with_mode(Value::boolean(false), Value::boolean(true), t, AngleInterpolation::linear),
              Value::boolean(true));
  }
}

TEST(Bindings, PropertyAnimationFromStructValue) {
  using animations::PropertyAnimation;
  const PropertyAnimation defaults;
  // A value that is no struct, like a struct without fields, yields the default animation instead
  // of an error.
  EXPECT_EQ(bindings::value_to_property_animation(Value::number(3)), defaults);
  EXPECT_EQ(bindings::value_to_property_animation(Value(Struct())), defaults);

  // Each field differs from its default, so one that is not read shows up. The numbers follow the
  // conversion rules above: a delay of 10.9 becomes 10, a duration of 1e12 is clamped to the
  // 32-bit maximum, and the iteration count keeps its fraction.
  Value full(Struct{{"delay", Value::number(10.9)},
                    {"duration", Value::number(1e12)},
                    {"iteration-count", Value::number(2.5)},
                    {"easing", Value(animations::EasingCurve::spring(0.5f))},
                    {"direction", Value::enumeration("AnimationDirection", "alternate")},
                    {"enabled", Value::boolean(false)},
                    {"angle-interpolation", Value::enumeration("AngleInterpolation", "decreasing")}});
  PropertyAnimation animation = bindings::value_to_property_animation(full);
  EXPECT_EQ(animation.delay, 10);
  EXPECT_EQ(animation.duration, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(animation.iteration_count, 2.5f);
  EXPECT_EQ(animation.easing, animations::EasingCurve::spring(0.5f));
  EXPECT_EQ(animation.direction, animations::AnimationDirection::alternate);
  EXPECT_FALSE(animation.enabled);
  EXPECT_EQ(animation.angle_interpolation, animations::AngleInterpolation::decreasing);

  // NaN does convert, to 0, so the duration is 0 by conversion. The other three fields do not
  // convert and leave the defaults: text is no number, the enumeration's name is wrong, and the
  // number 0 is not false.
  Value wrong(Struct{{"duration", Value::number(nan)},
                     {"delay", Value::string("5")},
                     {"direction", Value::enumeration("AngleInterpolation", "reverse")},
                     {"enabled", Value::number(0)}});
  animation = bindings::value_to_property_animation(wrong);
  EXPECT_EQ(animation.duration, 0);
  EXPECT_EQ(animation.delay, 0);
  EXPECT_EQ(animation.direction, animations::AnimationDirection::normal);
  EXPECT_TRUE(animation.enabled);
}

TEST(Bindings, AnimatedValueMapRoundsHalfAwayFromZero) {
  // Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. A value that is no
  // number passes through unchanged.
  EXPECT_EQ(bindings::animated_value_map(Value::number(2.5)), Value::number(3));
  EXPECT_EQ(bindings::animated_value_map(Value::number(-2.5)), Value::number(-3));
  EXPECT_EQ(bindings::animated_value_map(Value::number(1.4)), Value::number(1));
  EXPECT_EQ(bindings::animated_value_map(Value::string("a")), Value::string("a"));
}

TEST(Eval, AnimationTickInMillisecondsAsksForFrames) {
  std::thread([] {
    auto& driver = animations::current_animation_driver();
    driver.update_animations(animations::Instant{2'500'999'999});
    // Checked before the tick is read; otherwise the same question afterwards would not show that
    // reading it is what asks for frames.
    EXPECT_FALSE(driver.has_active_animations());
    // The instant is in nanoseconds. 2,500,999,999 ns are 2500.999999 ms, and the tick cuts the
    // fraction off instead of rounding to 2501.
    EXPECT_EQ(eval::animation_tick(), Value::number(2500));
    EXPECT_TRUE(driver.has_active_animations());
  }).join();
}

TEST(Value, AnimatedIntegerValuesRoundThroughTheMap) {
  std::thread([] {
    auto& driver = animations::current_animation_driver();
    // The clock is set before the animation begins, so this second is its starting point and the
    // later instants are 50 and 100 ms after it.
    driver.update_animations(animations::Instant{1'000'000'000});
    Property<Value> property(Value::number(0));
    i_tarno_core::properties::set_animated_value(property, Value::number(3),
                                                  animations::PropertyAnimation{.duration = 100},
                                                  &bindings::animated_value_map);
    EXPECT_EQ(property.get(), Value::number(0));
    driver.update_animations(animations::Instant{1'050'000'000});
    // Halfway through 100 ms the number stands at 1.5 on its way from 0 to 3.
    EXPECT_EQ(property.get(), Value::number(2));  // 1.5 rounds away from zero
    driver.update_animations(animations::Instant{1'100'000'000});
    EXPECT_EQ(property.get(), Value::number(3));
    // A finished animation leaves a plain value behind, with no binding to evaluate again.
    EXPECT_FALSE(property.handle().has_binding());
    // A number animating to a string jumps to the string.
    i_tarno_core::properties::set_animated_value(property, Value::string("end"),
                                                  animations::PropertyAnimation{.duration = 100});
    // Only 10 of the 100 ms have passed, yet the string is already there.
    driver.update_animations(animations::Instant{1'110'000'000});
    EXPECT_EQ(property.get(), Value::string("end"));
  }).join();
}

// A native item as the reflective access sees it.
struct NativeItem {
  // The reflection tests reach these members through member pointers, one information object per
  // member.
  Property<items::ColorScheme> color_scheme;
  Property<graphics::Color> color;
  Property<std::int32_t> count;
  i_tarno_core::callbacks::Callback<void(items::FocusReason)> focus_changed;
};

TEST(Reflection, EnumerationLinksCarryTheEnumerationName) {
  const i_tarno_core::rtti::FieldPropertyInfo<NativeItem, items::ColorScheme, Value> info(&NativeItem::color_scheme);
  NativeItem item;
  // The common property holds a value where the item holds the native type. Both stand for the
  // same data, so a change on either side is read on the other in converted form.
  auto common = info.prepare_for_two_way_binding(item);
  // A fresh item reads as `unknown`, the value its enumeration starts with.
  EXPECT_EQ(common->get(), Value::enumeration("ColorScheme", "unknown"));
  item.color_scheme.set(items::ColorScheme::dark);
  EXPECT_EQ(common->get(), Value::enumeration("ColorScheme", "dark"));
  common->set(Value::enumeration("ColorScheme", "light"));
  EXPECT_EQ(item.color_scheme.get(), items::ColorScheme::light);
  // A string is no enumeration value even when its text names a variant. The item does not keep
  // `light`, which it had from the line before.
  common->set(Value::string("light"));
  EXPECT_EQ(item.color_scheme.get(), items::ColorScheme::unknown);  // the first variant
}

TEST(Reflection, ColourPropertiesTakeOnlySolidBrushes) {
  const i_tarno_core::rtti::MaybeAnimatedPropertyInfoWrapper<NativeItem, graphics::Color, Value> info(
      &NativeItem::color);
  NativeItem item;
  const graphics::Color blue{0, 0, 255, 255};
  EXPECT_TRUE(info.set(item, Value::from(blue), std::nullopt));
  EXPECT_EQ(item.color.get(), blue);
  // A gradient has no single colour to give, so the call reports false; the read below shows the
  // blue from before still in place.
  EXPECT_FALSE(info.set(item, Value(graphics::Brush(graphics::LinearGradientBrush::make(0, {{blue, 0}}))),
                        std::nullopt));
  EXPECT_EQ(info.get(item), Value(graphics::Brush(blue)));

  // Model data: a gradient from the row leaves the colour as it is.
  Value row = Value(graphics::Brush(graphics::Color{1, 2, 3, 4}));
  // The getter plays the model row and the setter drops what it is given, so only the way from the
  // row to the item is exercised.
  info.link_two_way_to_model_data(item, [&]() -> std::optional<Value> { return row; }, [](const Value&) {});
  EXPECT_EQ(item.color.get(), (graphics::Color{1, 2, 3, 4}));
}

TEST(Reflection, FocusReasonReachesHandlersInKebabCase) {
  const i_tarno_core::rtti::FieldCallbackInfo<NativeItem, void(items::FocusReason), Value> info(
      &NativeItem::focus_changed);
  NativeItem item;
  Value seen;
  // The native argument arrives as the single value of the span and is copied out, to be compared
  // after the call. The handler returns a void value because the callback has no result.
  info.set_handler(item, [&](std::span<const Value> args) {
    seen = args[0];
    return Value();
  });
  // Calling the native callback runs the converted handler; `tab_navigation` has to arrive with a
  // dash, as designs spell it.
  item.focus_changed.call(items::FocusReason::tab_navigation);
  EXPECT_EQ(seen, Value::enumeration("FocusReason", "tab-navigation"));
}

}  // namespace
}  // namespace tarno_interpreter

#include "interpreter/erased_item.h"

namespace tarno_interpreter {
namespace {

TEST(Reflection, LinksByPropertyName) {
  using Info = i_tarno_core::rtti::PropertyInfo<NativeItem, Value>;
  // The table holds only a pointer to this object, which is static and so outlives the table and
  // the item.
  static const i_tarno_core::rtti::FieldPropertyInfo<NativeItem, std::int32_t, Value> count(&NativeItem::count);
  const i_tarno_core::rtti::NamedInfo<Info> table[] = {{"count", &count}};
  NativeItem item;
  auto interpreted = i_tarno_core::properties::SharedProperty<Value>::make(Value::number(4.9));
  link_property_two_way_with_map<NativeItem>(table, item, "count", interpreted, nullptr);
  // Linking brings the interpreted value to the item at once, with the fraction of 4.9 cut off.
  EXPECT_EQ(item.count.get(), 4);
  // A name that is not in the table makes this call pass without effect, while preparing a binding
  // for it reports nullopt.
  link_property_two_way_with_map<NativeItem>(table, item, "missing", interpreted, nullptr);
  EXPECT_EQ(prepare_property_for_two_way_binding<NativeItem>(table, item, "missing"), std::nullopt);
  auto common = prepare_property_for_two_way_binding<NativeItem>(table, item, "count");
  ASSERT_TRUE(common);
  common->get()->set(Value::number(-7.5));
  // Setting the common property reaches both linked ones. The integer becomes -7, cut towards
  // zero, and the interpreted property keeps -7.5: the truncated number does not travel back.
  EXPECT_EQ(item.count.get(), -7);
  EXPECT_EQ(interpreted->get(), Value::number(-7.5));
}

}  // namespace
}  // namespace tarno_interpreter
