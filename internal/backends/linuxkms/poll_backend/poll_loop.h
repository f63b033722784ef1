// The poll loop of the KMS backend: one epoll set over registered descriptors, a wake-up
// descriptor other threads write to, a timer descriptor bounding each wait, and a channel
// through which any thread hands closures to the UI thread.
//
// The loop, its sources and the channel's receiving end live on the UI thread. A
// `LoopWakeup` and a `ClosureSender` may be copied to and used from any thread; both stay
// valid after the loop is gone (waking a dead loop does nothing, sending fails).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "core/context/platform.h"

namespace i_tarno_backend_linuxkms::poll_backend {

// An event descriptor: writing to it makes a blocked poll over it return. Thread-safe.
class LoopWakeup {
 public:
  // Fails with the system's error text.
  static tl::expected<std::shared_ptr<LoopWakeup>, std::string> make();
  ~LoopWakeup();
  LoopWakeup(const LoopWakeup&) = delete;
  LoopWakeup& operator=(const LoopWakeup&) = delete;

  void wake() const;
  // Resets the descriptor after it was seen readable; UI thread.
  void drain() const;
  int fd() const { return fd_; }

 private:
  explicit LoopWakeup(int fd) : fd_(fd) {}
  int fd_;
};

using Closure = i_tarno_core::context::EventLoopClosure;

// What sender and receiver share. Closures sent after the receiver is gone are released
// unrun on the sending thread, outside the lock.
struct ClosureChannelState {
  std::mutex mutex;
  std::deque<Closure> queue;
  bool receiver_alive = true;
  std::shared_ptr<LoopWakeup> ping;
};

class ClosureSender {
 public:
  explicit ClosureSender(std::shared_ptr<ClosureChannelState> state) : state_(std::move(state)) {}
  // False, with the closure released unrun, when the receiving end is gone.
  bool send(Closure closure) const;

 private:
  std::shared_ptr<ClosureChannelState> state_;
};

class ClosureReceiver {
 public:
  explicit ClosureReceiver(std::shared_ptr<ClosureChannelState> state) : state_(std::move(state)) {}
  ClosureReceiver(ClosureReceiver&&) = default;
  ClosureReceiver& operator=(ClosureReceiver&&) = delete;
  ~ClosureReceiver();
  // Everything sent so far, in sending order.
  std::deque<Closure> take_all();
  const LoopWakeup& ping() const { return *state_->ping; }

 private:
  std::shared_ptr<ClosureChannelState> state_;
};

struct ClosureChannel {
  ClosureSender sender;
  ClosureReceiver receiver;
};
tl::expected<ClosureChannel, std::string> make_closure_channel();

// A source's reaction to its descriptor being readable; an error text ends the dispatch.
using SourceCallback = std::function<tl::expected<void, std::string>()>;

class PollLoop {
 public:
  // Fails with the system's error text.
  static tl::expected<std::unique_ptr<PollLoop>, std::string> make();
  ~PollLoop();
  PollLoop(const PollLoop&) = delete;
  PollLoop& operator=(const PollLoop&) = delete;

  // The handle that makes a waiting `dispatch` return; it outlives the loop safely.
  const std::shared_ptr<LoopWakeup>& wakeup() const { return wakeup_; }
  // Watches `fd` for readability, level-triggered; the loop does not own `fd`, which must
  // stay open while registered.
  tl::expected<void, std::string> add_source(int fd, SourceCallback callback);
  // Waits at most `timeout` (none: without limit) for a source or the wake-up, then runs
  // the callbacks of the ready sources in registration order. A wait interrupted by a
  // signal resumes with the remaining time.
  tl::expected<void, std::string> dispatch(std::optional<std::chrono::nanoseconds> timeout);

 private:
  PollLoop(int epoll_fd, int timer_fd, std::shared_ptr<LoopWakeup> wakeup)
      : epoll_fd_(epoll_fd), timer_fd_(timer_fd), wakeup_(std::move(wakeup)) {}
  struct Source {
    int fd;
    SourceCallback callback;
  };
  int epoll_fd_;
  // Bounds the wait to the nanosecond; epoll's own timeout has only milliseconds.
  int timer_fd_;
  std::shared_ptr<LoopWakeup> wakeup_;
  std::vector<Source> sources_;
};

}  // namespace i_tarno_backend_linuxkms::poll_backend
