// The window and input layer: key-combination matching, closures posted to the UI thread
// from another thread, dispatch through the window, and popups shown from many rows.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>

#include "core/context/platform.h"
#include "core/context/tarno_context.h"
#include "core/input/events.h"
#include "core/input/keys.h"
#include "allocation_counter.h"

namespace {

namespace context = i_tarno_core::context;
namespace input = i_tarno_core::input;

void KeysMatchesAscii(benchmark::State& state) {
  const input::Keys keys = input::make_keys("s", {false, true, false, false}, false, false);
  // In order: the key's text in the other case, the exact text, another letter, and the right
  // letter without the modifier flag the combination was made with. Matches and refusals are
  // therefore timed together.
  const input::KeyEvent events[] = {
      {i_tarno_core::string::SharedString("S"), {false, true, false, false}, false},
      {i_tarno_core::string::SharedString("s"), {false, true, false, false}, false},
      {i_tarno_core::string::SharedString("x"), {false, true, false, false}, false},
      {i_tarno_core::string::SharedString("s"), {false, false, false, false}, false},
  };
  for (auto _ : state)
    for (const input::KeyEvent& event : events) benchmark::DoNotOptimize(keys.matches(event));
  // Four matches per iteration, as a rate turned upside down, give the time of one match: if an
  // iteration takes 40 ns, the rate is 4 per 40 ns and its inverse 10 ns.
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
      // The lock ends with this inner scope, before the notification, so the woken thread does not
      // run straight into a mutex the sender still holds.
      std::lock_guard lock(queue_->mutex);
      queue_->closures.push_back(std::move(closure));
    }
    queue_->ready.notify_one();
    return {};
  }

 private:
  // Not owned: the platform and the proxies it hands out point at one queue, which has to outlive
  // them all.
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

// Static storage, because the platform given to the context keeps a pointer to it after the
// benchmark that installed it has returned.
Queue queue;

// 100,000 closures posted from a second thread while the UI thread runs them.
void PostedClosures100k(benchmark::State& state) {
  if (context::current_context() == nullptr) (void)context::set_platform(std::make_unique<QueuePlatform>(&queue));
  constexpr int count = 100'000;
  for (auto _ : state) {
    int ran = 0;
    // The sender merely captures `ran` by reference inside the closures; the increments happen
    // where the closures are called, in the loop below. That is why a plain int is enough.
    std::thread sender([&ran] {
      for (int i = 0; i < count; ++i) (void)context::invoke_from_event_loop([&ran] { ++ran; });
    });
    while (ran < count) {
      std::unique_lock lock(queue.mutex);
      // The predicate covers both a spurious wake-up and a notification sent before this thread
      // began to wait: with closures already queued, the wait returns at once.
      queue.ready.wait(lock, [] { return !queue.closures.empty(); });
      std::deque<context::EventLoopClosure> batch;
      // Swapping takes all that has piled up under one lock: 300 queued closures cost one
      // acquisition, not 300. The lock is released before they run, so the sender can go on
      // posting meanwhile.
      batch.swap(queue.closures);
      lock.unlock();
      for (context::EventLoopClosure& closure : batch) closure();
    }
    // All closures have run by now, but the thread itself may still be finishing, and destroying a
    // std::thread that was not joined ends the process.
    sender.join();
  }
}
BENCHMARK(PostedClosures100k)->Unit(benchmark::kMillisecond);

}  // namespace

// Dispatch through the window: a pointer move over a large tree, over one wide z-sorted
// node, and a key press down and up a deep focus chain.
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_window_adapter.h"
#include "core/tests/test_recorder_item.h"
#include "core/window/window.h"

