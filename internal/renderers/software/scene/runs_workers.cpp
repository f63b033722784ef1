#include "renderers/software/scene/runs_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace i_tarno_renderer_software {

namespace {

// Three helpers: with the UI thread, four glyphs at a time, on a machine that runs more.
constexpr std::size_t kHelpers = 3;

class RunsWorkers {
 public:
  RunsWorkers() {
    const std::size_t helpers = std::min<std::size_t>(kHelpers, std::max(1u, std::thread::hardware_concurrency()) - 1);
    for (std::size_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~RunsWorkers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void post(std::function<void()> work) {
    if (threads_.empty()) {
      work();
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      posted_.push_back(std::move(work));
    }
    wake_.notify_one();
  }

  void run(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (threads_.empty() || count < 2) {
      for (std::size_t i = 0; i < count; ++i) work(i);
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      work_ = &work;
      count_ = count;
      next_.store(0);
      ++round_;
    }
    wake_.notify_all();
    take(work, count);
    // A helper that has not yet woken finds no index left; one still in a call is waited for.
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    work_ = nullptr;
  }

 private:
  void take(const std::function<void(std::size_t)>& work, std::size_t count) {
    for (std::size_t i; (i = next_.fetch_add(1)) < count;) work(i);
  }

  void serve() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || round_ != seen || !posted_.empty(); });
      if (stopping_) return;
      if (round_ == seen) {
        std::function<void()> work = std::move(posted_.front());
        posted_.pop_front();
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
        continue;
      }
      seen = round_;
      const std::function<void(std::size_t)>* work = work_;
      const std::size_t count = count_;
      if (work == nullptr) continue;
      ++busy_;
      lock.unlock();
      take(*work, count);
      lock.lock();
      if (--busy_ == 0) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  // The round's work, under the mutex; its next index is taken without it.
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::size_t count_ = 0;
  std::uint64_t round_ = 0;
  std::size_t busy_ = 0;
  bool stopping_ = false;
  std::atomic<std::size_t> next_{0};
  // Work posted, under the mutex; a round goes first.
  std::deque<std::function<void()>> posted_;
};

}  // namespace

namespace {
RunsWorkers& runs_workers() {
  static RunsWorkers workers;
  return workers;
}
}  // namespace

void run_on_runs_workers(std::size_t count, const std::function<void(std::size_t)>& work) { runs_workers().run(count, work); }

void post_to_runs_workers(std::function<void()> work) { runs_workers().post(std::move(work)); }

}  // namespace i_tarno_renderer_software
