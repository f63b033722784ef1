// TimerList: the timers of one context. A slab of entries recycled through a free list (a
// timer's id is its slot) and the active timers sorted by time-out, so the next time-out is
// the first entry and a restart allocates nothing.
//
// No part of the list is borrowed while a callback runs, so callbacks may use any timer;
// a nested activate_expired of the same list fires nothing. UI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/context/unique_function.h"
#include "core/timers/timer.h"

namespace i_tarno_core::context {
class TarnoContextInner;
}

namespace i_tarno_core::timers {

// What a timer calls: nothing, a function called at every firing, or one called once.
using TimerCallback = std::variant<std::monostate, std::function<void()>, context::UniqueFunction<void()>>;

struct TimerData {
  TimerCallback callback;
  std::chrono::nanoseconds interval{0};
  TimerMode mode = TimerMode::single_shot;
  // In the active list.
  bool running = false;
  // The handle was dropped while the callback ran: free the entry afterwards.
  bool removed = false;
  // Due in the pass of activate_expired that is running.
  bool being_activated = false;
  // Started through a handle. A handle acts only on such entries, so a handle can never
  // reach the entry of a handle-less one-shot timer that took over a freed slot.
  bool has_handle = false;
  // The time-out while running, to find the active entry by binary search.
  std::uint64_t timeout = 0;
};

struct ActiveTimer {
  std::size_t id;
  std::uint64_t timeout;
};

class TimerList : public std::enable_shared_from_this<TimerList> {
 public:
  // With an id, restarts that entry (dropping its old callback); without, takes a free
  // entry. Either way the timer is activated from now. Returns the id.
  std::size_t start_or_restart_timer(std::optional<std::size_t> id, TimerMode mode, std::chrono::nanoseconds interval,
                                     TimerCallback callback, bool has_handle);
  // Activates the entry with a time-out of now plus its interval.
  void activate_timer(std::size_t id);
  // Inserts before the active timers with the same or a later time-out.
  void register_active_timer(std::size_t id, std::uint64_t timeout);
  // Takes the entry out of the active list if it is there.
  void deactivate_timer(std::size_t id);
  // Fires the timers due at `now` in time-out order; true when any was due.
  bool activate_expired(std::uint64_t now);
  // Frees the entry of a dropped handle, or marks it to be freed after its running callback.
  void remove_timer(std::size_t id);

  // The entry of a handle: null unless `id` is an occupied entry started through a handle.
  TimerData* handle_entry(std::size_t id);
  std::optional<std::uint64_t> next_timeout() const;
  std::size_t active_count() const { return active_.size(); }
  std::size_t occupied_count() const { return occupied_; }

  // The platform clock of the owner, or 0 without a live owner.
  std::uint64_t now() const;

  std::weak_ptr<context::TarnoContextInner> owner;
  // The 1-based registry index, given on first use.
  std::optional<std::uint32_t> list_handle;

 private:
  struct Slot {
    // Vacant slots chain the free list through `next_free`.
    bool occupied = false;
    std::size_t next_free = 0;
    TimerData data;
  };
  TimerData& entry(std::size_t id);
  void free_entry(std::size_t id);

  std::vector<Slot> slots_;
  std::size_t free_head_ = npos;
  std::size_t occupied_ = 0;
  std::vector<ActiveTimer> active_;
  // The active list of the running pass; kept for its capacity.
  std::vector<ActiveTimer> in_pass_;
  bool activating_ = false;

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// The list's 1-based registry index, registering it (and releasing dead entries of the
// registry) on first use.
std::uint32_t list_handle(TimerList& list);

// Takes the thread's fallback list out of the registry record, if one was made.
std::shared_ptr<TimerList> take_fallback_list();

}  // namespace i_tarno_core::timers
