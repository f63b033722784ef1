// The window and input layer: key-combination matching and closures posted to the UI
// thread from another thread.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/context/platform.h"
#include "core/context/tarno_context.h"
#include "core/input/events.h"
#include "core/input/keys.h"

namespace {

namespace context = i_tarno_core::context;
namespace input = i_tarno_core::input;

void KeysMatchesAscii(benchmark::State& state) {
  const input::Keys keys = input::make_keys("s", {false, true, false, false}, false, false);
  const input::KeyEvent events[] = {
      {i_tarno_core::string::SharedString("S"), {false, true, false, false}, false},
      {i_tarno_core::string::SharedString("s"), {false, true, false, false}, false},
      {i_tarno_core::string::SharedString("x"), {false, true, false, false}, false},
      {i_tarno_core::string::SharedString("s"), {false, false, false, false}, false},
  };
  for (auto _ : state)
    for (const input::KeyEvent& event : events) benchmark::DoNotOptimize(keys.matches(event));
  state.counters["match"] =
      benchmark::Counter(4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(KeysMatchesAscii);

// An event loop as small as a backend's: a locked queue the UI thread waits on.
struct Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<context::EventLoopClosure> closures;
};

class QueueProxy : public context::EventLoopProxy {
 public:
  explicit QueueProxy(Queue* queue) : queue_(queue) {}
  tl::expected<void, context::EventLoopError> quit_event_loop() override { return {}; }
  tl::expected<void, context::EventLoopError> invoke_from_event_loop(context::EventLoopClosure closure) override {
    {
      std::lock_guard lock(queue_->mutex);
      queue_->closures.push_back(std::move(closure));
    }
    queue_->ready.notify_one();
    return {};
  }

 private:
  Queue* queue_;
};

class QueuePlatform : public context::Platform {
 public:
  explicit QueuePlatform(Queue* queue) : queue_(queue) {}
  tl::expected<std::shared_ptr<i_tarno_core::window::WindowAdapter>, context::PlatformError> create_window_adapter()
      override {
    return tl::unexpected(context::PlatformError::not_supported());
  }
  tl::expected<void, context::PlatformError> run_event_loop() override { return {}; }
  std::unique_ptr<context::EventLoopProxy> new_event_loop_proxy() override {
    return std::make_unique<QueueProxy>(queue_);
  }

 private:
  Queue* queue_;
};

Queue queue;

// 100,000 closures posted from a second thread while the UI thread runs them.
void PostedClosures100k(benchmark::State& state) {
  if (context::current_context() == nullptr) (void)context::set_platform(std::make_unique<QueuePlatform>(&queue));
  constexpr int count = 100'000;
  for (auto _ : state) {
    int ran = 0;
    std::thread sender([&ran] {
      for (int i = 0; i < count; ++i) (void)context::invoke_from_event_loop([&ran] { ++ran; });
    });
    while (ran < count) {
      std::unique_lock lock(queue.mutex);
      queue.ready.wait(lock, [] { return !queue.closures.empty(); });
      std::deque<context::EventLoopClosure> batch;
      batch.swap(queue.closures);
      lock.unlock();
      for (context::EventLoopClosure& closure : batch) closure();
    }
    sender.join();
  }
}
BENCHMARK(PostedClosures100k)->Unit(benchmark::kMillisecond);

}  // namespace
