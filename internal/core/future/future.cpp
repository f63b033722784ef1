/*
 * Drives coroutine tasks from the event loop: wake posts a closure that calls poll, and poll
 * resumes the coroutine once what it waits on is ready. During the resume a thread-local pointer
 * names the runner, through which an awaitable finds the task to suspend and gets its waker. When
 * the task ends or is aborted, the wakers gathered from its waiters are called.
 */
#include "core/future/future.h"

#include "core/context/tarno_context.h"
#include "core/timers/timer.h"

namespace i_tarno_core {

namespace {
thread_local detail::RunnerBase* polled_runner = nullptr;
}

void Waker::wake() const { runner_->wake(); }

Waker Awaiter::suspend_current_task() const {
  detail::RunnerBase* runner = detail::RunnerBase::current();
  if (runner == nullptr) i_tarno_common::internal_error("a UI-thread awaitable was awaited outside a spawned task");
  runner->set_waiting_on(this);
  return Waker(runner->shared_from_this());
}

void Delay::await_suspend(std::coroutine_handle<>) {
  Waker waker = suspend_current_task();
  // The closure shares the flag instead of pointing at this Delay, which may be gone with its task
  // when the timer fires.
  timers::Timer::single_shot(duration_, [fired = fired_, waker = std::move(waker)] {
    *fired = true;
    waker.wake();
  });
}

namespace detail {

std::unique_ptr<context::EventLoopProxy> new_proxy_of_current_platform() {
  const context::TarnoContext* context = context::current_context();
  if (context == nullptr) return nullptr;
  return context->platform().new_event_loop_proxy();
}

RunnerBase::~RunnerBase() { destroy_coroutine(); }

void RunnerBase::destroy_coroutine() {
  // The handle is emptied first, so the destructor finds nothing left to destroy after a finished
  // task.
  if (coroutine_) std::exchange(coroutine_, {}).destroy();
}

RunnerBase* RunnerBase::current() { return polled_runner; }

void RunnerBase::wake() {
  (void)proxy_->invoke_from_event_loop([runner = shared_from_this()] { runner->poll(); });
}

void RunnerBase::abort() {
  aborted_.store(true);
  wake();
}

bool RunnerBase::is_finished() {
  std::lock_guard lock(mutex_);
  return finished_;
}

bool RunnerBase::add_finish_waker(Waker waker) {
  std::lock_guard lock(mutex_);
  // Checked under the lock that poll holds while finishing, so a waiter is either registered in
  // time or told false.
  if (finished_) return false;
  finish_wakers_.push_back(std::move(waker));
  return true;
}

void RunnerBase::poll() {
  if (std::this_thread::get_id() != thread_)
    i_tarno_common::internal_error(
        "the future was moved to a thread despite we checked it was created in the event loop thread");
  // A task that turned the event loop from inside itself.
  if (polled_runner == this) return;
  std::vector<Waker> to_wake;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    if (aborted_.load()) {
      destroy_coroutine();
      finished_ = true;
    } else {
      // A wake-up while what the task waits on is not ready resumes nothing.
      if (waiting_on_ != nullptr && !waiting_on_->ready()) return;
      waiting_on_ = nullptr;
      // The outer runner is put back afterwards, because a task that turns the event loop can have
      // another task polled inside it.
      RunnerBase* outer = std::exchange(polled_runner, this);
      coroutine_.resume();
      polled_runner = outer;
      if (!coroutine_.done()) return;
      take_result(coroutine_);
      destroy_coroutine();
      finished_ = true;
    }
    // Waiters of an aborted task hear of it too: they get no result instead of waiting forever.
    to_wake = std::move(finish_wakers_);
  }
  for (const Waker& waker : to_wake) waker.wake();
}

}  // namespace detail

}  // namespace i_tarno_core
