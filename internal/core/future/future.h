// Futures of the UI thread: C++20 coroutines (Task) run without an executor of their own.
// The event loop is the executor: a spawned task is resumed inside closures posted through
// the platform's event-loop proxy, and its waker posts another such closure.
//
// A task suspends only on the awaitables of this module (a JoinHandle of another task,
// delay, a Receiver of a one-shot channel); each tells the runner when it is ready, so a
// spurious wake-up resumes nothing. Wakers and senders may be used on any thread; the task
// itself runs only on the thread that spawned it, under its runner's lock. An exception
// leaving a task is a broken invariant.
#pragma once

#include <atomic>
#include <chrono>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "common/internal_error.h"
#include "core/context/platform.h"

namespace i_tarno_core {

namespace detail {
class RunnerBase;
}

// Asks for another turn of a task; harmless after the task finished. Any thread.
class Waker {
 public:
  explicit Waker(std::shared_ptr<detail::RunnerBase> runner) : runner_(std::move(runner)) {}
  void wake() const;

 private:
  std::shared_ptr<detail::RunnerBase> runner_;
};

// What a task can wait on: told whether it is ready, so that only a real wake-up resumes.
class Awaiter {
 public:
  virtual bool ready() const = 0;

 protected:
  ~Awaiter() = default;
  // The waker of the task being resumed on this thread, which now waits on `this`.
  Waker suspend_current_task() const;
};

namespace detail {

class RunnerBase : public std::enable_shared_from_this<RunnerBase> {
 public:
  RunnerBase(std::unique_ptr<context::EventLoopProxy> proxy, std::coroutine_handle<> coroutine)
      : proxy_(std::move(proxy)), thread_(std::this_thread::get_id()), coroutine_(coroutine) {}
  virtual ~RunnerBase();
  RunnerBase(const RunnerBase&) = delete;
  RunnerBase& operator=(const RunnerBase&) = delete;

  // Posts a poll through the proxy; a failure to post is ignored.
  void wake();
  // One turn of the task, on its own thread.
  void poll();
  void abort();
  bool is_finished();
  // Adds a waker told when the task finishes; false when it has finished already.
  bool add_finish_waker(Waker waker);

  // The runner being polled on this thread, or null.
  static RunnerBase* current();
  void set_waiting_on(const Awaiter* awaiter) { waiting_on_ = awaiter; }

 protected:
  // Moves the finished coroutine's result into the runner.
  virtual void take_result(std::coroutine_handle<> coroutine) = 0;

 private:
  void destroy_coroutine();

  std::unique_ptr<context::EventLoopProxy> proxy_;
  std::thread::id thread_;
  std::mutex mutex_;
  std::coroutine_handle<> coroutine_;
  bool finished_ = false;
  std::vector<Waker> finish_wakers_;
  std::atomic<bool> aborted_{false};
  // What the suspended task waits on; null before the first poll. UI thread only.
  const Awaiter* waiting_on_ = nullptr;
};

template <class T>
struct TaskPromise;

}  // namespace detail

// A coroutine of the UI thread, started by spawn_local; never runs before its first poll.
template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }
  std::coroutine_handle<promise_type> release() { return std::exchange(handle_, {}); }

 private:
  std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <class T>
struct TaskPromiseBase {
  std::suspend_always initial_suspend() noexcept { return {}; }
  // Suspended at the end so that the runner reads the result before the frame goes.
  std::suspend_always final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { i_tarno_common::internal_error("exception escaped a UI-thread task"); }
  Task<T> get_return_object() {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(static_cast<TaskPromise<T>&>(*this)));
  }
};

template <class T>
struct TaskPromise : TaskPromiseBase<T> {
  std::optional<T> value;
  void return_value(T result) { value.emplace(std::move(result)); }
};

template <>
struct TaskPromise<void> : TaskPromiseBase<void> {
  void return_void() {}
};

template <class T>
class Runner final : public RunnerBase {
 public:
  using RunnerBase::RunnerBase;
  // Set once, on the UI thread, before finish wakers are told; read after is_finished.
  std::optional<T> result;

 private:
  void take_result(std::coroutine_handle<> coroutine) override {
    auto typed = std::coroutine_handle<TaskPromise<T>>::from_address(coroutine.address());
    result = std::move(typed.promise().value);
  }
};

