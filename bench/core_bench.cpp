// Costs of the run-time property engine and shared values: reads, writes, re-evaluation
// and copies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "core/animations/animation_driver.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/properties_animations/animated_bindings.h"
#include "core/properties/property.h"
#include "core/properties/property_tracker.h"
#include "core/string/shared_string.h"

using i_tarno_core::properties::ChangeTracker;
using i_tarno_core::properties::ChangeTrackerMode;
using i_tarno_core::properties::Property;
using i_tarno_core::properties::PropertyTracker;

// Reads are too cheap to time one by one against the loop's own cost: each iteration reads
// a row of distinct properties and "read" reports the time of one.
constexpr std::size_t reads_per_iteration = 16;

static void report_per_read(benchmark::State& state) {
  state.counters["read"] = benchmark::Counter(
      reads_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

static void PropertyGetUnbound(benchmark::State& state) {
  std::array<Property<int>, reads_per_iteration> properties;
  for (auto _ : state)
    for (const Property<int>& p : properties) benchmark::DoNotOptimize(p.get());
  report_per_read(state);
}
BENCHMARK(PropertyGetUnbound);

static void PropertyGetCleanBinding(benchmark::State& state) {
  Property<int> a(1);
  std::array<Property<int>, reads_per_iteration> bound;
  for (Property<int>& b : bound) {
    b.set_binding([&] { return a.get() + 1; });
    b.get();
  }
  for (auto _ : state)
    for (const Property<int>& b : bound) benchmark::DoNotOptimize(b.get());
  report_per_read(state);
}
BENCHMARK(PropertyGetCleanBinding);

// Reads inside an evaluation: each registers the evaluating tracker on the property read,
// and the next evaluation first frees those registrations, as a re-evaluated binding does.
static void PropertyGetInsideBinding(benchmark::State& state) {
  std::array<Property<int>, reads_per_iteration> properties;
  PropertyTracker<> tracker;
  for (auto _ : state) {
    tracker.evaluate_as_dependency_root([&] {
      for (const Property<int>& p : properties) benchmark::DoNotOptimize(p.get());
    });
  }
  report_per_read(state);
}
BENCHMARK(PropertyGetInsideBinding);

static void PropertySetWithOneDependent(benchmark::State& state) {
  Property<int> a(0);
  Property<int> b;
  b.set_binding([&] { return a.get() + 1; });
  b.get();
  int value = 0;
  for (auto _ : state) {
    a.set(++value);
    benchmark::DoNotOptimize(b.get());
  }
}
BENCHMARK(PropertySetWithOneDependent);

static void PropertySetUnchanged(benchmark::State& state) {
  Property<int> a(5);
  Property<int> b;
  b.set_binding([&] { return a.get(); });
  b.get();
  for (auto _ : state) a.set(5);
}
BENCHMARK(PropertySetUnchanged);

// A chain of N bindings, each reading the previous: one write, then a read of the end
// re-evaluates all N.
static void BindingChainReevaluation(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  Property<int> source(0);
  std::vector<std::unique_ptr<Property<int>>> chain;
  for (std::size_t i = 0; i < length; ++i) {
    auto next = std::make_unique<Property<int>>();
    const Property<int>* previous = i == 0 ? &source : chain.back().get();
    next->set_binding([previous] { return previous->get() + 1; });
    chain.push_back(std::move(next));
  }
  chain.back()->get();
  int value = 0;
  for (auto _ : state) {
    source.set(++value);
    benchmark::DoNotOptimize(chain.back()->get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BindingChainReevaluation)->Arg(10)->Arg(1000);

// One source read by N bindings: the dirty walk and N lazy re-evaluations.
static void FanOutReevaluation(benchmark::State& state) {
  const auto width = static_cast<std::size_t>(state.range(0));
  Property<int> source(0);
  std::vector<std::unique_ptr<Property<int>>> readers;
  for (std::size_t i = 0; i < width; ++i) {
    readers.push_back(std::make_unique<Property<int>>());
    readers.back()->set_binding([&source] { return source.get() * 2; });
    readers.back()->get();
  }
  int value = 0;
  for (auto _ : state) {
    source.set(++value);
    for (auto& reader : readers) benchmark::DoNotOptimize(reader->get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FanOutReevaluation)->Arg(100);

// One write marking N clean bindings that read the property; each iteration first
// re-evaluates them (untimed) so that every mark finds them clean.
static void MarkDependentsDirty(benchmark::State& state) {
  const auto width = static_cast<std::size_t>(state.range(0));
  Property<int> source(0);
  std::vector<std::unique_ptr<Property<int>>> readers;
  for (std::size_t i = 0; i < width; ++i) {
    readers.push_back(std::make_unique<Property<int>>());
    readers.back()->set_binding([&source] { return source.get() + 1; });
  }
  int value = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& reader : readers) benchmark::DoNotOptimize(reader->get());
    state.ResumeTiming();
    source.set(++value);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MarkDependentsDirty)->Arg(10000);

static void TwoWayLinkedWrite(benchmark::State& state) {
  Property<int> a(0), b(0);
  Property<int>::link_two_way(a, b);
  b.get();
  int value = 0;
  for (auto _ : state) {
    a.set(++value);
    benchmark::DoNotOptimize(b.get());
  }
}
BENCHMARK(TwoWayLinkedWrite);

static void ChangeTrackerDrain(benchmark::State& state) {
  Property<int> a(0);
  int seen = 0;
  ChangeTracker tracker;
  tracker.init<int>(
      0, [&](int) { return a.get(); }, [&](int, const int& value) { seen = value; },
      ChangeTrackerMode::immediate);
  int value = 0;
  for (auto _ : state) {
    a.set(++value);
    ChangeTracker::run_change_handlers();
  }
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(ChangeTrackerDrain);

// "allocations" is the number made per copy; a copy only raises the reference count.
static void SharedStringCopy(benchmark::State& state) {
  i_tarno_core::string::SharedString text("a text long enough to be worth sharing");
  std::size_t before = allocation_count.load();
  for (auto _ : state) {
    i_tarno_core::string::SharedString copy = text;
    benchmark::DoNotOptimize(copy);
  }
  report_allocations(state, before);
}
BENCHMARK(SharedStringCopy);

static void SharedStringPush(benchmark::State& state) {
  for (auto _ : state) {
    i_tarno_core::string::SharedString text;
    for (int i = 0; i < 16; ++i) text.push_str("word ");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(SharedStringPush);

// One frame of a running animation: the clock advances, the animated property is read.
static void AnimatedValueFrame(benchmark::State& state) {
  using namespace i_tarno_core::animations;
  auto& driver = current_animation_driver();
  Instant tick = driver.global_instant().get_untracked();
  Property<float> animated(0);
  i_tarno_core::properties::set_animated_value(
      animated, 100.0f, PropertyAnimation{.duration = 1000, .iteration_count = -1, .easing = {}});
  for (auto _ : state) {
    tick = tick.plus_milliseconds(16);
    driver.update_animations(tick);
    benchmark::DoNotOptimize(animated.get());
  }
}
BENCHMARK(AnimatedValueFrame);
