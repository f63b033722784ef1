// Timers of a UI thread: single-shot and repeated callbacks fired by the run-time context's
// per-frame update, on the platform's unscaled clock (slow motion never slows timers).
//
// A Timer is one word: the 1-based index of its list in the thread's registry in the high
// half, its id in that list plus one in the low half; 0 when never started. The entry, and
// its callback, live while the handle lives: destroying the handle frees them (after the
// callback returns when it is running). A callback may start, stop, restart or drop any
// timer, its own included; what it starts fires at a later update, never in the same one.
// Handles are meaningful only on the thread that made them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/context/unique_function.h"

namespace i_tarno_core::timers {

class TimerList;

enum class TimerMode : std::uint8_t {
  // Fires once, then stops; the entry stays for a restart.
  single_shot = 0,
  // Fires every interval, counted from the moment it fired, until stopped.
  repeated = 1,
};

class Timer {
 public:
  Timer() = default;
  Timer(Timer&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { drop(); }

  // (Re)starts the timer: it fires `interval` after now. A running timer is replaced, and
  // its entry and id are reused.
  void start(TimerMode mode, std::chrono::nanoseconds interval, std::function<void()> callback);
  // Takes the timer out of the active list; the entry and its callback stay.
  void stop();
  // Starts the timer again from now with its mode, interval and callback; false when it
  // was never started (or its list is gone).
  bool restart();
  bool running() const;
  // Zero when never started.
  std::chrono::nanoseconds interval() const;
  std::uint64_t handle() const { return handle_; }

  // A timer without a handle: fires once after `delay`, then its entry is freed.
  static void single_shot(std::chrono::nanoseconds delay, context::UniqueFunction<void()> callback);

 private:
  // The live list and the entry of this handle, or none.
  std::optional<std::pair<std::shared_ptr<TimerList>, std::size_t>> started() const;
  void drop();

  std::uint64_t handle_ = 0;
};

// The timer list of the thread's context; without a context the thread's fallback list,
// made on first use. Null only while the thread is being torn down.
std::shared_ptr<TimerList> current_timers();

// Fires the due timers of the current list with `now`, the time since start; true when any
// fired. The context's update calls it with the platform's time.
bool update_timers(std::chrono::nanoseconds now);

// The number of active timers of the current list.
std::size_t running_timer_count();

}  // namespace i_tarno_core::timers
