#include "core/timers/timer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "core/context/tarno_context.h"
#include "core/timers/timer_list.h"

namespace i_tarno_core::timers {

namespace {

// The thread's registry of timer lists. An index, once given, is never reused: a handle of
// a dropped list stays dead instead of naming another list.
struct ThreadTimers {
  std::vector<std::weak_ptr<TimerList>> registry;
  std::shared_ptr<TimerList> fallback;
  ~ThreadTimers() { torn_down() = true; }
  static bool& torn_down() {
    // Trivially destructible, so it stays readable while other thread-locals go.
    thread_local bool flag = false;
    return flag;
  }
};

ThreadTimers* thread_timers() {
  if (ThreadTimers::torn_down()) return nullptr;
  thread_local ThreadTimers timers;
  return &timers;
}

std::uint64_t to_nanoseconds(std::chrono::nanoseconds duration) {
  return duration.count() < 0 ? 0 : static_cast<std::uint64_t>(duration.count());
}

bool by_timeout(const ActiveTimer& timer, std::uint64_t timeout) { return timer.timeout < timeout; }

}  // namespace

// TimerList

std::uint64_t TimerList::now() const {
  std::shared_ptr<context::TarnoContextInner> context = owner.lock();
  if (!context) return 0;
  return to_nanoseconds(context->platform_context->platform->duration_since_start());
}

TimerData& TimerList::entry(std::size_t id) {
  if (id >= slots_.size() || !slots_[id].occupied) i_tarno_common::internal_error("invalid key");
  return slots_[id].data;
}

TimerData* TimerList::handle_entry(std::size_t id) {
  if (id >= slots_.size() || !slots_[id].occupied || !slots_[id].data.has_handle) return nullptr;
  return &slots_[id].data;
}

void TimerList::free_entry(std::size_t id) {
  Slot& slot = slots_[id];
  // Moved out first: dropping a callback may start or drop timers of this list.
  TimerCallback callback = std::move(slot.data.callback);
  slot.data = TimerData{};
  slot.occupied = false;
  slot.next_free = free_head_;
  free_head_ = id;
  --occupied_;
}

std::size_t TimerList::start_or_restart_timer(std::optional<std::size_t> id, TimerMode mode,
                                              std::chrono::nanoseconds interval, TimerCallback callback,
                                              bool has_handle) {
  std::size_t timer_id;
  if (id) {
    timer_id = *id;
    deactivate_timer(timer_id);
    TimerData& data = entry(timer_id);
    TimerCallback old = std::exchange(data.callback, std::move(callback));
    data.interval = interval;
    data.mode = mode;
    data.running = false;
    data.removed = false;
    data.has_handle = has_handle;
    // `old` is dropped here, after the entry is consistent again.
  } else if (free_head_ != npos) {
    timer_id = free_head_;
    free_head_ = slots_[timer_id].next_free;
    slots_[timer_id].occupied = true;
    slots_[timer_id].data = TimerData{std::move(callback), interval, mode, false, false, false, has_handle, 0};
    ++occupied_;
  } else {
    timer_id = slots_.size();
    slots_.push_back(Slot{true, 0, TimerData{std::move(callback), interval, mode, false, false, false, has_handle, 0}});
    ++occupied_;
  }
  activate_timer(timer_id);
  return timer_id;
}

void TimerList::activate_timer(std::size_t id) {
  std::uint64_t timeout = now() + to_nanoseconds(entry(id).interval);
  register_active_timer(id, timeout);
}

void TimerList::register_active_timer(std::size_t id, std::uint64_t timeout) {
  auto at = std::lower_bound(active_.begin(), active_.end(), timeout, by_timeout);
  active_.insert(at, ActiveTimer{id, timeout});
  TimerData& data = entry(id);
  data.running = true;
  data.timeout = timeout;
}

void TimerList::deactivate_timer(std::size_t id) {
  TimerData& data = entry(id);
  if (!data.running) return;
  data.running = false;
  auto at = std::lower_bound(active_.begin(), active_.end(), data.timeout, by_timeout);
  for (; at != active_.end() && at->timeout == data.timeout; ++at) {
    if (at->id != id) continue;
    active_.erase(at);
    return;
  }
}

void TimerList::remove_timer(std::size_t id) {
  deactivate_timer(id);
  TimerData& data = entry(id);
  if (data.being_activated) {
    data.removed = true;
    return;
  }
  free_entry(id);
}

std::optional<std::uint64_t> TimerList::next_timeout() const {
  if (active_.empty()) return std::nullopt;
  return active_.front().timeout;
}

bool TimerList::activate_expired(std::uint64_t now) {
  if (!active_.empty() && active_.front().timeout > now) return false;
  // A callback that turned the event loop again.
  if (activating_) return false;
  activating_ = true;
  in_pass_.clear();
  std::swap(in_pass_, active_);
  auto first_later = std::upper_bound(in_pass_.begin(), in_pass_.end(), now,
                                      [](std::uint64_t t, const ActiveTimer& timer) { return t < timer.timeout; });
  const auto due_count = static_cast<std::size_t>(first_later - in_pass_.begin());
  // The later ones keep their order; timers activated in this pass go before them when
  // their time-outs are equal, as a later activation always does.
  active_.assign(first_later, in_pass_.end());
  for (std::size_t i = 0; i < due_count; ++i) {
    TimerData& data = entry(in_pass_[i].id);
    if (data.being_activated) i_tarno_common::internal_error("timer activated twice in one pass");
    data.being_activated = true;
    data.running = false;
    if (data.mode == TimerMode::repeated) activate_timer(in_pass_[i].id);
  }
  for (std::size_t i = 0; i < due_count; ++i) {
    const std::size_t id = in_pass_[i].id;
    TimerCallback callback = std::move(entry(id).callback);
    entry(id).callback.emplace<std::monostate>();
    if (std::holds_alternative<context::UniqueFunction<void()>>(callback)) {
      std::get<context::UniqueFunction<void()>>(callback)();
      callback = TimerCallback{};
      free_entry(id);
      continue;
    }
    if (auto* repeatable = std::get_if<std::function<void()>>(&callback)) {
      (*repeatable)();
      TimerData& data = entry(id);
      // A callback stored meanwhile (a restart from inside) wins over this one.
      if (std::holds_alternative<std::monostate>(data.callback)) data.callback = std::move(callback);
    }
    TimerData& data = entry(id);
    if (data.removed)
      free_entry(id);
    else
      data.being_activated = false;
  }
  activating_ = false;
  return due_count > 0;
}

// Registry

std::uint32_t list_handle(TimerList& list) {
  if (list.list_handle) return *list.list_handle;
  ThreadTimers* timers = thread_timers();
  if (timers == nullptr) i_tarno_common::internal_error("timer list registered while the thread ends");
  for (std::weak_ptr<TimerList>& weak : timers->registry)
    if (weak.expired()) weak.reset();
  // The caller holds `list` through a shared pointer: every list is made by make_shared.
  timers->registry.push_back(list.weak_from_this());
  list.list_handle = static_cast<std::uint32_t>(timers->registry.size());
  return *list.list_handle;
}

std::shared_ptr<TimerList> take_fallback_list() {
  ThreadTimers* timers = thread_timers();
  if (timers == nullptr) return nullptr;
  return std::move(timers->fallback);
}

std::shared_ptr<TimerList> current_timers() {
  if (const context::TarnoContext* context = context::current_context()) return context->inner().timers;
  ThreadTimers* timers = thread_timers();
  if (timers == nullptr) return nullptr;
  if (!timers->fallback) timers->fallback = std::make_shared<TimerList>();
  return timers->fallback;
}

bool update_timers(std::chrono::nanoseconds now) {
  std::shared_ptr<TimerList> list = current_timers();
  return list && list->activate_expired(to_nanoseconds(now));
}

std::size_t running_timer_count() {
  std::shared_ptr<TimerList> list = current_timers();
  return list ? list->active_count() : 0;
}

// Timer

namespace {

std::shared_ptr<TimerList> list_of_handle(std::uint64_t handle) {
  const auto index = static_cast<std::uint32_t>(handle >> 32);
  if (index == 0) return nullptr;
  ThreadTimers* timers = thread_timers();
  if (timers == nullptr || index > timers->registry.size()) return nullptr;
  return timers->registry[index - 1].lock();
}

}  // namespace

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    drop();
    handle_ = std::exchange(other.handle_, 0);
  }
  return *this;
}