template <>
class Runner<void> final : public RunnerBase {
 public:
  using RunnerBase::RunnerBase;
  std::optional<std::monostate> result;

 private:
  void take_result(std::coroutine_handle<>) override { result.emplace(); }
};

}  // namespace detail

// The result of spawn_local: shares the task's runner. Awaiting it (from another task)
// gives the result, or nothing when the task was aborted.
template <class T>
class JoinHandle final : public Awaiter {
 public:
  using Result = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  explicit JoinHandle(std::shared_ptr<detail::Runner<T>> runner) : runner_(std::move(runner)) {}

  // The task is dropped at its next turn, which is asked for at once.
  void abort() const { runner_->abort(); }
  bool is_finished() const { return runner_->is_finished(); }

  bool ready() const override { return runner_->is_finished(); }
  bool await_ready() const { return ready(); }
  bool await_suspend(std::coroutine_handle<>) const {
    // False resumes at once: the task finished meanwhile.
    return runner_->add_finish_waker(suspend_current_task());
  }
  std::optional<Result> await_resume() const { return std::move(runner_->result); }

 private:
  std::shared_ptr<detail::Runner<T>> runner_;
};

// Starts `task` on this thread's event loop; its first turn comes with the next iteration
// of the loop, never inside this call. Fails with NoEventLoopProvider (dropping the task
// unrun) when the thread has no platform or the platform offers no proxy.
template <class T>
tl::expected<JoinHandle<T>, context::EventLoopError> spawn_local(Task<T> task);

namespace detail {
std::unique_ptr<context::EventLoopProxy> new_proxy_of_current_platform();
}

template <class T>
tl::expected<JoinHandle<T>, context::EventLoopError> spawn_local(Task<T> task) {
  std::unique_ptr<context::EventLoopProxy> proxy = detail::new_proxy_of_current_platform();
  if (!proxy) return tl::unexpected(context::EventLoopError::NoEventLoopProvider);
  auto runner = std::make_shared<detail::Runner<T>>(std::move(proxy), task.release());
  runner->wake();
  return JoinHandle<T>(std::move(runner));
}

// Waits `duration` on the thread's timers.
class Delay final : public Awaiter {
 public:
  explicit Delay(std::chrono::nanoseconds duration) : duration_(duration) {}
  bool ready() const override { return *fired_; }
  bool await_ready() const { return duration_.count() <= 0; }
  void await_suspend(std::coroutine_handle<>);
  void await_resume() const {}

 private:
  std::chrono::nanoseconds duration_;
  std::shared_ptr<bool> fired_ = std::make_shared<bool>(false);
};

inline Delay delay(std::chrono::nanoseconds duration) { return Delay(duration); }

// A value handed over once, possibly from another thread. The receiver gives nothing when
// the sender was dropped without sending.
template <class T>
struct OneShotState {
  std::mutex mutex;
  std::optional<T> value;
  bool closed = false;
  std::optional<Waker> waker;

  void close_with(std::optional<T> sent) {
    std::optional<Waker> to_wake;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      value = std::move(sent);
      closed = true;
      to_wake = std::exchange(waker, std::nullopt);
    }
    if (to_wake) to_wake->wake();
  }
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept = default;
  ~Sender() {
    if (state_) state_->close_with(std::nullopt);
  }
  void send(T value) && {
    std::shared_ptr<OneShotState<T>> state = std::move(state_);
    state->close_with(std::move(value));
  }

 private:
  std::shared_ptr<OneShotState<T>> state_;
};

template <class T>
class Receiver final : public Awaiter {
 public:
  explicit Receiver(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
  bool ready() const override {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }
  bool await_ready() const { return ready(); }
  bool await_suspend(std::coroutine_handle<>) const {
    Waker waker = suspend_current_task();
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return false;
    state_->waker.emplace(std::move(waker));
    return true;
  }
  std::optional<T> await_resume() const {
    std::lock_guard lock(state_->mutex);
    return std::move(state_->value);
  }

 private:
  std::shared_ptr<OneShotState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> one_shot() {
  auto state = std::make_shared<OneShotState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace i_tarno_core
