// SharedVector<T>: the run-time library's array, one pointer to a heap block holding an
// atomic count, the size, the capacity and the elements. Copies share the block; the
// first write through a vector that is not the only owner copies the block first.
//
// Counts are the only atomics of the run-time value types, so vectors may be handed to
// other threads; a block is written only while its count is exactly 1. The empty vector
// points at one static header whose negative count means "never touched".
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

namespace i_tarno_core {

struct SharedVectorHeader {
  // -1: the static empty header; 0: a block taken over by an owning iterator.
  std::atomic<std::intptr_t> refcount;
  std::size_t size;
  std::size_t capacity;
};

// Never written: every operation tests the negative count first.
extern SharedVectorHeader SHARED_NULL;

namespace detail {
// Aborts: the block size does not fit in a signed machine word.
[[noreturn]] void size_overflow();
// Aborts with "allocation of N bytes failed".
[[noreturn]] void allocation_failed(std::size_t bytes);
}  // namespace detail

// A non-owning view of contiguous elements; never frees.
template <class T>
struct Slice {
  const T* ptr = reinterpret_cast<const T*>(alignof(T));
  std::size_t len = 0;

  Slice() = default;
  Slice(const T* data, std::size_t length) : ptr(length == 0 ? Slice().ptr : data), len(length) {}
  Slice(std::span<const T> span) : Slice(span.data(), span.size()) {}
  std::span<const T> span() const { return {ptr, len}; }
  const T* begin() const { return ptr; }
  const T* end() const { return ptr + len; }
};

template <class T>
class SharedVector {
 public:
  SharedVector() = default;
  SharedVector(const SharedVector& other) : header_(other.header_) { retain(); }
  // Leaves `other` empty, pointing at the static header.
  SharedVector(SharedVector&& other) noexcept : header_(std::exchange(other.header_, &SHARED_NULL)) {}
  SharedVector& operator=(SharedVector other) noexcept {
    std::swap(header_, other.header_);
    return *this;
  }
  SharedVector(std::initializer_list<T> items) : SharedVector(from(std::span<const T>(items))) {}
  ~SharedVector() { release(header_); }

  // A block of exactly `capacity` uninitialised slots.
  static SharedVector alloc_with_capacity(std::size_t capacity) {
    SharedVector vector;
    vector.header_ = allocate(capacity);
    return vector;
  }
  // A new block of capacity exactly `items.size()` (also for an empty slice).
  static SharedVector from(std::span<const T> items) {
    SharedVector vector = alloc_with_capacity(items.size());
    for (const T& item : items) vector.push_unchecked(T(item));
    return vector;
  }
  // A block sized by `size_hint`, grown by the growth rule when the range is longer.
  template <class Range>
  static SharedVector from_iter(Range&& range, std::size_t size_hint = 0) {
    SharedVector vector = alloc_with_capacity(size_hint);
    for (auto&& item : range) vector.push(T(std::forward<decltype(item)>(item)));
    return vector;
  }

