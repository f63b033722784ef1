// One block for the bindings of one instance instead of one heap allocation per binding.
//
// While a BindingArenaScope is current on the thread, every binding holder made there is
// placed in the scope's arena, and objects those bindings point at (their owner, say) can
// be placed beside them. Each holder in the arena holds a reference to it, and so does the
// scope while it is current: the arena is freed when the scope has ended and the last of
// its holders is dropped, wherever that holder went meanwhile (a two-way link may move a
// binding onto a property that outlives the instance). A holder that outlives its instance
// keeps the whole block alive until it goes.
//
// Blocks are chained when the first is too small; `used()` tells how large a first block
// would have held everything, so that the next instance of the same kind asks for that.
// Freed holders' bytes are not reused. Under AddressSanitizer they are poisoned, so a use
// after a holder's drop is still caught.
//
// Single-threaded, like the properties: arena, scope and holders belong to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// The poisoning macros do nothing without AddressSanitizer.
#include <sanitizer/asan_interface.h>

namespace i_tarno_core::properties {

class BindingArena {
 public:
  BindingArena(const BindingArena&) = delete;
  BindingArena& operator=(const BindingArena&) = delete;

  // A new arena with room for `capacity` bytes in its first block, and one reference
  // held by the caller. Aborts with "allocation failed" when the block cannot be made.
  static BindingArena* make(std::size_t capacity);

  void retain() { ++references_; }
  // The last reference frees the arena: the objects placed in it are destroyed (latest
  // first), then its blocks.
  void release() {
    if (--references_ == 0) destroy();
  }

  // Room for a binding holder, with a reference to the arena taken for it, and where it
  // sits in its block (never 0). The holder gives both back through the arena of its
  // address, `of_holder()`.
  void* allocate_holder(std::size_t size, std::size_t alignment, std::uint32_t& offset);
  // The arena of a holder placed at `offset` of its block by allocate_holder.
  static BindingArena& of_holder(const void* holder, std::uint32_t offset);
  // Ends the holder's use of its room (already destroyed) and its reference.
  void give_back_holder(void* holder, std::size_t size) {
    ASAN_POISON_MEMORY_REGION(holder, size);
    release();
  }

  // An object that lives as long as the arena, destroyed with it.
  template <class T, class... Args>
  T* emplace(Args&&... args) {
    void* memory = allocate(sizeof(Placed<T>), alignof(Placed<T>));
    auto* placed = new (memory) Placed<T>(std::forward<Args>(args)...);
    placed->destroy = [](Cleanup* self) { static_cast<Placed<T>*>(self)->~Placed<T>(); };
    placed->next = cleanups_;
    cleanups_ = placed;
    return &placed->object;
  }

  // The bytes asked for so far, over all blocks, with their alignment.
  std::size_t used() const { return used_; }

 private:
  // Both the arena (its first block) and every further block start with this header.
  // Offsets and capacities count from the header's address.
  struct BlockHeader {
    BindingArena* arena = nullptr;
    BlockHeader* next = nullptr;
    std::size_t capacity = 0;
  };
  struct Cleanup {
    void (*destroy)(Cleanup* self) = nullptr;
    Cleanup* next = nullptr;
  };
  template <class T>
  struct Placed : Cleanup {
    template <class... Args>
    explicit Placed(Args&&... args) : object(std::forward<Args>(args)...) {}
    T object;
  };

  explicit BindingArena(std::size_t capacity);
  void* allocate(std::size_t size, std::size_t alignment, BlockHeader** block = nullptr);
  void destroy();

  BlockHeader header_;
  // The block being filled and the first free byte of it, from its start.
  BlockHeader* current_ = &header_;
  std::size_t top_;
  std::size_t used_ = 0;
  std::size_t references_ = 1;
  Cleanup* cleanups_ = nullptr;
};

class BindingArenaScope;

namespace detail {
constinit inline thread_local BindingArenaScope* current_arena_scope = nullptr;
}  // namespace detail

// Makes an arena current on this thread for the scope's life; the arena is made on the
// first use, with room for `capacity` bytes in its first block. Scopes nest: the earlier
// one is current again when this one ends.
class BindingArenaScope {
 public:
  explicit BindingArenaScope(std::size_t capacity)
      : capacity_(capacity), previous_(std::exchange(detail::current_arena_scope, this)) {}
  BindingArenaScope(const BindingArenaScope&) = delete;
  BindingArenaScope& operator=(const BindingArenaScope&) = delete;
  ~BindingArenaScope() {
    detail::current_arena_scope = previous_;
    if (arena_ != nullptr) arena_->release();
  }

  BindingArena& arena() {
    if (arena_ == nullptr) arena_ = BindingArena::make(capacity_);
    return *arena_;
  }
  // What the arena was asked for so far; 0 when nothing was.
  std::size_t used() const { return arena_ != nullptr ? arena_->used() : 0; }

 private:
  std::size_t capacity_;
  BindingArenaScope* previous_;
  BindingArena* arena_ = nullptr;
};

// The scope current on this thread, or null.
inline BindingArenaScope* current_binding_arena_scope() { return detail::current_arena_scope; }

}  // namespace i_tarno_core::properties
