// Epoll with an event descriptor for wake-ups and a timer descriptor for the deadline.
#include "backends/linuxkms/poll_backend/poll_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace i_tarno_backend_linuxkms::poll_backend {

namespace {

// Builds the UI thread's wait on one epoll set that holds an event descriptor, a timer descriptor
// and the added sources. `dispatch` arms the timer, sleeps, notes which sources are ready and then
// runs their callbacks. The closure channel has an event descriptor of its own: `send` queues a
// closure under the mutex and wakes that descriptor, and `take_all` drains it before emptying the
// queue. Sender and receiver share one state object, whose flag makes later sends fail once the
// receiver is destroyed.
std::string system_error_text(int error) { return std::strerror(error); }

// Sources are found by index; these two markers cannot clash with one.
constexpr std::uint64_t wakeup_marker = ~std::uint64_t{0};
// Any index below `sources_.size()` stays far under these two top values, so `dispatch` can tell
// the three kinds apart by comparison alone.
constexpr std::uint64_t timer_marker = ~std::uint64_t{0} - 1;

}  // namespace

tl::expected<std::shared_ptr<LoopWakeup>, std::string> LoopWakeup::make() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return tl::unexpected(system_error_text(errno));
  return std::shared_ptr<LoopWakeup>(new LoopWakeup(fd));
}

LoopWakeup::~LoopWakeup() { close(fd_); }

void LoopWakeup::wake() const {
  const std::uint64_t one = 1;
  // A full counter (EAGAIN) is already readable, which is all a wake-up needs.
  [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

// One read resets the whole counter, so three wakes before a drain cost a single pass. With the
// counter at zero the non-blocking read returns at once.
void LoopWakeup::drain() const {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read_bytes = read(fd_, &count, sizeof count);
}

bool ClosureSender::send(Closure closure) const {
  {
    // The flag is tested under the same lock as the push, so no closure can enter the queue after
    // the receiver's destructor has emptied it.
    std::lock_guard lock(state_->mutex);
    if (state_->receiver_alive) {
      state_->queue.push_back(std::move(closure));
      state_->ping->wake();
      return true;
    }
  }
  // Released here, outside the lock, in case its destructor sends again.
  closure = Closure();
  return false;
}

ClosureReceiver::~ClosureReceiver() {
  // A moved-from receiver holds no state and must not mark the channel dead.
  if (!state_) return;
  // Declared outside the locked block so the closures are destroyed after the unlock; one whose
  // destructor sends again would otherwise lock the same mutex twice.
  std::deque<Closure> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->queue);
  }
}

std::deque<Closure> ClosureReceiver::take_all() {
  // Drain before taking: a closure sent in between leaves the descriptor readable and costs at
  // most one empty pass. In the reverse order its wake-up could be erased while it still sat in
  // the queue.
  state_->ping->drain();
  std::deque<Closure> taken;
  std::lock_guard lock(state_->mutex);
  taken.swap(state_->queue);
  return taken;
}

tl::expected<ClosureChannel, std::string> make_closure_channel() {
  auto ping = LoopWakeup::make();
  if (!ping) return tl::unexpected(ping.error());
  auto state = std::make_shared<ClosureChannelState>();
  state->ping = std::move(*ping);
  return ClosureChannel{ClosureSender(state), ClosureReceiver(state)};
}

tl::expected<std::unique_ptr<PollLoop>, std::string> PollLoop::make() {
  auto wakeup = LoopWakeup::make();
  if (!wakeup) return tl::unexpected(wakeup.error());
  const int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0) return tl::unexpected(system_error_text(errno));
  const int timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer_fd < 0) {
    // Saved first because `close` may overwrite `errno`.
    const int error = errno;
    close(epoll_fd);
    return tl::unexpected(system_error_text(error));
  }
  // The loop owns both descriptors from here on, so a failed registration below closes them
  // through its destructor.
  std::unique_ptr<PollLoop> loop(new PollLoop(epoll_fd, timer_fd, std::move(*wakeup)));
  for (const auto& [fd, marker] : {std::pair{loop->wakeup_->fd(), wakeup_marker}, std::pair{timer_fd, timer_marker}}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = marker;
    if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) < 0) return tl::unexpected(system_error_text(errno));
  }
  return loop;
}

PollLoop::~PollLoop() {
  close(timer_fd_);
  close(epoll_fd_);
}

tl::expected<void, std::string> PollLoop::add_source(int fd, SourceCallback callback) {
  epoll_event event{};
  event.events = EPOLLIN;
  // The size before the push is the index the new source will get. The entry is stored only after
  // epoll accepts the descriptor, so a failure leaves no source behind.
  event.data.u64 = sources_.size();
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) < 0) return tl::unexpected(system_error_text(errno));
  sources_.push_back({fd, std::move(callback)});
  return {};
}

tl::expected<void, std::string> PollLoop::dispatch(std::optional<std::chrono::nanoseconds> timeout) {
  int epoll_timeout = -1;
  // A zero timer value would disarm the timer instead of firing it, so a deadline already reached
  // polls without sleeping.
  if (timeout && timeout->count() <= 0) {
    epoll_timeout = 0;
  } else if (timeout) {
    // 1,500,000,000 ns becomes 1 s and 500,000,000 ns. The wait itself stays unlimited and the
    // timer descriptor ends it.
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(timeout->count() / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(timeout->count() % 1'000'000'000);
    if (timerfd_settime(timer_fd_, 0, &spec, nullptr) < 0) return tl::unexpected(system_error_text(errno));
  }
  // One slot for each source plus the wake-up and the timer, so a single wait can report them all.
  std::vector<epoll_event> events(sources_.size() + 2);
  int ready = 0;
  for (;;) {
    ready = epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), epoll_timeout);
    if (ready >= 0) break;
    // The timer descriptor keeps counting down meanwhile, so waiting again keeps the deadline.
    if (errno != EINTR) return tl::unexpected(system_error_text(errno));
  }
  // A source or wake-up may end the wait early; a timer left armed would then cut short a later
  // wait, even one without a limit.
  if (timeout && timeout->count() > 0) {
    const itimerspec disarm{};
    timerfd_settime(timer_fd_, 0, &disarm, nullptr);
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t read_bytes = read(timer_fd_, &expirations, sizeof expirations);
  }
  // Epoll's reporting order is not the registration order, so readiness is collected first and the
  // callbacks run by index afterwards.
  std::vector<bool> source_ready(sources_.size(), false);
  for (int i = 0; i < ready; ++i) {
    const std::uint64_t marker = events[static_cast<std::size_t>(i)].data.u64;
    if (marker == wakeup_marker) {
      wakeup_->drain();
    } else if (marker < sources_.size()) {
      source_ready[marker] = true;
    }
  }
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (!source_ready[i]) continue;
    // An error skips the remaining ready sources. Their descriptors stay readable, so another
    // dispatch would report them again.
    if (auto done = sources_[i].callback(); !done) return done;
  }
  return {};
}

}  // namespace i_tarno_backend_linuxkms::poll_backend
