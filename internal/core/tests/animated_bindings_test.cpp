/*
 * Reads animated properties at chosen moments of the animation driver's clock and compares the
 * shown values with ones worked out by hand. Clock moves the driver, small lambdas supply
 * duration, delay and easing, and the properties bring their value up to date when read, so a test
 * moves the clock first and calls get afterwards. Spring velocities are taken from the property's
 * binding through its vtable, again after a get. The last tests enter through untyped function
 * pointers tied to a component tree, including one whose tree is already gone.
 */
#include "core/properties/properties_animations/animated_bindings.h"

#include <gtest/gtest.h>

#include "core/item_tree/erased_bindings.h"
#include "core/testing/test_item_tree.h"

namespace i_tarno_core::properties {
namespace {

using animations::AnimationDirection;
using animations::EasingCurve;
using animations::Instant;
using animations::PropertyAnimation;

// Tests on one thread share the driver, and it ignores a tick that is not later than its present
// one. Each Clock therefore starts 1000 ms after wherever the driver stands, so that time moves
// forward whatever ran before.
struct Clock {
  Instant base;
  Clock() {
    auto& driver = animations::current_animation_driver();
    base = driver.global_instant().get_untracked().plus_milliseconds(1000);
    driver.update_animations(base);
  }
  // Counts from base, not from the previous call: at(50) followed by at(150) ends at 150 ms. The
  // arguments within a test have to grow, or the tick is ignored.
  void at(std::uint64_t milliseconds) const {
    animations::current_animation_driver().update_animations(base.plus_milliseconds(milliseconds));
  }
};

// The numbers are captured by value, since the returned lambda is stored in a binding and runs
// long after this call. The empty optional means that no start instant is supplied.
auto linear(std::int32_t duration, std::int32_t delay = 0) {
  return [=] {
    return std::make_pair(PropertyAnimation{.delay = delay, .duration = duration, .easing = {}},
                          std::optional<Instant>());
  };
}

TEST(AnimatedBinding, FirstValueDirectThenAnimatesFromShownValue) {
  Clock clock;
  Property<float> target(10);
  Property<float> animated;
  set_animated_binding(animated, [&] { return target.get(); }, linear(100, 20));
  // The first value is taken over at once; nothing runs from the property's initial value towards
  // 10.
  EXPECT_EQ(animated.get(), 10);
  target.set(20);
  clock.at(20);  // the delay has just passed
  EXPECT_FLOAT_EQ(animated.get(), 10);
  clock.at(70);
  // The animation counts from the tick of target.set, not from the first read at 20: the delay
  // covers 0 to 20, so 70 is 50 of 100 ms and halfway from 10 to 20.
  EXPECT_FLOAT_EQ(animated.get(), 15);
  target.set(30);
  // The delay applies again and the new animation starts from 15.
  clock.at(80);
  EXPECT_FLOAT_EQ(animated.get(), 15);
  clock.at(140);
  // Set at 70, the new run moves from 90 on. At 140 it is half done: 15 + (30 - 15) / 2 = 22.5.
  EXPECT_FLOAT_EQ(animated.get(), 22.5f);
  clock.at(200);
  EXPECT_FLOAT_EQ(animated.get(), 30);
  clock.at(300);
  EXPECT_FLOAT_EQ(animated.get(), 30);
}

TEST(AnimatedBinding, UnchangedTargetContinuesUndisturbed) {
  Clock clock;
  Property<int> a(0), b(0);
  Property<float> animated;
  set_animated_binding(animated, [&] { return static_cast<float>(a.get() + b.get()); }, linear(100));
  EXPECT_EQ(animated.get(), 0);
  a.set(100);
  EXPECT_EQ(animated.get(), 0);
  clock.at(50);
  EXPECT_FLOAT_EQ(animated.get(), 50);
  // The sum is 60 for a moment and 100 again after the next line. There must be no read between
  // the two, as it would see 60 as a new target.
  a.set(60);
  b.set(40);
  clock.at(75);
  // A restart from 50 at this point would show 62.5 at 75 ms; 75 proves that the first run went
  // on.
  EXPECT_FLOAT_EQ(animated.get(), 75);
}

TEST(AnimatedBinding, SpringRetargetCarriesVelocityForLengthsOnly) {
  Clock clock;
  Property<LogicalLength> target(LogicalLength{0});
  Property<LogicalLength> animated;
  auto spring = [] {
    return std::make_pair(PropertyAnimation{.duration = 400, .easing = EasingCurve::spring(0.3f)},
                          std::optional<Instant>());
  };
  set_animated_binding(animated, [&] { return target.get(); }, spring);
  // This read takes the first value directly. Without it, the 100 set below would itself be the
  // first value and nothing would spring.
  animated.get();
  target.set(LogicalLength{100});
  animated.get();
  clock.at(100);
  // The read moves the spring to the present tick before its velocity is asked for.
  animated.get();
  BindingHolder* holder = animated.handle().binding();
  // A missing velocity becomes 0 and so fails the check below.
  float carried = holder->vtable->velocity(holder).value_or(0);
  EXPECT_GT(carried, 0);
  target.set(LogicalLength{300});
  // The clock stands still between the two velocities, so they have to agree although the distance
  // to the target has changed. The velocity is thus in the property's units and not in shares of
  // the distance.
  LogicalLength shown = animated.get();
  float restarted = holder->vtable->velocity(holder).value_or(0);
  EXPECT_NEAR(restarted, carried, std::abs(carried) * 1e-3);
  clock.at(101);
  EXPECT_GT(animated.get().value, shown.value);

  Property<graphics::Color> colour_target(graphics::Color{0, 0, 0, 255});
  Property<graphics::Color> colour;
  set_animated_binding(colour, [&] { return colour_target.get(); }, spring);
  colour.get();
  colour_target.set(graphics::Color{255, 255, 255, 255});
  colour.get();
  BindingHolder* colour_holder = colour.handle().binding();
  // The comparison also needs the optional to be filled: a colour reports a velocity of 0, not an
  // absent one.
  EXPECT_EQ(colour_holder->vtable->velocity(colour_holder), 0.0f);
}

TEST(AnimatedValue, NoDurationOrDisabledEndsAsPlainValue) {
  for (PropertyAnimation details :
       {PropertyAnimation{.duration = 0, .easing = {}}, PropertyAnimation{.duration = 100, .easing = {}, .enabled = false}}) {
    Clock clock;
    Property<int> p(1);
    set_animated_value(p, 5, details);
    // Even with nothing to animate the binding stays until the next read, which stores the final
    // value and takes the binding away.
    EXPECT_TRUE(p.handle().has_binding());
    EXPECT_EQ(p.get(), 5);
    EXPECT_FALSE(p.handle().has_binding());
  }
}

TEST(AnimatedValue, RunsToTargetThenRemovesItself) {
  Clock clock;
  Property<float> p(0);
  set_animated_value(p, 10.0f, {.duration = 100, .easing = {}});
  clock.at(50);
  EXPECT_FLOAT_EQ(p.get(), 5);
  // The read above set the flag. The tick to 150 clears it, and the read there does not set it
  // again because the run is over.
  EXPECT_TRUE(animations::has_active_animations());
  clock.at(150);
  EXPECT_FLOAT_EQ(p.get(), 10);
  // The read that finds the animation finished also drops its binding, leaving a plain value.
  EXPECT_FALSE(p.handle().has_binding());
  EXPECT_FALSE(animations::has_active_animations());
}

TEST(AnimatedValue, InfiniteIterationsNeverEnd) {
  Clock clock;
  Property<float> p(0);
  set_animated_value(p, 10.0f,
                     {.duration = 100, .iteration_count = -1, .direction = AnimationDirection::alternate, .easing = {}});
  // Steps of 33 ms fall at different places within the 100 ms iterations, the last at 1980 ms.
  // Each forward tick clears the active flag, so the read has to set it anew every time.
  for (std::uint64_t ms = 0; ms < 2000; ms += 33) {
    clock.at(ms);
    p.get();
    EXPECT_TRUE(animations::has_active_animations());
  }
  EXPECT_TRUE(p.handle().has_binding());
  // A plain set replaces the animation.
  p.set(3);
  EXPECT_FALSE(p.handle().has_binding());
}

TEST(AnimatedValue, NewAnimatedValueCarriesTheSpringVelocity) {
  Clock clock;
  Property<float> p(0);
  PropertyAnimation spring{.duration = 500, .easing = EasingCurve::spring(0.4f)};
  set_animated_value(p, 100.0f, spring);
  p.get();
  clock.at(80);
  p.get();
  BindingHolder* first = p.handle().binding();
  // The velocity is copied out before the next set_animated_value replaces the binding that first
  // points at.
  float carried = first->vtable->velocity(first).value_or(0);
  ASSERT_GT(carried, 0);
  set_animated_value(p, 300.0f, spring);
  p.get();  // starts the new animation at the same tick
  BindingHolder* second = p.handle().binding();
  ASSERT_NE(second, nullptr);
  EXPECT_NEAR(second->vtable->velocity(second).value_or(0), carried, carried * 1e-3f);
}

// The instance arrives untyped, so the cast holds only if the caller passed a TestTree, as the
// calls below do.
float tree_number(const void* instance) {
  return static_cast<float>(static_cast<const testing::TestTree*>(instance)->number);
}
std::pair<PropertyAnimation, std::optional<Instant>> tree_animation(const void*) {
  return {PropertyAnimation{.duration = 100, .easing = {}}, std::nullopt};
}

TEST(AnimatedBinding, ErasedEntryOfGeneratedCode) {
  Clock clock;
  auto tree = testing::TestTree::make(8);
  Property<float> p;
  erased_bindings::set_animated_property_binding_impl<float>(p, item_tree::ItemTreeWeak(tree),
                                                             &testing::TestTree::of(tree), &tree_number,
                                                             &tree_animation);
  EXPECT_EQ(p.get(), 8);
}

// The property keeps only a weak reference, so reset() lets the tree go and leaves the instance
// pointer dangling. The binding has to notice this before it calls tree_number.
void evaluate_after_drop() {
  auto tree = testing::TestTree::make(8);
  Property<float> p;
  erased_bindings::set_animated_property_binding_impl<float>(p, item_tree::ItemTreeWeak(tree),
                                                             &testing::TestTree::of(tree), &tree_number,
                                                             &tree_animation);
  tree.reset();
  p.get();
}

TEST(AnimatedBindingDeathTest, EvaluatedOnDroppedComponent) {
  EXPECT_DEATH(evaluate_after_drop(), "binding evaluated on dropped component");
}

}  // namespace
}  // namespace i_tarno_core::properties
