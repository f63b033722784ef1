// The once-initialised box of native items: a pointer-sized slot that stays null until the
// item first needs its extra data, then points at one heap block made on the spot.
//
// The block starts with a pointer to its own release function, so the slot frees it
// without knowing the type. The slot owns the block; the value lives until the slot dies.
// UI thread only: initialisation is not synchronised.
#pragma once

#include <new>
#include <utility>

#include "common/internal_error.h"

namespace i_tarno_core::once_box {

using ReleaseFunction = void (*)(void* block);

template <class T>
struct Block {
  ReleaseFunction release;
  T value;
};

template <class T>
void drop_alloc(void* block) {
  delete static_cast<Block<T>*>(block);
}

class OnceBox {
 public:
  OnceBox() = default;
  OnceBox(const OnceBox&) = delete;
  OnceBox& operator=(const OnceBox&) = delete;
  ~OnceBox() {
    if (block_ != nullptr) (*static_cast<ReleaseFunction*>(block_))(block_);
  }

  // The value, made by `make()` on first use. Every call must name the same T.
  template <class T, class Make>
  T& get_or_init(Make&& make) {
    if (block_ == nullptr) {
      auto* block = new (std::nothrow) Block<T>{&drop_alloc<T>, make()};
      if (block == nullptr) i_tarno_common::internal_error("allocation failed");
      block_ = block;
    }
    return static_cast<Block<T>*>(block_)->value;
  }
  // The value, or null before the first get_or_init.
  template <class T>
  T* get() const {
    return block_ == nullptr ? nullptr : &static_cast<Block<T>*>(block_)->value;
  }

 private:
  void* block_ = nullptr;
};

}  // namespace i_tarno_core::once_box
