// Every allocation of the program is counted, so that a benchmark can report how many its
// loop made. Replaces the global allocation functions, so exactly one source file of a
// benchmark program includes it.
//
// Counted per thread, with no atomic operation: a locked add per allocation cost an
// allocation-heavy loop a few percent of its time, which the program itself never pays.
// A benchmark reads the count of its own thread, the one its loop runs on.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <new>

static thread_local std::size_t thread_allocations = 0;

// Reads like the counter it replaces: `allocation_count.load()`.
struct ThreadAllocationCount {
  std::size_t load() const { return thread_allocations; }
};
[[maybe_unused]] static constexpr ThreadAllocationCount allocation_count{};

void* operator new(std::size_t size) {
  ++thread_allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++thread_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  ++thread_allocations;
  void* memory = nullptr;
  std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  return posix_memalign(&memory, align, size == 0 ? 1 : size) == 0 ? memory : nullptr;
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* memory = operator new(size, alignment, std::nothrow)) return memory;
  throw std::bad_alloc();
}
// One out-of-line release for every form, which also keeps GCC from pairing a free with
// the allocation it sees inlined above.
[[gnu::noinline]] static void release_memory(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory) noexcept { release_memory(memory); }
void operator delete(void* memory, std::size_t) noexcept { release_memory(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release_memory(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { release_memory(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  release_memory(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  release_memory(memory);
}

// "allocations": those made since `before`, per iteration of the loop.
[[maybe_unused]] static void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocations"] = benchmark::Counter(
      static_cast<double>(allocation_count.load() - before), benchmark::Counter::kAvgIterations);
}
