// The desktop backend on a private X server: a shown window's first presented frame, a
// native pointer move to the run-time handler, and an idle loop's processor use.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "backends/desktop/accessibility.h"
#include "backends/desktop/atspi.h"
#include "backends/desktop/software_glue.h"
#include "core/timers/timer.h"
#include "desktop_window.h"

namespace {

namespace core = i_tarno_core;
namespace desktop = i_tarno_backend_desktop;
using Clock = std::chrono::steady_clock;

using tarno_bench::BenchWindow;
using tarno_bench::pump_until;

desktop::Backend* installed_backend() { return tarno_bench::installed_backend("software"); }

desktop::DesktopSoftwareRenderer& glue(BenchWindow& window) {
  return static_cast<desktop::DesktopSoftwareRenderer&>(window.adapter->glue());
}

// From showing a new 400 × 300 window to its first frame on the screen.
void BM_WindowShownToFirstFramePresented(benchmark::State& state) {
  desktop::Backend* backend = installed_backend();
  if (!backend) {
    state.SkipWithError("no X server");
    return;
  }
  for (auto _ : state) {
    BenchWindow window(*backend, 400, 300);
    const auto start = Clock::now();
    (void)window.adapter->window().show();
    pump_until(*backend,
               [&] { return glue(window).presented_frames() > 0 && window.adapter->native_window()->visible(); });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_WindowShownToFirstFramePresented)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// From a native pointer move (XTest) to the run-time window's handler.
void BM_NativePointerMoveToHandler(benchmark::State& state) {
  desktop::Backend* backend = installed_backend();
  if (!backend) {
    state.SkipWithError("no X server");
    return;
  }
  BenchWindow window(*backend, 200, 200);
  (void)window.adapter->window().show();
  pump_until(*backend, [&] { return glue(window).presented_frames() > 0; });
  desktop::testing::XServer& x = *desktop::testing::XServer::get();
  const Window target = desktop::testing::XServer::x_window(window.adapter->native_window()->sdl());
  int position = 10;
  for (auto _ : state) {
    position = position == 10 ? 150 : 10;
    const auto start = Clock::now();
    x.move_pointer(target, position, position);
    pump_until(*backend, [&] { return window.area->mouse_x.get().value == float(position); });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_NativePointerMoveToHandler)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A shown window and no timers: the processor time of 200 ms of waiting.
void BM_IdleWindowProcessorTime(benchmark::State& state) {
  desktop::Backend* backend = installed_backend();
  if (!backend) {
    state.SkipWithError("no X server");
    return;
  }
  BenchWindow window(*backend, 100, 100);
  (void)window.adapter->window().show();
  pump_until(*backend, [&] { return glue(window).presented_frames() > 0; });
  auto proxy = backend->new_event_loop_proxy();
  double cpu = 0;
  for (auto _ : state) {
    core::timers::Timer::single_shot(std::chrono::milliseconds(200), [&] { (void)proxy->quit_event_loop(); });
    const double before = thread_cpu_seconds();
    (void)backend->run_event_loop();
    cpu += thread_cpu_seconds() - before;
  }
  state.counters["cpu_ms_per_200ms"] = cpu * 1000 / double(state.iterations());
}
BENCHMARK(BM_IdleWindowProcessorTime)->Unit(benchmark::kMillisecond)->Iterations(5);

// A shown window of 5,000 accessible buttons, each with its own label.
struct AccessibleBenchWindow {
  std::shared_ptr<desktop::DesktopWindowAdapter> adapter;
  core::item_tree::ItemTreeRc tree = core::testing::ItemsTree::make();
  std::vector<std::unique_ptr<core::properties::Property<core::string::SharedString>>> labels;

  AccessibleBenchWindow(desktop::Backend& backend, std::uint32_t count) {
    adapter = std::static_pointer_cast<desktop::DesktopWindowAdapter>(*backend.create_window_adapter());
    core::testing::ItemsTree& t = core::testing::ItemsTree::of(tree);
    const std::uint32_t root = t.add<core::items::WindowItem>(0, {0, 0, 400, 300});
    t.set_accessible(root);
    labels.push_back(nullptr);
    for (std::uint32_t i = 0; i < count; ++i) {
      t.set_accessible(t.add<core::items::Rectangle>(root, {float(i % 40) * 10, float(i / 40) * 2, 10, 2}));
      labels.push_back(std::make_unique<core::properties::Property<core::string::SharedString>>(
          core::string::SharedString("Button " + std::to_string(i))));
    }
    t.accessibility.role = [](std::uint32_t index) {
      return index == 0 ? core::items::AccessibleRole::none : core::items::AccessibleRole::button;
    };
    t.accessibility.property = [this](std::uint32_t index, core::items::AccessibleTextProperty property,
                                      core::string::SharedString& out) {
      if (index == 0 || property != core::items::AccessibleTextProperty::label) return false;
      out = labels[index]->get();
      return true;
    };
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
    adapter->set_size(core::LogicalSize{400, 300});
  }
  ~AccessibleBenchWindow() {
    (void)adapter->window().hide();
    core::testing::ItemsTree::of(tree).set_window_adapter(nullptr);
  }
  // As when the bus asks for the first tree: built and handed to the platform state.
  void publish_whole_tree() {
    desktop::AccessibilityAdapter& accessibility = *adapter->accessibility();
    {
      std::lock_guard lock(accessibility.platform().mutex());
      accessibility.platform().set_state(desktop::PlatformAccessibility::State::waiting);
    }
    desktop::AccessibilityRequest request;
    request.kind = desktop::AccessibilityRequest::Kind::initial_tree;
    accessibility.handle_request(request);
  }
};

// The accessibility tree of 5,000 items built and published as the first tree.
void BM_AccessibilityTreeOf5000ItemsPublished(benchmark::State& state) {
  desktop::Backend* backend = installed_backend();
  if (!backend) {
    state.SkipWithError("no X server");
    return;
  }
  AccessibleBenchWindow window(*backend, 5000);
  (void)window.adapter->window().show();
  pump_until(*backend, [&] { return window.adapter->accessibility() != nullptr; });
  for (auto _ : state) window.publish_whole_tree();
  std::lock_guard lock(window.adapter->accessibility()->platform().mutex());
  state.counters["nodes"] = double(window.adapter->accessibility()->platform().nodes().size());
}
BENCHMARK(BM_AccessibilityTreeOf5000ItemsPublished)->Unit(benchmark::kMillisecond);

// One label of the 5,000 changed: the node rebuilt and published.
void BM_AccessibilityOneChangedItemUpdated(benchmark::State& state) {
  desktop::Backend* backend = installed_backend();
  if (!backend) {
    state.SkipWithError("no X server");
    return;
  }
  AccessibleBenchWindow window(*backend, 5000);
  (void)window.adapter->window().show();
  pump_until(*backend, [&] { return window.adapter->accessibility() != nullptr; });
  window.publish_whole_tree();
  desktop::AccessibilityAdapter& accessibility = *window.adapter->accessibility();
  std::uint64_t round = 0;
  for (auto _ : state) {
    window.labels[2500]->set(core::string::SharedString("Changed " + std::to_string(++round)));
    accessibility.rebuild_tree_of_dirty_nodes();
  }
  std::lock_guard lock(accessibility.platform().mutex());
  state.counters["published_label_matches"] =
      accessibility.platform().nodes().size() > 0 &&
      std::any_of(accessibility.platform().nodes().begin(), accessibility.platform().nodes().end(),
                  [&](const auto& entry) { return entry.second.label == "Changed " + std::to_string(round); });
}
BENCHMARK(BM_AccessibilityOneChangedItemUpdated)->Unit(benchmark::kMicrosecond);

}  // namespace
