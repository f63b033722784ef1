/*
 * Steps the deceleration, acceleration, spring and fling simulations against a hand-moved
 * animation clock and checks where and how they come to rest. A test opens with a Clock, whose
 * base serves as the start time of the simulations that take one and as zero for the later ticks.
 * Some tests call step directly with the tick's instant. Others tie the simulation to a property,
 * and there the clock is moved first and the property read afterwards, the binding vanishing once
 * the simulation has finished.
 */
#include "core/animations/physics_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace i_tarno_core::animations {
namespace {

using properties::Property;

// The base lies one second past the driver's present instant, so the ticks of a test are later
// than any time the driver has reached by then.
struct Clock {
  Instant base;
  Clock() {
    auto& driver = current_animation_driver();
    base = driver.global_instant().get_untracked().plus_milliseconds(1000);
    driver.update_animations(base);
  }
  // Milliseconds count from base, not from the previous call: at(16) followed by at(32) makes a
  // tick of 16 ms.
  Instant at(std::uint64_t milliseconds) const {
    Instant tick = base.plus_milliseconds(milliseconds);
    current_animation_driver().update_animations(tick);
    return tick;
  }
};

LimitProperty limit_at(float value) { return std::make_shared<Property<float>>(value); }

TEST(Decelerate, WithoutSpeedJumpsToTheEnd) {
  Clock clock;
  Decelerate simulation{clock.base, 100, 0, 0, false};
  LogicalLength value{0};
  EXPECT_TRUE(simulation.step(value, clock.at(16)));
  EXPECT_EQ(value.value, 100);
  EXPECT_EQ(simulation.remaining_velocity(clock.base), 0);
}

TEST(Decelerate, SlowsDownAndStopsExactlyAtTheEnd) {
  Clock clock;
  // The speed is given as 200 although the end lies at -50, so the direction has to come from the
  // end and not from the sign of the speed.
  auto simulation = share_simulation(Decelerate{clock.base, -50, 200, 0, false});
  Property<LogicalLength> position(LogicalLength{0});
  set_physics_animation(position, simulation);
  float previous = 0;
  // Infinity lets the first step pass the comparison whatever its size.
  float previous_step = std::numeric_limits<float>::infinity();
  for (std::uint64_t ms = 16; ms < 1000 && position.handle().has_binding(); ms += 16) {
    clock.at(ms);
    float now = position.get().value;
    float step = previous - now;
    EXPECT_GE(step, 0);
    EXPECT_LE(step, previous_step + 1e-3f);
    previous_step = step;
    previous = now;
  }
  EXPECT_FALSE(position.handle().has_binding());
  EXPECT_EQ(position.get().value, -50);
  EXPECT_TRUE(simulation->simulation.done);
}

TEST(Accelerate, RampsUpWithSmoothstep) {
  Clock clock;
  Accelerate simulation{clock.base, 10'000, 0, 1000, 0.2f, 0, false};
  LogicalLength value{0};
  simulation.step(value, clock.at(100));
  // Halfway through the 0.2 s ramp smoothstep is 0.5, so the speed is 500 of 1000. Over the whole
  // ramp its mean is also 0.5, which gives 0.5 × 1000 × 0.2 = 100 for the distance. The end at
  // 10'000 is too far off to interfere.
  EXPECT_FLOAT_EQ(simulation.velocity, 500);
  simulation.step(value, clock.at(200));
  EXPECT_NEAR(value.value, 100, 1e-3);
  EXPECT_FLOAT_EQ(simulation.remaining_velocity(clock.base), 1000);
}

TEST(BounceFlick, SlowStartDoesNotMove) {
  Clock clock;
  auto flick = BounceFlick::decay(limit_at(-1000), 0, 5, true, clock.base);
  LogicalLength value{0};
  EXPECT_TRUE(flick.step(value, clock.at(16)));
  EXPECT_EQ(value.value, 0);
}

TEST(BounceFlick, RestingBeforeLimitIsAPureDecay) {
  Clock clock;
  auto flick = BounceFlick::decay(limit_at(-100000), 0, -1000, true, clock.base);
  EXPECT_TRUE(std::isinf(flick.impact_time));
  LogicalLength value{0};
  // The value starts at 0, so the distance still to go is also the position the loop must end on.
  float resting = flick.remaining_distance(clock.base);
  bool done = false;
  std::uint64_t ms = 16;
  for (; ms < 20'000 && !done; ms += 16) done = flick.step(value, clock.at(ms));
  EXPECT_TRUE(done);
  EXPECT_NEAR(value.value, resting, 0.01);
  EXPECT_LT(value.value, 0);
}

TEST(BounceFlick, ReplansContinuouslyWhenLimitChanges) {
  Clock clock;
  auto limit = std::make_shared<Property<float>>(-300);
  auto flick = BounceFlick::decay(limit, 0, -2000, true, clock.base);
  LogicalLength value{0};
  flick.step(value, clock.at(100));
  float before = value.value;
  float velocity_before = flick.remaining_velocity(clock.base.plus_milliseconds(100));
  limit->set(-2000);
  flick.step(value, clock.at(116));
  // The new plan has to take over the old position and speed. One tick of 16 ms at the starting
  // speed of 2000 would cover 32, and the slack of 5 leaves room for the slowing within the tick.
  EXPECT_NEAR(value.value, before + velocity_before * 0.016f, 5);
  EXPECT_EQ(flick.limit_value, -2000);
  bool done = false;
  for (std::uint64_t ms = 132; ms < 20'000 && !done; ms += 16) done = flick.step(value, clock.at(ms));
  EXPECT_TRUE(done);
  EXPECT_GE(value.value, -2000);
}

TEST(AndroidFlick, ZeroVelocityEndsAtOnce) {
  Clock clock;
  auto limit = limit_at(0);
  auto flick = AndroidFlick::make(limit, 0, 0);
  EXPECT_EQ(flick.duration_nanoseconds, 0u);
  EXPECT_EQ(flick.distance, 0);
  FlickAnimation animation{FlickAnimation::Fling{flick, 0}};
  LogicalLength value{0};
  EXPECT_TRUE(animation.step(value, clock.at(16)));
}

TEST(AndroidFlick, SplineTableAndSample) {
  const float* p = android_spline_positions();
  EXPECT_FLOAT_EQ(p[0], 0.000022888184f);
  EXPECT_FLOAT_EQ(p[1], 0.028561f);
  EXPECT_FLOAT_EQ(p[99], 0.9999603f);
  EXPECT_EQ(p[100], 1.0f);
  AndroidFlick flick;
  flick.duration_nanoseconds = 1'000'000'000;
  flick.distance = 200;
  flick.velocity = 1;
  auto [position, velocity] = flick.sample(0.5f);
  EXPECT_FLOAT_EQ(position, p[50] * 200);
  // The sample at 0.5 falls on entry 50 of the table, so the speed is the slope to entry 51, a
  // hundredth of the one-second duration away, scaled by the distance of 200.
  float expected_velocity = (p[51] - p[50]) / 0.01f * 200;
  EXPECT_NEAR(velocity, expected_velocity, expected_velocity * 1e-5f);
}

TEST(FlickAnimation, FlingStopsExactlyOnTheLimit) {
  Clock clock;
  auto limit = limit_at(-50);
  auto fling = AndroidFlick::make(limit, 0, 5000);
  EXPECT_LT(fling.velocity, 0);  // forced towards the limit
  // Without the limit the fling would run past -50. If it did not, stopping there would prove
  // nothing.
  ASSERT_LT(fling.distance, -50);
  auto simulation = share_simulation(FlickAnimation{FlickAnimation::Fling{fling, 0}});
  Property<LogicalLength> position(LogicalLength{0});
  set_physics_animation(position, simulation);
  std::uint64_t ms = 0;
  for (; ms < 10'000 && position.handle().has_binding(); ms += 16) {
    clock.at(ms);
    position.get();
  }
  EXPECT_EQ(position.get().value, -50);
  // Having met the limit, the fling ends before its own duration is over, even though ms already
  // stands one tick past the last one sent.
  EXPECT_LT(static_cast<float>(ms) / 1000.0f, fling.duration_seconds());
}

TEST(SpringFlick, PullsBackOntoTheLimit) {
  Clock clock;
  SpringFlick flick{SpringRegime::make(0.5f, 0, 10, 1), limit_at(100), clock.base, 0, 0.5f, false, true};
  LogicalLength value{100.5f};
  bool done = false;
  for (std::uint64_t ms = 16; ms < 20'000 && !done; ms += 16) done = flick.step(value, clock.at(ms));
  EXPECT_TRUE(done);
  EXPECT_NEAR(value.value, 100, 0.001);
}

TEST(PhysicsAnimation, DroppedSimulationAndPlainSets) {
  Clock clock;
  auto simulation = share_simulation(Decelerate{clock.base, 100, 100, 0, false});
  Property<LogicalLength> position(LogicalLength{0});
  set_physics_animation(position, simulation);
  clock.at(16);
  float first = position.get().value;
  EXPECT_GT(first, 0);
  // A plain set during the animation keeps the binding, and the next tick moves on from the value
  // that was set.
  position.set(LogicalLength{first + 1000});
  EXPECT_TRUE(position.handle().has_binding());
  clock.at(32);
  EXPECT_GT(position.get().value, first + 1000);
  // The property does not keep the simulation alive. Once its owner lets go, the next read leaves
  // the value where it was and drops the binding.
  simulation.reset();
  clock.at(48);
  float last = position.get().value;
  EXPECT_FALSE(position.handle().has_binding());
  EXPECT_EQ(position.get().value, last);
}

}  // namespace
}  // namespace i_tarno_core::animations