  std::size_t size() const { return header_->size; }
  std::size_t capacity() const { return header_->capacity; }
  bool empty() const { return size() == 0; }
  const T* data() const { return elements(header_); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  const T& operator[](std::size_t index) const { return data()[index]; }
  std::span<const T> as_span() const { return {data(), size()}; }
  Slice<T> as_slice() const { return Slice<T>(data(), size()); }

  // Writable elements; copies a shared block first (capacity = the current length).
  std::span<T> make_mut_slice() {
    detach(size());
    return {elements(header_), size()};
  }

  void push(T value) {
    detach(grown_capacity(capacity(), size() + 1));
    push_unchecked(std::move(value));
  }

  // Drops the last element, which must be there; a shared block is copied first.
  void pop() {
    detach(capacity());
    elements(header_)[--header_->size].~T();
  }

  template <class Range>
  void extend(Range&& range, std::size_t size_hint = 0) {
    detach(grown_capacity(capacity(), size() + size_hint));
    for (auto&& item : range) push(T(std::forward<decltype(item)>(item)));
  }

  // Makes this vector the only owner of a block with at least `new_capacity` slots. A new
  // block gets exactly `new_capacity`; leading elements that do not fit are dropped.
  void detach(std::size_t new_capacity) {
    if (header_->refcount.load() == 1 && header_->capacity >= new_capacity) return;
    SharedVectorHeader* old = std::exchange(header_, allocate(new_capacity));
    IntoIter source(old);
    while (header_->size < new_capacity) {
      std::optional<T> item = source.next();
      if (!item) break;
      push_unchecked(std::move(*item));
    }
  }

  // Raw access for byte-wise builders of plain element types: valid only right after a
  // detach() that made room, and `new_size` slots must have been written.
  T* unique_data() requires std::is_trivially_copyable_v<T> { return elements(header_); }
  void set_size(std::size_t new_size) requires std::is_trivially_copyable_v<T> {
    header_->size = new_size;
  }

  // The count on the block; -1 for the static empty header.
  std::intptr_t use_count() const { return header_->refcount.load(); }
  const void* block() const { return header_; }

  // The by-value iterator: moves the elements out of a uniquely owned block, clones them
  // from a shared one. Dropping it drops what is left and frees a block it took over.
  class IntoIter {
   public:
    explicit IntoIter(SharedVector vector) : IntoIter(vector.take_header()) {}
    IntoIter(const IntoIter&) = delete;
    IntoIter& operator=(const IntoIter&) = delete;
    ~IntoIter() {
      if (!owning_) {
        release(header_);
        return;
      }
      T* slots = elements(header_);
      for (; position_ < header_->size; ++position_) slots[position_].~T();
      deallocate(header_);
    }

    std::optional<T> next() {
      if (position_ >= header_->size) return std::nullopt;
      T* slot = elements(header_) + position_++;
      if (!owning_) return *slot;
      std::optional<T> item(std::move(*slot));
      slot->~T();
      return item;
    }

   private:
    friend class SharedVector;
    explicit IntoIter(SharedVectorHeader* header) : header_(header) {
      if (header_->refcount.load() == 1) {
        owning_ = true;
        header_->refcount.store(0);
      }
    }
    SharedVectorHeader* header_;
    std::size_t position_ = 0;
    bool owning_ = false;
  };

  IntoIter into_iter() && { return IntoIter(take_header()); }

  // Element-wise from the first on; no shortcut for a shared block.
  friend bool operator==(const SharedVector& a, const SharedVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

  // Growth rule: keep a sufficient capacity, else the largest of twice the capacity, the
  // required count and a minimum (8 for bytes, 4 otherwise).
  static std::size_t grown_capacity(std::size_t capacity, std::size_t required) {
    if (capacity >= required) return capacity;
    std::size_t minimum = sizeof(T) == 1 ? 8 : 4;
    return std::max({capacity * 2, required, minimum});
  }

 private:
  static constexpr std::size_t alignment = std::max(alignof(SharedVectorHeader), alignof(T));
  static constexpr std::size_t elements_offset =
      (sizeof(SharedVectorHeader) + alignof(T) - 1) / alignof(T) * alignof(T);

  static T* elements(SharedVectorHeader* header) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(header) + elements_offset);
  }
  static std::size_t block_size(std::size_t capacity) {
    constexpr std::size_t limit = static_cast<std::size_t>(PTRDIFF_MAX);
    if (capacity > (limit - elements_offset) / sizeof(T)) detail::size_overflow();
    return elements_offset + capacity * sizeof(T);
  }
  static SharedVectorHeader* allocate(std::size_t capacity) {
    std::size_t bytes = block_size(capacity);
    void* memory = ::operator new(bytes, std::align_val_t(alignment), std::nothrow);
    if (memory == nullptr) detail::allocation_failed(bytes);
    return new (memory) SharedVectorHeader{{1}, 0, capacity};
  }
  static void deallocate(SharedVectorHeader* header) {
    // Never true (the static header's count keeps it from here); spelled out so that the
    // optimiser sees the static header is never freed and does not warn about it.
    if (header == &SHARED_NULL) return;
    header->~SharedVectorHeader();
    // Unsized: clang only declares the sized form with -fsized-deallocation.
    ::operator delete(header, std::align_val_t(alignment));
  }
  static void release(SharedVectorHeader* header) {
    if (header->refcount.load() < 0) return;
    if (header->refcount.fetch_sub(1) != 1) return;
    std::destroy_n(elements(header), header->size);
    deallocate(header);
  }
  void retain() {
    if (header_->refcount.load() > 0) header_->refcount.fetch_add(1);
  }
  SharedVectorHeader* take_header() { return std::exchange(header_, &SHARED_NULL); }
  // Only with a unique block that has room.
  void push_unchecked(T value) {
    new (elements(header_) + header_->size) T(std::move(value));
    ++header_->size;
  }

  SharedVectorHeader* header_ = &SHARED_NULL;
};

}  // namespace i_tarno_core

namespace i_tarno_core::detail {

// "[a, b]"; pretty: one element per line, indented, each followed by ",". Bytes print as
// decimal numbers.
template <class Range, class Out>
Out format_list(const Range& items, bool pretty, Out out) {
  auto element = [](const auto& item) -> decltype(auto) {
    if constexpr (sizeof(item) == 1 && std::is_integral_v<std::decay_t<decltype(item)>>)
      return static_cast<unsigned>(item);
    else
      return item;
  };
  if (pretty) {
    out = fmt::format_to(out, "[\n");
    for (const auto& item : items) out = fmt::format_to(out, "    {},\n", element(item));
    return fmt::format_to(out, "]");
  }
  out = fmt::format_to(out, "[");
  bool first = true;
  for (const auto& item : items) {
    if (!first) out = fmt::format_to(out, ", ");
    out = fmt::format_to(out, "{}", element(item));
    first = false;
  }
  return fmt::format_to(out, "]");
}

struct ListFormatSpec {
  bool pretty = false;
  constexpr auto parse(fmt::format_parse_context& context) {
    auto it = context.begin();
    if (it != context.end() && *it == '#') {
      pretty = true;
      ++it;
    }
    return it;
  }
};

}  // namespace i_tarno_core::detail

// Debug rendering; "{:#}" is the pretty form.
template <class T>
struct fmt::formatter<i_tarno_core::SharedVector<T>> : i_tarno_core::detail::ListFormatSpec {
  template <class Context>
  auto format(const i_tarno_core::SharedVector<T>& vector, Context& context) const {
    return i_tarno_core::detail::format_list(vector, pretty, context.out());
  }
};

template <class T>
struct fmt::formatter<i_tarno_core::Slice<T>> : i_tarno_core::detail::ListFormatSpec {
  template <class Context>
  auto format(const i_tarno_core::Slice<T>& slice, Context& context) const {
    return i_tarno_core::detail::format_list(slice, pretty, context.out());
  }
};
