// Turning a binding object into a heap holder with its static function table.
//
// A binding object supplies `evaluate(void* value) -> BindingOutcome` and may supply any of
// `mark_dirty(BindingHolder&, bool)`, `intercept_set(BindingHolder&, const void*)`,
// `intercept_set_binding(BindingHolder&, BindingHolder*)`, `velocity()` and
// `common_property()`; missing ones get the generic behaviour (nothing, decline, decline,
// none, none). One table per binding object type, shared by all its holders.
#pragma once

#include <concepts>
#include <new>
#include <optional>
#include <utility>

#include "common/internal_error.h"
#include "core/properties/binding_arena.h"
#include "core/properties/property_handle.h"

namespace i_tarno_core::properties {

// The holder block: header first, payload directly after it.
template <class B>
struct HolderOf : BindingHolder {
  template <class... Args>
  explicit HolderOf(Args&&... args) : binding{std::forward<Args>(args)...} {}
  B binding;
};

template <class B>
B& binding_of(BindingHolder* holder) {
  return static_cast<HolderOf<B>*>(holder)->binding;
}

namespace detail {

template <class B>
void generic_binding_drop(BindingHolder* self) {
  self->unregister_all_nodes();
  auto* holder = static_cast<HolderOf<B>*>(self);
  if (self->arena_offset == 0) {
    delete holder;
    return;
  }
  BindingArena& arena = BindingArena::of_holder(holder, self->arena_offset);
  holder->~HolderOf<B>();
  arena.give_back_holder(holder, sizeof(HolderOf<B>));
}

template <class B>
BindingOutcome evaluate_slot(BindingHolder* self, void* value) {
  return binding_of<B>(self).evaluate(value);
}

template <class B>
void mark_dirty_slot(BindingHolder* self, bool was_dirty) {
  if constexpr (requires(B b, BindingHolder& h) { b.mark_dirty(h, true); })
    binding_of<B>(self).mark_dirty(*self, was_dirty);
}

template <class B>
bool intercept_set_slot(BindingHolder* self, const void* value) {
  if constexpr (requires(B b, BindingHolder& h, const void* v) { b.intercept_set(h, v); })
    return binding_of<B>(self).intercept_set(*self, value);
  return false;
}

template <class B>
bool intercept_set_binding_slot(BindingHolder* self, BindingHolder* new_binding) {
  if constexpr (requires(B b, BindingHolder& h, BindingHolder* n) { b.intercept_set_binding(h, n); })
    return binding_of<B>(self).intercept_set_binding(*self, new_binding);
  return false;
}

template <class B>
std::optional<float> velocity_slot(const BindingHolder* self) {
  if constexpr (requires(const B b) { b.velocity(); })
    return static_cast<const HolderOf<B>*>(self)->binding.velocity();
  return std::nullopt;
}

template <class B>
std::optional<CommonPropertyRef> common_property_slot(const BindingHolder* self) {
  if constexpr (requires(const B b) { b.common_property(); })
    return static_cast<const HolderOf<B>*>(self)->binding.common_property();
  return std::nullopt;
}

}  // namespace detail

template <class B>
inline constexpr BindingVTable binding_vtable_for = {
    &detail::generic_binding_drop<B>,       &detail::evaluate_slot<B>,
    &detail::mark_dirty_slot<B>,            &detail::intercept_set_slot<B>,
    &detail::intercept_set_binding_slot<B>, &detail::velocity_slot<B>,
    &detail::common_property_slot<B>,
};

namespace detail {

// A new holder of the binding made from `args`, in the current arena if there is one.
template <class B, class... Args>
BindingHolder* make_holder(Args&&... args) {
  HolderOf<B>* holder = nullptr;
  if (BindingArenaScope* scope = current_binding_arena_scope()) {
    std::uint32_t offset = 0;
    BindingArena& arena = scope->arena();
    void* memory = arena.allocate_holder(sizeof(HolderOf<B>), alignof(HolderOf<B>), offset);
    holder = new (memory) HolderOf<B>(std::forward<Args>(args)...);
    holder->arena_offset = offset;
  } else {
    holder = new (std::nothrow) HolderOf<B>(std::forward<Args>(args)...);
    if (holder == nullptr) i_tarno_common::internal_error("allocation failed");
  }
  holder->vtable = &binding_vtable_for<B>;
  return holder;
}

}  // namespace detail

// A new dirty, unregistered holder owning `binding`. The caller owns it until it is handed
// to a property; it is freed only through its `binding_drop` slot.
template <class B>
BindingHolder* alloc_binding_holder(B binding) {
  return detail::make_holder<B>(std::move(binding));
}

// The same, constructing the binding object in place (for payloads that cannot move).
template <class B, class... Args>
BindingHolder* emplace_binding_holder(Args&&... args) {
  return detail::make_holder<B>(std::forward<Args>(args)...);
}

// The plain closure binding: the closure's result replaces the value, with no equality
// test (dependents were marked when the binding became dirty).
template <class T, class F>
struct ClosureBinding {
  F function;
  BindingOutcome evaluate(void* value) {
    *static_cast<T*>(value) = function();
    return BindingOutcome::keep;
  }
};

}  // namespace i_tarno_core::properties
