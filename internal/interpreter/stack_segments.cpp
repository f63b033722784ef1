#include "interpreter/stack_segments.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#define TARNO_STACK_SEGMENTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNO_STACK_SEGMENTS_ASAN 1
#endif
#endif
#ifdef TARNO_STACK_SEGMENTS_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace tarno_interpreter::stack_segments {

namespace {

// Address space only: a segment's pages are committed as the evaluation touches them.
constexpr std::size_t kSegmentSize = std::size_t{8} << 20;
// At most this many segments in use on a thread at once, 512 MiB of address space:
// several times what the deepest program the compiler accepts needs.
constexpr std::size_t kMostSegments = 64;

// The part of a stack below which a frame counts as near its end.
std::size_t reserve_of(std::size_t size) { return std::min<std::size_t>(std::size_t{1} << 20, size / 4); }

struct Segment {
  void* block = nullptr;  // the mapping, guard page first
  std::size_t length = 0;
  char* bottom() const { return static_cast<char*>(block) + page(); }
  std::size_t usable() const { return length - page(); }
  static std::size_t page() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
};

std::optional<Segment> map_segment() {
  const std::size_t length = kSegmentSize + Segment::page();
  void* block =
      ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (block == MAP_FAILED) return std::nullopt;
  // An overrun faults on the guard page instead of writing over another mapping.
  if (::mprotect(block, Segment::page(), PROT_NONE) != 0) {
    ::munmap(block, length);
    return std::nullopt;
  }
  return Segment{block, length};
}

struct ThreadState {
  // Below this address a frame is near the end of the stack it runs on; zero when the
  // thread's stack cannot be read (nothing counts as near its end then).
  std::uintptr_t lowest = 0;
  std::size_t in_use = 0;
  // One segment kept after use: an evaluation that crosses the edge again and again maps
  // no new one each time.
  std::optional<Segment> spare;

  ThreadState() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void* base = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &base, &size) == 0 && base != nullptr)
      lowest = reinterpret_cast<std::uintptr_t>(base) + reserve_of(size);
    pthread_attr_destroy(&attributes);
  }
  ~ThreadState() {
    if (spare) ::munmap(spare->block, spare->length);
  }
};

ThreadState& thread_state() {
  thread_local ThreadState state;
  return state;
}

// One switch to a segment and back.
struct Switch {
  void (*body)(void*) = nullptr;
  void* data = nullptr;
  ucontext_t caller{}, callee{};
  std::exception_ptr failure;
#ifdef TARNO_STACK_SEGMENTS_ASAN
  void* caller_fake_stack = nullptr;
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
#endif
};

// The switch a trampoline starting on this thread runs; read first thing.
thread_local Switch* starting = nullptr;

void trampoline() {
  Switch* const running = starting;
#ifdef TARNO_STACK_SEGMENTS_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &running->caller_bottom, &running->caller_size);
#endif
  try {
    running->body(running->data);
  } catch (...) {
    running->failure = std::current_exception();
  }
#ifdef TARNO_STACK_SEGMENTS_ASAN
  // This stack is never resumed: the sanitizer may drop what it kept for it.
  __sanitizer_start_switch_fiber(nullptr, running->caller_bottom, running->caller_size);
#endif
  ::swapcontext(&running->callee, &running->caller);
}

}  // namespace

bool nearly_exhausted() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < thread_state().lowest; }

bool run_on_fresh_segment(void (*body)(void*), void* data) {
  ThreadState& state = thread_state();
  if (state.in_use >= kMostSegments) return false;
  std::optional<Segment> segment = std::exchange(state.spare, std::nullopt);
  if (!segment) segment = map_segment();
  if (!segment) return false;

  Switch run;
  run.body = body;
  run.data = data;
  if (::getcontext(&run.callee) != 0) {
    state.spare = segment;
    return false;
  }
  run.callee.uc_stack.ss_sp = segment->bottom();
  run.callee.uc_stack.ss_size = segment->usable();
  run.callee.uc_link = nullptr;
  ::makecontext(&run.callee, trampoline, 0);

  const std::uintptr_t outer_lowest = state.lowest;
  state.lowest = reinterpret_cast<std::uintptr_t>(segment->bottom()) + reserve_of(segment->usable());
  ++state.in_use;
  starting = &run;
#ifdef TARNO_STACK_SEGMENTS_ASAN
  __sanitizer_start_switch_fiber(&run.caller_fake_stack, segment->bottom(), segment->usable());
#endif
  ::swapcontext(&run.caller, &run.callee);
#ifdef TARNO_STACK_SEGMENTS_ASAN
  __sanitizer_finish_switch_fiber(run.caller_fake_stack, nullptr, nullptr);
#endif
  --state.in_use;
  state.lowest = outer_lowest;
  if (state.spare)
    ::munmap(segment->block, segment->length);
  else
    state.spare = segment;
  if (run.failure) std::rethrow_exception(run.failure);
  return true;
}

}  // namespace tarno_interpreter::stack_segments
