// The interpreter's by-name access to the native items of its instances: properties read
// and written and callbacks called by the language's names, and the steps of a two-way
// link between an interpreted property and a native one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/animations/property_animation.h"
#include "core/item_tree/item_tree.h"
#include "core/rtti/rtti.h"
#include "interpreter/value.h"

namespace tarno_interpreter {

// A native item of any class, reached by the names of its members. The operations beyond
// the first three fail softly by default, as for a class without such members.
class ErasedItem {
 public:
  virtual ~ErasedItem() = default;
  // The property's value; none when the item has no property of that name.
  virtual std::optional<Value> get_property(std::string_view name) const = 0;
  // Writes the property, animated when `animation` is given; an unknown name or a value
  // of the wrong kind changes nothing.
  virtual void set_property(std::string_view name, Value value,
                            const std::optional<i_tarno_core::animations::PropertyAnimation>& animation) = 0;
  // The callback's result; none when the item has no callback of that name.
  virtual std::optional<Value> call_callback(std::string_view name, std::span<const Value> arguments) = 0;
  // Installs a binding, animated when `animation` is given; false (both released) for an
  // unknown name or a type that cannot animate.
  virtual bool set_property_binding(std::string_view name, i_tarno_core::rtti::BindingFunction<Value> binding,
                                    std::optional<i_tarno_core::rtti::AnimatedBindingKind> animation) {
    (void)name, (void)binding, (void)animation;
    return false;
  }
  // Where the property `name` sits in the item class's table, the same for every item of
  // the class; none for an unknown name, and for items standing in for native ones.
  virtual std::optional<std::uint32_t> property_position(std::string_view name) const {
    (void)name;
    return std::nullopt;
  }
  // set_property_binding of the property at `position` of the item class's table, which
  // is the property `name`. Items that stand in for native ones find it by name.
  virtual bool set_property_binding_at(std::uint32_t position, std::string_view name,
                                       i_tarno_core::rtti::BindingFunction<Value> binding,
                                       std::optional<i_tarno_core::rtti::AnimatedBindingKind> animation) {
    (void)position;
    return set_property_binding(name, std::move(binding), std::move(animation));
  }
  // The common Value property the item's property is linked through; none for an unknown name.
  virtual std::optional<i_tarno_core::properties::SharedProperty<Value>> prepare_property_for_two_way_binding(
      std::string_view name) {
    (void)name;
    return std::nullopt;
  }
  // Links the item's property with `property`, through `mapping` if given; an unknown name
  // releases both and links nothing.
  virtual void link_property_two_way_with_map(std::string_view name,
                                              i_tarno_core::properties::SharedProperty<Value> property,
                                              i_tarno_core::rtti::SharedMapping<Value> mapping) {
    (void)name, (void)property, (void)mapping;
  }
  // Replaces the callback's handler; false (the handler released) for an unknown name.
  virtual bool set_callback_handler(std::string_view name, std::function<Value(std::span<const Value>)> handler) {
    (void)name, (void)handler;
    return false;
  }
  // No native class has fields: always false, the value released.
  virtual bool set_field(std::string_view name, Value value) {
    (void)name, (void)value;
    return false;
  }
  // The item as the run-time item tree sees it; valid while this item lives. Empty for an
  // item that stands in for a native one (in tests).
  virtual i_tarno_core::item_tree::ItemRef as_item_ref() { return {}; }
};

template <class Item>
using PropertyTable = std::span<const i_tarno_core::rtti::NamedInfo<i_tarno_core::rtti::PropertyInfo<Item, Value>>>;

// Links the item's property `name` with the interpreter's `property`, through `mapping`
// if given. An unknown name drops the handles and does nothing else.
template <class Item>
void link_property_two_way_with_map(PropertyTable<Item> table, Item& item, std::string_view name,
                                    i_tarno_core::properties::SharedProperty<Value> property,
                                    i_tarno_core::rtti::SharedMapping<Value> mapping) {
  if (const auto* info = i_tarno_core::rtti::find_by_name(table, name))
    info->link_two_way_with_map(item, std::move(property), std::move(mapping));
}

// The common Value property of the item's property `name`; nothing for an unknown name.
template <class Item>
std::optional<i_tarno_core::properties::SharedProperty<Value>> prepare_property_for_two_way_binding(
    PropertyTable<Item> table, Item& item, std::string_view name) {
  const auto* info = i_tarno_core::rtti::find_by_name(table, name);
  if (info == nullptr) return std::nullopt;
  return info->prepare_for_two_way_binding(item);
}

}  // namespace tarno_interpreter
