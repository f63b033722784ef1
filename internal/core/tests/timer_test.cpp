#include "core/timers/timer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/context/tarno_context.h"
#include "core/testing/test_platform.h"
#include "core/timers/timer_list.h"

namespace i_tarno_core::timers {
namespace {

using namespace std::chrono_literals;
using testing::on_fresh_thread;
using testing::TestPlatform;
using testing::TestPlatformState;

// A platform on this thread and a clock the test moves; every move runs one update.
struct Clock {
  std::shared_ptr<TestPlatformState> state = TestPlatform::install(false);
  void advance_to(std::chrono::nanoseconds now) {
    state->now = now;
    context::current_context()->update_timers_and_animations();
  }
};

std::size_t occupied_entries() { return current_timers()->occupied_count(); }

TEST(Timer, SingleShotFiresOnceAtItsDeadline) {
  on_fresh_thread([] {
    Clock clock;
    Timer timer;
    int calls = 0;
    timer.start(TimerMode::single_shot, 10ms, [&] { ++calls; });
    EXPECT_TRUE(timer.running());
    clock.advance_to(9ms);
    EXPECT_EQ(calls, 0);
    clock.advance_to(10ms);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(timer.running());
    clock.advance_to(100ms);
    EXPECT_EQ(calls, 1);
    // The entry stays for a restart.
    EXPECT_EQ(occupied_entries(), 1u);
    EXPECT_EQ(timer.interval(), 10ms);
  });
}

TEST(Timer, RepeatedFiresOncePerUpdateAndCountsFromWhenItFired) {
  on_fresh_thread([] {
    Clock clock;
    Timer timer;
    std::vector<int> fired;
    int now = 0;
    timer.start(TimerMode::repeated, 10ms, [&] { fired.push_back(now); });
    for (int t : {5, 10, 15, 20, 55, 60, 65, 70}) {
      now = t;
      clock.advance_to(std::chrono::milliseconds(t));
    }
    // After the late update at 55 the next time-out is 65, not a burst of missed ones.
    EXPECT_EQ(fired, (std::vector<int>{10, 20, 55, 65}));
    EXPECT_TRUE(timer.running());
  });
}

TEST(Timer, StopRestartAndDestructionCancel) {
  on_fresh_thread([] {
    Clock clock;
    int calls = 0;
    {
      Timer timer;
      timer.start(TimerMode::single_shot, 10ms, [&] { ++calls; });
      timer.stop();
      clock.advance_to(20ms);
      EXPECT_EQ(calls, 0);
      EXPECT_TRUE(timer.restart());  // from now = 20ms
      clock.advance_to(29ms);
      EXPECT_EQ(calls, 0);
      clock.advance_to(30ms);
      EXPECT_EQ(calls, 1);
      timer.restart();
    }
    EXPECT_EQ(running_timer_count(), 0u);
    EXPECT_EQ(occupied_entries(), 0u);
    clock.advance_to(100ms);
    EXPECT_EQ(calls, 1);
    Timer never_started;
    EXPECT_FALSE(never_started.restart());
    EXPECT_FALSE(never_started.running());
    never_started.stop();
  });
}

// Time-out order, and the order of equal time-outs: the timer activated later fires first.
TEST(Timer, FiringOrder) {
  struct Start {
    const char* name;
    TimerMode mode;
    std::chrono::milliseconds interval;
  };
  struct Case {
    const char* title;
    std::vector<Start> starts;
    std::vector<int> updates_ms;
    std::string expected;
  };
  const Case cases[] = {
      {"time-out order", {{"a", TimerMode::single_shot, 30ms}, {"b", TimerMode::single_shot, 10ms},
                          {"c", TimerMode::single_shot, 20ms}}, {100}, "b c a"},
      {"equal time-outs, later first", {{"a", TimerMode::single_shot, 10ms}, {"b", TimerMode::single_shot, 10ms},
                                        {"c", TimerMode::single_shot, 10ms}}, {10}, "c b a"},
      {"repeats once per pass", {{"r", TimerMode::repeated, 0ms}, {"s", TimerMode::single_shot, 0ms}},
       {0, 0, 0}, "s r | r | r"},
      {"repeated interleaves", {{"r", TimerMode::repeated, 10ms}, {"s", TimerMode::single_shot, 25ms}},
       {10, 20, 30, 40}, "r | r | s r | r"},
      // r fired at 10 and is due again at 20, activated after s, so it goes first.
      {"re-activated before the waiting one", {{"r", TimerMode::repeated, 10ms}, {"s", TimerMode::single_shot, 20ms}},
       {10, 20}, "r | r s"},
      {"not due yet", {{"a", TimerMode::single_shot, 10ms}}, {5, 9}, " | "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    on_fresh_thread([&c] {
      Clock clock;
      std::string log;
      std::vector<Timer> timers(c.starts.size());
      for (std::size_t i = 0; i < c.starts.size(); ++i) {
        const char* name = c.starts[i].name;
        timers[i].start(c.starts[i].mode, c.starts[i].interval, [&log, name] {
          if (!log.empty() && log.back() != ' ') log += ' ';
          log += name;
        });
      }
      for (std::size_t i = 0; i < c.updates_ms.size(); ++i) {
        if (i > 0) log += " | ";
        clock.advance_to(std::chrono::milliseconds(c.updates_ms[i]));
      }
      EXPECT_EQ(log, c.expected);
    });
  }
}

TEST(Timer, CallbacksMayStopThemselvesAndStartOthers) {
  on_fresh_thread([] {
    Clock clock;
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
    clock.advance_to(10ms);
    EXPECT_EQ(repeated_calls, 1);
    EXPECT_EQ(other_calls, 0);
    clock.advance_to(10ms);
    EXPECT_EQ(other_calls, 1);
    clock.advance_to(50ms);
    EXPECT_EQ(repeated_calls, 1);
  });
}

TEST(Timer, TimersStoppedOrDroppedByAnEarlierCallbackStillFireInThatPass) {
  on_fresh_thread([] {
    Clock clock;
    std::string log;
    auto stopped = std::make_unique<Timer>();
    auto dropped = std::make_unique<Timer>();
    Timer first;
    stopped->start(TimerMode::single_shot, 20ms, [&] { log += "stopped "; });
    dropped->start(TimerMode::single_shot, 20ms, [&] { log += "dropped "; });
    first.start(TimerMode::single_shot, 10ms, [&] {
      log += "first ";
      stopped->stop();
      dropped.reset();
    });
    EXPECT_EQ(occupied_entries(), 3u);
    clock.advance_to(20ms);
    EXPECT_EQ(log, "first dropped stopped ");
    // The dropped handle's entry went once its callback had run.
    EXPECT_EQ(occupied_entries(), 2u);
  });
}

TEST(Timer, RestartAndDropInsideTheOwnCallback) {
  on_fresh_thread([] {
    Clock clock;
    int calls = 0;
    Timer timer;
    timer.start(TimerMode::single_shot, 10ms, [&] {
      ++calls;
      timer.restart();  // at 15ms: due at 25ms
    });
    clock.advance_to(15ms);
    EXPECT_TRUE(timer.running());
    clock.advance_to(24ms);
    EXPECT_EQ(calls, 1);
    clock.advance_to(25ms);
    EXPECT_EQ(calls, 2);

    auto own = std::make_unique<Timer>();
    bool entry_kept_while_running = false;
    own->start(TimerMode::repeated, 5ms, [&] {
      own.reset();
      entry_kept_while_running = occupied_entries() == 2;
    });
    clock.advance_to(30ms);
    EXPECT_TRUE(entry_kept_while_running);
    EXPECT_EQ(occupied_entries(), 1u);
    EXPECT_EQ(running_timer_count(), 1u);  // the first timer, restarted again at 25ms
  });
}

TEST(Timer, ANewCallbackStoredFromInsideReplacesTheRunningOne) {
  on_fresh_thread([] {
    Clock clock;
    std::string log;
    Timer timer;
    timer.start(TimerMode::repeated, 10ms, [&] {
      log += "old ";
      timer.start(TimerMode::repeated, 10ms, [&] { log += "new "; });
    });
    clock.advance_to(10ms);
    clock.advance_to(20ms);
    clock.advance_to(30ms);
    EXPECT_EQ(log, "old new new ");
  });
}

// A one-shot timer without a handle frees its entry after firing; handles that take
// entries afterwards, or that were dropped meanwhile, never reach it.
TEST(Timer, HandleLessOneShotsNeverShareAnEntryWithAHandle) {
  on_fresh_thread([] {
    Clock clock;
    std::string log;
    auto handle = std::make_unique<Timer>();
    handle->start(TimerMode::single_shot, 10ms, [&] {
      log += "handle ";
      // Dropped inside its own callback: the entry is freed only after it returns.
      handle.reset();
      Timer::single_shot(5ms, [&] { log += "one-shot "; });
    });
    clock.advance_to(10ms);
    EXPECT_EQ(occupied_entries(), 1u);  // the one-shot only
    Timer later;
    later.start(TimerMode::single_shot, 100ms, [&] { log += "later "; });
    EXPECT_EQ(occupied_entries(), 2u);
    clock.advance_to(15ms);
    EXPECT_EQ(log, "handle one-shot ");
    EXPECT_EQ(occupied_entries(), 1u);
    // The one-shot's freed entry is taken again; the handle keeps its own.
    Timer::single_shot(1ms, [&] { log += "again "; });
    later.stop();
    clock.advance_to(200ms);
    EXPECT_EQ(log, "handle one-shot again ");
    EXPECT_FALSE(later.running());
    EXPECT_TRUE(later.restart());
  });
}

TEST(Timer, StartedBeforeThePlatformFiresOnceItsContextTookTheList) {
  on_fresh_thread([] {
    int calls = 0;
    Timer timer;
    Timer::single_shot(0ms, [&] { ++calls; });
    timer.start(TimerMode::single_shot, 10ms, [&] { ++calls; });
    std::shared_ptr<TimerList> fallback = current_timers();
    Clock clock;  // its first update already fires the zero-delay one-shot
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(current_timers(), fallback);
    clock.advance_to(10ms);
    EXPECT_EQ(calls, 2);
  });
}

TEST(Timer, ContextUpdateFiresTimersOnUnscaledTime) {
  setenv("TARNO_SLOW_ANIMATIONS", "10", 1);
  on_fresh_thread([] {
    Clock clock;
    clock.state->now = 100ms;
    Timer timer;
    int calls = 0;
    timer.start(TimerMode::single_shot, 50ms, [&] { ++calls; });
    clock.advance_to(149ms);
    EXPECT_EQ(calls, 0);
    clock.advance_to(150ms);
    EXPECT_EQ(calls, 1);
  });
  unsetenv("TARNO_SLOW_ANIMATIONS");
}

TEST(Timer, NestedActivationOfTheSameListFiresNothing) {
  on_fresh_thread([] {
    Clock clock;
    int inner_calls = 0;
    bool nested_fired = true;
    Timer inner;
    inner.start(TimerMode::single_shot, 10ms, [&] { ++inner_calls; });
    Timer outer;
    outer.start(TimerMode::single_shot, 5ms, [&] { nested_fired = update_timers(10ms); });
    clock.state->now = 10ms;
    EXPECT_TRUE(update_timers(10ms));
    EXPECT_FALSE(nested_fired);
    EXPECT_EQ(inner_calls, 1);  // fired by the outer pass, not the nested one
  });
}

TEST(Timer, DurationUntilNextTimerUpdate) {
  on_fresh_thread([] {
    Clock clock;
    const context::TarnoContext& context = *context::current_context();
    EXPECT_EQ(context.duration_until_next_timer_update(), std::nullopt);
    Timer timer;
    timer.start(TimerMode::single_shot, 30ms, [] {});
    clock.state->now = 10ms;
    EXPECT_EQ(context.duration_until_next_timer_update(), std::chrono::nanoseconds(20ms));
    clock.state->now = 50ms;
    EXPECT_EQ(context.duration_until_next_timer_update(), std::chrono::nanoseconds(0));
    clock.advance_to(50ms);
    EXPECT_EQ(context.duration_until_next_timer_update(), std::nullopt);
  });
}

TEST(Timer, HandleNamesItsListAndId) {
  on_fresh_thread([] {
    Clock clock;
    Timer a, b;
    EXPECT_EQ(a.handle(), 0u);
    a.start(TimerMode::single_shot, 1ms, [] {});
    b.start(TimerMode::single_shot, 1ms, [] {});
    const std::uint64_t list = a.handle() >> 32;
    EXPECT_GE(list, 1u);
    EXPECT_EQ(b.handle() >> 32, list);
    EXPECT_EQ(a.handle() & 0xffffffffu, 1u);
    EXPECT_EQ(b.handle() & 0xffffffffu, 2u);
    Timer moved = std::move(a);
    EXPECT_EQ(a.handle(), 0u);
    EXPECT_TRUE(moved.running());
  });
}

}  // namespace
}  // namespace i_tarno_core::timers