std::optional<std::pair<std::shared_ptr<TimerList>, std::size_t>> Timer::started() const {
  const auto id_part = static_cast<std::uint32_t>(handle_);
  if (id_part == 0) return std::nullopt;
  std::shared_ptr<TimerList> list = list_of_handle(handle_);
  if (!list) return std::nullopt;
  const std::size_t id = id_part - 1;
  if (list->handle_entry(id) == nullptr) return std::nullopt;
  return std::make_pair(std::move(list), id);
}

void Timer::start(TimerMode mode, std::chrono::nanoseconds interval, std::function<void()> callback) {
  std::optional<std::size_t> id;
  std::shared_ptr<TimerList> list;
  if (auto found = started()) {
    list = std::move(found->first);
    id = found->second;
  } else {
    list = current_timers();
    if (!list) return;
  }
  const std::size_t timer_id = list->start_or_restart_timer(id, mode, interval, std::move(callback), true);
  handle_ = (std::uint64_t{list_handle(*list)} << 32) | (timer_id + 1);
}

void Timer::stop() {
  if (auto found = started()) found->first->deactivate_timer(found->second);
}

bool Timer::restart() {
  auto found = started();
  if (!found) return false;
  found->first->deactivate_timer(found->second);
  found->first->activate_timer(found->second);
  return true;
}

bool Timer::running() const {
  auto found = started();
  return found && found->first->handle_entry(found->second)->running;
}

std::chrono::nanoseconds Timer::interval() const {
  auto found = started();
  return found ? found->first->handle_entry(found->second)->interval : std::chrono::nanoseconds(0);
}

void Timer::drop() {
  if (auto found = started()) found->first->remove_timer(found->second);
  handle_ = 0;
}

void Timer::single_shot(std::chrono::nanoseconds delay, context::UniqueFunction<void()> callback) {
  if (std::shared_ptr<TimerList> list = current_timers())
    list->start_or_restart_timer(std::nullopt, TimerMode::single_shot, delay, std::move(callback), false);
}

}  // namespace i_tarno_core::timers
