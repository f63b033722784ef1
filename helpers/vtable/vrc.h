// VRc and VWeak: shared and weak owners of one object through its function table, in a
// single heap block that holds the counts and the object together.
//
// The block (`VRcInner`): table pointer, strong count (u32), weak count (u32; all strong
// owners together hold one), data offset (u16), then the object at the header size rounded
// up to the object's alignment. The block is aligned to the larger of 8 and the object's
// alignment. The table must have the two slots
//   Layout (*drop_in_place)(VRefMut<VTable>)          destroys the object, reports its layout
//   void (*dealloc)(const VTable*, std::byte*, Layout) frees the block with that layout
// When the last strong owner goes, `drop_in_place` runs; while weak owners remain, the
// block layout is written into the dead object's place so that the last weak owner can
// free it without the object. Only the counts are atomic: the objects themselves belong to
// one thread. `VRc<VTable>` (over `Dyn`) is the same block with the type forgotten.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "common/internal_error.h"
#include "helpers/vtable/vtable.h"

namespace tarno_vtable {

// The type of an owner whose object's type is forgotten.
struct Dyn;

template <class VTable>
struct VRcInner {
  const VTable* vtable;
  std::atomic<std::uint32_t> strong;
  std::atomic<std::uint32_t> weak;
  std::uint16_t data_offset;

  std::byte* block() { return reinterpret_cast<std::byte*>(this); }
  void* data() { return block() + data_offset; }
};

namespace detail {

constexpr std::size_t round_up(std::size_t value, std::size_t align) { return (value + align - 1) / align * align; }

// Room for the block layout that a dead object's place keeps while weak owners remain.
constexpr std::size_t kStoredLayoutSize = 2 * sizeof(std::size_t);

}  // namespace detail

// Where the object starts in a block of a table over VTable.
template <class VTable>
constexpr std::size_t data_offset(std::size_t object_align) {
  return detail::round_up(sizeof(VRcInner<VTable>), object_align);
}

// The block layout for an object of `object`'s layout. The object's place is never smaller
// than the stored block layout, so that a dead object can always hold it.
template <class VTable>
constexpr Layout block_layout(Layout object) {
  const std::size_t align = std::max<std::size_t>(8, object.align);
  const std::size_t size = data_offset<VTable>(object.align) + std::max(object.size, detail::kStoredLayoutSize);
  return {detail::round_up(size, align), align};
}

// Standard table entries for a type T held in a VRc.
template <class VTable, class T>
Layout drop_in_place(VRefMut<VTable> self) {
  static_cast<T*>(self.object)->~T();
  return {sizeof(T), alignof(T)};
}
template <class VTable>
void dealloc(const VTable*, std::byte* block, Layout layout) {
  ::operator delete(block, layout.size, std::align_val_t(layout.align));
}

template <class VTable, class T = Dyn>
class VWeak;

template <class VTable, class T = Dyn>
class VRc {
 public:
  VRc() = default;
  VRc(const VRc& other) : inner_(other.inner_) {
    if (inner_ != nullptr) inner_->strong.fetch_add(1, std::memory_order_relaxed);
  }
  VRc(VRc&& other) noexcept : inner_(std::exchange(other.inner_, nullptr)) {}
  // A typed owner converts into the erased one, keeping the block.
  template <class U>
    requires(!std::is_same_v<U, T> && std::is_same_v<T, Dyn>)
  VRc(VRc<VTable, U> other) : inner_(other.release_inner()) {}
  VRc& operator=(VRc other) noexcept {
    std::swap(inner_, other.inner_);
    return *this;
  }
  ~VRc() { reset(); }

