/*
 * Backs the aligned allocation operators with a small table of freed blocks. The operators go
 * through `allocate` and `release`, which share one process-wide `State`, guarded by its mutex,
 * with BlockReuse. Construction arms the table; destruction disarms it and frees what it still
 * holds. New blocks come from posix_memalign, so `std::free` is their matching release.
 */
#include "helpers/testing/block_reuse.h"

#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>

namespace tarno_testing {
namespace {

struct Kept {
  void* block;
  std::size_t size;
  std::size_t align;
};

struct State {
  std::mutex mutex;
  bool armed = false;
  std::size_t reused = 0;
  // Fixed room: keeping a block must not allocate.
  Kept kept[64];
  std::size_t count = 0;
};

State& state() {
  // Never deleted, so blocks freed while statics are destroyed still find a live mutex. `State`
  // needs no extended alignment, so this `new` does not come back into `allocate`.
  static State* instance = new State;
  return *instance;
}

void* allocate(std::size_t size, std::size_t align) {
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.armed) {
      for (std::size_t i = s.count; i-- > 0;) {
        if (s.kept[i].size != size || s.kept[i].align != align) continue;
        void* block = s.kept[i].block;
        // The last entry fills the gap, so the kept ones stay at 0 to count - 1: with three kept
        // and entry 0 taken, entry 2 moves to 0.
        s.kept[i] = s.kept[--s.count];
        ++s.reused;
        return block;
      }
    }
  }
  void* block = nullptr;
  // posix_memalign takes no alignment below a pointer's size and may give null for size 0, which
  // the throwing operator would report as out of memory.
  if (posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) != 0) return nullptr;
  return block;
}

void release(void* block, std::size_t size, std::size_t align) {
  if (block == nullptr) return;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Size 0 comes from the delete forms that are not told the size: such a block could not be
    // matched later, so it is freed at once.
    if (s.armed && size != 0 && s.count < std::size(s.kept)) {
      s.kept[s.count++] = {block, size, align};
      return;
    }
  }
  std::free(block);
}

}  // namespace

BlockReuse::BlockReuse() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.armed = true;
  s.reused = 0;
}

BlockReuse::~BlockReuse() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.armed = false;
  for (std::size_t i = 0; i < s.count; ++i) std::free(s.kept[i].block);
  s.count = 0;
}

std::size_t BlockReuse::reused() const {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.reused;
}

}  // namespace tarno_testing

void* operator new(std::size_t size, std::align_val_t align) {
  void* block = tarno_testing::allocate(size, static_cast<std::size_t>(align));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return tarno_testing::allocate(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return tarno_testing::allocate(size, static_cast<std::size_t>(align));
}
void operator delete(void* block, std::align_val_t) noexcept { tarno_testing::release(block, 0, 0); }
void operator delete[](void* block, std::align_val_t) noexcept { tarno_testing::release(block, 0, 0); }
void operator delete(void* block, std::size_t size, std::align_val_t align) noexcept {
  tarno_testing::release(block, size, static_cast<std::size_t>(align));
}
void operator delete[](void* block, std::size_t size, std::align_val_t align) noexcept {
  tarno_testing::release(block, size, static_cast<std::size_t>(align));
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { tarno_testing::release(block, 0, 0); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  tarno_testing::release(block, 0, 0);
}
