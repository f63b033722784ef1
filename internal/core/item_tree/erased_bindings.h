// Entries through which generated component code installs bindings, handlers and change
// trackers without instantiating a closure type per member: a plain function, the instance
// address and a weak reference to the component's item tree. Every use upgrades the
// reference first. A plain binding outlives its component and then yields T's default; a
// handler, tracker or animated binding used after its component is gone stops the program.
#pragma once

#include <optional>
#include <utility>

#include "common/internal_error.h"
#include "core/animations/property_animation.h"
#include "core/callbacks/callback.h"
#include "core/item_tree/item_tree.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/properties_animations/animated_bindings.h"
#include "core/properties/property.h"

namespace i_tarno_core::properties {

template <class T>
struct ErasedPropertyBinding {
  T (*function)(const void* instance);
  item_tree::ItemTreeWeak tree;
  const void* instance;

  BindingOutcome evaluate(void* value) {
    item_tree::ItemTreeRc alive = tree.upgrade();
    // The strong reference is held across the call so the instance cannot die inside it.
    *static_cast<T*>(value) = alive ? function(instance) : T{};
    return BindingOutcome::keep;
  }
};

// A function of generated component code bound to its instance, held weakly.
template <class Signature>
struct ErasedWeakFn;

template <class Ret, class... Args>
struct ErasedWeakFn<Ret(Args...)> {
  Ret (*function)(const void* instance, const Args&... args);
  item_tree::ItemTreeWeak tree;
  const void* instance;

  Ret operator()(const Args&... args) const {
    item_tree::ItemTreeRc alive = tree.upgrade();
    if (!alive) i_tarno_common::internal_error("change tracker on dropped component");
    return function(instance, args...);
  }
};

namespace erased_bindings {

// Installs `function(instance)` as the binding of `property`; the binding holds `tree`
// weakly and yields T's default once the component is gone.
template <class T>
void set_property_binding_impl(Property<T>& property, item_tree::ItemTreeWeak tree,
                               const void* instance, T (*function)(const void*)) {
  property.set_binding_holder(
      alloc_binding_holder(ErasedPropertyBinding<T>{function, std::move(tree), instance}));
}

// Arms `tracker` (immediately) with the value function and handler of generated code;
// each holds its own weak reference to the component.
template <class T>
void change_tracker_init_impl(ChangeTracker& tracker, const item_tree::ItemTreeWeak& tree,
                              const void* instance, T (*value_function)(const void*),
                              void (*handler)(const void*, const T&)) {
  struct Data {
    ErasedWeakFn<T()> value_function;
    ErasedWeakFn<void(T)> handler;
  };
  tracker.init<T>(
      Data{{value_function, tree, instance}, {handler, tree, instance}},
      [](const Data& data) { return data.value_function(); },
      [](const Data& data, const T& value) { data.handler(value); }, ChangeTrackerMode::immediate);
}

// The entry of generated code: the binding and animation functions of the component,
// called with the instance while the component is alive.
template <class T>
void set_animated_property_binding_impl(
    Property<T>& property, const item_tree::ItemTreeWeak& tree, const void* instance,
    T (*binding)(const void*),
    std::pair<animations::PropertyAnimation, std::optional<animations::Instant>> (*animation)(const void*)) {
  auto guard = [](const item_tree::ItemTreeWeak& weak) {
    item_tree::ItemTreeRc alive = weak.upgrade();
    if (!alive) i_tarno_common::internal_error("binding evaluated on dropped component");
    return alive;
  };
  set_animated_binding(
      property,
      [tree, instance, binding, guard] {
        auto alive = guard(tree);
        return binding(instance);
      },
      [tree, instance, animation, guard] {
        auto alive = guard(tree);
        return animation(instance);
      });
}

}  // namespace erased_bindings

}  // namespace i_tarno_core::properties

namespace i_tarno_core::callbacks {

namespace erased_bindings {

// Installs a handler of generated component code: `function(instance, args...)`, with the
// component held weakly. Calling it after the component is gone stops the program.
template <class Ret, class... Args>
void set_callback_handler_impl(Callback<Ret(Args...)>& callback, item_tree::ItemTreeWeak tree,
                               const void* instance,
                               Ret (*function)(const void* instance, const Args&... args)) {
  callback.set_handler([tree = std::move(tree), instance, function](const Args&... args) -> Ret {
    item_tree::ItemTreeRc alive = tree.upgrade();
    if (!alive) i_tarno_common::internal_error("callback invoked on a dropped component");
    return function(instance, args...);
  });
}

}  // namespace erased_bindings

}  // namespace i_tarno_core::callbacks