  // A new block holding a T built from `args`, with `table` as its table; the result holds
  // the first strong count.
  template <class... Args>
  static VRc make_with_table(const VTable* table, Args&&... args) {
    static_assert(!std::is_same_v<T, Dyn>, "make a typed owner, then convert it");
    constexpr Layout block = block_layout<VTable>({sizeof(T), alignof(T)});
    constexpr std::size_t offset = data_offset<VTable>(alignof(T));
    static_assert(offset <= UINT16_MAX, "object alignment too large for a VRc block");
    auto* memory = static_cast<std::byte*>(::operator new(block.size, std::align_val_t(block.align)));
    auto* inner = ::new (memory) VRcInner<VTable>{table, {1}, {1}, static_cast<std::uint16_t>(offset)};
    ::new (inner->data()) T(std::forward<Args>(args)...);
    VRc rc;
    rc.inner_ = inner;
    return rc;
  }
  // The same with T's own table, `T::static_vtable()`.
  template <class... Args>
  static VRc make(Args&&... args) {
    return make_with_table(&T::static_vtable(), std::forward<Args>(args)...);
  }

  explicit operator bool() const { return inner_ != nullptr; }
  void reset();

  // The object through its table; null for an empty owner.
  VRef<VTable> borrow() const {
    if (inner_ == nullptr) return {};
    return {inner_->vtable, inner_->data()};
  }
  const VTable* vtable() const { return inner_ != nullptr ? inner_->vtable : nullptr; }
  // The typed object.
  T* get() const
    requires(!std::is_same_v<T, Dyn>)
  {
    return inner_ != nullptr ? static_cast<T*>(inner_->data()) : nullptr;
  }
  T* operator->() const
    requires(!std::is_same_v<T, Dyn>)
  {
    return get();
  }
  // The object as U when the block's table is `table`, else an empty owner.
  template <class U>
  VRc<VTable, U> downcast(const VTable& table) const {
    if (inner_ == nullptr || inner_->vtable != &table) return {};
    inner_->strong.fetch_add(1, std::memory_order_relaxed);
    return VRc<VTable, U>::adopt(inner_);
  }

  VWeak<VTable, T> downgrade() const;
  // Identity of the block: two owners own the same object exactly when these are equal.
  const void* block_address() const { return inner_; }
  static bool ptr_eq(const VRc& a, const VRc& b) { return a.inner_ == b.inner_; }
  std::uint32_t strong_count() const { return inner_ != nullptr ? inner_->strong.load() : 0; }
  std::uint32_t weak_count() const { return inner_ != nullptr ? inner_->weak.load() : 0; }

 private:
  template <class, class>
  friend class VRc;
  template <class, class>
  friend class VWeak;

  // Takes over a count the caller holds.
  static VRc adopt(VRcInner<VTable>* inner) {
    VRc rc;
    rc.inner_ = inner;
    return rc;
  }
  VRcInner<VTable>* release_inner() { return std::exchange(inner_, nullptr); }

  VRcInner<VTable>* inner_ = nullptr;
};

template <class VTable, class T>
class VWeak {
 public:
  VWeak() = default;
  VWeak(const VWeak& other) : inner_(other.inner_) {
    if (inner_ != nullptr) inner_->weak.fetch_add(1, std::memory_order_relaxed);
  }
  VWeak(VWeak&& other) noexcept : inner_(std::exchange(other.inner_, nullptr)) {}
  template <class U>
    requires(!std::is_same_v<U, T> && std::is_same_v<T, Dyn>)
  VWeak(VWeak<VTable, U> other) : inner_(std::exchange(other.inner_, nullptr)) {}
  explicit VWeak(const VRc<VTable, T>& rc) : inner_(rc.inner_) {
    if (inner_ != nullptr) inner_->weak.fetch_add(1, std::memory_order_relaxed);
  }
  VWeak& operator=(VWeak other) noexcept {
    std::swap(inner_, other.inner_);
    return *this;
  }
  ~VWeak() { reset(); }

