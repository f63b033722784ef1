// Lazy coroutines for the type loader's single-threaded loading: a `Task<T>`
// runs when awaited (or started by `run_until_done`), hands its value to the
// awaiting coroutine and resumes it directly, so a chain of awaits costs no
// stack. `join_all` runs sibling tasks concurrently: each starts in turn, and
// the awaiting coroutine resumes when the last one ends.
//
// Nothing here is thread-safe; a suspended task is resumed by whoever it
// waits for, through `ReadyQueue` or directly.
#pragma once

#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "common/internal_error.h"

namespace i_tarno_compiler {

struct Done {};

// Shared by the tasks of one `join_all`: who to resume when the last ends.
struct JoinState {
  std::size_t pending = 0;
  bool parent_waiting = false;
  std::coroutine_handle<> parent;
};

template <class T>
class [[nodiscard]] Task {
 public:
  struct promise_type {
    std::optional<T> value;
    std::coroutine_handle<> continuation;
    JoinState* join = nullptr;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept {
        promise_type& promise = self.promise();
        if (promise.join) {
          JoinState& join = *promise.join;
          if (--join.pending == 0 && join.parent_waiting) return join.parent;
          return std::noop_coroutine();
        }
        if (promise.continuation) return promise.continuation;
        return std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_value(T result) { value.emplace(std::move(result)); }
    // The compiler reports with values; an exception escaping a load is a bug.
    void unhandled_exception() { i_tarno_common::internal_error("exception escaped a loading task"); }
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { destroy(); }

  bool done() const { return handle_ && handle_.done(); }
  // The result of a finished task, moved out.
  T take() {
    if (!done() || !handle_.promise().value) i_tarno_common::internal_error("result of an unfinished task");
    return std::move(*handle_.promise().value);
  }

  auto operator co_await() && {
    struct Awaiter {
      std::coroutine_handle<promise_type> handle;
      bool await_ready() { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) {
        handle.promise().continuation = awaiting;
        return handle;
      }
      T await_resume() { return std::move(*handle.promise().value); }
    };
    return Awaiter{handle_};
  }

  // Used by `join_all` and `run_until_done`.
  std::coroutine_handle<promise_type> handle() const { return handle_; }

 private:
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  void destroy() {
    if (handle_) handle_.destroy();
  }
  std::coroutine_handle<promise_type> handle_;
};

// Runs `tasks` concurrently; the awaiting coroutine resumes once all ended.
template <class T>
auto join_all(std::vector<Task<T>>& tasks) {
  struct Awaiter {
    std::vector<Task<T>>& tasks;
    JoinState state;
    bool await_ready() { return tasks.empty(); }
    bool await_suspend(std::coroutine_handle<> parent) {
      state.pending = tasks.size();
      state.parent = parent;
      for (auto& task : tasks) {
        task.handle().promise().join = &state;
        task.handle().resume();
      }
      if (state.pending == 0) return false;
      state.parent_waiting = true;
      return true;
    }
    void await_resume() {}
  };
  return Awaiter{tasks, {}};
}

// Tasks woken while nothing runs them, resumed in order by the top-level driver.
class ReadyQueue {
 public:
  void post(std::coroutine_handle<> handle) { ready_.push_back(handle); }
  bool run_one() {
    if (ready_.empty()) return false;
    auto handle = ready_.front();
    ready_.pop_front();
    handle.resume();
    return true;
  }

 private:
  std::deque<std::coroutine_handle<>> ready_;
};

// Drives `task` on this thread, resuming woken tasks from `queue` until it
// ends. Returns nothing when it is still waiting with nothing left to resume
// (it waits for something outside, such as a file loader's answer).
template <class T>
std::optional<T> run_until_done(Task<T>& task, ReadyQueue& queue) {
  task.handle().resume();
  while (!task.done())
    if (!queue.run_one()) return std::nullopt;
  return task.take();
}

}  // namespace i_tarno_compiler
