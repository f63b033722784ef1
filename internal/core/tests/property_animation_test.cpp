/*
 * Steps a hand-driven clock through property animations and checks the value and the finished flag
 * that each read returns. A test fixes a base instant, builds animation data that starts there,
 * moves the clock forward and then reads the data. Reads can change that data, moving its start
 * time or altering its spring, so the order of clock steps and reads is part of each test. Angle,
 * integer and colour interpolation is also called directly, without the clock, and one test goes
 * through a real animated property.
 */
#include "core/animations/property_animation.h"

#include <gtest/gtest.h>

#include <variant>

#include "core/properties/properties_animations/animated_bindings.h"
#include "graphics_printers.h"

namespace i_tarno_core::animations {
namespace {

// The clock is per thread and never runs backwards: each test starts from a fresh base.
struct AnimationClock {
  Instant base;
  AnimationClock() {
    // Untracked, so reading the clock registers no dependency.
    Instant now = current_animation_driver().global_instant().get_untracked();
    // Starting from the driver's current instant puts the base later than any time an earlier test
    // on this thread has reached.
    base = now.plus_milliseconds(1000);
    current_animation_driver().update_animations(base);
  }
  // Counts from base, not from the previous call, so calls within one test must use rising values.
  void at(std::uint64_t milliseconds) const {
    current_animation_driver().update_animations(base.plus_milliseconds(milliseconds));
  }
};

// Fills in the data by hand with the clock's base as start, so at(n) means n milliseconds into the
// animation, delay included. A spring gets an initial velocity of 0.
template <class T>
PropertyValueAnimationData<T> animation(const AnimationClock& clock, T from, T to, PropertyAnimation details) {
  PropertyValueAnimationData<T> data;
  data.from_value = from;
  data.to_value = to;
  data.start_time = clock.base;
  data.details = details;
  data.spring = start_spring(details, from, to, 0.0f);
  return data;
}

TEST(PropertyAnimation, DelayThenProgress) {
  for (auto direction : {AnimationDirection::normal, AnimationDirection::reverse}) {
    SCOPED_TRACE(static_cast<int>(direction));
    AnimationClock clock;
    auto data = animation(clock, 0.0f, 100.0f, {.delay = 100, .duration = 200, .direction = direction});
    // Still inside the 100 ms delay: the value rests at the end the direction starts from, 0 for
    // normal and 100 for reverse.
    clock.at(50);
    auto [value, finished] = data.compute_interpolated_value();
    EXPECT_EQ(value, direction == AnimationDirection::normal ? 0.0f : 100.0f);
    EXPECT_FALSE(finished);
    // 100 ms past the delay is half of the 200 ms duration, so both directions meet at 50. This
    // read also moves start_time to the end of the delay, which the last check relies on.
    clock.at(200);
    EXPECT_FLOAT_EQ(data.compute_interpolated_value().first, 50.0f);
    EXPECT_EQ(data.start_time, clock.base.plus_milliseconds(100));
  }
}

// The first read, at the start instant itself, already reports finished. Reverse lands on
// from_value, here 1.
TEST(PropertyAnimation, ZeroDurationFinishesAtOnce) {
  AnimationClock clock;
  auto normal = animation(clock, 1, 5, {.duration = 0});
  EXPECT_EQ(normal.compute_interpolated_value(), std::make_pair(5, true));
  auto reverse = animation(clock, 1, 5, {.duration = 0, .direction = AnimationDirection::reverse});
  EXPECT_EQ(reverse.compute_interpolated_value(), std::make_pair(1, true));
}

TEST(PropertyAnimation, InfiniteAlternateRunsBackwardsOnOddIterations) {
  AnimationClock clock;
  auto data = animation(clock, 0.0f, 100.0f,
                        {.duration = 100, .iteration_count = -1, .direction = AnimationDirection::alternate});
  // 125 ms is 25 ms into iteration 1, which runs backwards: 100 - 25 = 75.
  clock.at(125);
  EXPECT_EQ(data.compute_interpolated_value(), std::make_pair(75.0f, false));
  // Iteration 1000, 50 ms in. With a count of -1 the animation is still unfinished after a
  // thousand rounds.
  clock.at(100'050);
  auto [value, finished] = data.compute_interpolated_value();
  EXPECT_FLOAT_EQ(value, 50.0f);
  EXPECT_FALSE(finished);
}

TEST(PropertyAnimation, LandingValueOfTwoIterations) {
  for (auto direction : {AnimationDirection::alternate, AnimationDirection::normal}) {
    SCOPED_TRACE(static_cast<int>(direction));
    AnimationClock clock;
    auto data = animation(clock, 0, 10, {.duration = 100, .iteration_count = 2, .direction = direction});
    std::pair<int, bool> last;
    // Steps of 16 ms hit neither 100 nor 200 exactly. The end is first seen at 208, and the reads
    // up to 256 check that the result stays finished. The second alternate round runs back, so it
    // lands on 0.
    for (std::uint64_t ms = 0; ms <= 260; ms += 16) {
      clock.at(ms);
      last = data.compute_interpolated_value();
    }
    EXPECT_TRUE(last.second);
    EXPECT_EQ(last.first, direction == AnimationDirection::alternate ? 0 : 10);
  }
}

TEST(PropertyAnimation, DisabledTakesTargetWithoutReadingClock) {
  AnimationClock clock;
  auto data = animation(clock, 0.0f, 3.0f, {.duration = 1000, .enabled = false});
  properties::Property<int> reader;
  std::pair<float, bool> result;
  // The computation runs inside a binding so that any tracked property read would leave a
  // registration node on it. The empty list checked at the end shows that the clock was not read.
  reader.set_binding([&] {
    result = data.compute_interpolated_value();
    return 0;
  });
  reader.get();
  EXPECT_EQ(result, std::make_pair(3.0f, true));
  EXPECT_EQ(reader.handle().binding()->registered_nodes, nullptr);
}

TEST(PropertyAnimation, SpringOvershootsAndSettles) {
  AnimationClock clock;
  auto data = animation(clock, LogicalLength{0}, LogicalLength{100},
                        {.duration = 500, .easing = EasingCurve::spring(0.5f)});
  ASSERT_TRUE(data.spring);
  const auto* regime = std::get_if<Underdamped>(&data.spring->regime);
  // get_if gives null for any other regime, so stop here before the pointer is used.
  ASSERT_NE(regime, nullptr);
  EXPECT_FLOAT_EQ(regime->zeta, 0.5f);
  // Omega is 2 pi over the duration in seconds: 500 ms gives about 12.57.
  EXPECT_FLOAT_EQ(regime->omega, 6.2831855f / 0.5f);
  float highest = 0;
  bool finished = false;
  std::uint64_t ms = 0;
  // The 10 second cap makes a spring that never settles fail the check below instead of looping
  // forever.
  for (; ms < 10'000 && !finished; ms += 16) {
    clock.at(ms);
    auto [value, done] = data.compute_interpolated_value();
    highest = std::max(highest, value.value);
    finished = done;
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(highest, 100.0f);
  // Once settled, the read gives exactly the target, not a value merely close to it.
  EXPECT_EQ(data.compute_interpolated_value().first, LogicalLength{100});
}

TEST(PropertyAnimation, UnsettledSpringGetsMoreDampingOnce) {
  AnimationClock clock;
  auto data = animation(clock, 0.0f, 1.0f, {.duration = 200, .easing = EasingCurve::spring(0.95f)});
  // 50 ms past the nominal duration. The read that follows finds the spring unsettled, sets
  // settle_extended, changes zeta to 0.13 and restarts the motion from the 200 ms mark, so it must
  // come before the checks on the data.
  clock.at(250);
  EXPECT_FALSE(data.compute_interpolated_value().second);
  EXPECT_TRUE(data.settle_extended);
  const auto* regime = std::get_if<Underdamped>(&data.spring->regime);
  ASSERT_NE(regime, nullptr);
  EXPECT_FLOAT_EQ(regime->zeta, 0.13f);
  EXPECT_EQ(data.start_time, clock.base.plus_milliseconds(200));
  EXPECT_TRUE(data.current_velocity().has_value());
}

TEST(PropertyAnimation, IntegerRoundsHalfAwayFromZero) {
  // The exact results are 1.5, -1.5 and, in the 64-bit case, 12.5.
  EXPECT_EQ(interpolate_value(0, 3, 0.5f, AngleInterpolation::linear), 2);
  EXPECT_EQ(interpolate_value(0, -3, 0.5f, AngleInterpolation::linear), -2);
  EXPECT_EQ(interpolate_value(std::int64_t{10}, std::int64_t{20}, 0.25f, AngleInterpolation::linear), 13);
}

TEST(PropertyAnimation, Angles) {
  struct Case {
    float from, to, t;
    AngleInterpolation mode;
    float expected;
  };
  // From 350 to 10, shorter goes 20 degrees up through 360, while longer goes 340 down: 350 - 170
  // = 180. Linear does not wrap: at t = 2 it gives 350 - 680 = -330. Decreasing from 0 to 90
  // covers -270, so halfway is -135, wrapped to 225. Equal angles do not move, but 10 to 370 is a
  // full turn.
  const Case cases[] = {
      {350, 10, 0.5f, AngleInterpolation::shorter, 0},
      {350, 10, 0.25f, AngleInterpolation::shorter, 355},
      {350, 10, 0.5f, AngleInterpolation::longer, 180},
      {350, 10, 0.5f, AngleInterpolation::linear, 180},
      {350, 10, 2.0f, AngleInterpolation::linear, -330},
      {10, 370, 0.5f, AngleInterpolation::increasing, 190},
      {10, 10, 0.5f, AngleInterpolation::decreasing, 10},
      {10, 370, 0.5f, AngleInterpolation::decreasing, 190},
      {0, 90, 0.5f, AngleInterpolation::decreasing, 225},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to << " mode " << static_cast<int>(c.mode));
    EXPECT_FLOAT_EQ(interpolate_angle(c.from, c.to, c.t, c.mode), c.expected);
  }
}

TEST(PropertyAnimation, ColourSpringsStartAtRest) {
  graphics::Color black{0, 0, 0, 255};
  graphics::Color white{255, 255, 255, 255};
  PropertyAnimation details{.duration = 300, .easing = EasingCurve::spring(0.2f)};
  // The initial velocity of 500 is passed in on purpose: for colours it must be ignored, so the
  // velocity at time 0 is 0.
  auto spring = start_spring(details, black, white, 500.0f);
  ASSERT_TRUE(spring);
  EXPECT_FLOAT_EQ(spring->evaluate(0).second, 0);
  EXPECT_EQ(interpolate_value(black, white, 0, AngleInterpolation::linear), black);
  EXPECT_EQ(interpolate_value(black, white, 1, AngleInterpolation::linear), white);
}

static_assert(InterpolatedPropertyValue<float> && InterpolatedPropertyValue<LogicalLength> &&
              InterpolatedPropertyValue<std::int32_t> && InterpolatedPropertyValue<std::int64_t>);

TEST(PropertyAnimation, ColoursAndBrushesOnTheClock) {
  using graphics::Brush;
  using graphics::Color;
  using graphics::LinearGradientBrush;
  // Half of 255 is 127.5, and the expected channels are cut to 127, not rounded up.
  const Color red{255, 0, 0, 255}, blue{0, 0, 255, 255}, purple{127, 0, 127, 255};
  // The two gradients differ only in angle, so halfway between them is 45 degrees with unchanged
  // stops.
  const Brush upwards = LinearGradientBrush::make(0, {{red, 0}, {blue, 1}});
  const Brush rightwards = LinearGradientBrush::make(90, {{red, 0}, {blue, 1}});
  AnimationClock clock;
  auto colour = animation(clock, red, blue, {.duration = 100});
  auto solid = animation(clock, Brush(red), Brush(blue), {.duration = 100});
  auto gradient = animation(clock, upwards, rightwards, {.duration = 100});
  auto reversed = animation(clock, upwards, rightwards, {.duration = 100, .direction = AnimationDirection::reverse});
  clock.at(50);
  EXPECT_EQ(colour.compute_interpolated_value(), std::make_pair(purple, false));
  EXPECT_EQ(solid.compute_interpolated_value(), std::make_pair(Brush(purple), false));
  EXPECT_EQ(gradient.compute_interpolated_value(),
            std::make_pair(Brush(LinearGradientBrush::make(45, {{red, 0}, {blue, 1}})), false));
  // Reverse at three quarters: 90 - 67.5 = 22.5 degrees. When finished it rests on its from value.
  clock.at(75);
  EXPECT_EQ(reversed.compute_interpolated_value().first.as_linear_gradient()->angle(), 22.5f);
  clock.at(100);
  EXPECT_EQ(colour.compute_interpolated_value(), std::make_pair(blue, true));
  EXPECT_EQ(solid.compute_interpolated_value(), std::make_pair(Brush(blue), true));
  EXPECT_EQ(gradient.compute_interpolated_value(), std::make_pair(rightwards, true));
  EXPECT_EQ(reversed.compute_interpolated_value(), std::make_pair(upwards, true));
}

TEST(PropertyAnimation, BrushSpringsCarryNoVelocity) {
  using graphics::Brush;
  AnimationClock clock;
  PropertyAnimation details{.duration = 300, .easing = EasingCurve::spring(0.2f)};
  Brush from = graphics::Color{0, 0, 0, 255}, to = graphics::Color{255, 255, 255, 255};
  auto spring = start_spring(details, from, to, 500.0f);
  ASSERT_TRUE(spring);
  EXPECT_FLOAT_EQ(spring->evaluate(0).second, 0);
  auto data = animation(clock, from, to, details);
  clock.at(40);
  EXPECT_FALSE(data.compute_interpolated_value().second);
  // Holds only if a velocity is present and equals 0; an empty optional would compare unequal.
  EXPECT_EQ(data.current_velocity(), 0.0f);
}

TEST(PropertyAnimation, AnimatedBrushProperty) {
  using graphics::Brush;
  using graphics::Color;
  AnimationClock clock;
  properties::Property<Brush> fill{Brush(Color{255, 0, 0, 255})};
  const Brush target = graphics::RadialGradientBrush::make(0, {{Color{0, 255, 0, 255}, 0}, {Color{0, 0, 255, 255}, 1}});
  // The clock was set to base before this call, so 50 and 100 ms are the middle and the end of the
  // animation.
  properties::set_animated_value(fill, target, {.duration = 100});
  clock.at(50);
  Brush halfway = fill.get();
  // A solid colour on its way to a gradient already has the gradient's kind halfway. Its color()
  // lies between red and the first stop, green.
  ASSERT_EQ(halfway.kind(), graphics::BrushKind::radial_gradient);
  EXPECT_EQ(halfway.color(), (Color{127, 127, 0, 255}));
  clock.at(100);
  // This read finishes the animation and drops the binding, so it must come before the check for a
  // null binding.
  EXPECT_EQ(fill.get(), target);
  EXPECT_EQ(fill.handle().binding(), nullptr);  // finished: a plain value again
}

TEST(PropertyAnimationDeathTest, MissingTarget) {
  // Default-built data has no to_value. The statement runs in a child process, so its abort does
  // not end the test run.
  EXPECT_DEATH(PropertyValueAnimationData<float>().compute_interpolated_value(),
               "The animation should have a to_value");
}

}  // namespace
}  // namespace i_tarno_core::animations
