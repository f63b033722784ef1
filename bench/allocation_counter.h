// Every allocation of the program is counted, so that a benchmark can report how many its
// loop made. Replaces the global allocation functions, so exactly one source file of a
// benchmark program includes it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

static std::atomic<std::size_t> allocation_count{0};

void* operator new(std::size_t size) {
  allocation_count.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocation_count.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  allocation_count.fetch_add(1, std::memory_order_relaxed);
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
