// Timers of a UI thread: single-shot and repeated callbacks activated by the run-time
// context's per-frame update, on unscaled time (slow motion never slows timers down).
//
// Each thread keeps its own list. A timer fires at the first update at or after its
// deadline, at most once per update; a callback may start, stop or restart any timer,
// its own included, and what it starts fires at a later update, never in the same one.
// A Timer object owns its entry: destroying it stops the timer. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace i_tarno_core::timers {

enum class TimerMode {
  // Fires once, then stops.
  single_shot,
  // Fires every interval until stopped.
  repeated,
};

class Timer {
 public:
  Timer() = default;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { stop(); }

  // (Re)starts the timer: it fires `interval` after now. A running timer is replaced.
  void start(TimerMode mode, std::chrono::milliseconds interval, std::function<void()> callback);
  // Stops a running timer; nothing happens to a stopped one.
  void stop();
  // Starts the timer again from now with its last mode, interval and callback; false when
  // it was never started.
  bool restart();
  bool running() const;
  std::chrono::milliseconds interval() const { return interval_; }

  // A timer without an owner: fires once after `delay`, then is forgotten.
  static void single_shot(std::chrono::milliseconds delay, std::function<void()> callback);

 private:
  std::uint64_t id_ = 0;
  TimerMode mode_ = TimerMode::single_shot;
  std::chrono::milliseconds interval_{0};
  std::function<void()> callback_;
};

// Fires the timers whose deadline is at or before `now` (time since start). Called by the
// run-time context's update; tests call it directly.
void update_timers(std::chrono::nanoseconds now);

// The time timers are measured against: the platform's time when the thread has a
// context, otherwise the time of the last update.
std::chrono::nanoseconds timer_now();

// The number of running timers of this thread.
std::size_t running_timer_count();

}  // namespace i_tarno_core::timers
