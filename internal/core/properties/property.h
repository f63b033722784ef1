// Property<T>: the reactive value cell of every native item, component and interpreted
// element.
//
// Reads bring a dirty binding up to date and register the reading binding; writes compare
// with the stored value and notify dependents only on a change. Requirements on T: copyable
// (shared types copy by reference count), `==` comparable (IEEE for floats: NaN always
// notifies) and default-constructible.
//
// A property never moves: bindings and dependents hold its address. UI thread only.
#pragma once

#include <concepts>
#include <utility>

#include "core/properties/binding_holder.h"
#include "core/properties/property_handle.h"

namespace i_tarno_core::properties {

template <class T>
class Property {
 public:
  Property() = default;
  explicit Property(T value) : value_(std::move(value)) {}
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;
  // The binding goes before the value: a binding's drop may still look at its property.
  ~Property() { handle_.release(); }

  // Tracked read: the binding being evaluated, if any, becomes a dependent. Read from
  // inside its own evaluation (a binding loop), the property reports "Recursion detected"
  // once per design shown and gives the value stored before, evaluating and registering nothing.
  T get() const {
    if (handle_.reads_up_to_date_value()) [[likely]]
      return value_;
    handle_.update_and_register(&value_);
    return value_;
  }

  // Like get() (a dirty binding is still evaluated) but registers nothing.
  T get_untracked() const {
    handle_.update(&value_);
    return value_;
  }

  // The value as stored: a dirty binding is not evaluated and nothing registers. For code
  // that moves the binding elsewhere and must not run it twice. Checks the lock.
  const T& stored_value_untracked() const {
    handle_.check_lock();
    return value_;
  }

  // Removes the binding unless it intercepts the write, then stores the value and marks
  // dependents dirty when it differs from the stored one. An intercepting binding never
  // prevents the local store.
  void set(T value) {
    handle_.lock();
    bool intercepted = false;
    if (BindingHolder* holder = handle_.binding())
      intercepted = holder->vtable->intercept_set(holder, &value);
    handle_.unlock();
    if (!intercepted) handle_.remove_binding();
    handle_.lock();
    if (value_ == value) {
      handle_.unlock();
      return;
    }
    value_ = std::move(value);
    handle_.unlock();
    handle_.mark_dirty();
  }

  // Installs a closure returning T as this property's binding; it is evaluated on the next
  // read, not now.
  template <class F>
    requires std::invocable<F&> && std::convertible_to<std::invoke_result_t<F&>, T>
  void set_binding(F function) {
    set_binding_holder(alloc_binding_holder(ClosureBinding<T, F>{std::move(function)}));
  }

  // Installs a prepared holder of any binding kind and marks dependents dirty afterwards,
  // also when the old binding took the holder over.
  void set_binding_holder(BindingHolder* holder) {
    handle_.set_binding_impl(holder);
    handle_.mark_dirty();
  }

  // Makes the two properties show the same value from now on: the second's value (and
  // binding, when neither is linked yet) survives. Writes and bindings set on any member
  // act on the whole group. Defined with the two-way binding.
  static void link_two_way(Property& first, Property& second);

  PropertyHandle& handle() const { return handle_; }

 private:
  // mutable: reading evaluates the binding into the stored value.
  mutable PropertyHandle handle_;
  mutable T value_{};
};

}  // namespace i_tarno_core::properties

// Property::link_two_way needs the complete Property.
#include "core/properties/two_way_binding.h"  // IWYU pragma: export