  // A strong owner while the object lives; empty when this is null or the object is gone.
  // Never revives a dead object: the count is raised only while it is not zero.
  VRc<VTable, T> upgrade() const {
    if (inner_ == nullptr) return {};
    std::uint32_t count = inner_->strong.load(std::memory_order_relaxed);
    while (count != 0) {
      if (inner_->strong.compare_exchange_weak(count, count + 1, std::memory_order_acquire))
        return VRc<VTable, T>::adopt(inner_);
    }
    return {};
  }
  void reset();
  bool is_null() const { return inner_ == nullptr; }
  const void* block_address() const { return inner_; }
  static bool ptr_eq(const VWeak& a, const VWeak& b) { return a.inner_ == b.inner_; }

 private:
  template <class, class>
  friend class VWeak;
  friend class VRc<VTable, T>;

  VRcInner<VTable>* inner_ = nullptr;
};

namespace detail {

template <class VTable>
void release_weak(VRcInner<VTable>* inner) {
  if (inner->weak.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  Layout layout;
  std::memcpy(&layout.size, inner->data(), sizeof(std::size_t));
  std::memcpy(&layout.align, static_cast<std::byte*>(inner->data()) + sizeof(std::size_t), sizeof(std::size_t));
  inner->vtable->dealloc(inner->vtable, inner->block(), layout);
}

inline bool valid_layout(Layout layout) {
  return layout.align != 0 && (layout.align & (layout.align - 1)) == 0 && layout.size <= SIZE_MAX / 2;
}

template <class VTable>
void release_strong(VRcInner<VTable>* inner) {
  if (inner->strong.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const VTable* table = inner->vtable;
  const Layout object = table->drop_in_place(VRefMut<VTable>{table, inner->data()});
  if (!valid_layout(object)) i_tarno_common::internal_error("invalid object layout reported by drop_in_place");
  const Layout block = block_layout<VTable>(object);
  // Also written when only the strong owners' weak count is left: the last weak owner of a
  // racing thread then finds it, and the cost is two stores.
  std::memcpy(inner->data(), &block.size, sizeof(std::size_t));
  std::memcpy(static_cast<std::byte*>(inner->data()) + sizeof(std::size_t), &block.align, sizeof(std::size_t));
  release_weak(inner);
}

}  // namespace detail

template <class VTable, class T>
void VRc<VTable, T>::reset() {
  if (VRcInner<VTable>* inner = std::exchange(inner_, nullptr)) detail::release_strong(inner);
}

template <class VTable, class T>
VWeak<VTable, T> VRc<VTable, T>::downgrade() const {
  return VWeak<VTable, T>(*this);
}

template <class VTable, class T>
void VWeak<VTable, T>::reset() {
  if (VRcInner<VTable>* inner = std::exchange(inner_, nullptr)) detail::release_weak(inner);
}

template <class VTable, class Mapped>
class VWeakMapped;

// A strong owner of a block together with a pointer to one object inside the owned object
// (a native item inside its item tree); keeps the whole block alive.
template <class VTable, class Mapped>
class VStrongMapped {
 public:
  VStrongMapped() = default;
  VStrongMapped(VRc<VTable> parent, Mapped* object) : parent_(std::move(parent)), object_(object) {}

  explicit operator bool() const { return object_ != nullptr; }
  Mapped* get() const { return object_; }
  Mapped* operator->() const { return object_; }
  Mapped& operator*() const { return *object_; }
  const VRc<VTable>& parent() const { return parent_; }
  VWeakMapped<VTable, Mapped> downgrade() const { return {parent_.downgrade(), object_}; }

 private:
  VRc<VTable> parent_;
  Mapped* object_ = nullptr;
};

template <class VTable, class Mapped>
class VWeakMapped {
 public:
  VWeakMapped() = default;
  VWeakMapped(VWeak<VTable> parent, Mapped* object) : parent_(std::move(parent)), object_(object) {}

  // Empty once the block's object is gone.
  VStrongMapped<VTable, Mapped> upgrade() const {
    VRc<VTable> parent = parent_.upgrade();
    if (!parent) return {};
    return {std::move(parent), object_};
  }

 private:
  VWeak<VTable> parent_;
  Mapped* object_ = nullptr;
};

}  // namespace tarno_vtable
