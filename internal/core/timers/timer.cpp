#include "core/timers/timer.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/context/tarno_context.h"

namespace i_tarno_core::timers {

namespace {

struct Entry {
  std::uint64_t id;
  std::chrono::nanoseconds deadline;
  std::chrono::nanoseconds interval;
  TimerMode mode;
  // Shared so that a callback stays alive while it runs even if it stops its own timer.
  std::shared_ptr<std::function<void()>> callback;
  // The owning Timer, told when a single-shot entry fires; null for ownerless timers.
  std::uint64_t* owner_id;
};

struct TimerList {
  std::vector<Entry> entries;
  std::uint64_t next_id = 1;
  std::chrono::nanoseconds last_update{0};

  Entry* find(std::uint64_t id) {
    auto it = std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
  }
  void erase(std::uint64_t id) {
    std::erase_if(entries, [id](const Entry& e) { return e.id == id; });
  }
  std::uint64_t add(std::chrono::nanoseconds interval, TimerMode mode, std::function<void()> callback,
                    std::uint64_t* owner_id) {
    std::uint64_t id = next_id++;
    entries.push_back(Entry{id, timer_now() + interval, interval, mode,
                            std::make_shared<std::function<void()>>(std::move(callback)), owner_id});
    return id;
  }
};

TimerList& timer_list() {
  thread_local TimerList list;
  return list;
}

}  // namespace

std::chrono::nanoseconds timer_now() {
  if (const context::TarnoContext* context = context::current_context())
    return context->platform().duration_since_start();
  return timer_list().last_update;
}

void Timer::start(TimerMode mode, std::chrono::milliseconds interval, std::function<void()> callback) {
  stop();
  mode_ = mode;
  interval_ = interval;
  callback_ = std::move(callback);
  id_ = timer_list().add(interval, mode, callback_, &id_);
}

void Timer::stop() {
  if (id_ == 0) return;
  timer_list().erase(id_);
  id_ = 0;
}

bool Timer::restart() {
  if (!callback_) return false;
  start(mode_, interval_, callback_);
  return true;
}

bool Timer::running() const { return id_ != 0; }

void Timer::single_shot(std::chrono::milliseconds delay, std::function<void()> callback) {
  timer_list().add(delay, TimerMode::single_shot, std::move(callback), nullptr);
}

void update_timers(std::chrono::nanoseconds now) {
  TimerList& list = timer_list();
  list.last_update = std::max(list.last_update, now);
  // Chosen before any callback runs: timers started meanwhile wait for the next update.
  std::vector<std::pair<std::chrono::nanoseconds, std::uint64_t>> expired;
  for (const Entry& entry : list.entries)
    if (entry.deadline <= now) expired.emplace_back(entry.deadline, entry.id);
  std::stable_sort(expired.begin(), expired.end());
  for (const auto& [deadline, id] : expired) {
    Entry* entry = list.find(id);
    // Stopped or restarted by an earlier callback of this update.
    if (entry == nullptr || entry->deadline != deadline) continue;
    std::shared_ptr<std::function<void()>> callback = entry->callback;
    if (entry->mode == TimerMode::repeated) {
      // A late update fires once and keeps the rhythm from now, without a burst of catch-up calls.
      entry->deadline += entry->interval;
      if (entry->deadline <= now) entry->deadline = now + entry->interval;
    } else {
      if (entry->owner_id != nullptr) *entry->owner_id = 0;
      list.erase(id);
    }
    (*callback)();
  }
}

std::size_t running_timer_count() { return timer_list().entries.size(); }

}  // namespace i_tarno_core::timers
