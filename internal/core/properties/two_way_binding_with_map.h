// Two-way links through a value mapping: a property of type T linked to a shared common
// property of another type T2 by `map_to` (T2 -> T) and `map_from` (updates a T2 from a T).
//
// The linked property's TwoWayBindingWithMap forwards every write and every new binding to
// the common property; a forwarded binding rides there inside a BindingMapper, evaluated
// between the two maps. A failed `map_to` is the map's own business (it answers a default).
// The common property lives as long as a link points at it. UI thread only.
#pragma once

#include <utility>

#include "core/properties/two_way_binding.h"

namespace i_tarno_core::properties {

// The common property as a link through a map exposes it: a type of its own, so that it is
// never taken for the plain common property of a same-type link.
template <class T2>
struct MappedCommonProperty {
  SharedProperty<T2> property;
};

// Sole owner of a binding holder that is not installed anywhere.
class OwnedBindingHolder {
 public:
  explicit OwnedBindingHolder(BindingHolder* holder) : holder_(holder) {}
  OwnedBindingHolder(OwnedBindingHolder&& other) noexcept : holder_(std::exchange(other.holder_, nullptr)) {}
  OwnedBindingHolder(const OwnedBindingHolder&) = delete;
  OwnedBindingHolder& operator=(const OwnedBindingHolder&) = delete;
  ~OwnedBindingHolder() {
    if (holder_ != nullptr) holder_->vtable->binding_drop(holder_);
  }
  BindingHolder* get() const { return holder_; }

 private:
  BindingHolder* holder_;
};

// The binding of the common property (type T2) that carries a binding of type T.
template <class T2, class T, class MapTo, class MapFrom>
struct BindingMapper {
  OwnedBindingHolder carried;
  MapTo map_to;
  MapFrom map_from;

  BindingOutcome evaluate(void* value) {
    T2& common = *static_cast<T2*>(value);
    T mapped = map_to(std::as_const(common));
    // Whatever the carried binding reads registers this mapper, the binding being
    // evaluated. A Remove answer is ignored: the carried binding stays carried.
    carried.get()->vtable->evaluate(carried.get(), &mapped);
    map_from(common, std::as_const(mapped));
    return BindingOutcome::keep;
  }
  bool intercept_set(BindingHolder&, const void* value) {
    T mapped = map_to(*static_cast<const T2*>(value));
    return carried.get()->vtable->intercept_set(carried.get(), &mapped);
  }
};

// The binding of the linked property (type T).
template <class T2, class T, class MapTo, class MapFrom>
struct TwoWayBindingWithMap {
  MappedCommonProperty<T2> common;
  MapTo map_to;
  MapFrom map_from;

  BindingOutcome evaluate(void* value) {
    *static_cast<T*>(value) = map_to(common.property->get());
    return BindingOutcome::keep;
  }
  bool intercept_set(BindingHolder&, const void* value) {
    T2 updated = common.property->get();
    map_from(updated, *static_cast<const T*>(value));
    common.property->set(std::move(updated));
    return true;
  }
  bool intercept_set_binding(BindingHolder&, BindingHolder* new_binding) {
    common.property->handle().set_binding_impl(
        emplace_binding_holder<BindingMapper<T2, T, MapTo, MapFrom>>(OwnedBindingHolder(new_binding), map_to,
                                                                     map_from));
    return true;
  }
  std::optional<CommonPropertyRef> common_property() const {
    return CommonPropertyRef{type_tag_of<MappedCommonProperty<T2>>(),
                             const_cast<MappedCommonProperty<T2>*>(&common)};
  }
};

// Links `property` to `common`; `common` becomes the link's share. An existing ordinary
// binding of the property moves to the common property inside a mapper; an existing
// two-way binding stays and passes the link on to its own common property.
template <class T, class T2, class MapTo, class MapFrom>
void link_two_way_with_map_to_common_property(Property<T>& property, SharedProperty<T2> common, MapTo map_to,
                                              MapFrom map_from) {
  BindingHolder* link = alloc_binding_holder(TwoWayBindingWithMap<T2, T, MapTo, MapFrom>{
      MappedCommonProperty<T2>{std::move(common)}, std::move(map_to), std::move(map_from)});
  BindingHolder* previous = property.handle().detach_binding();
  if (previous == nullptr) {
    property.handle().set_binding_impl(link);
    return;
  }
  if (!previous->vtable->intercept_set_binding(previous, link)) property.handle().set_binding_impl(link);
  property.handle().set_binding_impl(previous);
}

// The mapped common property behind a property's binding, if it has one.
template <class T2, class T>
const SharedProperty<T2>* mapped_common_property_of(const Property<T>& property) {
  property.handle().check_lock();
  BindingHolder* holder = property.handle().binding();
  if (holder == nullptr) return nullptr;
  std::optional<CommonPropertyRef> common = holder->vtable->common_property(holder);
  if (!common || common->type != type_tag_of<MappedCommonProperty<T2>>()) return nullptr;
  return &static_cast<const MappedCommonProperty<T2>*>(common->pointer)->property;
}

}  // namespace i_tarno_core::properties
