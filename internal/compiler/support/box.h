// An owned heap value with value semantics: copying a `Box` copies what it
// holds. Recursive trees (an expression holding expressions) need the
// indirection; `std::unique_ptr` would make every parent move-only.
//
// A box is never empty except after being moved from; reading a moved-from
// box is a broken invariant.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace i_tarno_compiler {

template <class T>
class Box {
 public:
  // Implicit, so that `Node{lhs, rhs}` reads like the tree it builds, also
  // from anything that converts to `T` (an alternative of an expression).
  // By reference: a node built from a temporary is moved once, into its box.
  Box(const T& value) : ptr_(std::make_unique<T>(value)) {}
  Box(T&& value) : ptr_(std::make_unique<T>(std::move(value))) {}
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Box> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
           std::is_convertible_v<U&&, T>) Box(U&& value)
      : ptr_(std::make_unique<T>(std::forward<U>(value))) {}
  // Takes over a value already on the heap, which must not be null.
  explicit Box(std::unique_ptr<T> owned) : ptr_(std::move(owned)) {}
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
  // The held value's ownership; the box is left as if moved from.
  std::unique_ptr<T> take() { return std::move(ptr_); }

 private:
  std::unique_ptr<T> ptr_;
};

// An optional value held on the heap: one pointer wide where `std::optional`
// holds the value in place. For fields that are large and seldom set on
// records of which there are very many (the location of a conditional in
// every expression node). Reads like `std::optional`; copying copies the value.
template <class T>
class OptionalBox {
 public:
  OptionalBox() = default;
  OptionalBox(std::nullopt_t) {}  // NOLINT: implicit by design
  template <class U = T>
  requires(!std::is_same_v<std::remove_cvref_t<U>, OptionalBox> &&
           !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
           !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> && std::is_convertible_v<U&&, T>)
  OptionalBox(U&& value)  // NOLINT: implicit by design
      : ptr_(std::make_unique<T>(std::forward<U>(value))) {}
  OptionalBox(const std::optional<T>& value)  // NOLINT: implicit by design
      : ptr_(value ? std::make_unique<T>(*value) : nullptr) {}
  OptionalBox(std::optional<T>&& value)  // NOLINT: implicit by design
      : ptr_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
  OptionalBox(const OptionalBox& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  OptionalBox(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(const OptionalBox& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  OptionalBox& operator=(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(std::nullopt_t) {
    ptr_.reset();
    return *this;
  }
  ~OptionalBox() = default;

  template <class... Args>
  T& emplace(Args&&... args) {
    ptr_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *ptr_;
  }
  void reset() { ptr_.reset(); }

  bool has_value() const { return ptr_ != nullptr; }
  explicit operator bool() const { return ptr_ != nullptr; }
  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }

  template <class U>
  T value_or(U&& fallback) const {
    return ptr_ ? *ptr_ : static_cast<T>(std::forward<U>(fallback));
  }

  // The value in place, for code that keeps an optional of its own.
  std::optional<T> to_optional() const { return ptr_ ? std::optional<T>(*ptr_) : std::nullopt; }

 private:
  std::unique_ptr<T> ptr_;
};

}  // namespace i_tarno_compiler
