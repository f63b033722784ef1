#include "core/timers/timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/context/tarno_context.h"

namespace i_tarno_core::timers {
namespace {

using namespace std::chrono_literals;

// Timer lists are per thread: each case gets a fresh one.
template <class F>
void on_fresh_thread(F f) {
  std::thread(f).join();
}

TEST(Timer, SingleShotFiresOnceAtItsDeadline) {
  on_fresh_thread([] {
    Timer timer;
    int calls = 0;
    timer.start(TimerMode::single_shot, 10ms, [&] { ++calls; });
    EXPECT_TRUE(timer.running());
    update_timers(9ms);
    EXPECT_EQ(calls, 0);
    update_timers(10ms);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(timer.running());
    update_timers(100ms);
    EXPECT_EQ(calls, 1);
  });
}

TEST(Timer, RepeatedFiresOncePerUpdateAndKeepsItsRhythm) {
  on_fresh_thread([] {
    Timer timer;
    std::vector<int> fired;
    int now = 0;
    timer.start(TimerMode::repeated, 10ms, [&] { fired.push_back(now); });
    for (int t : {5, 10, 15, 20, 55, 60, 65, 70}) {
      now = t;
      update_timers(std::chrono::milliseconds(t));
    }
    // After the late update at 55 the next deadline is 65, not a burst of missed ones.
    EXPECT_EQ(fired, (std::vector<int>{10, 20, 55, 65}));
    EXPECT_TRUE(timer.running());
  });
}

TEST(Timer, StopRestartAndDestructionCancel) {
  on_fresh_thread([] {
    int calls = 0;
    {
      Timer timer;
      timer.start(TimerMode::single_shot, 10ms, [&] { ++calls; });
      timer.stop();
      update_timers(20ms);
      EXPECT_EQ(calls, 0);
      EXPECT_TRUE(timer.restart());  // from now = 20ms
      update_timers(29ms);
      EXPECT_EQ(calls, 0);
      update_timers(30ms);
      EXPECT_EQ(calls, 1);
      timer.restart();
    }
    EXPECT_EQ(running_timer_count(), 0u);
    update_timers(100ms);
    EXPECT_EQ(calls, 1);
    Timer never_started;
    EXPECT_FALSE(never_started.restart());
  });
}

TEST(Timer, CallbacksMayStopThemselvesAndStartOthers) {
  on_fresh_thread([] {
    Timer repeated;
    Timer other;
    int repeated_calls = 0;
    int other_calls = 0;
    repeated.start(TimerMode::repeated, 10ms, [&] {
      ++repeated_calls;
      repeated.stop();
      // Zero delay: fires at the next update, not within this one.
      other.start(TimerMode::single_shot, 0ms, [&] { ++other_calls; });
    });
    update_timers(10ms);
    EXPECT_EQ(repeated_calls, 1);
    EXPECT_EQ(other_calls, 0);
    update_timers(10ms);
    EXPECT_EQ(other_calls, 1);
    update_timers(50ms);
    EXPECT_EQ(repeated_calls, 1);
  });
}

TEST(Timer, OwnerlessSingleShotAndDeadlineOrder) {
  on_fresh_thread([] {
    std::vector<int> order;
    Timer::single_shot(20ms, [&] { order.push_back(20); });
    Timer::single_shot(5ms, [&] { order.push_back(5); });
    Timer::single_shot(0ms, [&] { order.push_back(0); });
    EXPECT_EQ(running_timer_count(), 3u);
    update_timers(30ms);
    EXPECT_EQ(order, (std::vector<int>{0, 5, 20}));
    EXPECT_EQ(running_timer_count(), 0u);
  });
}

class FakePlatform : public context::Platform {
 public:
  explicit FakePlatform(std::chrono::nanoseconds* now) : now_(now) {}
  std::chrono::nanoseconds duration_since_start() const override { return *now_; }

 private:
  std::chrono::nanoseconds* now_;
};

TEST(Timer, ContextUpdateFiresTimersOnUnscaledTime) {
  setenv("TARNO_SLOW_ANIMATIONS", "10", 1);
  on_fresh_thread([] {
    std::chrono::nanoseconds now = 0ns;
    ASSERT_TRUE(context::set_platform(std::make_unique<FakePlatform>(&now)));
    now = 100ms;
    Timer timer;
    int calls = 0;
    timer.start(TimerMode::single_shot, 50ms, [&] { ++calls; });
    now = 149ms;
    context::update_timers_and_animations();
    EXPECT_EQ(calls, 0);
    now = 150ms;
    context::update_timers_and_animations();
    EXPECT_EQ(calls, 1);
  });
  unsetenv("TARNO_SLOW_ANIMATIONS");
}

}  // namespace
}  // namespace i_tarno_core::timers
