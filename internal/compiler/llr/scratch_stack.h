// The stacks of the expression walks, kept on each thread from one walk to
// the next: a walk takes one and gives it back empty, with its room, so that
// the many walks over small expressions allocate nothing. A walk inside a
// walk takes another. A stack grown past `kKeptCapacity` (a very deep tree)
// is freed instead of kept, so a thread holds no more than a few small ones.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace i_tarno_compiler::llr {

// The most room a kept stack or list may have.
inline constexpr std::size_t kKeptCapacity = 4096;

template <class T>
class ScratchStack {
 public:
  ScratchStack() {
    if (pool_gone()) return;
    auto& pool = free_stacks();
    if (!pool.empty()) {
      stack_ = std::move(pool.back());
      pool.pop_back();
    }
  }
  ~ScratchStack() {
    if (pool_gone() || stack_.capacity() > kKeptCapacity) return;
    stack_.clear();
    free_stacks().push_back(std::move(stack_));
  }
  ScratchStack(const ScratchStack&) = delete;
  ScratchStack& operator=(const ScratchStack&) = delete;

  std::vector<T>& operator*() { return stack_; }
  std::vector<T>* operator->() { return &stack_; }

 private:
  // A walk that runs after the thread's pool is gone (from a static's
  // destructor at exit) uses a stack of its own.
  struct Pool {
    std::vector<std::vector<T>> stacks;
    ~Pool() { pool_gone() = true; }
  };
  static std::vector<std::vector<T>>& free_stacks() {
    thread_local Pool pool;
    return pool.stacks;
  }
  static bool& pool_gone() {
    thread_local bool gone = false;
    return gone;
  }

  std::vector<T> stack_;
};

}  // namespace i_tarno_compiler::llr
