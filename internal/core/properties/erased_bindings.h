// Entries through which generated component code installs bindings without instantiating
// a closure type per property: a plain function, the instance address and a weak reference
// to the component's item tree. Every use upgrades the reference first, so bindings may
// outlive their component and then yield T's default.
#pragma once

#include "core/item_tree/item_tree.h"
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

namespace erased_bindings {

// Installs `function(instance)` as the binding of `property`; the binding holds `tree`
// weakly and yields T's default once the component is gone.
template <class T>
void set_property_binding_impl(Property<T>& property, item_tree::ItemTreeWeak tree,
                               const void* instance, T (*function)(const void*)) {
  property.set_binding_holder(
      alloc_binding_holder(ErasedPropertyBinding<T>{function, std::move(tree), instance}));
}

}  // namespace erased_bindings

}  // namespace i_tarno_core::properties