namespace {

using i_tarno_core::testing::ItemsTree;
using i_tarno_core::testing::Recorder;
using i_tarno_core::testing::TestWindowAdapter;
namespace window = i_tarno_core::window;
namespace item_tree = i_tarno_core::item_tree;
using i_tarno_core::LogicalPosition;
using i_tarno_core::LogicalRect;

// A window over a test tree, used in two steps: the constructor adds the root as item 0, the
// benchmark hangs its own items below it, and start() then connects the finished tree to the
// window.
struct BenchWindow {
  std::shared_ptr<TestWindowAdapter> adapter = TestWindowAdapter::make();
  item_tree::ItemTreeRc tree = ItemsTree::make();
  // Refers into `tree`, so it has to be declared after it.
  ItemsTree& items = ItemsTree::of(tree);
  BenchWindow() {
    if (context::current_context() == nullptr) (void)context::set_platform(std::make_unique<QueuePlatform>(&queue));
    // Large enough to contain all the layouts below; the widest, 50 columns 100 apart and 90 wide,
    // ends at 49 * 100 + 90 = 4990.
    items.add<i_tarno_core::items::WindowItem>(0, {0, 0, 5000, 5000});
  }
  void start() {
    items.set_window_adapter(adapter);
    items.init_items(tree);
    adapter->inner().set_component(tree);
  }
  // Runs before the members are destroyed, so the popups close while the adapter and the tree they
  // are anchored in still exist.
  ~BenchWindow() { adapter->inner().close_all_popups(); }
};

// 500 columns of 10 nested items each: 5,000 items, the pointer on the innermost of one.
void PointerMoveOver5000Items(benchmark::State& state) {
  BenchWindow w;
  std::vector<std::uint32_t> column_roots;
  // The integer division picks the row: column 137 lands at x = 37 * 100 = 3700 and y = 2 * 100 =
  // 200.
  for (int column = 0; column < 500; ++column)
    column_roots.push_back(w.items.add<Recorder>(0, {float(column % 50) * 100, float(column / 50) * 100, 90, 90}));
  std::vector<std::uint32_t> level = column_roots;
  // Each pass replaces a node by its new child, so nine passes below the column roots make chains
  // of ten.
  for (int depth = 1; depth < 10; ++depth)
    for (std::uint32_t& node : level) node = w.items.add<Recorder>(node, {1, 1, 80, 80});
  w.start();
  // The point (1239, 110) lies in column 62, whose root starts at (1200, 100). Nine nested offsets
  // of 1 put the innermost item at (1209, 109), so y clears its top edge by just 1; deeper nesting
  // or larger offsets would need another target.
  const LogicalPosition target{1234 + 5, 105 + 5};
  window::Window& win = w.adapter->window();
  bool flip = false;
  const std::size_t before = allocation_count.load();
  for (auto _ : state) {
    // Alternates x between two neighbouring values, so that no move repeats the position before it
    // while the item under the pointer stays the same.
    flip = !flip;
    benchmark::DoNotOptimize(
        win.dispatch_event_with_result({window::WindowEvent::PointerMoved{{target.x + (flip ? 1.0f : 0.0f), target.y}}}));
  }
  report_allocations(state, before);
}
BENCHMARK(PointerMoveOver5000Items)->Unit(benchmark::kMicrosecond);

void PointerMoveOver1000ZSortedChildren(benchmark::State& state) {
  BenchWindow w;
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t child = w.items.add<Recorder>(0, {float(i % 100) * 40, float(i / 100) * 40, 30, 30});
    // 7919 shares no factor with 1000, so the children get the z values 0 to 999 once each in
    // scattered order: 0, 919, 838 and so on. Sorting has to wait until all of them are set.
    w.items.set_z(child, float((i * 7919) % 1000));
  }
  w.items.sort_children_by_z(0);
  w.start();
  window::Window& win = w.adapter->window();
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    // Both positions hit child 105, at (200, 40) and 30 wide, whose z is 495, about the middle of
    // the sorted order. Children are 40 apart, so no other one overlaps it.
    benchmark::DoNotOptimize(win.dispatch_event_with_result({window::WindowEvent::PointerMoved{{205.0f + (flip ? 1.0f : 0.0f), 45}}}));
  }
}
BENCHMARK(PointerMoveOver1000ZSortedChildren)->Unit(benchmark::kMicrosecond);

void KeyPressThroughFocusChainOf50(benchmark::State& state) {
  BenchWindow w;
  std::uint32_t node = 0;
  // Each item becomes the parent of the next, and `node` ends as the deepest, which receives the
  // focus below.
  for (int depth = 0; depth < 50; ++depth) node = w.items.add<Recorder>(node, {0, 0, 100, 100});
  w.start();
  w.adapter->inner().set_focus_item(item_tree::ItemRc(w.tree, node), true, i_tarno_core::items::FocusReason::programmatic);
  window::Window& win = w.adapter->window();
  const i_tarno_core::string::SharedString key("x");
  for (auto _ : state) benchmark::DoNotOptimize(win.dispatch_event_with_result({window::WindowEvent::KeyPressed{key}}));
}
BENCHMARK(KeyPressThroughFocusChainOf50)->Unit(benchmark::kMicrosecond);

