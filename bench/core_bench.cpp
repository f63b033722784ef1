// Costs of the run-time property engine and shared values: reads, writes, re-evaluation
// and copies.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/animations/animation_driver.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/properties_animations/animated_bindings.h"
#include "core/properties/property.h"
#include "core/string/shared_string.h"

using i_tarno_core::properties::ChangeTracker;
using i_tarno_core::properties::ChangeTrackerMode;
using i_tarno_core::properties::Property;

static void PropertyGetUnbound(benchmark::State& state) {
  Property<int> p(1);
  for (auto _ : state) benchmark::DoNotOptimize(p.get());
}
BENCHMARK(PropertyGetUnbound);

static void PropertyGetCleanBinding(benchmark::State& state) {
  Property<int> a(1);
  Property<int> b;
  b.set_binding([&] { return a.get() + 1; });
  b.get();
  for (auto _ : state) benchmark::DoNotOptimize(b.get());
}
BENCHMARK(PropertyGetCleanBinding);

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

static void SharedStringCopy(benchmark::State& state) {
  i_tarno_core::string::SharedString text("a text long enough to be worth sharing");
  for (auto _ : state) {
    i_tarno_core::string::SharedString copy = text;
    benchmark::DoNotOptimize(copy);
  }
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
