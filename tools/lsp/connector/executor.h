// The connectors' means on the server's one thread: abortable local tasks, a
// channel (bounded for senders that wait) and a one-shot channel, an asynchronous lock that its
// waiters take in turn, and a time limit around a wait. None of them is for
// use from another thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarno_lsp::connector {

// A wake-up for one waiting task: `wait` returns once `notify` was called
// (or the waiting task is cancelled); spurious returns are allowed.
class Wakeup {
 public:
  explicit Wakeup(boost::asio::any_io_executor executor)
      : timer_(std::move(executor), boost::asio::steady_timer::time_point::max()) {}
  void notify() { timer_.cancel(); }
  boost::asio::awaitable<void> wait() {
    boost::system::error_code ignored;
    co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
  }

 private:
  boost::asio::steady_timer timer_;
};

// True once the running task has been asked to stop.
inline boost::asio::awaitable<bool> cancelled() {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  co_return state.cancelled() != boost::asio::cancellation_type::none;
}

// A channel with one receiver. `send` never waits and so is unbounded;
// `send_when_room` waits while `capacity` values are queued, which bounds
// what a sender that can outpace its receiver (a socket's reader) holds.
// `receive` yields nothing once every sender is gone and the queue is empty,
// or when the receiving task is cancelled.
template <typename T>
class Channel {
  struct State {
    State(const boost::asio::any_io_executor& executor, std::size_t capacity)
        : wakeup(executor), room(executor), capacity(capacity) {}
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_gone = false;
    Wakeup wakeup;
    // For the one task waiting in `send_when_room`.
    Wakeup room;
    std::size_t capacity;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { ++state_->senders; }
    Sender(const Sender& other) : Sender(other.state_) {}
    Sender(Sender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    Sender& operator=(Sender other) {
      std::swap(state_, other.state_);
      return *this;
    }
    ~Sender() {
      if (state_ && --state_->senders == 0) state_->wakeup.notify();
    }
    // False when the receiver is gone; the value is then dropped. Made in
    // place from what is given: GCC 12 took a move of a variant made for the
    // call for a read of an alternative it does not hold.
    template <typename U = T>
    bool send(U&& value) const {
      if (state_->receiver_gone) return false;
      state_->queue.emplace_back(std::forward<U>(value));
      state_->wakeup.notify();
      return true;
    }
    // As `send`, once fewer than the channel's capacity are queued; false as
    // well when the sending task is cancelled meanwhile. One sending task at
    // a time may wait here. The value is taken by value: it must outlive the
    // wait.
    template <typename U>
    boost::asio::awaitable<bool> send_when_room(U value) const {
      while (!state_->receiver_gone && state_->queue.size() >= state_->capacity) {
        co_await state_->room.wait();
        if (co_await cancelled()) co_return false;
      }
      // Not `co_return send(...)`: GCC 12 then built a frame whose `this` was garbage.
      const bool sent = send(std::move(value));
      co_return sent;
    }
    bool same_channel(const Sender& other) const { return state_ == other.state_; }

   private:
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!state_) return;
      state_->receiver_gone = true;
      state_->room.notify();
    }
    boost::asio::awaitable<std::optional<T>> receive() {
      while (state_->queue.empty() && state_->senders > 0) {
        co_await state_->wakeup.wait();
        if (co_await cancelled()) co_return std::nullopt;
      }
      if (state_->queue.empty()) co_return std::nullopt;
      T value = std::move(state_->queue.front());
      state_->queue.pop_front();
      state_->room.notify();
      co_return value;
    }

   private:
    std::shared_ptr<State> state_;
  };

  // `capacity` bounds only `send_when_room`.
  static std::pair<Sender, Receiver> make(const boost::asio::any_io_executor& executor,
                                          std::size_t capacity = SIZE_MAX) {
    auto state = std::make_shared<State>(executor, capacity);
    return {Sender(state), Receiver(state)};
  }
};

// A one-shot channel: the sender gives at most one value; the receiver gets
// it, or nothing when the sender was dropped without one.
template <typename T>
struct OneShot {
  using Sender = typename Channel<T>::Sender;
  using Receiver = typename Channel<T>::Receiver;
  static std::pair<Sender, Receiver> make(boost::asio::any_io_executor executor) {
    return Channel<T>::make(std::move(executor));
  }
};