// Reads a line such as "VmRSS:   12345 kB": the first six characters are cut off, and stoul skips
// the blanks and stops after the digits, giving 12345. Where the file or the line does not exist,
// the result is 0.
std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

// 10,000 events of each kind the window handles; "rss_growth_kib" is what they left behind.
void TenThousandDispatchedEvents(benchmark::State& state) {
  BenchWindow w;
  for (int i = 0; i < 100; ++i) w.items.add<Recorder>(0, {float(i) * 10, 0, 10, 10});
  w.start();
  window::Window& win = w.adapter->window();
  auto run = [&win] {
    // Five events in each of 2,000 rounds make the 10,000. The x position sweeps 0 to 999 twice,
    // across all 100 items, and the exit at the end of a round makes the next move enter the
    // window anew.
    for (int i = 0; i < 2000; ++i) {
      const LogicalPosition p{float(i % 1000), 5};
      (void)win.dispatch_event_with_result({window::WindowEvent::PointerMoved{p}});
      (void)win.dispatch_event_with_result({window::WindowEvent::PointerPressed{p, i_tarno_core::items::PointerEventButton::left}});
      (void)win.dispatch_event_with_result({window::WindowEvent::PointerReleased{p, i_tarno_core::items::PointerEventButton::left}});
      (void)win.dispatch_event_with_result({window::WindowEvent::KeyPressed{i_tarno_core::string::SharedString("a")}});
      (void)win.dispatch_event_with_result({window::WindowEvent::PointerExited{}});
    }
  };
  run();  // warms the allocator's pools
  const std::size_t before = resident_kib();
  for (auto _ : state) run();
  // Converted before subtracting, since the resident size can also shrink and an unsigned
  // difference would wrap around.
  state.counters["rss_growth_kib"] = static_cast<double>(resident_kib()) - static_cast<double>(before);
}
// A fixed count, because the growth depends on how many events were sent: 20 iterations are
// 200,000 events in every run.
BENCHMARK(TenThousandDispatchedEvents)->Unit(benchmark::kMillisecond)->Iterations(20);

// A popup shown from each of `range(0)` rows, drawn inside the window, as a design whose
// every row opens one when it is made: each show looks for the popup of its parent and maps
// the position through the popups drawn inside, so the cost of a show must not grow with
// the number open. The figure is the time of all the shows.
void ShowPopupFromEveryRow(benchmark::State& state) {
  BenchWindow w;
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint32_t> anchors;
  for (std::uint32_t row = 0; row < rows; ++row) anchors.push_back(w.items.add<Recorder>(0, {0, float(row), 10, 1}));
  w.start();
  window::WindowInner& inner = w.adapter->inner();
  std::vector<item_tree::ItemTreeRc> popups;
  // The popup trees are built once, outside the timing, and shown again in each iteration; the
  // vector keeps them alive when the window closes them.
  for (std::uint32_t row = 0; row < rows; ++row) {
    item_tree::ItemTreeRc popup = ItemsTree::make();
    ItemsTree& items = ItemsTree::of(popup);
    items.add<i_tarno_core::items::WindowItem>(0, {0, 0, 10, 10});
    items.set_window_adapter(w.adapter);
    popups.push_back(popup);
  }
  for (auto _ : state) {
    for (std::uint32_t row = 0; row < rows; ++row)
      inner.show_popup(window::PopupRequest{popups[row], [] { return LogicalPosition{5, 5}; },
                                            window::PopupClosePolicy::no_auto_close,
                                            item_tree::ItemRc(w.tree, anchors[row]), window::PopupKind::no_focus, {}});
    state.PauseTiming();
    // A show that failed or replaced another popup would make the figure look too good, so the
    // number open is checked. Closing them all, also untimed, lets the next iteration start with
    // none.
    if (inner.active_popups().size() != rows) state.SkipWithError("a popup did not open");
    inner.close_all_popups();
    state.ResumeTiming();
  }
}
// Two sizes make the growth visible: at a constant cost per show, 3,000 rows take about three
// times as long as 1,000, while a cost that grows with the open popups tends towards nine times.
BENCHMARK(ShowPopupFromEveryRow)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
