#include "core/context/tarno_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "core/animations/animation_driver.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/property.h"

namespace i_tarno_core::context {
namespace {

class FakePlatform : public Platform {
 public:
  explicit FakePlatform(std::chrono::nanoseconds* now) : now_(now) {}
  std::chrono::nanoseconds duration_since_start() const override { return *now_; }

 private:
  std::chrono::nanoseconds* now_;
};

// Each case runs on its own thread: contexts and clocks are per thread.
template <class F>
void on_fresh_thread(F f) {
  std::thread(f).join();
}

TEST(TarnoContext, UpdateAdvancesSlowedClockThenRunsChangeHandlers) {
  setenv("TARNO_SLOW_ANIMATIONS", "4", 1);
  on_fresh_thread([] {
    std::chrono::nanoseconds now{8'000'000};
    ASSERT_TRUE(set_platform(std::make_unique<FakePlatform>(&now)));
    EXPECT_FALSE(set_platform(std::make_unique<FakePlatform>(&now)));
    EXPECT_EQ(animations::current_tick(), animations::Instant{2'000'000});

    properties::ChangeTracker tracker;
    std::uint64_t seen = 0;
    tracker.init<std::uint64_t>(
        0, [](int) { return animations::current_tick().nanoseconds; },
        [&](int, const std::uint64_t& tick) { seen = tick; }, properties::ChangeTrackerMode::immediate);
    now = std::chrono::nanoseconds{40'000'000};
    update_timers_and_animations();
    EXPECT_EQ(seen, 10'000'000u);
  });
  unsetenv("TARNO_SLOW_ANIMATIONS");
}

TEST(TarnoContext, WithoutContextStepsRunAtTimeZero) {
  on_fresh_thread([] {
    properties::Property<int> p(0);
    int calls = 0;
    properties::ChangeTracker tracker;
    tracker.init<int>(
        0, [&](int) { return p.get(); }, [&](int, const int&) { ++calls; },
        properties::ChangeTrackerMode::immediate);
    p.set(1);
    update_timers_and_animations();
    EXPECT_EQ(current_context(), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(animations::current_tick(), animations::Instant{0});
  });
}

}  // namespace
}  // namespace i_tarno_core::context
