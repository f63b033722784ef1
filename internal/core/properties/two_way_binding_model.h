// A two-way link to model data: reads of the property go through a getter, writes through
// a setter, both supplied by whoever installs the link (reflective access of native items,
// the interpreter's repeated sub-trees).
//
// The getter may yield nothing (row gone, value of the wrong kind): the property then keeps
// its value. The setter cannot fail; the property stores a written value locally either
// way. A later binding replaces the link; writes never end it. The binding owns context,
// getter and setter. UI thread only; both functions run with the property locked, so they
// must not touch it.
#pragma once

#include <optional>
#include <utility>

#include "core/properties/property.h"

namespace i_tarno_core::properties {

// `getter(const Context&) -> std::optional<T>`, `setter(const Context&, const T&)`.
template <class T, class Context, class Getter, class Setter>
struct TwoWayBindingModel {
  Context context;
  Getter getter;
  Setter setter;

  BindingOutcome evaluate(void* value) {
    std::optional<T> fetched = getter(std::as_const(context));
    if (fetched) *static_cast<T*>(value) = std::move(*fetched);
    return BindingOutcome::keep;
  }
  bool intercept_set(BindingHolder&, const void* value) {
    setter(std::as_const(context), *static_cast<const T*>(value));
    return true;
  }
};

// Installs the link; an existing binding is offered it first and dropped otherwise.
// Nothing is read or written now: the first read evaluates the getter.
template <class T, class Context, class Getter, class Setter>
void link_two_way_to_model_data(Property<T>& property, Context context, Getter getter, Setter setter) {
  property.handle().set_binding_impl(alloc_binding_holder(TwoWayBindingModel<T, Context, Getter, Setter>{
      std::move(context), std::move(getter), std::move(setter)}));
}

}  // namespace i_tarno_core::properties
