/*
 * Bump allocation over a chain of raw blocks, each starting with a header that leads back to the
 * arena. Requests advance one offset in the newest block, and a request that doesn't fit adds a
 * block. Reference counting decides when teardown runs: it destroys the placed objects while their
 * memory still exists, then frees the further blocks, and the arena's own block last.
 */
#include "core/properties/binding_arena.h"

#include <algorithm>
#include <limits>

#include "common/internal_error.h"

namespace i_tarno_core::properties {

namespace {

// Offsets of holders are kept in 32 bits.
constexpr std::size_t maximum_block = std::numeric_limits<std::uint32_t>::max();

void* allocate_block(std::size_t bytes) {
  if (bytes > maximum_block) i_tarno_common::internal_error("binding arena block too large");
  void* memory = ::operator new(bytes, std::nothrow);
  if (memory == nullptr) i_tarno_common::internal_error("allocation failed");
  return memory;
}

}  // namespace

BindingArena::BindingArena(std::size_t capacity) {
  const auto header_offset =
      static_cast<std::size_t>(reinterpret_cast<char*>(&header_) - reinterpret_cast<char*>(this));
  header_.arena = this;
  header_.capacity = sizeof(BindingArena) - header_offset + capacity;
  // The arena object occupies the start of its own first block, so filling begins just behind it.
  top_ = sizeof(BindingArena) - header_offset;
}

BindingArena* BindingArena::make(std::size_t capacity) {
  return new (allocate_block(sizeof(BindingArena) + capacity)) BindingArena(capacity);
}

void* BindingArena::allocate(std::size_t size, std::size_t alignment, BlockHeader** block) {
  for (;;) {
    const auto base = reinterpret_cast<std::uintptr_t>(current_);
    const std::uintptr_t aligned = (base + top_ + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
    const std::size_t end = static_cast<std::size_t>(aligned - base) + size;
    if (end <= current_->capacity) {
      // Counts alignment padding too: with an aligned base, top 61, alignment 8 and size 16, the
      // end is 80 and 19 bytes are added. Block headers and the unused tail of a left block aren't
      // counted.
      used_ += end - top_;
      top_ = end;
      if (block != nullptr) *block = current_;
      return reinterpret_cast<void*>(aligned);
    }
    // A further block, at least twice the last one, so that a large instance chains few.
    const std::size_t capacity = std::max(2 * current_->capacity, sizeof(BlockHeader) + size + alignment);
    auto* added = new (allocate_block(capacity)) BlockHeader{this, nullptr, capacity};
    current_->next = added;
    current_ = added;
    top_ = sizeof(BlockHeader);
  }
}

void* BindingArena::allocate_holder(std::size_t size, std::size_t alignment, std::uint32_t& offset) {
  BlockHeader* block = nullptr;
  void* memory = allocate(size, alignment, &block);
  // Fits 32 bits because no block exceeds `maximum_block`.
  offset = static_cast<std::uint32_t>(static_cast<char*>(memory) - reinterpret_cast<char*>(block));
  retain();
  return memory;
}

BindingArena& BindingArena::of_holder(const void* holder, std::uint32_t offset) {
  return *reinterpret_cast<const BlockHeader*>(static_cast<const char*>(holder) - offset)->arena;
}

void BindingArena::destroy() {
  while (Cleanup* cleanup = cleanups_) {
    // Unlinked first, since the call ends the life of the node holding `next`.
    cleanups_ = cleanup->next;
    cleanup->destroy(cleanup);
  }
  BlockHeader* further = header_.next;
  while (further != nullptr) {
    BlockHeader* following = further->next;
    // Dropped holders left poisoned bytes here; the memory goes back to the allocator unpoisoned.
    ASAN_UNPOISON_MEMORY_REGION(further, further->capacity);
    further->~BlockHeader();
    ::operator delete(further);
    further = following;
  }
  ASAN_UNPOISON_MEMORY_REGION(&header_, header_.capacity);
  this->~BindingArena();
  ::operator delete(this);
}

}  // namespace i_tarno_core::properties
