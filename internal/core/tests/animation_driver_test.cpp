/*
 * Covers the arithmetic beneath animations: the driver's clock, the slow-down factor from the
 * environment, the easing curves and the springs. The driver is a property-like source of time:
 * bindings that read its tick are evaluated again once it moves forward. Easing curves map
 * progress from 0 to 1 onto eased progress, while springs are kept apart as regimes evaluated by
 * elapsed time. The tests need no component, but one sets a process-wide variable and another runs
 * on a thread of its own.
 */
#include "core/animations/animation_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

namespace i_tarno_core::animations {
namespace {

TEST(AnimationDriver, OnlyForwardTicksClearActiveAndMark) {
  AnimationDriver driver;
  properties::Property<int> reader;
  int evaluations = 0;
  // Reading the tick inside the binding makes the reader depend on it; the counter shows how often
  // it is really evaluated.
  reader.set_binding([&] {
    ++evaluations;
    return static_cast<int>(driver.current_tick().nanoseconds);
  });
  driver.update_animations(Instant{10});
  EXPECT_EQ(reader.get(), 10);
  driver.set_has_active_animations();
  // An equal tick and an earlier one are both ignored: the flag stays set and the reader is not
  // evaluated a second time.
  driver.update_animations(Instant{10});
  driver.update_animations(Instant{5});
  EXPECT_TRUE(driver.has_active_animations());
  EXPECT_EQ(reader.get(), 10);
  EXPECT_EQ(evaluations, 1);
  driver.update_animations(Instant{20});
  EXPECT_FALSE(driver.has_active_animations());
  EXPECT_EQ(reader.get(), 20);
}

TEST(AnimationDriver, AnimationTickInMillisecondsOnAFreshThreadClock) {
  // Every thread has its own clock, starting at 0 whatever other tests did to theirs.
  std::uint64_t tick = 0;
  // Written by the thread and read only after join(), so no locking is needed.
  bool active = false;
  std::thread([&] {
    EXPECT_EQ(current_tick(), Instant{0});
    // In nanoseconds; the part below a millisecond is cut off, not rounded, so the result is 2500
    // and not 2501.
    current_animation_driver().update_animations(Instant{2'500'999'999});
    // Asking for the tick this way also marks animations as active, which the flag read next
    // confirms.
    tick = animation_tick();
    active = has_active_animations();
  }).join();
  EXPECT_EQ(tick, 2500u);
  EXPECT_TRUE(active);
}

TEST(SlowDownFactor, FromEnvironment) {
  struct Case {
    const char* value;
    std::uint32_t expected;
  };
  // A whole unsigned 32-bit number is taken as it is, with a leading plus allowed and 0 raised to
  // 1. Text that does not parse, such as " 4", "-4", an empty value or 4294967296, which is one
  // too large, gives 2. Bytes that are not valid UTF-8 count like an unset variable and give 1.
  const Case cases[] = {
      {nullptr, 1}, {"0", 1}, {"1", 1},  {"4", 4},         {"+4", 4},  {" 4", 2},
      {"-4", 2},    {"", 2},  {"slow", 2}, {"4294967296", 2}, {"4294967295", 4294967295u},
      {"\xff", 1},
  };
  for (const Case& c : cases) {
    // The unset case has a null value, which must not be turned into trace text.
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr)
      unsetenv("TARNO_SLOW_ANIMATIONS");
    else
      setenv("TARNO_SLOW_ANIMATIONS", c.value, 1);
    EXPECT_EQ(slow_down_factor(), c.expected);
  }
  // The environment belongs to the whole process, so a leftover factor would slow the animations
  // of later tests.
  unsetenv("TARNO_SLOW_ANIMATIONS");
}

TEST(Easing, CurvesAtTheEnds) {
  const EasingCurve curves[] = {
      EasingCurve::of(EasingKind::linear),
      EasingCurve::cubic_bezier(0.25f, 0.1f, 0.25f, 1.0f),
      EasingCurve::of(EasingKind::ease_in_elastic),
      EasingCurve::of(EasingKind::ease_out_elastic),
      EasingCurve::of(EasingKind::ease_in_out_elastic),
      EasingCurve::of(EasingKind::ease_in_bounce),
      EasingCurve::of(EasingKind::ease_out_bounce),
      EasingCurve::of(EasingKind::ease_in_out_bounce),
  };
  for (const EasingCurve& curve : curves) {
    SCOPED_TRACE(static_cast<int>(curve.kind));
    EXPECT_NEAR(easing_curve(curve, 0.0f), 0.0f, 1e-6);
    EXPECT_NEAR(easing_curve(curve, 1.0f), 1.0f, 1e-6);
  }
  // These two ends must be exact, not merely close as in the loop.
  EXPECT_EQ(easing_curve(EasingCurve::of(EasingKind::ease_in_elastic), 0.0f), 0.0f);
  EXPECT_EQ(easing_curve(EasingCurve::of(EasingKind::ease_out_elastic), 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(easing_curve(EasingCurve::of(EasingKind::ease_in_out_bounce), 0.5f), 0.5f);
}

TEST(Easing, CubicBezier) {
  // Both x outside [0, 1]: unchanged progress.
  EXPECT_EQ(easing_curve(EasingCurve::cubic_bezier(2, 0, 3, 1), 0.3f), 0.3f);
  // One x inside: solved, and monotonic enough to land near the ease.
  float solved = easing_curve(EasingCurve::cubic_bezier(2, 0, 0.5f, 1), 0.5f);
  // Getting 0.5 back would mean that the curve was treated like the one above, with progress
  // passed through.
  EXPECT_NE(solved, 0.5f);
  EXPECT_TRUE(std::isfinite(solved));
  // The standard ease is above linear in its middle.
  EXPECT_GT(easing_curve(EasingCurve::cubic_bezier(0.25f, 0.1f, 0.25f, 1.0f), 0.5f), 0.7f);
  // A symmetric curve gives half at half.
  EXPECT_NEAR(easing_curve(EasingCurve::cubic_bezier(0.42f, 0, 0.58f, 1), 0.5f), 0.5f, 0.01);
}

TEST(EasingDeathTest, SpringIsNotAnEasingCurve) {
  EXPECT_DEATH(easing_curve(EasingCurve::spring(0.5f), 0.5f), "Springs are handled separately");
}

TEST(SpringRegime, PicksVariantByDamping) {
  EXPECT_TRUE(std::holds_alternative<CriticallyDamped>(SpringRegime::make(-1, 0, 10, 1.0005f).regime));
  EXPECT_TRUE(std::holds_alternative<Underdamped>(SpringRegime::make(-1, 0, 10, 0.998f).regime));
  EXPECT_TRUE(std::holds_alternative<Overdamped>(SpringRegime::make(-1, 0, 10, 1.002f).regime));
}

TEST(SpringRegime, StartsAtGivenStateAndSettles) {
  for (float zeta : {0.3f, 1.0f, 2.0f}) {
    SCOPED_TRACE(zeta);
    SpringRegime spring = SpringRegime::make(-1, 2, 10, zeta);
    auto [x, v] = spring.evaluate(0);
    EXPECT_FLOAT_EQ(x, -1);
    EXPECT_NEAR(v, 2, 1e-5);
    // A spring released at -1 without speed is at progress 0 and not yet settled, whichever regime
    // it falls in.
    auto [settled_start, progress] = spring_settle_progress(SpringRegime::make(-1, 0, 10, zeta), 0);
    EXPECT_FALSE(settled_start);
    EXPECT_FLOAT_EQ(progress, 0);
    EXPECT_TRUE(spring_settle_progress(spring, 20).first);
  }
}

TEST(SpringRegime, SettleWithinRaisesDamping) {
  SpringRegime light = SpringRegime::make(-1, 0, 10, 0.05f);
  SpringRegime raised = spring_settle_within(light, 0.3f, 10);
  // The variant must still be underdamped: damping rises from 0.05 to 0.13 and stays below
  // critical.
  const auto* underdamped = std::get_if<Underdamped>(&raised.regime);
  ASSERT_NE(underdamped, nullptr);
  EXPECT_FLOAT_EQ(underdamped->zeta, 0.13f);
  auto [x_old, v_old] = light.evaluate(0.3f);
  // The raised spring counts time from zero, so its start is compared with the old one at 0.3.
  // Position and velocity have to match there, or the motion would jump.
  auto [x_new, v_new] = raised.evaluate(0);
  EXPECT_FLOAT_EQ(x_new, x_old);
  EXPECT_NEAR(v_new, v_old, 1e-4);
  SpringRegime heavy = SpringRegime::make(-1, 0, 10, 3);
  // For an overdamped spring the change goes the other way: 3 comes down to critical.
  EXPECT_TRUE(std::holds_alternative<CriticallyDamped>(spring_settle_within(heavy, 0.1f, 10).regime));
}

}  // namespace
}  // namespace i_tarno_core::animations
