// Two-way links: every member of a group forwards reads, writes and new bindings to one
// hidden common property that holds the group's value and binding.
//
// The common property lives on the heap, shared by the members' TwoWayBindings through a
// plain (non-atomic) count: it dies with the last member's binding. There is no back link
// from the common property to the members; a change of the group only marks the members'
// bindings dirty and each member pulls the value when read. UI thread only.
#pragma once

#include <utility>

#include "core/properties/binding_holder.h"
#include "core/properties/property.h"

namespace i_tarno_core::properties {

// One share of a heap property with a plain count.
template <class T>
class SharedProperty {
 public:
  template <class... Args>
  static SharedProperty make(Args&&... args) {
    SharedProperty shared;
    shared.block_ = new Block{1, Property<T>(std::forward<Args>(args)...)};
    return shared;
  }
  SharedProperty(const SharedProperty& other) : block_(other.block_) {
    if (block_ != nullptr) ++block_->count;
  }
  SharedProperty(SharedProperty&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedProperty& operator=(SharedProperty other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~SharedProperty() {
    if (block_ != nullptr && --block_->count == 0) delete block_;
  }

  Property<T>& operator*() const { return block_->property; }
  Property<T>* operator->() const { return &block_->property; }
  Property<T>* get() const { return block_ == nullptr ? nullptr : &block_->property; }

 private:
  struct Block {
    long count;
    Property<T> property;
  };
  SharedProperty() = default;
  Block* block_ = nullptr;
};

// The binding of each member of a two-way group.
template <class T>
struct TwoWayBinding {
  SharedProperty<T> common;

  BindingOutcome evaluate(void* value) {
    *static_cast<T*>(value) = common->get();
    return BindingOutcome::keep;
  }
  bool intercept_set(BindingHolder&, const void* value) {
    common->set(*static_cast<const T*>(value));
    return true;
  }
  bool intercept_set_binding(BindingHolder&, BindingHolder* new_binding) {
    common->handle().set_binding_impl(new_binding);
    return true;
  }
  std::optional<CommonPropertyRef> common_property() const {
    return CommonPropertyRef{type_tag_of<SharedProperty<T>>(),
                             const_cast<SharedProperty<T>*>(&common)};
  }
};

namespace detail {

// The common property of a property's binding when it is a plain two-way link of T.
template <class T>
const SharedProperty<T>* common_property_of(const Property<T>& property) {
  property.handle().check_lock();
  BindingHolder* holder = property.handle().binding();
  if (holder == nullptr) return nullptr;
  std::optional<CommonPropertyRef> common = holder->vtable->common_property(holder);
  if (!common || common->type != type_tag_of<SharedProperty<T>>()) return nullptr;
  return static_cast<const SharedProperty<T>*>(common->pointer);
}

// The last common property of a chain of joined groups.
template <class T>
const Property<T>* last_common_property(const Property<T>& property) {
  const Property<T>* last = nullptr;
  for (const SharedProperty<T>* common = common_property_of(property); common != nullptr;
       common = common_property_of(**common))
    last = common->get();
  return last;
}

template <class T>
BindingHolder* two_way_holder(SharedProperty<T> common) {
  return alloc_binding_holder(TwoWayBinding<T>{std::move(common)});
}

}  // namespace detail

template <class T>
void Property<T>::link_two_way(Property& first, Property& second) {
  // Linking a property with itself or within its own group would make a common property
  // forward to itself; such a call does nothing.
  if (&first == &second) return;
  const Property* first_group = detail::last_common_property(first);
  if (first_group != nullptr && first_group == detail::last_common_property(second)) return;

  T value = second.get_untracked();
  if (const SharedProperty<T>* common = detail::common_property_of(first)) {
    second.handle().set_binding_impl(detail::two_way_holder(*common));
    second.set(std::move(value));
    return;
  }
  if (const SharedProperty<T>* common = detail::common_property_of(second)) {
    first.handle().set_binding_impl(detail::two_way_holder(*common));
    return;
  }
  // The second property's binding moves with its dependents, unevaluated.
  std::uintptr_t moved = second.handle().has_binding() ? second.handle().take_binding_word() : 0;
  SharedProperty<T> common = SharedProperty<T>::make(std::move(value));
  if (moved != 0) common->handle().adopt_binding_word(moved);
  first.handle().set_binding_impl(detail::two_way_holder(common));
  second.handle().set_binding_impl(detail::two_way_holder(std::move(common)));
}

}  // namespace i_tarno_core::properties
