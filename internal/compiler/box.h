// An owned heap value with value semantics: copying a `Box` copies what it
// holds. Recursive trees (an expression holding expressions) need the
// indirection; `std::unique_ptr` would make every parent move-only.
//
// A box is never empty except after being moved from; reading a moved-from
// box is a broken invariant.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace i_tarno_compiler {

template <class T>
class Box {
 public:
  // Implicit, so that `Node{lhs, rhs}` reads like the tree it builds, also
  // from anything that converts to `T` (an alternative of an expression).
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Box> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
           std::is_convertible_v<U&&, T>) Box(U&& value)
      : ptr_(std::make_unique<T>(std::forward<U>(value))) {}
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  T* get() { return ptr_.get(); }
  const T* get() const { return ptr_.get(); }

 private:
  std::unique_ptr<T> ptr_;
};

}  // namespace i_tarno_compiler
