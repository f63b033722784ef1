// Timers with 1,000 others running: start plus stop of one, a restart, and one pass of
// activate_expired over 1,000 due timers with empty callbacks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "core/context/platform.h"
#include "core/context/tarno_context.h"
#include "core/timers/timer.h"
#include "core/timers/timer_list.h"

namespace {

using namespace std::chrono_literals;
using i_tarno_core::timers::Timer;
using i_tarno_core::timers::TimerMode;

// A clock that stands still: the benchmarks decide what is due.
class StillPlatform : public i_tarno_core::context::Platform {
 public:
  tl::expected<std::shared_ptr<i_tarno_core::window::WindowAdapter>, i_tarno_core::context::PlatformError>
  create_window_adapter() override {
    return tl::unexpected(i_tarno_core::context::PlatformError::not_supported());
  }
  tl::expected<void, i_tarno_core::context::PlatformError> run_event_loop() override { return {}; }
  std::chrono::nanoseconds duration_since_start() const override { return 1s; }
};

// A context that is already current is kept and this does nothing, so each benchmark can call it
// first without replacing the platform that an earlier one installed.
void ensure_platform() {
  if (i_tarno_core::context::current_context() == nullptr)
    (void)i_tarno_core::context::set_platform(std::make_unique<StillPlatform>());
}

// The vector gets its full size before the first start, and returning it hands over the same
// buffer, so no timer changes its address once it is running. The caller holds the result for as
// long as the timers are to stay in place.
std::vector<Timer> running_timers(std::size_t count, TimerMode mode, std::chrono::nanoseconds interval) {
  std::vector<Timer> timers(count);
  for (Timer& timer : timers) timer.start(mode, interval, [] {});
  return timers;
}

void TimerStartStopWith1000Running(benchmark::State& state) {
  ensure_platform();
  // Nothing in the loop activates timers, so these thousand stay pending throughout. The measured
  // timer asks for 5 s against their 10 s; with the clock standing at 1 s it falls due at 6 s,
  // ahead of their 11 s.
  std::vector<Timer> others = running_timers(1000, TimerMode::single_shot, 10s);
  Timer timer;
  std::size_t before = allocation_count.load();
  for (auto _ : state) {
    timer.start(TimerMode::single_shot, 5s, [] {});
    timer.stop();
  }
  report_allocations(state, before);
}
BENCHMARK(TimerStartStopWith1000Running);

void TimerRestartWith1000Running(benchmark::State& state) {
  ensure_platform();
  std::vector<Timer> others = running_timers(1000, TimerMode::single_shot, 10s);
  Timer timer;
  timer.start(TimerMode::single_shot, 5s, [] {});
  // Read after the setup, so that what the thousand timers and the first start allocated stays out
  // of the reported figure.
  std::size_t before = allocation_count.load();
  for (auto _ : state) benchmark::DoNotOptimize(timer.restart());
  report_allocations(state, before);
}
BENCHMARK(TimerRestartWith1000Running);

// Repeated timers with a zero interval are all due again at every pass.
void ActivateExpired1000Due(benchmark::State& state) {
  ensure_platform();
  std::vector<Timer> timers = running_timers(1000, TimerMode::repeated, 0s);
  std::shared_ptr<i_tarno_core::timers::TimerList> list = i_tarno_core::timers::current_timers();
  // Equal to the one second StillPlatform reports, counted in nanoseconds, and the same for each
  // pass.
  std::uint64_t now = 1'000'000'000;
  std::size_t before = allocation_count.load();
  for (auto _ : state) benchmark::DoNotOptimize(list->activate_expired(now));
  report_allocations(state, before);
}
BENCHMARK(ActivateExpired1000Due)->Unit(benchmark::kMicrosecond);

}  // namespace