// An asynchronous lock: waiters get it in the order they asked; the holder
// keeps it while its guard lives. A waiter that is cancelled leaves the line.
class AsyncLock {
  struct Waiter {
    explicit Waiter(boost::asio::any_io_executor executor) : wakeup(std::move(executor)) {}
    Wakeup wakeup;
    bool granted = false;
  };

 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncLock* lock) : lock_(lock) {}
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        lock_ = std::exchange(other.lock_, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    explicit operator bool() const { return lock_ != nullptr; }
    void release() {
      if (lock_) std::exchange(lock_, nullptr)->unlock();
    }

   private:
    AsyncLock* lock_ = nullptr;
  };

  explicit AsyncLock(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  // An empty guard when the waiting task was cancelled.
  boost::asio::awaitable<Guard> lock() {
    if (!locked_) {
      locked_ = true;
      co_return Guard(this);
    }
    auto waiter = std::make_shared<Waiter>(executor_);
    waiters_.push_back(waiter);
    while (!waiter->granted) {
      co_await waiter->wakeup.wait();
      if (!waiter->granted && co_await cancelled()) {
        std::erase(waiters_, waiter);
        co_return Guard();
      }
    }
    co_return Guard(this);
  }
  // Without waiting; an empty guard when the lock is held.
  Guard try_lock() {
    if (locked_) return Guard();
    locked_ = true;
    return Guard(this);
  }
  bool locked() const { return locked_; }

 private:
  void unlock() {
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    // Handed straight to the next in line, so nobody overtakes it.
    auto next = waiters_.front();
    waiters_.pop_front();
    next->granted = true;
    next->wakeup.notify();
  }

  boost::asio::any_io_executor executor_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

// A local task that can be aborted: the task stops at its current waiting
// point. Whether it finished can be asked; its result is never read.
class TaskHandle {
 public:
  TaskHandle() = default;
  void abort() const {
    if (state_ && !state_->done) state_->signal.emit(boost::asio::cancellation_type::terminal);
  }
  bool finished() const { return !state_ || state_->done; }

  template <typename Task>
  friend TaskHandle spawn_task(boost::asio::any_io_executor executor, Task task);

 private:
  struct State {
    boost::asio::cancellation_signal signal;
    bool done = false;
  };
  std::shared_ptr<State> state_;
};

// Starts `task` (an awaitable without result) as a local task.
template <typename Task>
TaskHandle spawn_task(boost::asio::any_io_executor executor, Task task) {
  TaskHandle handle;
  handle.state_ = std::make_shared<TaskHandle::State>();
  auto state = handle.state_;
  boost::asio::co_spawn(
      executor,
      [](Task task, std::shared_ptr<TaskHandle::State> state) -> boost::asio::awaitable<void> {
        struct Done {
          std::shared_ptr<TaskHandle::State> state;
          ~Done() { state->done = true; }
        } done{state};
        co_await std::move(task);
      }(std::move(task), state),
      boost::asio::bind_cancellation_slot(state->signal.slot(), boost::asio::detached));
  return handle;
}

// The monotonic clock of the connectors, and how long their waits last: the
// server uses the real durations, tests shorter ones.
struct Timings {
  std::chrono::milliseconds address_attempt = std::chrono::seconds(5);
  std::chrono::milliseconds pairing = std::chrono::seconds(10);
  std::chrono::milliseconds websocket_close = std::chrono::seconds(1);
  std::chrono::milliseconds ping_interval = std::chrono::seconds(5);
  std::chrono::milliseconds silence_limit = std::chrono::seconds(15);
  std::chrono::milliseconds write_limit = std::chrono::seconds(15);
  std::chrono::milliseconds reconnect_wait = std::chrono::seconds(3);
};
using Clock = std::chrono::steady_clock;

// Sleeps until `deadline`; returns early only when cancelled.
inline boost::asio::awaitable<void> sleep_until(Clock::time_point deadline) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
  boost::system::error_code ignored;
  co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
}

// Runs `task` against `limit`: its result, or nothing when the time ran out
// first (the task is then cancelled and dropped).
template <typename T>
boost::asio::awaitable<std::optional<T>> with_limit(boost::asio::awaitable<T> task, std::chrono::milliseconds limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(task) || sleep_until(Clock::now() + limit));
  if (outcome.index() == 0) co_return std::move(std::get<0>(outcome));
  co_return std::nullopt;
}

}  // namespace tarno_lsp::connector
